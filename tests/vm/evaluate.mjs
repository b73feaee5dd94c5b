// An evaluator of Tarnex contracts for the differential tester. It runs one spend of a contract
// directly on the syntax tree: the statics, the contract's properties or constructor, then the chosen
// public function with the spender's arguments, and says whether the spend passes.
//
// Values are what the script would hold: a scalar is a stack item (an array of byte values), an
// array value is a JS array of values, an object of a contract made by `new` is an `Obj`. Every
// construct means what the code generator's rules make of it (a built-in is its opcodes, a condition
// is read as the script reads it), but no stack is modelled: variables live in scopes, calls bind
// their parameters, methods change their object's properties. Oracle arguments (`Hole`) are filled
// by the first equality that meets them, which lets the tester derive passing arguments.

import { BigNumber, ECDSA, Hash, PublicKey, TransactionSignature } from '@bsv/sdk'

import { subTypeNames } from './tarnex.mjs'

// ---- Outcomes ----

// The spend fails (the script ends in an error or with a false result).
export class Fail extends Error {}
// The language does not say what happens (an index outside its array, a value too big to try).
export class Unspecified extends Error {}
// The generated program breaks a rule that the generator means to keep.
export class GeneratorBug extends Error {}
// An exit statement.
class Exit {
  constructor (value) { this.value = value }
}

export class Hole {
  constructor (name) { this.name = name }
}

export class Obj {
  constructor (contract) {
    this.contract = contract
    this.fields = new Map()
  }
}

const MAX_NUMBER_BYTES = 4096
const MAX_ITEM_BYTES = 100000
const MAX_STEPS = 2000000

// ---- Numbers and items ----

export function encodeNum (n) {
  const bytes = []
  let magnitude = n < 0n ? -n : n
  while (magnitude > 0n) {
    bytes.push(Number(magnitude & 0xffn))
    magnitude >>= 8n
  }
  if (bytes.length > 0 && (bytes[bytes.length - 1] & 0x80) !== 0) bytes.push(0)
  if (n < 0n) bytes[bytes.length - 1] |= 0x80
  return bytes
}

function isMinimal (item) {
  if (item.length === 0) return true
  if ((item[item.length - 1] & 0x7f) !== 0) return true
  return item.length > 1 && (item[item.length - 2] & 0x80) !== 0
}

function rawValue (item) {
  if (item.length === 0) return 0n
  let v = 0n
  for (let i = item.length - 1; i >= 0; i--) v = (v << 8n) | BigInt(i === item.length - 1 ? item[i] & 0x7f : item[i])
  return (item[item.length - 1] & 0x80) !== 0 ? -v : v
}

// A number operand: minimally encoded, as the interpreter's rules require.
export function decodeNum (item) {
  if (!Array.isArray(item)) throw new GeneratorBug(`a number operand that is no item: ${show(item)}`)
  if (!isMinimal(item)) throw new Fail('non-minimally encoded number')
  return rawValue(item)
}

const minimallyEncode = (item) => encodeNum(rawValue(item))

export function castToBool (item) {
  for (let i = 0; i < item.length; i++) {
    if (item[i] !== 0) return !(i === item.length - 1 && item[i] === 0x80)
  }
  return false
}

const TRUE = [1]
const FALSE = []
const boolItem = (b) => (b ? TRUE : FALSE)

function numItem (n) {
  const item = encodeNum(n)
  if (item.length > MAX_NUMBER_BYTES) throw new Unspecified('a number too big to try')
  return item
}

function checkItem (item) {
  if (item.length > MAX_ITEM_BYTES) throw new Unspecified('a byte string too long to try')
  return item
}

export function show (v) {
  if (v instanceof Hole) return `<oracle ${v.name}>`
  if (v instanceof Obj) return `<${v.contract.name} object>`
  if (Array.isArray(v) && v.every((x) => typeof x === 'number')) return `b'${Buffer.from(v).toString('hex')}'`
  if (Array.isArray(v)) return `[${v.map(show).join(', ')}]`
  return String(v)
}

const sameItem = (a, b) => a.length === b.length && a.every((x, i) => x === b[i])

// Equality of two values of type `t` (the left operand's type): numbers by value, everything else by
// its bytes, arrays element by element.
function valuesEqual (t, a, b) {
  if (t.k === 'array') {
    if (!Array.isArray(a) || !Array.isArray(b) || a.length !== b.length) throw new GeneratorBug('arrays of different shapes compared')
    // Every element is compared (a number that is not minimally encoded fails even after a difference).
    return a.map((x, i) => valuesEqual(t.elem, x, b[i])).every((same) => same)
  }
  if (t.k === 'int') return decodeNum(a) === decodeNum(b)
  return sameItem(a, b)
}

// ---- Byte strings ----

const bigOf = (bytes) => (bytes.length === 0 ? 0n : BigInt('0x' + Buffer.from(bytes).toString('hex')))
function bytesOf (v, len) {
  const out = new Array(len).fill(0)
  for (let i = len - 1; i >= 0 && v > 0n; i--) { out[i] = Number(v & 0xffn); v >>= 8n }
  return out
}

function shiftBytes (item, n, left) {
  if (n < 0n) throw new Fail('negative shift')
  const bits = BigInt(item.length * 8)
  const mask = (1n << bits) - 1n
  const v = bigOf(item)
  const shifted = n >= bits ? 0n : left ? (v << n) & mask : v >> n
  return bytesOf(shifted, item.length)
}

function bitwise (a, b, f) {
  if (a.length !== b.length) throw new Fail('bitwise operands of different lengths')
  return a.map((x, i) => f(x, b[i]) & 0xff)
}

function num2bin (value, size) {
  const n = decodeNum(size)
  if (n < 0n || n > 1000000n) throw new Fail('num2bin size out of range')
  const raw = minimallyEncode(value)
  const len = Number(n)
  if (raw.length > len) throw new Fail('num2bin size too small')
  if (raw.length === len) return raw
  const out = new Array(len).fill(0)
  let sign = 0
  if (raw.length > 0) { sign = raw[raw.length - 1] & 0x80; raw[raw.length - 1] &= 0x7f }
  raw.forEach((x, i) => { out[i] = x })
  if (sign !== 0) out[len - 1] |= 0x80
  return out
}

function split (item, at) {
  const n = decodeNum(at)
  if (n < 0n || n > BigInt(item.length)) throw new Fail('split position out of range')
  return [item.slice(0, Number(n)), item.slice(Number(n))]
}

// reverseBytesN: N - 1 splits of one byte, then the pieces joined in reverse.
function reverseBytes (item, n) {
  if (item.length < n - 1) throw new Fail(`reverseBytes${n} of ${item.length} bytes`)
  return [...item.slice(n - 1), ...item.slice(0, n - 1).reverse()]
}

// ---- Signatures ----

// Public keys read so far, by their hex (reading one is a square root on the curve).
const publicKeyCache = new Map()
function publicKeyOf (item) {
  const hex = Buffer.from(item).toString('hex')
  if (!publicKeyCache.has(hex)) {
    let key = null
    try { key = PublicKey.fromDER(item) } catch { key = null }
    publicKeyCache.set(hex, key)
  }
  return publicKeyCache.get(hex)
}

function isValidPubKeyEncoding (item) {
  if (item.length === 33 && (item[0] === 2 || item[0] === 3)) { /* compressed */ } else if (item.length === 65 && item[0] === 4) { /* full */ } else return false
  return publicKeyOf(item) !== null
}

// ---- The evaluator ----

const builtinNames = new Set(['abs', 'min', 'max', 'within', 'ripemd160', 'sha1', 'sha256', 'hash160', 'hash256',
  'checkSig', 'checkMultiSig', 'num2bin', 'unpack', 'len', 'reverseBytes20', 'reverseBytes32'])
const conversionNames = new Set(['PrivKey', ...subTypeNames, 'pack'])

class Frame {
  constructor (parent, self) {
    this.parent = parent
    this.self = self // the object that "this." names
    this.vars = new Map()
  }
}

class Scope {
  constructor (frame, parent) {
    this.frame = frame
    this.parent = parent
    this.vars = new Map()
  }

  find (name) {
    for (let s = this; s !== null; s = s.parent) if (s.vars.has(name)) return s
    return null
  }
}

export class Evaluator {
  // `program`: the typed contracts (standard library first, the compiled contract last); `values`:
  // the constructor values by placeholder name, as items; `tx`: { digest(scope, subscriptIndex) }
  // giving the signature-hash digest of the spending transaction over the part of the locking script
  // after code separator number subscriptIndex (-1 for the whole script).
  constructor ({ contracts, byName, values, tx }) {
    this.contracts = contracts
    this.byName = byName
    this.values = values
    this.tx = tx
    this.main = contracts[contracts.length - 1]
    this.statics = new Map()
    this.steps = 0
    this.sepCounter = 0
    this.lastSep = -1
    this.needs = [] // what failing signature checks wanted: { lastSep, pubKey, sig }
    this.holes = new Map()
    this.sepMemo = new Map()
    this.seen = new Map() // constructs met, by name: for coverage counts
  }

  note (what) { this.seen.set(what, (this.seen.get(what) ?? 0) + 1) }

  // Runs public function number `index` (or the selector item `selector`) with `args` (values,
  // Holes for oracle arguments). Returns { passed, reason }.
  spend ({ selector, args }) {
    try {
      this.runSpend(selector, args)
      return { passed: true, reason: '' }
    } catch (e) {
      if (e instanceof Exit) return { passed: castToBool(e.value), reason: `exit(${show(e.value)})` }
      if (e instanceof Fail) return { passed: false, reason: e.message }
      throw e
    }
  }

  runSpend (selector, args) {
    for (const c of this.contracts) {
      for (const s of c.statics) {
        try {
          this.statics.set(s.qname, this.evalExpr(s.expr, this.staticScope()))
        } catch (e) {
          if (!(e instanceof Fail)) throw e
          this.statics.set(s.qname, { poisoned: e })
        }
      }
    }
    const publics = this.main.funcs.filter((f) => f.isPublic)
    const self = this.makeMain()
    const index = publics.length === 1 ? 0 : publics.findIndex((f, i) => sameItem(encodeNum(BigInt(i)), selector))
    if (index < 0) throw new Fail('the selector matches no public function')
    const f = publics[index]
    this.sepCounter += publics.slice(0, index).reduce((n, g) => n + this.sepsFunc(g), 0)
    const frame = new Frame(null, self)
    const scope = new Scope(frame, null)
    if (args.length !== f.params.length) throw new GeneratorBug(`${f.qname} takes ${f.params.length} arguments`)
    f.params.forEach((p, i) => scope.vars.set(p.name, args[i]))
    if (f.body.kind === 'asm') {
      const stack = this.runAsm(f, f.params.flatMap((p, i) => flatten(args[i])))
      if (stack.length !== 1) throw new Fail(`the clean stack rule: ${stack.length} items`)
      if (!castToBool(stack[0])) throw new Fail('a false result')
      return
    }
    this.execStmts(f.body.stmts, scope)
  }

  staticScope () {
    return new Scope(new Frame(null, null), null)
  }

  // The compiled contract's own object: its properties from the placeholders, or its constructor run
  // with its parameters from the placeholders.
  makeMain () {
    const c = this.main
    const obj = new Obj(c)
    const value = (name, type) => {
      if (type.k === 'array') return Array.from({ length: type.size }, (_, i) => value(`${name}[${i}]`, type.elem))
      return this.placeholder(name)
    }
    if (c.ctor === null) {
      for (const p of c.props) obj.fields.set(p.name, value(p.name, p.type))
      return obj
    }
    for (const p of c.props) obj.fields.set(p.name, defaultValue(p.type))
    const frame = new Frame(null, obj)
    const scope = new Scope(frame, null)
    for (const p of c.ctor.params) scope.vars.set(p.name, value(p.name, p.type))
    this.execStmts(c.ctor.stmts, scope)
    return obj
  }

  placeholder (name) {
    const v = this.values.get(name)
    if (v === undefined) throw new GeneratorBug(`no constructor value for $${name}`)
    return v
  }

  tick () {
    if (++this.steps > MAX_STEPS) throw new Unspecified('too many steps to try')
  }

  // ---- Statements ----

  execStmts (stmts, scope) {
    for (const s of stmts) this.execStmt(s, scope)
  }

  execStmt (s, scope) {
    this.tick()
    switch (s.k) {
      case 'decl':
        scope.vars.set(s.name, this.evalExpr(s.expr, scope))
        return
      case 'new': {
        const args = s.args.map((a) => this.evalExpr(a, scope))
        scope.vars.set(s.obj, this.construct(this.byName.get(s.ctype), args))
        return
      }
      case 'assign': this.assign(s, this.evalExpr(s.expr, scope), scope); return
      case 'require': {
        const v = this.evalExpr(s.expr, scope)
        if (!castToBool(v)) throw new Fail('a require failed')
        return
      }
      case 'exit': this.note('exit'); throw new Exit(this.evalExpr(s.expr, scope))
      case 'if': {
        const taken = this.condition(s.cond, scope)
        if (taken) {
          this.execStmt(s.then, new Scope(scope.frame, scope))
          if (s.else !== null) this.sepCounter += this.sepsStmt(s.else)
        } else {
          this.sepCounter += this.sepsStmt(s.then)
          if (s.else !== null) this.execStmt(s.else, new Scope(scope.frame, scope))
        }
        return
      }
      case 'block': this.execStmts(s.stmts, new Scope(scope.frame, scope)); return
      case 'loop':
        for (let i = 0n; i < s.count; i++) this.execStmt(s.body, new Scope(scope.frame, scope))
        return
      case 'sep':
        this.note('code separator')
        this.lastSep = this.sepCounter++
        return
    }
    throw new GeneratorBug(`unknown statement ${s.k}`)
  }

  // The truth of an if statement's condition: an int is tested against zero, a byte string (of any
  // bytes type: the checked condition is bytes) against the zero bytes of its length; a bool is read
  // as the script reads a truth value.
  condition (e, scope) {
    const v = this.evalExpr(e, scope)
    const t = e.type
    if (t.k === 'int') return decodeNum(v) !== 0n
    if (t.k === 'bytes' || t.k === 'sub') return !sameItem(v, new Array(v.length).fill(0))
    return castToBool(v)
  }

  construct (c, args) {
    this.note(c.ctor === null ? 'new without constructor' : 'new with constructor')
    const obj = new Obj(c)
    if (c.ctor === null) {
      c.props.forEach((p, i) => obj.fields.set(p.name, args[i]))
      return obj
    }
    for (const p of c.props) obj.fields.set(p.name, defaultValue(p.type))
    const scope = new Scope(new Frame(null, obj), null)
    c.ctor.params.forEach((p, i) => scope.vars.set(p.name, args[i]))
    this.execStmts(c.ctor.stmts, scope)
    return obj
  }

  // Where a name lives: a local, a property of the current object ("this.p"), a property of a local
  // object ("o.p") or a static ("C.s").
  locate (name, scope) {
    const local = scope.find(name)
    if (local !== null) return { map: local.vars, key: name }
    const dot = name.indexOf('.')
    if (dot > 0) {
      const head = name.slice(0, dot)
      const rest = name.slice(dot + 1)
      if (head === 'this') {
        const self = scope.frame.self
        if (self === null) throw new GeneratorBug(`${name} in a static context`)
        return { map: self.fields, key: rest }
      }
      const holder = scope.find(head)
      if (holder !== null && holder.vars.get(head) instanceof Obj) return { map: holder.vars.get(head).fields, key: rest }
      if (this.statics.has(name)) return { map: this.statics, key: name }
    }
    throw new GeneratorBug(`no variable ${name}`)
  }

  read (name, scope) {
    const { map, key } = this.locate(name, scope)
    const v = map.get(key)
    if (v === undefined) throw new GeneratorBug(`no value for ${name}`)
    if (v.poisoned !== undefined) throw v.poisoned
    return v
  }

  assign (s, value, scope) {
    const { map, key } = this.locate(s.target, scope)
    if (s.index === null) {
      map.set(key, value)
      return
    }
    const old = map.get(key)
    if (!Array.isArray(old) || s.index >= old.length) throw new GeneratorBug(`element ${s.index} of ${s.target}`)
    const copy = old.slice()
    copy[s.index] = value
    map.set(key, copy)
  }

  // ---- Expressions ----

  evalExpr (e, scope) {
    this.tick()
    const ev = (x) => this.evalExpr(x, scope)
    switch (e.k) {
      case 'bool': return boolItem(e.v)
      case 'int': return numItem(e.v)
      case 'bytes': return e.v
      case 'var': return this.read(e.name, scope)
      case 'array': return e.elems.map(ev)
      case 'index': {
        this.note(e.arr.type.elem.k === 'array' ? 'index of an array of arrays' : 'index')
        const arr = ev(e.arr)
        // A constant negative index names no element: the sound outcome is a failing spend (or a
        // refused contract); any other index outside the array the language leaves open.
        if (e.idx.k === 'int' && e.idx.v < 0n) throw new Fail(`the constant index ${e.idx.v}`)
        const i = decodeNum(ev(e.idx))
        if (i < 0n || i >= BigInt(arr.length)) throw new Unspecified(`index ${i} of an array of ${arr.length}`)
        return arr[Number(i)]
      }
      case 'slice': {
        this.note('slice')
        let v = ev(e.arr)
        if (e.end !== null) v = split(v, ev(e.end))[0]
        if (e.start !== null) v = split(v, ev(e.start))[1]
        return v
      }
      case 'unary': {
        const v = ev(e.e)
        if (e.op === 'Not') return boolItem(decodeNum(v) === 0n)
        if (e.op === 'Negate') return numItem(-decodeNum(v))
        return v.map((x) => ~x & 0xff)
      }
      case 'binary': return this.binary(e, scope)
      case 'ternary': {
        // The condition as the script reads it; the other branch's separators are passed over in
        // script order (the true branch is laid out first).
        const c = ev(e.c)
        if (c instanceof Hole) throw new GeneratorBug('an oracle argument as a condition')
        if (castToBool(c)) {
          const v = ev(e.t)
          this.sepCounter += this.sepsExpr(e.f)
          return v
        }
        this.sepCounter += this.sepsExpr(e.t)
        return ev(e.f)
      }
      case 'call': return this.call(e, scope)
      case 'dispatch': {
        const args = e.args.map(ev)
        if (e.recv === e.contract) return this.invoke(e.func, args, null)
        const target = this.read(e.recv, scope)
        if (!(target instanceof Obj)) throw new GeneratorBug(`method call on ${e.recv}`)
        return this.invoke(e.func, args, target)
      }
    }
    throw new GeneratorBug(`unknown expression ${e.k}`)
  }

  binary (e, scope) {
    const op = e.op
    if (op === 'BoolAnd' || op === 'BoolOr') {
      const l = this.evalExpr(e.l, scope)
      const decided = op === 'BoolAnd' ? !castToBool(l) : castToBool(l)
      if (decided) {
        this.sepCounter += this.sepsExpr(e.r)
        return op === 'BoolAnd' ? FALSE : TRUE
      }
      return this.evalExpr(e.r, scope)
    }
    const l = this.evalExpr(e.l, scope)
    const r = this.evalExpr(e.r, scope)
    const lt = e.l.type
    if (op === 'Equal' || op === 'Neq') {
      if (r instanceof Hole || l instanceof Hole) {
        if (op !== 'Equal') throw new GeneratorBug('an oracle argument under !=')
        const [hole, value] = r instanceof Hole ? [r, l] : [l, r]
        if (this.holes.has(hole.name)) throw new GeneratorBug(`oracle ${hole.name} met twice`)
        this.holes.set(hole.name, value)
        return TRUE
      }
      const same = valuesEqual(lt, l, r)
      return boolItem(op === 'Equal' ? same : !same)
    }
    if (op === 'Add') {
      if (lt.k === 'int' || lt.k === 'privkey') return numItem(decodeNum(l) + decodeNum(r))
      return checkItem([...l, ...r])
    }
    if (op === 'And') return bitwise(l, r, (x, y) => x & y)
    if (op === 'Or') return bitwise(l, r, (x, y) => x | y)
    if (op === 'Xor') return bitwise(l, r, (x, y) => x ^ y)
    if (op === 'LShift' || op === 'RShift') return shiftBytes(l, decodeNum(r), op === 'LShift')
    const a = decodeNum(l)
    const b = decodeNum(r)
    switch (op) {
      case 'Sub': return numItem(a - b)
      case 'Mul': return numItem(a * b)
      case 'Div': if (b === 0n) throw new Fail('division by zero'); return numItem(a / b)
      case 'Mod': if (b === 0n) throw new Fail('modulo by zero'); return numItem(a % b)
      case 'LessThan': return boolItem(a < b)
      case 'LessThanOrEqual': return boolItem(a <= b)
      case 'GreaterThan': return boolItem(a > b)
      case 'GreaterThanOrEqual': return boolItem(a >= b)
    }
    throw new GeneratorBug(`unknown operator ${op}`)
  }

  call (e, scope) {
    const ev = (x) => this.evalExpr(x, scope)
    if (e.func !== undefined) {
      const args = e.args.map(ev)
      return this.invoke(e.func, args, scope.frame.self)
    }
    const name = e.name
    if (name === 'checkMultiSig' && e.args.length === 2) {
      const sigs = ev(e.args[0])
      const keys = ev(e.args[1])
      return boolItem(this.checkMultiSig(sigs, keys))
    }
    const args = e.args.map(ev)
    if (conversionNames.has(name)) return args[0]
    if (!builtinNames.has(name)) throw new GeneratorBug(`unknown function ${name}`)
    const [a, b, c] = args
    switch (name) {
      case 'abs': { const n = decodeNum(a); return numItem(n < 0n ? -n : n) }
      case 'min': { const x = decodeNum(a); const y = decodeNum(b); return numItem(x < y ? x : y) }
      case 'max': { const x = decodeNum(a); const y = decodeNum(b); return numItem(x > y ? x : y) }
      case 'within': { const x = decodeNum(a); const lo = decodeNum(b); const hi = decodeNum(c); return boolItem(lo <= x && x < hi) }
      case 'ripemd160': return Hash.ripemd160(a)
      case 'sha1': return Hash.sha1(a)
      case 'sha256': return Hash.sha256(a)
      case 'hash160': return Hash.hash160(a)
      case 'hash256': return Hash.hash256(a)
      case 'checkSig': return boolItem(this.checkSig(a, b))
      case 'num2bin': return num2bin(a, b)
      case 'unpack': return minimallyEncode(a)
      case 'len': return numItem(BigInt(a.length))
      case 'reverseBytes20': return reverseBytes(a, 20)
      case 'reverseBytes32': return reverseBytes(a, 32)
    }
    throw new GeneratorBug(`unknown function ${name}`)
  }

  // A call of a function of the program with its arguments' values; `self` is the object that its
  // "this." names reach (null for a static function).
  invoke (f, args, self) {
    this.note(f.body.kind === 'asm' ? 'asm call' : f.isPublic ? 'public call' : f.isStatic ? 'static call' : self === null ? 'call' : 'method call')
    if (f.qname.startsWith('Tx.checkPreimage')) this.note(f.qname)
    if (f.body.kind === 'asm') {
      const k = f.params.reduce((n, p) => n + (p.type.k === 'array' ? p.type.size : 1), 0)
      const stack = this.runAsm(f, f.params.flatMap((p, i) => flatten(args[i])))
      if (stack.length !== Math.max(k, 1)) throw new GeneratorBug(`the asm body of ${f.qname} leaves ${stack.length} items`)
      return stack[stack.length - 1]
    }
    const scope = new Scope(new Frame(null, f.isStatic ? null : self), null)
    f.params.forEach((p, i) => scope.vars.set(p.name, args[i]))
    this.execStmts(f.body.stmts, scope)
    return this.evalExpr(f.body.ret, scope)
  }

  // ---- Signatures ----

  verify (sig, pubKey) {
    try {
      const parsed = TransactionSignature.fromChecksigFormat(sig)
      const digest = this.tx.digest(parsed.scope, this.lastSep, sig)
      if (digest === null) return false
      const key = publicKeyOf(pubKey)
      return key !== null && ECDSA.verify(new BigNumber(digest), parsed, key)
    } catch {
      return false
    }
  }

  checkSig (sig, pubKey) {
    if (sig.length > 0 && !isStrictSignature(sig)) throw new Fail('the signature encoding is invalid')
    if (!isValidPubKeyEncoding(pubKey)) throw new Fail('the public key encoding is invalid')
    if (sig.length === 0) { this.note('checkSig of an empty signature'); return false }
    if (this.verify(sig, pubKey)) { this.note(`checkSig true, scope ${sig[sig.length - 1].toString(16)}${this.lastSep >= 0 ? ', after a separator' : ''}`); return true }
    this.needs.push({ lastSep: this.lastSep, pubKey, sig })
    throw new Fail('a failing non-empty signature')
  }

  checkMultiSig (sigs, keys) {
    if (!Array.isArray(sigs) || !Array.isArray(keys)) throw new GeneratorBug('checkMultiSig of non-arrays')
    // The opcode takes the last pushed signature and key first, that is the arrays from their end.
    let success = true
    let isig = sigs.length - 1
    let ikey = keys.length - 1
    let nSigs = sigs.length
    let nKeys = keys.length
    if (nSigs > nKeys) success = false
    while (success && nSigs > 0) {
      const sig = sigs[isig]
      const key = keys[ikey]
      if (sig.length > 0 && !isStrictSignature(sig)) throw new Fail('the signature encoding is invalid')
      if (!isValidPubKeyEncoding(key)) throw new Fail('the public key encoding is invalid')
      const ok = sig.length > 0 && this.verify(sig, key)
      if (ok) { isig--; nSigs-- } else if (sig.length > 0) this.needs.push({ lastSep: this.lastSep, pubKey: key, sig })
      ikey--; nKeys--
      if (nSigs > nKeys) success = false
    }
    if (!success && sigs.some((s) => s.length > 0)) throw new Fail('a failing non-empty signature')
    this.note(`checkMultiSig ${success}`)
    return success
  }

  // ---- Asm bodies ----

  runAsm (f, initial) {
    const stack = initial.slice()
    const alt = []
    const pop = () => {
      if (stack.length === 0) throw new Fail('asm: empty stack')
      return stack.pop()
    }
    const num = () => decodeNum(pop())
    const top = (k) => {
      if (stack.length < k + 1) throw new Fail('asm: stack too small')
      return stack[stack.length - 1 - k]
    }
    const exec = []
    for (const item of f.body.items) {
      this.tick()
      const executing = exec.every((x) => x)
      if (item.k === 'op' && ['OP_IF', 'OP_NOTIF', 'OP_ELSE', 'OP_ENDIF'].includes(item.name)) {
        if (item.name === 'OP_IF' || item.name === 'OP_NOTIF') {
          let v = false
          if (executing) { v = castToBool(pop()); if (item.name === 'OP_NOTIF') v = !v }
          exec.push(v)
        } else if (item.name === 'OP_ELSE') exec[exec.length - 1] = !exec[exec.length - 1]
        else exec.pop()
        continue
      }
      if (!executing) continue
      if (item.k === 'data') { stack.push(item.bytes); continue }
      if (item.k === 'ctorvar') { stack.push(flatten(this.placeholder(`${f.qname}.${item.name}`))[0]); continue }
      const op = item.name
      const small = /^OP_([0-9]+)$/.exec(op)
      if (small !== null) { stack.push(numItem(BigInt(small[1]))); continue }
      switch (op) {
        case 'OP_FALSE': stack.push(FALSE); break
        case 'OP_TRUE': stack.push(TRUE); break
        case 'OP_1NEGATE': stack.push([0x81]); break
        case 'OP_NOP': break
        case 'OP_DUP': stack.push(top(0)); break
        case 'OP_2DUP': stack.push(top(1), top(0)); break
        case 'OP_3DUP': stack.push(top(2), top(1), top(0)); break
        case 'OP_OVER': stack.push(top(1)); break
        case 'OP_2OVER': stack.push(top(3), top(2)); break
        case 'OP_DROP': pop(); break
        case 'OP_2DROP': pop(); pop(); break
        case 'OP_NIP': { const x = pop(); pop(); stack.push(x); break }
        case 'OP_SWAP': { const x = pop(); const y = pop(); stack.push(x, y); break }
        case 'OP_2SWAP': { const [d, c, b, a] = [pop(), pop(), pop(), pop()]; stack.push(c, d, a, b); break }
        case 'OP_TUCK': { const x = pop(); const y = pop(); stack.push(x, y, x); break }
        case 'OP_ROT': { const [c, b, a] = [pop(), pop(), pop()]; stack.push(b, c, a); break }
        case 'OP_PICK': case 'OP_ROLL': {
          const n = num()
          if (n < 0n || n >= BigInt(stack.length)) throw new Fail('asm: pick out of range')
          const at = stack.length - 1 - Number(n)
          const v = stack[at]
          if (op === 'OP_ROLL') stack.splice(at, 1)
          stack.push(v)
          break
        }
        case 'OP_TOALTSTACK': alt.push(pop()); break
        case 'OP_FROMALTSTACK': if (alt.length === 0) throw new Fail('asm: empty alt stack'); stack.push(alt.pop()); break
        case 'OP_CAT': { const b = pop(); const a = pop(); stack.push(checkItem([...a, ...b])); break }
        case 'OP_SPLIT': { const n = pop(); const a = pop(); stack.push(...split(a, n)); break }
        case 'OP_SIZE': stack.push(numItem(BigInt(top(0).length))); break
        case 'OP_NUM2BIN': { const n = pop(); const a = pop(); stack.push(num2bin(a, n)); break }
        case 'OP_BIN2NUM': stack.push(minimallyEncode(pop())); break
        case 'OP_INVERT': stack.push(pop().map((x) => ~x & 0xff)); break
        case 'OP_AND': case 'OP_OR': case 'OP_XOR': {
          const b = pop(); const a = pop()
          stack.push(bitwise(a, b, op === 'OP_AND' ? (x, y) => x & y : op === 'OP_OR' ? (x, y) => x | y : (x, y) => x ^ y))
          break
        }
        case 'OP_LSHIFT': case 'OP_RSHIFT': { const n = num(); const a = pop(); stack.push(shiftBytes(a, n, op === 'OP_LSHIFT')); break }
        case 'OP_EQUAL': case 'OP_EQUALVERIFY': {
          const b = pop(); const a = pop()
          const same = this.asmEqual(a, b)
          if (op === 'OP_EQUALVERIFY') { if (!same) throw new Fail('asm: OP_EQUALVERIFY') } else stack.push(boolItem(same))
          break
        }
        case 'OP_VERIFY': if (!castToBool(pop())) throw new Fail('asm: OP_VERIFY'); break
        case 'OP_RETURN': throw new Exit(stack.length > 0 ? stack[stack.length - 1] : FALSE)
        case 'OP_1ADD': stack.push(numItem(num() + 1n)); break
        case 'OP_1SUB': stack.push(numItem(num() - 1n)); break
        case 'OP_NEGATE': stack.push(numItem(-num())); break
        case 'OP_ABS': { const n = num(); stack.push(numItem(n < 0n ? -n : n)); break }
        case 'OP_NOT': stack.push(boolItem(num() === 0n)); break
        case 'OP_0NOTEQUAL': stack.push(boolItem(num() !== 0n)); break
        case 'OP_ADD': case 'OP_SUB': case 'OP_MUL': case 'OP_DIV': case 'OP_MOD': case 'OP_BOOLAND': case 'OP_BOOLOR':
        case 'OP_NUMEQUAL': case 'OP_NUMEQUALVERIFY': case 'OP_NUMNOTEQUAL': case 'OP_LESSTHAN': case 'OP_GREATERTHAN':
        case 'OP_LESSTHANOREQUAL': case 'OP_GREATERTHANOREQUAL': case 'OP_MIN': case 'OP_MAX': {
          const rb = pop()
          const ra = pop()
          if (op === 'OP_NUMEQUAL' && (rb instanceof Hole || ra instanceof Hole)) {
            if (rb instanceof Hole) this.holes.set(rb.name, ra)
            else this.holes.set(ra.name, rb)
            stack.push(TRUE)
            break
          }
          const b = decodeNum(rb)
          const a = decodeNum(ra)
          const r = {
            OP_ADD: () => numItem(a + b),
            OP_SUB: () => numItem(a - b),
            OP_MUL: () => numItem(a * b),
            OP_DIV: () => { if (b === 0n) throw new Fail('asm: division by zero'); return numItem(a / b) },
            OP_MOD: () => { if (b === 0n) throw new Fail('asm: modulo by zero'); return numItem(a % b) },
            OP_BOOLAND: () => boolItem(a !== 0n && b !== 0n),
            OP_BOOLOR: () => boolItem(a !== 0n || b !== 0n),
            OP_NUMEQUAL: () => boolItem(a === b),
            OP_NUMEQUALVERIFY: () => { if (a !== b) throw new Fail('asm: OP_NUMEQUALVERIFY'); return null },
            OP_NUMNOTEQUAL: () => boolItem(a !== b),
            OP_LESSTHAN: () => boolItem(a < b),
            OP_GREATERTHAN: () => boolItem(a > b),
            OP_LESSTHANOREQUAL: () => boolItem(a <= b),
            OP_GREATERTHANOREQUAL: () => boolItem(a >= b),
            OP_MIN: () => numItem(a < b ? a : b),
            OP_MAX: () => numItem(a > b ? a : b)
          }[op]()
          if (r !== null) stack.push(r)
          break
        }
        case 'OP_WITHIN': { const hi = num(); const lo = num(); const x = num(); stack.push(boolItem(lo <= x && x < hi)); break }
        case 'OP_RIPEMD160': stack.push(Hash.ripemd160(pop())); break
        case 'OP_SHA1': stack.push(Hash.sha1(pop())); break
        case 'OP_SHA256': stack.push(Hash.sha256(pop())); break
        case 'OP_HASH160': stack.push(Hash.hash160(pop())); break
        case 'OP_HASH256': stack.push(Hash.hash256(pop())); break
        case 'OP_CODESEPARATOR': this.lastSep = this.sepCounter++; break
        case 'OP_CHECKSIG': case 'OP_CHECKSIGVERIFY': {
          const key = pop(); const sig = pop()
          const ok = this.checkSig(sig, key)
          if (op === 'OP_CHECKSIGVERIFY') { if (!ok) throw new Fail('asm: OP_CHECKSIGVERIFY') } else stack.push(boolItem(ok))
          break
        }
        default: throw new GeneratorBug(`asm opcode ${op} is not modelled`)
      }
    }
    return stack
  }

  asmEqual (a, b) {
    if (b instanceof Hole) { this.holes.set(b.name, a); return true }
    if (a instanceof Hole) { this.holes.set(a.name, b); return true }
    return sameItem(a, b)
  }

  // ---- Code separators in script order ----
  //
  // The k-th OP_CODESEPARATOR of the script is the k-th that the generator lays out: statements in
  // order, both branches of a condition (the true one first), every copy of a loop, a called
  // function's body at each call. Code that a spend skips still counts.

  sepsFunc (f) {
    if (this.sepMemo.has(f)) return this.sepMemo.get(f)
    this.sepMemo.set(f, 0)
    const n = f.body.kind === 'asm'
      ? f.body.items.filter((i) => i.k === 'op' && i.name === 'OP_CODESEPARATOR').length
      : f.body.stmts.reduce((m, s) => m + this.sepsStmt(s), 0) + this.sepsExpr(f.body.ret)
    this.sepMemo.set(f, n)
    return n
  }

  sepsStmt (s) {
    switch (s.k) {
      case 'sep': return 1
      case 'block': return s.stmts.reduce((m, x) => m + this.sepsStmt(x), 0)
      case 'if': return this.sepsExpr(s.cond) + this.sepsStmt(s.then) + (s.else !== null ? this.sepsStmt(s.else) : 0)
      case 'loop': return s.count > 0n ? Number(s.count) * this.sepsStmt(s.body) : 0
      case 'new': {
        const c = this.byName.get(s.ctype)
        return s.args.reduce((m, a) => m + this.sepsExpr(a), 0) + (c.ctor ? c.ctor.stmts.reduce((m, x) => m + this.sepsStmt(x), 0) : 0)
      }
      default: return this.sepsExpr(s.expr)
    }
  }

  sepsExpr (e) {
    const all = (xs) => xs.reduce((m, x) => m + (x === null ? 0 : this.sepsExpr(x)), 0)
    switch (e.k) {
      case 'array': return all(e.elems)
      case 'index': return all([e.arr, e.idx])
      case 'slice': return all([e.arr, e.start, e.end])
      case 'unary': return this.sepsExpr(e.e)
      case 'binary': return all([e.l, e.r])
      case 'ternary': return all([e.c, e.t, e.f])
      case 'call': case 'dispatch': return all(e.args) + (e.func !== undefined ? this.sepsFunc(e.func) : 0)
      default: return 0
    }
  }
}

// The stack items of a value: a scalar is one, an array its elements in order.
export function flatten (v) {
  if (v instanceof Hole) return [v]
  if (Array.isArray(v) && v.length > 0 && v.every((x) => typeof x === 'number')) return [v]
  if (Array.isArray(v) && v.length === 0) return [v]
  if (Array.isArray(v)) return v.flatMap(flatten)
  throw new GeneratorBug(`flatten ${show(v)}`)
}

export function defaultValue (t) {
  if (t.k === 'array') return Array.from({ length: t.size }, () => defaultValue(t.elem))
  return FALSE
}

// Strict DER with the signature-hash byte, a low s and a defined hash type with FORKID.
export function isStrictSignature (sig) {
  if (sig.length < 9 || sig.length > 73) return false
  if (sig[0] !== 0x30 || sig[1] !== sig.length - 3) return false
  const lenR = sig[3]
  if (5 + lenR >= sig.length) return false
  const lenS = sig[5 + lenR]
  if (lenR + lenS + 7 !== sig.length) return false
  if (sig[2] !== 0x02 || lenR === 0 || (sig[4] & 0x80) !== 0) return false
  if (lenR > 1 && sig[4] === 0 && (sig[5] & 0x80) === 0) return false
  if (sig[lenR + 4] !== 0x02 || lenS === 0 || (sig[lenR + 6] & 0x80) !== 0) return false
  if (lenS > 1 && sig[lenR + 6] === 0 && (sig[lenR + 7] & 0x80) === 0) return false
  const scope = sig[sig.length - 1]
  const base = scope & 0x1f
  if (base < 1 || base > 3 || (scope & 0x40) === 0 || (scope & 0x20) !== 0) return false
  try {
    const parsed = TransactionSignature.fromChecksigFormat(sig)
    return parsed.hasLowS()
  } catch {
    return false
  }
}

