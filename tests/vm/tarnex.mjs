// A small reader of Tarnex sources for the differential tester: a lexer, a parser into plain
// objects and a static typer that records on every expression node the type that the checker gives
// it. It accepts the language of well-typed programs; it reports a malformed source with a plain
// error and checks nothing that the compiler's checker checks beyond what typing the nodes needs.
//
// Nodes: a program { contracts }, a contract { name, props, statics, ctor, funcs }, a function
// { name, qname, params, ret, body: { kind: 'regular', stmts, ret } | { kind: 'asm', items }, isPublic,
// isStatic }, statements { k: 'decl' | 'new' | 'assign' | 'require' | 'exit' | 'if' | 'block' |
// 'loop' | 'sep', ... } and expressions { k: 'bool' | 'int' | 'bytes' | 'var' | 'array' | 'index' |
// 'slice' | 'unary' | 'binary' | 'ternary' | 'call' | 'dispatch', ..., type }.
// Types: { k: 'bool' | 'int' | 'bytes' | 'privkey' | 'void' }, { k: 'sub', sub: 'PubKey' ... },
// { k: 'array', elem, size } and { k: 'contract', name }.

export class SourceError extends Error {}

// ---- Types ----

export const T = {
  bool: { k: 'bool' },
  int: { k: 'int' },
  bytes: { k: 'bytes' },
  privkey: { k: 'privkey' },
  void: { k: 'void' },
  sub: (sub) => ({ k: 'sub', sub }),
  array: (elem, size) => ({ k: 'array', elem, size }),
  contract: (name) => ({ k: 'contract', name })
}

export const subTypeNames = ['PubKey', 'Ripemd160', 'Sha1', 'Sha256', 'Sig', 'SigHashType', 'OpCodeType', 'SigHashPreimage']

const typeNames = new Map([
  ['bool', T.bool], ['int', T.int], ['bytes', T.bytes], ['PrivKey', T.privkey],
  ...subTypeNames.map((name) => [name, T.sub(name)])
])

export function typeText (t) {
  switch (t.k) {
    case 'bool': case 'int': case 'bytes': return t.k
    case 'privkey': return 'PrivKey'
    case 'void': return 'auto'
    case 'sub': return t.sub
    case 'contract': return t.name
    case 'array': return `${typeText(t.elem)}[${t.size}]`
  }
  throw new Error(`no type text for ${JSON.stringify(t)}`)
}

export function eqType (a, b) {
  if (a.k !== b.k) return false
  if (a.k === 'sub') return a.sub === b.sub
  if (a.k === 'contract') return a.name === b.name
  if (a.k === 'array') return a.size === b.size && eqType(a.elem, b.elem)
  return true
}

const isBytesLike = (t) => t.k === 'bytes' || t.k === 'sub'

// The checker's acceptance rule: the resulting type, or null.
export function matchType (expected, actual) {
  if (actual === null) return null
  if (expected.k === 'array' && actual.k === 'array' && (expected.size === -1 || expected.size === actual.size)) {
    const e = matchType(expected.elem, actual.elem)
    return e === null ? null : T.array(e, actual.size)
  }
  if (expected.k === 'int' && actual.k === 'privkey') return T.int
  if (expected.k === 'bytes' && actual.k === 'sub') return T.bytes
  if (expected.k === 'void') return actual.k === 'contract' ? null : actual
  return eqType(expected, actual) ? expected : null
}

export function unifyTypes (l, r) {
  if (l === null || r === null) return null
  return matchType(l, r) ?? matchType(r, l)
}

// ---- Lexer ----

const punctuation = ['***', '&&', '||', '==', '!=', '<=', '>=', '<<', '>>', '(', ')', '{', '}', '[', ']', ';', ',',
  ':', '.', '?', '=', '<', '>', '+', '-', '*', '/', '%', '&', '|', '^', '!', '~', '$']

function asmItem (word) {
  if (word.startsWith('$')) return { k: 'ctorvar', name: word.slice(1) }
  if (/^op_/i.test(word)) return { k: 'op', name: word.toUpperCase() }
  if (/^([0-9a-fA-F]{2})*$/.test(word)) return { k: 'data', bytes: [...Buffer.from(word, 'hex')] }
  throw new SourceError(`bad asm item ${word}`)
}

function lex (text, file) {
  const tokens = []
  let pos = 0
  let line = 1
  const fail = (what) => { throw new SourceError(`${file}:${line}: ${what}`) }
  while (pos < text.length) {
    const c = text[pos]
    if (c === '\n') { line++; pos++; continue }
    if (/\s/.test(c)) { pos++; continue }
    if (text.startsWith('//', pos)) {
      while (pos < text.length && text[pos] !== '\n') pos++
      continue
    }
    if (text.startsWith('/*', pos)) {
      const end = text.indexOf('*/', pos + 2)
      if (end < 0) fail('unterminated comment')
      for (let i = pos; i < end; i++) if (text[i] === '\n') line++
      pos = end + 2
      continue
    }
    const rest = text.slice(pos, pos + 200)
    let m
    if ((m = /^b'([0-9a-fA-F]*)'/.exec(rest))) {
      if (m[1].length % 2 !== 0) fail('odd bytes literal')
      tokens.push({ t: 'bytes', v: [...Buffer.from(m[1], 'hex')], line })
      pos += m[0].length
      continue
    }
    if ((m = /^0x[0-9a-fA-F]+/.exec(rest))) {
      tokens.push({ t: 'num', v: BigInt(m[0]), text: m[0], line })
      pos += m[0].length
      continue
    }
    if ((m = /^[0-9]+/.exec(rest))) {
      // Digits that run into letters are the hex items of an asm body (read there from `text`).
      tokens.push({ t: 'num', v: BigInt(m[0]), text: m[0], line })
      pos += m[0].length
      continue
    }
    if ((m = /^[A-Za-z_][A-Za-z0-9_]*/.exec(rest))) {
      pos += m[0].length
      const brace = /^\s*\{/.exec(text.slice(pos, pos + 100))
      if (m[0] === 'asm' && brace !== null) {
        // An inline script body is one token: its words up to the closing brace.
        const end = text.indexOf('}', pos)
        if (end < 0) fail('unterminated asm body')
        const body = text.slice(pos + brace[0].length, end).replace(/\/\/[^\n]*/g, ' ')
        for (const ch of text.slice(pos, end)) if (ch === '\n') line++
        tokens.push({ t: 'asm', v: body.split(/\s+/).filter((w) => w !== '').map(asmItem), line })
        pos = end + 1
        continue
      }
      tokens.push({ t: 'id', v: m[0], line })
      continue
    }
    if (c === '"') {
      const end = text.indexOf('"', pos + 1)
      if (end < 0) fail('unterminated string')
      tokens.push({ t: 'str', v: text.slice(pos + 1, end), line })
      pos = end + 1
      continue
    }
    const p = punctuation.find((sym) => text.startsWith(sym, pos))
    if (p === undefined) fail(`unexpected character ${JSON.stringify(c)}`)
    tokens.push({ t: 'p', v: p, line, pos })
    pos += p.length
  }
  tokens.push({ t: 'eof', v: '', line })
  return tokens
}

// ---- Parser ----

const binaryLevels = [
  [['*', 'Mul'], ['/', 'Div'], ['%', 'Mod']],
  [['+', 'Add'], ['-', 'Sub']],
  [['<<', 'LShift'], ['>>', 'RShift']],
  [['<', 'LessThan'], ['<=', 'LessThanOrEqual'], ['>', 'GreaterThan'], ['>=', 'GreaterThanOrEqual']],
  [['==', 'Equal'], ['!=', 'Neq']],
  [['&', 'And']],
  [['^', 'Xor']],
  [['|', 'Or']],
  [['&&', 'BoolAnd']],
  [['||', 'BoolOr']]
]

class Parser {
  constructor (text, file) {
    this.text = text
    this.file = file
    this.tokens = lex(text, file)
    this.i = 0
    this.contractName = ''
  }

  get tok () { return this.tokens[this.i] }
  peek (k = 1) { return this.tokens[this.i + k] }
  fail (what) { throw new SourceError(`${this.file}:${this.tok.line}: ${what}, found "${this.tok.v}"`) }
  isP (v, k = 0) { const t = this.tokens[this.i + k]; return t.t === 'p' && t.v === v }
  isId (v, k = 0) { const t = this.tokens[this.i + k]; return t.t === 'id' && (v === undefined || t.v === v) }
  eatP (v) { if (!this.isP(v)) this.fail(`expected "${v}"`); this.i++ }
  eatId (v) {
    if (!this.isId(v)) this.fail(v === undefined ? 'expected a name' : `expected "${v}"`)
    return this.tokens[this.i++].v
  }

  program () {
    const imports = []
    while (this.isId('import')) {
      this.i++
      if (this.tok.t !== 'str') this.fail('expected a path')
      imports.push(this.tokens[this.i++].v)
      this.eatP(';')
    }
    const contracts = []
    while (this.tok.t !== 'eof') contracts.push(this.contract())
    return { imports, contracts }
  }

  contract () {
    this.eatId('contract')
    const name = this.eatId()
    this.contractName = name
    this.eatP('{')
    const c = { name, props: [], statics: [], ctor: null, funcs: [] }
    for (;;) {
      if (this.isId('static') && !this.isId('function', 1)) {
        this.i++
        const type = this.isId('auto') ? (this.i++, null) : this.declType()
        const sname = this.eatId()
        this.eatP('=')
        c.statics.push({ type, name: sname, expr: this.expr() })
        this.eatP(';')
      } else if (typeNames.has(this.tok.v) && this.tok.t === 'id') {
        const type = this.declType()
        c.props.push({ type, name: this.eatId() })
        this.eatP(';')
      } else break
    }
    if (this.isId('constructor')) {
      this.i++
      const params = this.params()
      this.eatP('{')
      const stmts = []
      while (!this.isP('}')) stmts.push(this.stmt())
      this.eatP('}')
      c.ctor = { params, stmts }
    }
    while (!this.isP('}')) c.funcs.push(this.func())
    this.eatP('}')
    this.contractName = ''
    return c
  }

  declType () {
    const name = this.eatId()
    const base = typeNames.get(name)
    if (base === undefined) this.fail(`unknown type ${name}`)
    if (this.isP('[')) {
      this.i++
      if (this.tok.t !== 'num') this.fail('expected an array size')
      const size = Number(this.tokens[this.i++].v)
      this.eatP(']')
      return T.array(base, size)
    }
    return base
  }

  params () {
    this.eatP('(')
    const params = []
    while (!this.isP(')')) {
      if (params.length > 0) this.eatP(',')
      const type = this.declType()
      params.push({ type, name: this.eatId() })
    }
    this.eatP(')')
    return params
  }

  func () {
    let isPublic = false
    let isStatic = false
    for (;;) {
      if (this.isId('public')) { isPublic = true; this.i++ } else if (this.isId('static')) { isStatic = true; this.i++ } else break
    }
    this.eatId('function')
    const name = this.eatId()
    const params = this.params()
    let ret = null
    if (this.isP(':')) { this.i++; ret = this.declType() }
    this.eatP('{')
    let body
    if (this.tok.t === 'asm') {
      body = { kind: 'asm', items: this.tokens[this.i++].v }
      this.eatP('}')
    } else {
      const stmts = []
      let retExpr = { k: 'bool', v: true }
      for (;;) {
        if (this.isP('}')) { this.i++; break }
        if (this.isId('return')) {
          this.i++
          retExpr = this.expr()
          this.eatP(';')
          this.eatP('}')
          break
        }
        stmts.push(this.stmt())
      }
      body = { kind: 'regular', stmts, ret: retExpr }
    }
    return { name, qname: `${this.contractName}.${name}`, params, ret, body, isPublic, isStatic }
  }

  stmt () {
    if (this.isP('***')) { this.i++; return { k: 'sep' } }
    if (this.isP('{')) {
      this.i++
      const stmts = []
      while (!this.isP('}')) stmts.push(this.stmt())
      this.i++
      return { k: 'block', stmts }
    }
    if (this.isId('require') && this.isP('(', 1)) {
      this.i += 2
      const expr = this.expr()
      this.eatP(')'); this.eatP(';')
      return { k: 'require', expr }
    }
    if (this.isId('exit') && this.isP('(', 1)) {
      this.i += 2
      const expr = this.expr()
      this.eatP(')'); this.eatP(';')
      return { k: 'exit', expr }
    }
    if (this.isId('if') && this.isP('(', 1)) {
      this.i += 2
      const cond = this.expr()
      this.eatP(')')
      const then = this.stmt()
      let els = null
      if (this.isId('else')) { this.i++; els = this.stmt() }
      return { k: 'if', cond, then, else: els }
    }
    if (this.isId('loop') && this.isP('(', 1)) {
      this.i += 2
      let sign = 1n
      if (this.isP('-')) { sign = -1n; this.i++ } else if (this.isP('+')) this.i++
      if (this.tok.t !== 'num') this.fail('expected a loop count')
      const count = sign * this.tokens[this.i++].v
      this.eatP(')')
      return { k: 'loop', count, body: this.stmt() }
    }
    if (this.isId('auto') && this.isId(undefined, 1)) {
      this.i++
      const name = this.eatId()
      this.eatP('=')
      const expr = this.expr()
      this.eatP(';')
      return { k: 'decl', type: null, name, expr }
    }
    if (this.tok.t === 'id' && typeNames.has(this.tok.v) && (this.isId(undefined, 1) || this.isP('[', 1))) {
      const type = this.declType()
      const name = this.eatId()
      this.eatP('=')
      const expr = this.expr()
      this.eatP(';')
      return { k: 'decl', type, name, expr }
    }
    // C x = new C(args);
    if (this.isId() && this.isId(undefined, 1) && this.isP('=', 2) && this.isId('new', 3)) {
      const ctype = this.eatId()
      const obj = this.eatId()
      this.i += 2
      const ctype2 = this.eatId()
      const args = this.args()
      this.eatP(';')
      return { k: 'new', ctype, obj, ctype2, args }
    }
    // name [. name]* [[index]] = expr;
    let target = this.eatId()
    while (this.isP('.')) { this.i++; target += '.' + this.eatId() }
    let index = null
    if (this.isP('[')) {
      this.i++
      if (this.tok.t !== 'num') this.fail('expected a constant index')
      index = Number(this.tokens[this.i++].v)
      this.eatP(']')
    }
    this.eatP('=')
    const expr = this.expr()
    this.eatP(';')
    return { k: 'assign', target, index, expr }
  }

  args () {
    this.eatP('(')
    const args = []
    while (!this.isP(')')) {
      if (args.length > 0) this.eatP(',')
      args.push(this.expr())
    }
    this.eatP(')')
    return args
  }

  expr () {
    const cond = this.binary(binaryLevels.length - 1)
    if (!this.isP('?')) return cond
    this.i++
    const t = this.expr()
    this.eatP(':')
    const f = this.expr()
    return { k: 'ternary', c: cond, t, f }
  }

  binary (level) {
    if (level < 0) return this.unary()
    let left = this.binary(level - 1)
    for (;;) {
      const entry = binaryLevels[level].find(([sym]) => this.isP(sym))
      if (entry === undefined) return left
      this.i++
      left = { k: 'binary', op: entry[1], l: left, r: this.binary(level - 1) }
    }
  }

  unary () {
    if (this.isP('-') && this.peek().t !== 'num') { this.i++; return { k: 'unary', op: 'Negate', e: this.postfix() } }
    if (this.isP('!')) { this.i++; return { k: 'unary', op: 'Not', e: this.postfix() } }
    if (this.isP('~')) { this.i++; return { k: 'unary', op: 'Invert', e: this.postfix() } }
    return this.postfix()
  }

  postfix () {
    const e = this.term()
    if (!this.isP('[')) return e
    this.i++
    let start = null
    if (!this.isP(':')) start = this.expr()
    if (this.isP(':')) {
      this.i++
      const end = this.isP(']') ? null : this.expr()
      this.eatP(']')
      return { k: 'slice', arr: e, start, end }
    }
    this.eatP(']')
    return { k: 'index', arr: e, idx: start }
  }

  term () {
    const t = this.tok
    if (this.isP('(')) {
      this.i++
      const e = this.expr()
      this.eatP(')')
      return e
    }
    if (this.isP('[')) {
      this.i++
      const elems = []
      while (!this.isP(']')) {
        if (elems.length > 0) this.eatP(',')
        elems.push(this.expr())
      }
      this.i++
      return { k: 'array', elems }
    }
    if (this.isP('-') || this.isP('+')) {
      const negative = this.isP('-')
      this.i++
      if (this.tok.t !== 'num' || this.tok.text.startsWith('0x')) this.fail('expected a number')
      const v = this.tokens[this.i++].v
      return { k: 'int', v: negative ? -v : v }
    }
    if (t.t === 'num') { this.i++; return { k: 'int', v: t.v } }
    if (t.t === 'bytes') { this.i++; return { k: 'bytes', v: t.v } }
    if (this.isId('true') || this.isId('false')) { this.i++; return { k: 'bool', v: t.v === 'true' } }
    if (t.t !== 'id') this.fail('expected a term')
    let name = this.eatId()
    if (this.isP('(')) return { k: 'call', name, args: this.args() }
    const parts = [name]
    while (this.isP('.')) { this.i++; parts.push(this.eatId()) }
    if (parts.length >= 2 && this.isP('(')) {
      const method = parts.pop()
      const recv = parts.join('.')
      const args = this.args()
      if (recv === 'this') return { k: 'call', name: `${this.contractName}.${method}`, args, viaThis: true }
      return { k: 'dispatch', recv, method, args }
    }
    name = parts.join('.')
    return { k: 'var', name }
  }
}

export function parseSource (text, file = 'source') {
  return new Parser(text, file).program()
}

// ---- Built-ins ----

const sub = T.sub
export const builtinFunctions = {
  abs: [[T.int], T.int],
  min: [[T.int, T.int], T.int],
  max: [[T.int, T.int], T.int],
  within: [[T.int, T.int, T.int], T.bool],
  ripemd160: [[T.bytes], sub('Ripemd160')],
  sha1: [[T.bytes], sub('Sha1')],
  sha256: [[T.bytes], sub('Sha256')],
  hash160: [[T.bytes], sub('Ripemd160')],
  hash256: [[T.bytes], sub('Sha256')],
  checkSig: [[sub('Sig'), sub('PubKey')], T.bool],
  checkMultiSig: [[T.array(sub('Sig'), -1), T.array(sub('PubKey'), -1)], T.bool],
  num2bin: [[T.int, T.int], T.bytes],
  unpack: [[T.bytes], T.int],
  len: [[T.bytes], T.int],
  reverseBytes20: [[T.bytes], T.bytes],
  reverseBytes32: [[T.bytes], T.bytes]
}

export const conversions = {
  PrivKey: [[T.int], T.privkey],
  ...Object.fromEntries(subTypeNames.map((name) => [name, [[T.bytes], sub(name)]])),
  pack: [[T.int], T.bytes]
}

// ---- Typer ----

// Records the type of every expression node of `contracts` (all loaded contracts, the standard
// library first) in its `type` field, and gives every program-level name its entry in `globals`.
export function typeProgram (contracts) {
  const globals = new Map()
  const byName = new Map()
  for (const c of contracts) {
    if (!byName.has(c.name)) byName.set(c.name, c)
  }
  const declareContract = (c) => {
    globals.set(c.name, T.contract(c.name))
    globals.set(`${c.name}.constructor`, { fn: true, params: (c.ctor ? c.ctor.params : c.props).map((p) => p.type), ret: T.contract(c.name) })
    for (const f of c.funcs) globals.set(f.qname, { fn: true, params: f.params.map((p) => p.type), ret: f.ret ?? T.bool, isStatic: f.isStatic, func: f })
  }
  for (const c of contracts) {
    declareContract(c)
    for (const s of c.statics) {
      const scope = new Scope(null, globals)
      const t = typeExpr(s.expr, scope, byName)
      const entered = s.type === null ? t : (matchType(s.type, t) ?? s.type)
      s.qname = `${c.name}.${s.name}`
      s.entered = entered
      globals.set(s.qname, entered)
    }
  }
  for (const c of contracts) {
    const props = new Scope(null, globals)
    for (const p of c.props) props.set(`this.${p.name}`, p.type)
    if (c.ctor) {
      const scope = new Scope(props)
      for (const p of c.ctor.params) scope.set(p.name, p.type)
      typeStmts(c.ctor.stmts, scope, byName)
    }
    for (const f of c.funcs) {
      const scope = new Scope(props)
      for (const p of f.params) scope.set(p.name, p.type)
      if (f.body.kind === 'regular') {
        typeStmts(f.body.stmts, scope, byName)
        typeExpr(f.body.ret, scope, byName)
      }
    }
  }
  return { globals, byName }
}

class Scope {
  constructor (parent, globals) {
    this.parent = parent
    this.map = new Map()
    this.globals = globals ?? parent.globals
  }

  set (name, type) { this.map.set(name, type) }
  get (name) {
    for (let s = this; s !== null; s = s.parent) if (s.map.has(name)) return s.map.get(name)
    return this.globals.get(name)
  }
}

function typeStmts (stmts, scope, byName) {
  for (const s of stmts) typeStmt(s, scope, byName)
}

function typeStmt (s, scope, byName) {
  switch (s.k) {
    case 'decl': {
      const t = typeExpr(s.expr, scope, byName)
      const entered = s.type === null ? t : (matchType(s.type, t) ?? s.type)
      s.entered = entered
      scope.set(s.name, entered)
      return
    }
    case 'new': {
      for (const a of s.args) typeExpr(a, scope, byName)
      scope.set(s.obj, T.contract(s.ctype))
      const c = byName.get(s.ctype)
      if (c === undefined) throw new SourceError(`no contract ${s.ctype}`)
      for (const p of c.props) if (scope.map.get(`${s.obj}.${p.name}`) === undefined) scope.set(`${s.obj}.${p.name}`, p.type)
      return
    }
    case 'assign': {
      typeExpr(s.expr, scope, byName)
      const t = scope.get(s.target)
      if (t === undefined) throw new SourceError(`assignment to ${s.target}, which is not in scope`)
      s.targetType = s.index === null ? t : t.elem
      return
    }
    case 'require': case 'exit': typeExpr(s.expr, scope, byName); return
    case 'if':
      typeExpr(s.cond, scope, byName)
      typeStmt(s.then, new Scope(scope), byName)
      if (s.else !== null) typeStmt(s.else, new Scope(scope), byName)
      return
    case 'block': typeStmts(s.stmts, new Scope(scope), byName); return
    case 'loop': typeStmt(s.body, new Scope(scope), byName); return
    case 'sep': return
  }
  throw new SourceError(`unknown statement ${s.k}`)
}

function typeExpr (e, scope, byName) {
  const t = typeOf(e, scope, byName)
  e.type = t
  return t
}

function typeOf (e, scope, byName) {
  const sub = (x) => typeExpr(x, scope, byName)
  switch (e.k) {
    case 'bool': return T.bool
    case 'int': return T.int
    case 'bytes': return T.bytes
    case 'var': {
      const t = scope.get(e.name)
      if (t === undefined) throw new SourceError(`variable ${e.name} is not in scope`)
      if (t.fn) throw new SourceError(`${e.name} is a function`)
      return t
    }
    case 'array': {
      const types = e.elems.map(sub)
      if (types.length === 0) return T.array(T.void, 0)
      let c = types[0]
      for (let k = types.length - 1; k >= 1; k--) c = unifyTypes(types[k], c)
      if (c === null) throw new SourceError('array elements of different types')
      return T.array(c, types.length)
    }
    case 'index': {
      sub(e.idx)
      const a = sub(e.arr)
      if (a.k !== 'array') throw new SourceError('index of a non-array')
      return a.elem
    }
    case 'slice':
      sub(e.arr)
      if (e.start !== null) sub(e.start)
      if (e.end !== null) sub(e.end)
      return T.bytes
    case 'unary':
      sub(e.e)
      return e.op === 'Not' ? T.bool : e.op === 'Invert' ? T.bytes : T.int
    case 'binary': {
      const l = sub(e.l)
      const r = sub(e.r)
      switch (e.op) {
        case 'Add': return l.k === 'int' || l.k === 'privkey' ? T.int : T.bytes
        case 'Sub': case 'Mul': case 'Div': case 'Mod': return T.int
        case 'And': case 'Or': case 'Xor':
          return l.k === 'sub' && l.sub === 'SigHashType' && r.k === 'sub' && r.sub === 'SigHashType' ? l : T.bytes
        case 'LShift': case 'RShift': return T.bytes
        default: return T.bool
      }
    }
    case 'ternary': {
      sub(e.c)
      const t = unifyTypes(sub(e.t), sub(e.f))
      if (t === null) throw new SourceError('ternary branches of different types')
      return t
    }
    case 'call': {
      e.args.forEach(sub)
      const entry = scope.get(e.name)
      if (entry !== undefined && entry.fn) {
        e.func = entry.func
        return entry.ret
      }
      const b = builtinFunctions[e.name] ?? conversions[e.name]
      if (b === undefined) throw new SourceError(`unknown function ${e.name}`)
      return b[1]
    }
    case 'dispatch': {
      e.args.forEach(sub)
      const recvType = scope.get(e.recv)
      if (recvType === undefined || recvType.k !== 'contract') throw new SourceError(`method call on ${e.recv}`)
      e.contract = recvType.name
      const entry = scope.get(`${recvType.name}.${e.method}`)
      if (entry === undefined || !entry.fn) throw new SourceError(`no method ${recvType.name}.${e.method}`)
      e.func = entry.func
      return entry.ret
    }
  }
  throw new SourceError(`unknown expression ${e.k}`)
}
