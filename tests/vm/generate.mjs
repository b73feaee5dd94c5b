// Random well-typed Tarnex contracts for the differential tester. A seed names one program: helper
// contracts with properties, constructors, methods and statics, then the compiled contract with its
// properties or constructor, statics, private, static and asm functions and its public functions.
// Each public function computes with its inputs and ends in `require(e == o)`, where o is an oracle
// parameter whose passing value the evaluator derives; the returned plan says how to make spends.
//
// `forms` lists the optional forms to generate (see optionalForms); defaultForms are on unless a run
// names its own list.

export const optionalForms = {
  'nested-arrays': 'arrays of arrays: literals, a whole inner array by index, equality, statics',
  'int1-equality': 'equality of int[1] arrays',
  'negative-index': 'a constant negative index such as b[-1], which the compiler must refuse',
  'exit-true': 'exit(true) in a public function with parameters'
}

// A refused contract tests nothing else, so the negative index is generated only when asked for.
export const defaultForms = ['nested-arrays', 'int1-equality', 'exit-true']

import { publicKeyBytes } from './vmlib.mjs'

// ---- Random numbers ----

export class Random {
  constructor (seed) { this.state = (Number(seed) >>> 0) ^ 0x9e3779b9 }
  next () {
    let t = (this.state = (this.state + 0x6d2b79f5) >>> 0)
    t = Math.imul(t ^ (t >>> 15), t | 1)
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61)
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296
  }

  below (n) { return Math.floor(this.next() * n) }
  chance (percent) { return this.next() * 100 < percent }
  pick (items) { return items[this.below(items.length)] }
  weighted (entries) {
    const total = entries.reduce((n, [w]) => n + w, 0)
    let x = this.next() * total
    for (const [w, v] of entries) { if ((x -= w) < 0) return v }
    return entries[entries.length - 1][1]
  }
}

// ---- Generator types ----
//
// { k: 'int' } | { k: 'bool' } | { k: 'bytes', sub, len } (sub a bytes subtype name or null, len
// the byte length when every value has it, else null) | { k: 'array', elem, size } | { k: 'privkey' }

const INT = { k: 'int' }
const BOOL = { k: 'bool' }
const PRIVKEY = { k: 'privkey' }
const bytesT = (len, sub = null) => ({ k: 'bytes', sub, len })
const arrayT = (elem, size) => ({ k: 'array', elem, size })
const subLengths = { Sha256: 32, Ripemd160: 20, Sha1: 20, PubKey: 33, SigHashType: 1, OpCodeType: 1, Sig: null, SigHashPreimage: null }

function typeText (t) {
  if (t.k === 'int' || t.k === 'bool') return t.k
  if (t.k === 'privkey') return 'PrivKey'
  if (t.k === 'bytes') return t.sub ?? 'bytes'
  return `${typeText(t.elem)}[${t.size}]`
}

const isScalar = (t) => t.k !== 'array'
const sameShape = (a, b) => {
  if (a.k !== b.k) return false
  if (a.k === 'bytes') return a.sub === b.sub && a.len === b.len
  if (a.k === 'array') return a.size === b.size && sameShape(a.elem, b.elem)
  return true
}

// Whether a value of type `from` may stand where `to` is wanted (also for its byte length).
function fits (to, from) {
  if (to.k === 'int') return (from.k === 'int' && !(from.maybePrivKey && to.strict)) || (from.k === 'privkey' && !to.strict)
  if (to.k === 'bytes') {
    if (from.k !== 'bytes') return false
    if (to.sub !== null && from.sub !== to.sub) return false
    return to.len === null || to.len === from.len
  }
  if (to.k === 'array') return from.k === 'array' && from.size === to.size && sameShape(to.elem, from.elem)
  return to.k === from.k
}

// ---- Program model ----

const keyNames = ['alice', 'bob', 'carol']

class Gen {
  constructor (seed, forms) {
    this.r = new Random(seed)
    this.forms = new Set(forms)
    this.out = []
    this.contracts = [] // models of the contracts written so far
    this.ctorValues = {}
    this.counter = 0
    this.features = new Set()
  }

  fresh (prefix) { return `${prefix}${this.counter++}` }

  // A name for a new local, parameter or object: mostly fresh, sometimes one of a few short names,
  // which may hide a name of an enclosing scope or repeat one of another function.
  localName (ctx, prefix) {
    const pool = prefix === 'o' ? ['o', 'w'] : ['x', 'y', 'n', 'i']
    const taken = new Set((ctx?.scopes[ctx.scopes.length - 1] ?? []).map((v) => v.name.split('.')[0]))
    if (ctx !== null && ctx.params !== undefined) for (const p of ctx.params) taken.add(p)
    // An object's members are names of their own ("o.q1"): an object name is reused only when no
    // visible name begins with it.
    const clashes = (n) => prefix === 'o' && ctx !== null && this.visible(ctx, (v) => v.name === n || v.name.startsWith(`${n}.`)).length > 0
    const free = pool.filter((n) => !taken.has(n) && !clashes(n))
    if (free.length > 0 && this.r.chance(30)) { this.features.add('reused names'); return this.r.pick(free) }
    return this.fresh(prefix)
  }

  // ---- Literals ----

  intLiteral () {
    const r = this.r
    const v = r.weighted([
      [6, () => BigInt(r.below(20))],
      [3, () => -BigInt(r.below(20))],
      [2, () => BigInt(r.pick([127, 128, 255, 256, 32767, 32768, 65535, 2147483647, 2147483648]))],
      [1, () => r.pick([1n << 63n, (1n << 64n) + 5n, -(1n << 40n), 10n ** 30n])]
    ])()
    return v < 0n ? `${v}` : `${v}`
  }

  randomBytes (len) {
    const r = this.r
    const kind = r.below(10)
    return Array.from({ length: len }, (_, i) => kind === 0 ? 0 : kind === 1 && i === len - 1 ? 0x80 : kind === 1 ? 0 : r.below(256))
  }

  bytesLiteral (len) {
    return `b'${Buffer.from(this.randomBytes(len)).toString('hex')}'`
  }

  // ---- Scopes ----
  //
  // A context: { scopes: [[{ name, type, assignable }]], self (the contract model whose "this." names
  // are in scope, or null), contract, oracle (a function that adds an oracle parameter, or null),
  // loop (loop depth), calls (the functions that may be called) }

  visible (ctx, pred) {
    const seen = new Set()
    const out = []
    for (let i = ctx.scopes.length - 1; i >= 0; i--) {
      for (let j = ctx.scopes[i].length - 1; j >= 0; j--) {
        const v = ctx.scopes[i][j]
        if (seen.has(v.name)) continue
        seen.add(v.name)
        if (pred(v)) out.push(v)
      }
    }
    return out
  }

  declare (ctx, name, type, assignable = true) {
    ctx.scopes[ctx.scopes.length - 1].push({ name, type, assignable })
  }

  withScope (ctx, f) {
    ctx.scopes.push([])
    try { return f() } finally { ctx.scopes.pop() }
  }

  // ---- Expressions ----

  expr (t, ctx, d) {
    switch (t.k) {
      case 'int': return this.intExpr(ctx, d)
      case 'privkey': return `PrivKey(${this.intExpr(ctx, d - 1)})`
      case 'bool': return this.boolExpr(ctx, d)
      case 'bytes': return this.bytesExpr(t, ctx, d)
      case 'array': return this.arrayExpr(t, ctx, d)
    }
    throw new Error(`no expression of ${JSON.stringify(t)}`)
  }

  // A variable (or element) of a type that fits `t`, or null.
  variableOf (t, ctx) {
    const direct = this.visible(ctx, (v) => fits(t, v.type))
    const elements = this.visible(ctx, (v) => v.type.k === 'array' && fits(t, v.type.elem) && v.type.size > 0)
    const r = this.r
    if (elements.length > 0 && (direct.length === 0 || r.chance(30))) {
      const v = r.pick(elements)
      return `${v.name}[${this.index(v.type.size, ctx)}]`
    }
    if (direct.length === 0) return null
    return r.pick(direct).name
  }

  // An index expression in range for an array of `size` elements.
  index (size, ctx) {
    const r = this.r
    if (this.forms.has('negative-index') && r.chance(3)) { this.features.add('negative-index'); return '-1' }
    if (r.chance(65)) return `${r.below(size)}`
    const ints = this.visible(ctx, (v) => v.type.k === 'int')
    const base = ints.length > 0 && r.chance(70) ? r.pick(ints).name : this.intLiteral()
    return `abs(${base}) % ${size}`
  }

  callOf (t, ctx, d) {
    const r = this.r
    const callable = ctx.calls.filter((f) => f.ret !== null && fits(t, f.ret) && (f.isStatic || f.viaObject !== undefined || ctx.self === f.owner))
    const objects = this.visible(ctx, (v) => v.type.k === 'object')
    const methods = []
    for (const o of objects) for (const m of o.type.model.funcs) if (!m.isStatic && !m.isPublic && m.ret !== null && fits(t, m.ret)) methods.push([o, m])
    const options = []
    for (const f of callable) options.push(() => `${f.isStatic ? f.owner.name : 'this'}.${f.name}(${this.args(f.params, ctx, d)})`)
    for (const [o, m] of methods) options.push(() => `${o.name}.${m.name}(${this.args(m.params, ctx, d)})`)
    if (options.length === 0) return null
    return r.pick(options)()
  }

  args (params, ctx, d) {
    return params.map((p) => this.expr(p.type, ctx, d - 1)).join(', ')
  }

  // An int expression; with `strict` never one of type PrivKey (which a condition refuses).
  intExpr (ctx, d, strict = false) {
    const r = this.r
    const INTS = strict ? { k: 'int', strict: true } : INT
    if (d <= 0 || r.chance(25)) {
      if (r.chance(55)) {
        const v = this.variableOf(INTS, ctx)
        if (v !== null) return v
      }
      return this.intLiteral()
    }
    const sub = () => this.intExpr(ctx, d - 1)
    const strictSub = () => this.intExpr(ctx, d - 1, strict)
    return r.weighted([
      [4, () => `(${sub()} + ${sub()})`],
      [3, () => `(${sub()} - ${sub()})`],
      [2, () => `(${sub()} * ${sub()})`],
      [1, () => `(${sub()} / (abs(${sub()}) + 1))`],
      [1, () => `(${sub()} % (abs(${sub()}) + 1))`],
      [1, () => `-(${sub()})`],
      [1, () => `abs(${sub()})`],
      [1, () => `min(${sub()}, ${sub()})`],
      [1, () => `max(${sub()}, ${sub()})`],
      [2, () => `len(${this.bytesExpr(bytesT(null), ctx, d - 1)})`],
      [1, () => `unpack(${this.bytesExpr(bytesT(r.below(9)), ctx, d - 1)})`],
      [2, () => `(${this.boolExpr(ctx, d - 1)} ? ${strictSub()} : ${sub()})`],
      [1, () => `(${this.condExpr(ctx, d - 1)} ? ${sub()} : ${strictSub()})`],
      [2, () => {
        const size = 1 + r.below(4)
        return `[${[strictSub(), ...Array.from({ length: size - 1 }, sub)].join(', ')}][${this.index(size, ctx)}]`
      }],
      [4, () => this.callOf(INT, ctx, d) ?? strictSub()],
      [3, () => this.variableOf(INTS, ctx) ?? strictSub()],
      [strict ? 0 : 1, () => this.variableOf(PRIVKEY, ctx) ?? strictSub()]
    ])()
  }

  // A condition of a ternary: any type that a condition takes.
  condExpr (ctx, d) {
    const r = this.r
    return r.weighted([
      [3, () => this.boolExpr(ctx, d)],
      [2, () => this.intExpr(ctx, d, true)],
      [2, () => this.bytesExpr(bytesT(r.below(3)), ctx, d)]
    ])()
  }

  boolExpr (ctx, d) {
    const r = this.r
    if (d <= 0 || r.chance(20)) {
      if (r.chance(50)) {
        const v = this.variableOf(BOOL, ctx)
        if (v !== null) return v
      }
      return r.chance(50) ? 'true' : 'false'
    }
    const sub = () => this.boolExpr(ctx, d - 1)
    const int = () => this.intExpr(ctx, d - 1)
    return r.weighted([
      [4, () => `(${int()} ${r.pick(['<', '<=', '>', '>=', '==', '!='])} ${int()})`],
      [3, () => {
        const len = r.chance(50) ? null : r.below(4)
        return `(${this.plain(this.bytesExpr(bytesT(len), ctx, d - 1), ctx)} ${r.pick(['==', '!='])} ${this.bytesExpr(bytesT(len), ctx, d - 1)})`
      }],
      [1, () => `(${sub()} ${r.pick(['==', '!='])} ${sub()})`],
      [2, () => {
        const t = this.arrayType(false)
        if (t.elem.k === 'int' && t.size === 1 && !this.forms.has('int1-equality')) t.size = 2
        if (t.elem.k === 'int' && t.size === 1) this.features.add('int1-equality')
        if (t.elem.k === 'array') this.features.add('nested-arrays')
        return `(${this.arrayExpr(t, ctx, d - 1)} ${r.pick(['==', '!='])} ${this.arrayExpr(t, ctx, d - 1)})`
      }],
      [2, () => `!(${sub()})`],
      [3, () => `(${sub()} && ${sub()})`],
      [3, () => `(${sub()} || ${sub()})`],
      [1, () => `within(${int()}, ${int()}, ${int()})`],
      [1, () => `(${this.condExpr(ctx, d - 1)} ? ${sub()} : ${sub()})`],
      [2, () => this.checkSigExpr(ctx) ?? sub()],
      [2, () => this.preimageCheck(ctx) ?? sub()],
      [3, () => this.callOf(BOOL, ctx, d) ?? sub()]
    ])()
  }

  checkSigExpr (ctx) {
    const r = this.r
    const SIG = bytesT(null, 'Sig')
    const KEY = bytesT(33, 'PubKey')
    const sigArrays = this.visible(ctx, (v) => v.type.k === 'array' && v.type.elem.sub === 'Sig')
    const keyArrays = this.visible(ctx, (v) => v.type.k === 'array' && v.type.elem.sub === 'PubKey')
    if (sigArrays.length > 0 && r.chance(50)) {
      const s = r.pick(sigArrays)
      const fitting = keyArrays.filter((a) => a.type.size >= s.type.size)
      const keys = fitting.length > 0 && r.chance(70)
        ? r.pick(fitting).name
        : `[${Array.from({ length: s.type.size + r.below(2) }, () => this.variableOf(KEY, ctx) ?? this.keyLiteral()).join(', ')}]`
      this.features.add('checkMultiSig')
      return `checkMultiSig(${s.name}, ${keys})`
    }
    const sig = this.variableOf(SIG, ctx)
    if (sig === null) return null
    this.features.add('checkSig')
    return `checkSig(${sig}, ${this.variableOf(KEY, ctx) ?? this.keyLiteral()})`
  }

  keyLiteral () {
    return `PubKey(b'${Buffer.from(publicKeyBytes(this.r.pick(keyNames))).toString('hex')}')`
  }

  // A check of a signature-hash preimage by the standard library.
  preimageCheck (ctx) {
    const pre = this.visible(ctx, (v) => v.type.k === 'bytes' && v.type.sub === 'SigHashPreimage')
    if (pre.length === 0) return null
    const which = this.r.pick(['checkPreimage', 'checkPreimage', 'checkPreimageOpt', 'checkPreimageOpt_'])
    if (which === 'checkPreimageOpt_') this.ctorValues['Tx.checkPreimageOpt_.sigHashType'] = "b'41'"
    this.features.add('preimage')
    return `Tx.${which}(${this.r.pick(pre).name})`
  }

  bytesExpr (t, ctx, d) {
    const r = this.r
    const len = t.len
    if (t.sub !== null) return this.subExpr(t, ctx, d)
    const leaf = () => {
      if (r.chance(50)) {
        const v = this.variableOf(t, ctx)
        if (v !== null) return v
      }
      return this.bytesLiteral(len ?? r.below(5))
    }
    if (d <= 0 || r.chance(20)) return leaf()
    const sub = (l) => this.bytesExpr(bytesT(l), ctx, d - 1)
    const options = [
      [3, leaf],
      [3, () => {
        if (len === null) return `(${sub(null)} + ${sub(null)})`
        const a = r.below(len + 1)
        return `(${sub(a)} + ${sub(len - a)})`
      }],
      [3, () => {
        // A slice of a longer string: bounds within its length.
        const total = (len ?? r.below(4)) + r.below(4)
        const want = len ?? r.below(total + 1)
        const s = r.below(total - want + 1)
        const e = s + want
        const src = this.bytesExpr(bytesT(total), ctx, d - 1)
        if (s === 0 && r.chance(40)) return `${this.postfixable(src)}[:${e}]`
        if (e === total && r.chance(40)) return `${this.postfixable(src)}[${s}:]`
        if (s === 0 && e === total && r.chance(30)) return `${this.postfixable(src)}[:]`
        return `${this.postfixable(src)}[${s}:${e}]`
      }],
      [2, () => len === null ? sub(null) : `(${sub(len)} ${r.pick(['&', '|', '^'])} ${sub(len)})`],
      [1, () => `~(${sub(len)})`],
      [2, () => `(${sub(len)} ${r.pick(['<<', '>>'])} ${r.chance(60) ? `${r.below(20)}` : `(abs(${this.intExpr(ctx, d - 1)}) % 20)`})`],
      [2, () => (len === null || len >= 1) ? `num2bin((${this.intExpr(ctx, d - 1)} % 100), ${len ?? 1 + r.below(4)})` : sub(len)],
      [2, () => (len === 20 || len === 32) ? `reverseBytes${len}(${sub(len)})` : len === null ? `pack(${this.intExpr(ctx, d - 1)})` : leaf()],
      [2, () => this.hashOf(len, ctx, d) ?? leaf()],
      [2, () => `(${this.condExpr(ctx, d - 1)} ? ${this.plain(sub(len), ctx)} : ${sub(len)})`],
      [2, () => len === null ? (this.callOf(t, ctx, d) ?? leaf()) : leaf()]
    ]
    return r.weighted(options)()
  }

  // A bytes expression of plain type bytes (never a subtype), so that it unifies with any other:
  // a literal or plain variable as it is, anything else through the slice without bounds.
  plain (text, ctx) {
    if (/^b'[0-9a-f]*'$/.test(text)) return text
    if (this.visible(ctx, (v) => v.name === text && v.type.k === 'bytes' && v.type.sub === null && !v.type.maybeSub).length > 0) return text
    return `${this.postfixable(text)}[:]`
  }

  // An operand that may take a postfix: a name, or a parenthesised expression.
  postfixable (text) {
    return /^[A-Za-z_][A-Za-z0-9_.]*$/.test(text) ? text : `(${text})`
  }

  hashOf (len, ctx, d) {
    const r = this.r
    const names = len === 20 ? ['ripemd160', 'sha1', 'hash160'] : len === 32 ? ['sha256', 'hash256'] : len === null ? ['ripemd160', 'sha1', 'hash160', 'sha256', 'hash256'] : []
    if (names.length === 0) return null
    return `${r.pick(names)}(${this.bytesExpr(bytesT(null), ctx, d - 1)})`
  }

  subExpr (t, ctx, d) {
    const r = this.r
    const v = this.variableOf(t, ctx)
    if (v !== null && (d <= 0 || r.chance(50))) return v
    const hashes = { Sha256: ['sha256', 'hash256'], Ripemd160: ['ripemd160', 'hash160'], Sha1: ['sha1'] }[t.sub]
    if (hashes !== undefined && r.chance(50)) return `${r.pick(hashes)}(${this.bytesExpr(bytesT(null), ctx, d - 1)})`
    if (d > 0 && r.chance(20)) return `(${this.condExpr(ctx, d - 1)} ? ${this.subExpr(t, ctx, d - 1)} : ${this.subExpr(t, ctx, d - 1)})`
    const len = t.len ?? r.below(6)
    if (t.sub === 'SigHashType' && r.chance(40)) return `(SigHash.${r.pick(['ALL', 'NONE', 'SINGLE'])} | SigHash.FORKID)`
    return `${t.sub}(${this.bytesExpr(bytesT(len), ctx, d - 1)})`
  }

  arrayType (declarable) {
    const r = this.r
    const size = 1 + r.below(3)
    if (!declarable && this.forms.has('nested-arrays') && r.chance(15)) return arrayT(arrayT(INT, 1 + r.below(2)), size)
    return arrayT(r.weighted([[4, INT], [2, bytesT(r.below(3))], [1, BOOL]]), size)
  }

  arrayExpr (t, ctx, d) {
    const r = this.r
    const v = this.variableOf(t, ctx)
    if (v !== null && (d <= 0 || r.chance(40))) return v
    if (d > 0 && r.chance(15)) return `(${this.condExpr(ctx, d - 1)} ? ${this.arrayExpr(t, ctx, d - 1)} : ${this.arrayExpr(t, ctx, d - 1)})`
    if (t.elem.k === 'array') this.features.add('nested-arrays')
    const element = () => {
      const x = this.expr(t.elem, ctx, d - 1)
      return t.elem.k === 'bytes' && t.elem.sub === null ? this.plain(x, ctx) : x
    }
    return `[${Array.from({ length: t.size }, element).join(', ')}]`
  }

  // ---- Statements ----

  stmts (ctx, count, d, lines, indent) {
    for (let i = 0; i < count; i++) this.stmt(ctx, d, lines, indent)
  }

  scalarType () {
    const r = this.r
    return r.weighted([[5, INT], [2, BOOL], [3, bytesT(r.chance(50) ? null : r.below(5))], [1, bytesT(32, 'Sha256')], [1, PRIVKEY]])
  }

  stmt (ctx, d, lines, indent) {
    const r = this.r
    const pad = '    '.repeat(indent)
    const choice = r.weighted([
      [5, 'decl'], [4, 'assign'], [2, 'if'], [1, 'block'], [ctx.loop < 2 ? 2 : 0, 'loop'],
      [ctx.oracle !== null && ctx.loop === 0 ? 3 : 0, 'oracle'], [1, 'require'], [1, 'sep'],
      [ctx.self !== null ? 2 : 0, 'new'], [ctx.oracle !== null ? 1 : 0, 'exit'],
      [ctx.oracle !== null && ctx.loop === 0 && ctx.publicCalls.length > 0 ? 1 : 0, 'public-call']
    ])
    switch (choice) {
      case 'decl': {
        const t = r.chance(20) ? this.arrayType(!this.forms.has('nested-arrays')) : this.scalarType()
        const name = this.localName(ctx, 'v')
        const auto = r.chance(25) || (t.k === 'array' && t.elem.k === 'array')
        const e = this.expr(t, ctx, d)
        lines.push(`${pad}${auto ? 'auto' : typeText(t)} ${name} = ${e};`)
        // An auto declaration takes the initialiser's own type, which may be a bytes subtype or
        // PrivKey where `t` is bytes or int: such a variable is only read, as plain bytes or int.
        if (auto && t.k === 'bytes' && t.sub === null) this.declare(ctx, name, { ...bytesT(t.len), maybeSub: true }, false)
        else if (auto && t.k === 'int') this.declare(ctx, name, { ...INT, maybePrivKey: true }, false)
        else if (auto) this.declare(ctx, name, t, false)
        else this.declare(ctx, name, t)
        return
      }
      case 'assign': {
        const targets = this.visible(ctx, (v) => v.assignable && v.type.k !== 'object')
        if (targets.length === 0) return this.stmt(ctx, d, lines, indent)
        const v = r.pick(targets)
        if (v.type.k === 'array') {
          if (v.type.elem.k === 'array') return this.stmt(ctx, d, lines, indent)
          const i = r.below(v.type.size)
          lines.push(`${pad}${v.name}[${i}] = ${this.expr(v.type.elem, ctx, d)};`)
        } else {
          lines.push(`${pad}${v.name} = ${this.expr(v.type, ctx, d)};`)
        }
        return
      }
      case 'if': {
        const cond = r.chance(60) ? this.boolExpr(ctx, d) : this.condExpr(ctx, d)
        lines.push(`${pad}if (${cond})${r.chance(70) ? ' {' : ''}`)
        const braced = lines[lines.length - 1].endsWith('{')
        this.withScope(ctx, () => {
          if (braced) this.stmts(ctx, 1 + r.below(3), d - 1, lines, indent + 1)
          else this.stmt(ctx, d - 1, lines, indent + 1)
        })
        if (braced) lines.push(`${pad}}`)
        if (r.chance(50)) {
          const elseBraced = r.chance(70)
          lines.push(`${pad}else${elseBraced ? ' {' : ''}`)
          this.withScope(ctx, () => {
            if (elseBraced) this.stmts(ctx, 1 + r.below(3), d - 1, lines, indent + 1)
            else this.stmt(ctx, d - 1, lines, indent + 1)
          })
          if (elseBraced) lines.push(`${pad}}`)
        }
        return
      }
      case 'block':
        lines.push(`${pad}{`)
        this.withScope(ctx, () => this.stmts(ctx, 1 + r.below(3), d - 1, lines, indent + 1))
        lines.push(`${pad}}`)
        return
      case 'loop': {
        const count = r.pick([0, 1, 2, 3, 3, -1])
        lines.push(`${pad}loop (${count}) {`)
        ctx.loop++
        this.withScope(ctx, () => this.stmts(ctx, 1 + r.below(3), d - 1, lines, indent + 1))
        ctx.loop--
        lines.push(`${pad}}`)
        return
      }
      case 'oracle': {
        const t = r.chance(20) ? this.arrayType(true) : this.scalarType()
        if (t.k === 'array' && t.elem.k === 'int' && t.size === 1) {
          if (!this.forms.has('int1-equality')) t.size = 2
          else this.features.add('int1-equality')
        }
        lines.push(`${pad}require(${this.expr(t, ctx, d)} == ${ctx.oracle(t)});`)
        return
      }
      case 'require': {
        // With the negative-index form: a comparison that a compiler which reads some other slot
        // for element -1 lets pass.
        const arrays = this.visible(ctx, (v) => v.type.k === 'array' && isScalar(v.type.elem))
        if (this.forms.has('negative-index') && arrays.length > 0 && r.chance(50)) {
          const a = r.pick(arrays).name
          this.features.add('negative-index')
          lines.push(`${pad}require(${a}[-1] == ${a}[-1]);`)
          return
        }
        // With the int1-equality form: an int[1] input against a literal, which tells a comparison
        // of numbers from one of bytes once the input is not minimally encoded.
        const ones = this.visible(ctx, (v) => v.type.k === 'array' && v.type.elem.k === 'int' && v.type.size === 1)
        if (this.forms.has('int1-equality') && ones.length > 0 && r.chance(60)) {
          this.features.add('int1-equality')
          lines.push(`${pad}require(${r.pick(ones).name} != [${this.intLiteral()}]);`)
          return
        }
        lines.push(`${pad}require(${r.chance(70) ? 'true' : this.boolExpr(ctx, 1)});`)
        return
      }
      case 'sep':
        lines.push(`${pad}***`)
        return
      case 'exit':
        if (this.forms.has('exit-true') && r.chance(30)) {
          this.features.add('exit-true')
          lines.push(`${pad}if (${this.boolExpr(ctx, 1)}) exit(true);`)
        } else lines.push(`${pad}if (${this.boolExpr(ctx, 1)}) { exit(false); }`)
        return
      case 'new': {
        const helpers = this.contracts.filter((c) => c.helper && c !== ctx.contract && c.order < (ctx.contract?.order ?? Infinity))
        if (helpers.length === 0) return this.stmt(ctx, d, lines, indent)
        const c = r.pick(helpers)
        const name = this.localName(ctx, 'o')
        const params = c.ctorParams ?? c.props
        lines.push(`${pad}${c.name} ${name} = new ${c.name}(${this.args(params, ctx, d)});`)
        this.declare(ctx, name, { k: 'object', model: c }, false)
        for (const p of c.props) this.declare(ctx, `${name}.${p.name}`, p.type, r.chance(50))
        return
      }
      case 'public-call': {
        const f = r.pick(ctx.publicCalls)
        const args = f.params.map((p) => p.oracle ? ctx.oracle(p.type) : this.expr(p.type, ctx, d - 1))
        lines.push(`${pad}require(this.${f.name}(${args.join(', ')}));`)
        return
      }
    }
  }

  // ---- Functions ----

  context (contract, self, oracle) {
    const scopes = [[]]
    for (const c of this.contracts) for (const s of c.statics) scopes[0].push({ name: `${c.name}.${s.name}`, type: s.type, assignable: c === contract && s.assignable })
    if (self !== null) for (const p of self.props) scopes[0].push({ name: `this.${p.name}`, type: p.type, assignable: true })
    const calls = []
    for (const c of this.contracts) {
      for (const f of c.funcs) {
        if (f.isPublic || f.ret === null) continue
        if (f.isStatic || (c === contract && self !== null)) calls.push(f)
      }
    }
    return { scopes, self, contract, oracle, loop: 0, calls, publicCalls: [] }
  }

  // A private, static or asm function of `model`, written into `lines`.
  privateFunction (model, lines) {
    const r = this.r
    const isStatic = r.chance(30)
    const name = this.fresh('f')
    const ret = r.weighted([[5, INT], [2, BOOL], [2, bytesT(null)]])
    const params = []
    for (let i = 0, n = r.below(4); i < n; i++) {
      params.push({ name: this.localName({ scopes: [params.map((p) => ({ name: p.name }))] }, 'p'), type: r.chance(15) ? this.arrayType(true) : this.scalarType() })
    }
    const f = { name, params, ret, isStatic, isPublic: false, owner: model }
    if (r.chance(15)) {
      const body = this.asmBody(model, f)
      if (body !== null) {
        lines.push(`    ${isStatic ? 'static ' : ''}function ${name}(${f.params.map((p) => `${typeText(p.type)} ${p.name}`).join(', ')}): ${typeText(f.ret)} {`)
        lines.push(`        asm {`, `            ${body}`, '        }', '    }')
        model.funcs.push(f)
        return
      }
    }
    const ctx = this.context(model, isStatic ? null : model, null)
    for (const p of params) this.declare(ctx, p.name, p.type)
    const body = []
    this.stmts(ctx, r.below(4), 2, body, 2)
    const retExpr = this.expr(ret, ctx, 3)
    lines.push(`    ${isStatic ? 'static ' : ''}function ${name}(${params.map((p) => `${typeText(p.type)} ${p.name}`).join(', ')}): ${typeText(ret)} {`)
    lines.push(...body, `        return ${retExpr};`, '    }')
    model.funcs.push(f)
  }

  // The items of an asm body over int parameters: they leave as many items as there are parameters
  // (one when there are none) with the result on top.
  asmBody (model, f) {
    const r = this.r
    if (f.params.some((p) => p.type.k !== 'int')) f.params = f.params.map((p) => ({ ...p, type: INT }))
    f.ret = INT
    const unary = () => r.pick(['OP_1ADD', 'OP_1SUB', 'OP_NEGATE', 'OP_ABS', 'OP_DUP OP_MUL', 'OP_DUP OP_ADD', 'OP_3 OP_MUL', 'OP_7 OP_SUB', '0a OP_ADD', 'OP_2 OP_MAX', 'OP_5 OP_MIN'])
    const chain = () => Array.from({ length: 1 + r.below(2) }, unary).join(' ')
    let head
    if (f.params.length === 0) {
      if (r.chance(40)) {
        const k = this.fresh('k')
        this.ctorValues[`${model.name}.${f.name}.${k}`] = this.intLiteral()
        head = `$${k}`
        this.features.add('asm-placeholder')
      } else head = r.pick(['OP_5', '1122 OP_SIZE OP_NIP', 'OP_1NEGATE', '00ff OP_BIN2NUM'])
    } else if (f.params.length === 1) {
      if (r.chance(30)) {
        const k = this.fresh('k')
        this.ctorValues[`${model.name}.${f.name}.${k}`] = r.below(50)
        head = `$${k} OP_ADD`
        this.features.add('asm-placeholder')
      } else head = ''
    } else {
      // Combine the top two into the top, keep the count: a b -> a (a op b).
      const combine = r.pick(['OP_2DUP OP_ADD OP_NIP', 'OP_OVER OP_OVER OP_MUL OP_NIP', 'OP_DUP OP_ROT OP_SUB', 'OP_TUCK OP_MAX'])
      head = combine
    }
    return `${head} ${chain()}`.trim()
  }

  // A public function of the compiled contract, written into `lines`; returns its model.
  publicFunction (model, lines, publics, small) {
    const r = this.r
    const name = this.fresh('pub')
    const params = []
    const inputs = small ? r.below(2) : r.below(4)
    for (let i = 0; i < inputs; i++) params.push({ name: this.fresh('a'), type: this.inputType(), oracle: false })
    const oracle = (t) => {
      const p = { name: this.fresh('o'), type: t, oracle: true }
      params.push(p)
      return p.name
    }
    if (!small && r.chance(12)) return this.asmPublic(model, lines, name)
    const ctx = this.context(model, model, oracle)
    ctx.publicCalls = publics.filter((f) => !f.asm)
    for (const p of params) this.declare(ctx, p.name, p.type, !p.type.sub)
    const body = []
    this.stmts(ctx, small ? r.below(2) : 1 + r.below(5), small ? 1 : 3, body, 2)
    // A signature or preimage input is mostly checked.
    const checks = [this.checkSigExpr(ctx), this.preimageCheck(ctx)].filter((c) => c !== null && r.chance(70))
    const ones = params.filter((p) => !p.oracle && p.type.k === 'array' && p.type.elem.k === 'int' && p.type.size === 1)
    if (this.forms.has('int1-equality') && ones.length > 0) {
      this.features.add('int1-equality')
      body.push(`        require(${r.pick(ones).name} != [${this.intLiteral()}]);`)
    }
    for (const c of checks) body.push(r.chance(70) ? `        require(${c});` : `        if (${c}) { ${r.chance(50) ? '***' : 'require(true);'} }`)
    const t = this.scalarType()
    body.push(`        require(${this.expr(t, ctx, small ? 1 : 3)} == ${oracle(t)});`)
    lines.push(`    public function ${name}(${params.map((p) => `${typeText(p.type)} ${p.name}`).join(', ')}) {`, ...body, '    }')
    const f = { name, params, isPublic: true, owner: model }
    model.funcs.push(f)
    return f
  }

  asmPublic (model, lines, name) {
    const r = this.r
    const ops = Array.from({ length: 1 + r.below(3) }, () => r.pick(['OP_1ADD', 'OP_NEGATE', 'OP_DUP OP_MUL', 'OP_ABS', 'OP_3 OP_ADD'])).join(' ')
    const params = [{ name: this.fresh('a'), type: INT, oracle: false }, { name: this.fresh('o'), type: INT, oracle: true }]
    lines.push(`    public function ${name}(int ${params[0].name}, int ${params[1].name}) {`, `        asm {`, `            OP_SWAP ${ops} OP_NUMEQUAL`, '        }', '    }')
    const f = { name, params, isPublic: true, owner: model, asm: true }
    model.funcs.push(f)
    return f
  }

  inputType () {
    const r = this.r
    return r.weighted([
      [6, INT], [3, BOOL], [4, bytesT(r.below(6))], [1, bytesT(32, 'Sha256')], [2, bytesT(null, 'Sig')],
      [1, bytesT(33, 'PubKey')], [2, arrayT(INT, 1 + r.below(3))], [1, arrayT(bytesT(r.below(3)), 2)],
      [1, arrayT(bytesT(null, 'Sig'), 1 + r.below(2))], [1, bytesT(null, 'SigHashPreimage')], [1, arrayT(bytesT(33, 'PubKey'), 2)]
    ])
  }

  // ---- Contracts ----

  helperContract (order) {
    const r = this.r
    const name = `H${order}`
    const model = { name, helper: true, order, props: [], statics: [], funcs: [], ctorParams: null }
    const lines = [`contract ${name} {`]
    for (let i = 0, n = 1 + r.below(3); i < n; i++) {
      const p = { name: this.fresh('q'), type: r.chance(15) ? arrayT(INT, 2) : this.scalarType() }
      model.props.push(p)
      lines.push(`    ${typeText(p.type)} ${p.name};`)
    }
    this.staticsOf(model, lines)
    this.contracts.push(model)
    if (r.chance(50)) {
      model.ctorParams = Array.from({ length: r.below(3) }, () => ({ name: this.fresh('c'), type: this.scalarType() }))
      const ctx = this.context(model, model, null)
      for (const p of model.ctorParams) this.declare(ctx, p.name, p.type)
      const body = []
      for (const p of model.props) if (p.type.k !== 'array') body.push(`        this.${p.name} = ${this.expr(p.type, ctx, 2)};`)
      this.stmts(ctx, r.below(2), 1, body, 2)
      lines.push(`    constructor(${model.ctorParams.map((p) => `${typeText(p.type)} ${p.name}`).join(', ')}) {`, ...body, '    }')
    }
    for (let i = 0, n = 1 + r.below(3); i < n; i++) this.privateFunction(model, lines)
    lines.push('}')
    return lines
  }

  staticsOf (model, lines) {
    const r = this.r
    for (let i = 0, n = r.below(3); i < n; i++) {
      const name = `S${this.counter++}`
      const nested = this.forms.has('nested-arrays') && r.chance(10)
      const t = nested ? arrayT(arrayT(INT, 2), 2) : r.weighted([[4, INT], [2, bytesT(r.below(4))], [1, arrayT(INT, 2)], [1, BOOL]])
      const ctx = { scopes: [[]], self: null, contract: model, oracle: null, loop: 0, calls: [], publicCalls: [] }
      for (const c of [...this.contracts, model]) for (const s of c.statics) ctx.scopes[0].push({ name: `${c.name}.${s.name}`, type: s.type, assignable: false })
      const e = this.expr(t, ctx, 2)
      if (nested) this.features.add('nested-arrays')
      lines.push(`    static ${nested ? 'auto' : typeText(t)} ${name} = ${e};`)
      model.statics.push({ name, type: t, assignable: !nested && r.chance(50) })
    }
  }

  mainContract (order) {
    const r = this.r
    const name = 'Main'
    const model = { name, helper: false, order, props: [], statics: [], funcs: [], ctorParams: null }
    const lines = [`contract ${name} {`]
    for (let i = 0, n = r.below(4); i < n; i++) {
      const t = r.weighted([[4, INT], [2, bytesT(r.below(4))], [1, BOOL], [2, bytesT(33, 'PubKey')], [1, arrayT(INT, 2)], [1, arrayT(bytesT(33, 'PubKey'), 3)]])
      const p = { name: this.fresh('m'), type: t }
      model.props.push(p)
      lines.push(`    ${typeText(t)} ${p.name};`)
    }
    this.staticsOf(model, lines)
    this.contracts.push(model)
    if (r.chance(35)) {
      model.ctorParams = Array.from({ length: r.below(3) }, () => ({ name: this.fresh('c'), type: this.scalarType() }))
      for (const p of model.ctorParams) this.ctorValues[p.name] = this.jsonValue(p.type)
      const ctx = this.context(model, model, null)
      for (const p of model.ctorParams) this.declare(ctx, p.name, p.type)
      const body = []
      for (const p of model.props) {
        if (p.type.k === 'array') {
          for (let i = 0; i < p.type.size; i++) body.push(`        this.${p.name}[${i}] = ${this.propInit(p.type.elem, ctx)};`)
        } else body.push(`        this.${p.name} = ${this.propInit(p.type, ctx)};`)
      }
      lines.push(`    constructor(${model.ctorParams.map((p) => `${typeText(p.type)} ${p.name}`).join(', ')}) {`, ...body, '    }')
    } else {
      for (const p of model.props) this.ctorValues[p.name] = this.jsonValue(p.type)
    }
    for (let i = 0, n = r.below(4); i < n; i++) this.privateFunction(model, lines)
    const count = r.chance(8) ? 18 + r.below(8) : 1 + r.below(4)
    const publics = []
    for (let i = 0; i < count; i++) publics.push(this.publicFunction(model, lines, publics, count > 6))
    lines.push('}')
    return { lines, publics }
  }

  // A constructor's value for a property: a key property gets one of the test keys.
  propInit (t, ctx) {
    if (t.k === 'bytes' && t.sub === 'PubKey') return `PubKey(b'${Buffer.from(publicKeyBytes(this.r.pick(keyNames))).toString('hex')}')`
    return this.expr(t, ctx, 2)
  }

  // A case value of type `t` (for constructor placeholders).
  jsonValue (t) {
    const r = this.r
    if (t.k === 'int') return Number(BigInt.asIntN(32, BigInt(this.intLiteral())))
    if (t.k === 'bool') return r.chance(50)
    if (t.k === 'array') return Array.from({ length: t.size }, () => this.jsonValue(t.elem))
    if (t.sub === 'PubKey') return `pubKey(${r.pick(keyNames)})`
    return `b'${Buffer.from(this.randomBytes(t.len ?? r.below(5))).toString('hex')}'`
  }

  program () {
    const r = this.r
    const text = []
    for (let i = 0, n = r.below(3); i < n; i++) text.push(...this.helperContract(i), '')
    const { lines, publics } = this.mainContract(99)
    text.push(...lines)
    const source = text.join('\n') + '\n'
    return { source, publics, ctorValues: this.ctorValues, features: [...this.features] }
  }
}

// The program of `seed`; `forms` names the optional forms to generate (optionalForms).
export function generate (seed, forms = defaultForms) {
  return new Gen(seed, forms).program()
}
