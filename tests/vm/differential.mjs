// Differential test of random contracts: each seed generates a well-typed contract (generate.mjs),
// tarnexc compiles it optimised and unoptimised, and every spend of every public function is run both
// in the Script interpreter and in the evaluator (evaluate.mjs); the two must agree on pass or fail.
//
//   node differential.mjs --tarnexc PROGRAM [--first S] [--seeds N] [--seed S] [--shard K/N]
//                         [--forms LIST|all|none] [--shrink] [--stats] [--verbose]
//   node differential.mjs --tarnexc PROGRAM --source FILE [--values JSON] [--seed S]
//   node differential.mjs --tarnexc PROGRAM --cases DIR...
//
// It runs seeds S .. S + N - 1 (default 0 and 320), with --shard K/N only those equal to K modulo N,
// or the one seed of --seed. TARNEX_DIFF_SEEDS and TARNEX_DIFF_FIRST, when set, replace N and S.
// --forms (or TARNEX_DIFF_FORMS) lists the optional forms to generate (optionalForms in generate.mjs)
// in place of the default ones (defaultForms). --shrink cuts the contract of a failing seed down,
// --stats counts the constructs that the spends met. Every mismatch prints the seed, the contract,
// the spend, both outcomes and the command that reruns the seed.

import { execFileSync } from 'node:child_process'
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'

import { BigNumber, ECDSA, TransactionSignature, UnlockingScript } from '@bsv/sdk'

import { GeneratorBug, Hole, Unspecified, encodeNum, flatten, show } from './evaluate.mjs'
import { Random, defaultForms, generate, optionalForms } from './generate.mjs'
import { caseValue, evaluateSpend, loadProgram, placeholderValues, transactionView } from './oracle.mjs'
import {
  assemble, contextFor, keyOf, listing, minimalPushChunk, placeholderLookup, publicKeyBytes, runSpend, spendingContext,
  transactionSettings, valueItems
} from './vmlib.mjs'

const keyNames = ['alice', 'bob', 'carol']
const SCOPES = [0x41, 0x42, 0x43, 0xc1, 0xc2, 0xc3]

// ---- Command line ----

// The optional forms that `text` names: a comma-separated list, `all` or `none`.
function formList (text) {
  if (text === 'all') return Object.keys(optionalForms)
  if (text === 'none') return []
  return text.split(',').filter(Boolean)
}

function parseArgs (argv) {
  const opts = {
    tarnexc: undefined,
    first: 0,
    count: 320,
    shard: 0,
    shards: 1,
    forms: process.env.TARNEX_DIFF_FORMS !== undefined ? formList(process.env.TARNEX_DIFF_FORMS) : defaultForms,
    verbose: false,
    shrink: false
  }
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i]
    if (a === '--tarnexc') opts.tarnexc = argv[++i]
    else if (a === '--seeds') opts.count = Number(argv[++i])
    else if (a === '--first') opts.first = Number(argv[++i])
    else if (a === '--seed') { opts.first = Number(argv[++i]); opts.count = 1 } else if (a === '--forms') opts.forms = formList(argv[++i])
    else if (a === '--shard') { const m = /^(\d+)\/(\d+)$/.exec(argv[++i]); if (m === null) throw new Error('--shard K/N'); opts.shard = Number(m[1]); opts.shards = Number(m[2]) } else if (a === '--verbose') opts.verbose = true
    else if (a === '--shrink') opts.shrink = true
    else if (a === '--stats') opts.stats = true
    else throw new Error(`unknown argument ${a}`)
  }
  // The environment widens a run, CTest's included: more seeds, other seeds, other forms.
  if (process.env.TARNEX_DIFF_SEEDS !== undefined) opts.count = Number(process.env.TARNEX_DIFF_SEEDS)
  if (process.env.TARNEX_DIFF_FIRST !== undefined) opts.first = Number(process.env.TARNEX_DIFF_FIRST)
  for (const k of opts.forms) if (optionalForms[k] === undefined) throw new Error(`unknown form ${k}`)
  if (opts.tarnexc === undefined) throw new Error('usage: node differential.mjs --tarnexc PROGRAM [--seeds N] [--first S] [--seed S] [--forms LIST|all|none]')
  return opts
}

// ---- Compiling ----

function compile (tarnexc, file, debug) {
  const out = fs.mkdtempSync(path.join(os.tmpdir(), 'tarnex-diff-'))
  try {
    const args = ['compile', '--asm', ...(debug ? ['--debug'] : []), '-o', out, file]
    let stdout
    try {
      stdout = execFileSync(tarnexc, args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] })
    } catch (e) {
      return { error: `tarnexc ${args.join(' ')} failed (${e.status}):\n${e.stdout ?? ''}${e.stderr ?? ''}` }
    }
    const doc = path.join(out, path.basename(file).replace(/\.[^.]*$/, '') + '_asm.json')
    if (!fs.existsSync(doc)) return { error: `tarnexc wrote no script document:\n${stdout}` }
    const json = JSON.parse(fs.readFileSync(doc, 'utf8'))
    return { texts: Array.isArray(json?.output) ? json.output.map((r) => r.opcode) : json }
  } finally {
    fs.rmSync(out, { recursive: true, force: true })
  }
}

// ---- Argument specs ----
//
// { int } | { bool } | { bytes } | { sig: key, scope, sep, fixed } | { pub: key } |
// { preimage: scope, sep } | { array: [spec] } | { oracle: true } | { value } (an evaluator value)

function randomInt (r) {
  return r.weighted([
    [5, () => BigInt(r.below(21)) - 5n],
    [2, () => BigInt(r.below(2000)) - 1000n],
    [1, () => BigInt(r.pick([127, 128, 255, 256, -129, 65536, 2147483648]))],
    [1, () => (1n << BigInt(40 + r.below(60))) * (r.chance(50) ? 1n : -1n)]
  ])()
}

function randomBytes (r, len) {
  const kind = r.below(8)
  return Array.from({ length: len }, (_, i) => kind === 0 ? 0 : kind === 1 ? (i === len - 1 ? 0x80 : 0) : r.below(256))
}

function randomSpec (t, r) {
  if (t.k === 'int' || t.k === 'privkey') return { int: randomInt(r) }
  if (t.k === 'bool') return { bool: r.chance(50) }
  if (t.k === 'array') return { array: Array.from({ length: t.size }, () => randomSpec(t.elem, r)) }
  if (t.sub === 'Sig') return { sig: r.pick(keyNames), scope: r.chance(70) ? 0x41 : r.pick(SCOPES), sep: -1, fixed: false }
  if (t.sub === 'PubKey') return { pub: r.pick(keyNames) }
  if (t.sub === 'SigHashPreimage') return { preimage: r.chance(80) ? 0x41 : r.pick(SCOPES), sep: -1 }
  return { bytes: randomBytes(r, t.len ?? r.below(6)) }
}

function perturbValue (v, r) {
  if (Array.isArray(v) && v.every((x) => typeof x === 'number')) {
    if (v.length === 0) return [r.below(255) + 1]
    const copy = v.slice()
    const i = r.below(copy.length)
    copy[i] = (copy[i] + 1 + r.below(255)) & 0xff
    return copy
  }
  if (Array.isArray(v) && v.length > 0) {
    const copy = v.slice()
    const i = r.below(copy.length)
    copy[i] = perturbValue(copy[i], r)
    return copy
  }
  return v
}

function perturbSpec (spec, r) {
  if (spec.int !== undefined) return { int: spec.int + BigInt(r.pick([1, -1, 7, 1000])) }
  if (spec.bool !== undefined) return { bool: !spec.bool }
  if (spec.bytes !== undefined) return { bytes: perturbValue(spec.bytes, r) }
  if (spec.array !== undefined && spec.array.length > 0) {
    const array = spec.array.slice()
    const i = r.below(array.length)
    array[i] = perturbSpec(array[i], r)
    return { array }
  }
  if (spec.sig !== undefined) return r.chance(50) ? { bytes: [] } : { ...spec, sig: keyNames[(keyNames.indexOf(spec.sig) + 1) % 3], fixed: true }
  if (spec.pub !== undefined) return { pub: keyNames[(keyNames.indexOf(spec.pub) + 1) % 3] }
  if (spec.preimage !== undefined) return { ...spec, tampered: true }
  if (spec.value !== undefined) return { value: perturbValue(spec.value, r) }
  return spec
}

// The same int in a longer encoding than the shortest (a zero byte before the sign), or null.
function nonMinimal (spec) {
  if (spec.int !== undefined) {
    const item = encodeNum(spec.int)
    if (item.length === 0) return { bytes: [0x00] }
    const sign = item[item.length - 1] & 0x80
    return { bytes: [...item.slice(0, -1), item[item.length - 1] & 0x7f, sign] }
  }
  if (spec.array !== undefined) {
    const i = spec.array.findIndex((s) => s.int !== undefined)
    if (i < 0) return null
    const array = spec.array.slice()
    array[i] = nonMinimal(array[i])
    return { array }
  }
  return null
}

function signature (view, key, scope, sep) {
  const digest = view.digest(scope, sep)
  const sig = ECDSA.sign(new BigNumber(digest), keyOf(key), true)
  return new TransactionSignature(sig.r, sig.s, scope).toChecksigFormat()
}

// The evaluator's value of a spec in the spending transaction `view`.
function concretise (spec, name, view, context) {
  if (spec.oracle) return new Hole(name)
  if (spec.value !== undefined) return spec.value
  if (spec.int !== undefined) return encodeNum(spec.int)
  if (spec.bool !== undefined) return spec.bool ? [1] : []
  if (spec.bytes !== undefined) return spec.bytes
  if (spec.array !== undefined) return spec.array.map((s, i) => concretise(s, `${name}[${i}]`, view, context))
  if (spec.sig !== undefined) return signature(view, spec.sig, spec.scope, Math.min(spec.sep, view.positions.length - 1))
  if (spec.pub !== undefined) return publicKeyBytes(spec.pub)
  if (spec.preimage !== undefined) {
    const bytes = context.preimage(spec.preimage, view.subscript(Math.min(spec.sep, view.positions.length - 1))).slice()
    if (spec.tampered) bytes[bytes.length - 8] ^= 1
    return bytes
  }
  throw new Error(`spec ${JSON.stringify(spec)}`)
}

const specText = (spec) => JSON.stringify(spec, (k, v) => (typeof v === 'bigint' ? v.toString() : v))

// ---- Transactions ----

function randomSettings (r) {
  const outputs = Array.from({ length: 1 + r.below(3) }, () => ({
    satoshis: 1000 + r.below(50000),
    script: r.pick([['OP_1'], ['OP_2', 'OP_DROP', 'OP_1'], ['OP_DUP', 'OP_HASH160', '00'.repeat(20), 'OP_EQUALVERIFY', 'OP_CHECKSIG']])
  }))
  const others = Array.from({ length: r.chance(40) ? 1 + r.below(2) : 0 }, (_, i) => ({
    sourceTXID: (i === 0 ? 'b2' : 'c3').repeat(32), sourceOutputIndex: r.below(3), sequence: r.chance(50) ? 0xffffffff : r.below(1000)
  }))
  return {
    lockTime: r.chance(50) ? 0 : r.below(500000000),
    sequence: r.chance(60) ? 0xffffffff : r.below(0xfffffffe),
    satoshis: 100000,
    version: 1,
    outputs,
    otherInputs: others,
    inputIndex: r.below(others.length + 1)
  }
}

function contextOf (lockingScript, settings) {
  const outputs = settings.outputs.map((o) => ({ satoshis: o.satoshis, lockingScript: assemble(o.script, () => { throw new Error('placeholder') }, 'output') }))
  return spendingContext(lockingScript, { ...settings, outputs })
}

// ---- One spend ----

// Realises a plan on one script: fills its oracle arguments and fixes its signatures by the
// evaluator's findings, then returns the spend's arguments, the evaluator's outcome and the context.
function realise (plan, env) {
  const { program, params, lockingScript, values } = env
  const specs = plan.specs.map((s) => ({ ...s }))
  let settings = plan.settings
  let outcome
  let args
  let context
  let view
  for (let attempt = 0; ; attempt++) {
    context = contextOf(lockingScript, settings)
    view = transactionView(context, lockingScript)
    args = specs.map((s, i) => concretise(s, params[i].name, view, context))
    outcome = evaluateSpend({ program, values, tx: view, selector: plan.selector, args })
    let changed = false
    for (const [name, value] of outcome.holes) {
      const i = params.findIndex((p) => p.name === name)
      if (i >= 0 && specs[i].oracle) { specs[i] = { value }; changed = true }
    }
    if (!outcome.passed) {
      for (const need of outcome.needs) {
        const key = keyNames.find((k) => sameBytes(publicKeyBytes(k), need.pubKey))
        const fixSig = (s, value) => {
          if (s.sig === undefined || s.fixed || !sameBytes(value, need.sig)) return s
          const next = { ...s, sig: key ?? s.sig, sep: need.lastSep }
          if (next.sig !== s.sig || next.sep !== s.sep) changed = true
          return next
        }
        for (let i = 0; i < specs.length; i++) {
          if (specs[i].array !== undefined) specs[i] = { array: specs[i].array.map((s, k) => fixSig(s, args[i][k])) }
          else specs[i] = fixSig(specs[i], args[i])
          if (specs[i].preimage !== undefined && !specs[i].tampered && specs[i].sep !== need.lastSep) {
            specs[i] = { ...specs[i], sep: need.lastSep }
            changed = true
          }
        }
      }
    }
    if (!changed && !outcome.passed && plan.searchLockTime && specs.some((s) => s.preimage !== undefined) && attempt < 12) {
      settings = { ...settings, lockTime: settings.lockTime + 1 }
      changed = true
    }
    if (!changed || attempt >= 16) break
  }
  // Oracles that no comparison reached take any value.
  const r = new Random(plan.seed)
  let unreached = false
  specs.forEach((s, i) => {
    if (s.oracle) { specs[i] = { value: concretise(randomSpec(params[i].gtype, r), params[i].name, view, context) }; unreached = true }
  })
  if (unreached) {
    args = specs.map((s, i) => concretise(s, params[i].name, view, context))
    outcome = evaluateSpend({ program, values, tx: view, selector: plan.selector, args })
  }
  return { specs, args, outcome, context, settings }
}

const sameBytes = (a, b) => Array.isArray(a) && Array.isArray(b) && a.length === b.length && a.every((x, i) => x === b[i])

// ---- One seed ----

function runSeed (seed, opts, totals) {
  const g = generate(seed, opts.forms)
  const forms = opts.forms.join(',') === defaultForms.join(',') ? '' : ` --forms ${opts.forms.join(',') || 'none'}`
  const rerun = `node tests/vm/differential.mjs --tarnexc ${opts.tarnexc} --seed ${seed}${forms}`
  const title = `seed ${seed}${forms === '' ? '' : ` (forms: ${opts.forms.join(', ') || 'none'})`}`
  const reports = runSource(g, seed, { ...opts, title, rerun }, totals)
  if (reports.length > 0 && opts.shrink) reports.push(shrink(g, seed, opts))
  return reports
}

// Runs every public function of the generated program `g` (source, publics, ctorValues) with spends
// drawn from `seed`; returns the reports of mismatches, refused contracts and generator faults.
function runSource (g, seed, opts, totals) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tarnex-diff-src-'))
  const file = path.join(dir, 'contract.tarnex')
  fs.writeFileSync(file, g.source)
  const reports = []
  const header = () => [opts.title, `  rerun: ${opts.rerun}`, '  contract:', g.source.trimEnd().replace(/^/gm, '    | '),
    `  constructor values: ${JSON.stringify(g.ctorValues)}`]
  try {
    const variants = []
    for (const [label, debug] of [['optimised', false], ['unoptimised', true]]) {
      const c = compile(opts.tarnexc, file, debug)
      if (c.error !== undefined && g.features.includes('negative-index') &&
          /index|subscript|range|not on the stack: \S*\[-/i.test(c.error)) {
        // A refusal of a constant negative index is a sound outcome too.
        totals.refusedAsExpected++
        return reports
      }
      if (c.error !== undefined) {
        reports.push([`FAIL ${header()[0]}: the compiler refused a generated contract`, ...header().slice(1), `  ${c.error.replace(/\n/g, '\n  ')}`].join('\n'))
        totals.compileErrors++
        return reports
      }
      variants.push({ label, texts: c.texts })
    }
    const program = loadProgram(g.source, file)
    const main = program.contracts[program.contracts.length - 1]
    const publics = main.funcs.filter((f) => f.isPublic)
    totals.contracts++
    publics.forEach((f, fi) => {
      const model = g.publics.find((m) => m.name === f.name)
      if (model === undefined) return
      const params = f.params.map((p) => {
        const m = model.params.find((x) => x.name === p.name)
        return { name: p.name, type: p.type, gtype: m.type, oracle: m.oracle }
      })
      const r = new Random(seed * 1000 + fi + 1)
      const selector = publics.length >= 2 ? encodeNum(BigInt(fi)) : undefined
      const base = () => ({
        specs: params.map((p) => (p.oracle ? { oracle: true } : randomSpec(p.gtype, r))),
        settings: randomSettings(r),
        selector,
        seed: r.below(1 << 30),
        searchLockTime: true
      })
      const plans = [{ name: 'derived arguments', ...base() }, { name: 'derived arguments, other inputs', ...base() }]
      const perturbations = [
        { name: 'an oracle argument changed', from: 0, which: 'oracle', pick: r.below(1000), seed: r.below(1 << 30) },
        { name: 'an input changed', from: 1, which: 'input', pick: r.below(1000), seed: r.below(1 << 30) },
        { name: 'an int input not minimally encoded', from: 0, which: 'nonminimal', pick: r.below(1000), seed: r.below(1 << 30) }
      ]
      if (publics.length >= 2 && r.chance(30)) {
        plans.push({ ...plans[0], name: 'a selector of no function', selector: r.pick([encodeNum(BigInt(publics.length)), [0x00], encodeNum(-1n), encodeNum(BigInt(publics.length + 5))]) })
      }
      for (const variant of variants) {
        const lockingScript = assemble(variant.texts, placeholderLookup(g.ctorValues, undefined), 'locking script')
        const env = { program, params, lockingScript, values: valuesOf(g.ctorValues) }
        const realised = []
        const runPlan = (plan) => {
          let res
          try {
            res = realise(plan, env)
          } catch (e) {
            if (e instanceof Unspecified) { totals.skipped++; return null }
            if (e instanceof GeneratorBug) {
              totals.generatorBugs++
              reports.push([`FAIL ${header()[0]}: the generated contract breaks a rule of the generator: ${e.message}`, ...header().slice(1),
                `  function: ${f.name}, plan: ${plan.name}, ${variant.label} script`].join('\n'))
              return null
            }
            throw e
          }
          totals.spends++
          const items = res.args.flatMap((a) => flatten(a))
          if (plan.selector !== undefined) items.push(plan.selector)
          const unlocking = new UnlockingScript(items.map(minimalPushChunk))
          // A fresh copy of the locking script: the interpreter may change the data of its pushes.
          const fresh = assemble(variant.texts, placeholderLookup(g.ctorValues, undefined), 'locking script')
          const vm = runSpend(contextOf(fresh, res.settings).spend(unlocking))
          for (const [k, n] of res.outcome.seen) totals.seen.set(`${k}${res.outcome.passed ? '' : ' (failing spend)'}`, (totals.seen.get(`${k}${res.outcome.passed ? '' : ' (failing spend)'}`) ?? 0) + n)
          if (res.outcome.passed) totals.passing++
          else totals.failing++
          if (vm.passed !== res.outcome.passed) {
            totals.mismatches++
            reports.push([
              `FAIL ${header()[0]}: ${f.name}, ${plan.name}, ${variant.label} script`,
              ...header().slice(1),
              `  function: ${f.name} (public function ${fi} of ${publics.length})`,
              `  arguments: ${params.map((p, i) => `${p.name} = ${show(res.args[i])}`).join(', ')}`,
              `  argument specs: ${res.specs.map(specText).join(', ')}`,
              ...(plan.selector !== undefined ? [`  selector: ${show(plan.selector)}`] : []),
              `  transaction: ${specText(res.settings)}`,
              `  evaluator: ${res.outcome.passed ? 'passes' : `fails (${res.outcome.reason})`}`,
              `  interpreter: ${vm.passed ? 'passes' : `fails (${vm.error.split('\n')[0]})`}`,
              '  unlocking script:', listing(unlocking),
              '  locking script:', listing(lockingScript)
            ].join('\n'))
          }
          return res
        }
        for (const plan of plans) realised.push(runPlan(plan))
        for (const p of perturbations) {
          const from = realised[p.from]
          if (from === null) continue
          const rr = new Random(p.seed)
          const candidates = params.map((q, i) => i).filter((i) => p.which === 'nonminimal'
            ? !params[i].oracle && nonMinimal(from.specs[i]) !== null
            : (p.which === 'oracle') === params[i].oracle)
          if (candidates.length === 0) continue
          const i = candidates[p.pick % candidates.length]
          const specs = from.specs.map((s) => ({ ...s }))
          specs[i] = p.which === 'nonminimal' ? nonMinimal(specs[i]) : perturbSpec(specs[i], rr)
          runPlan({ name: p.name, specs, settings: from.settings, selector, seed: p.seed, searchLockTime: false })
        }
      }
    })
  } finally {
    fs.rmSync(dir, { recursive: true, force: true })
  }
  return reports
}

// The contract of a failing seed cut down line by line (a line, or a line with the block that it
// opens) while some spend still shows a mismatch; the spends are drawn from the same seed.
function shrink (g, seed, opts) {
  const quiet = { ...opts, title: '', rerun: '' }
  // A refused contract shrinks while the compiler gives the same message, a mismatch while one stays.
  const refusal = (source) => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tarnex-diff-shrink-'))
    try {
      const file = path.join(dir, 'contract.tarnex')
      fs.writeFileSync(file, source)
      const c = compile(opts.tarnexc, file, false)
      return c.error === undefined ? null : c.error.split('\n').filter((l) => /^tarnexc: |^  [A-Z]/.test(l)).join('\n').replace(/\/tmp\/\S+/g, '')
    } finally {
      fs.rmSync(dir, { recursive: true, force: true })
    }
  }
  const refused = refusal(g.source)
  const fails = (source) => {
    if (refused !== null) return refusal(source) === refused
    const totals = newTotals()
    try {
      runSource({ ...g, source }, seed, quiet, totals)
    } catch {
      return false
    }
    return totals.mismatches > 0
  }
  let lines = g.source.split('\n')
  for (let progress = true; progress;) {
    progress = false
    for (let i = 0; i < lines.length; i++) {
      for (const span of [blockSpan(lines, i), 1]) {
        if (span === 0) continue
        const candidate = [...lines.slice(0, i), ...lines.slice(i + span)]
        if (fails(candidate.join('\n'))) { lines = candidate; progress = true; i--; break }
      }
    }
  }
  return [`shrunk contract of seed ${seed} (${refused !== null ? `still refused: ${refused.trim()}` : 'some spend still differs'}):`, lines.join('\n').trimEnd().replace(/^/gm, '    | ')].join('\n')
}

// The number of lines from line i to the end of the block that it opens (0 when it opens none).
function blockSpan (lines, i) {
  let depth = 0
  for (let j = i; j < lines.length; j++) {
    for (const ch of lines[j]) { if (ch === '{') depth++; else if (ch === '}') depth-- }
    if (depth <= 0) return j > i || lines[i].includes('{') ? j - i + 1 : 0
  }
  return 0
}

const newTotals = () => ({ seen: new Map(), refusedAsExpected: 0, contracts: 0, spends: 0, passing: 0, failing: 0, skipped: 0, mismatches: 0, compileErrors: 0, generatorBugs: 0 })

// Constructor values by placeholder name, as items.
function valuesOf (json) {
  const lookup = placeholderLookup(json, undefined)
  return { get: (name) => { try { return lookup(name, name) } catch { return undefined } } }
}

// The evaluator against the expectations of case folders (driver.mjs's format): every spend whose
// arguments fit the function is evaluated and must come out as the case expects. Spends whose stack
// does not fit the function's parameters (an argument too many, a selector where none belongs) say
// nothing about the language and are left out.
function runCases (dirs, opts) {
  let failed = 0
  let count = 0
  let skipped = 0
  const caseDirs = dirs.flatMap((d) => fs.existsSync(path.join(d, 'case.json')) ? [d] : fs.readdirSync(d).map((x) => path.join(d, x)).filter((x) => fs.existsSync(path.join(x, 'case.json'))))
  for (const dir of caseDirs) {
    const caseJson = JSON.parse(fs.readFileSync(path.join(dir, 'case.json'), 'utf8'))
    if (caseJson.script !== undefined) continue
    const src = caseJson.source !== undefined ? path.resolve(dir, caseJson.source) : path.join(dir, fs.readdirSync(dir).find((f) => f.endsWith('.tarnex')))
    const program = loadProgram(fs.readFileSync(src, 'utf8'), src)
    const publics = program.contracts[program.contracts.length - 1].funcs.filter((f) => f.isPublic)
    const c = compile(opts.tarnexc, src, false)
    if (c.error !== undefined) { console.log(`FAIL ${dir}: ${c.error}`); failed++; continue }
    const values = Object.hasOwn(caseJson, 'constructor') ? caseJson.constructor : {}
    caseJson.spends.forEach((spend, i) => {
      const f = spend.function === undefined ? publics[0] : publics.find((g) => g.name === spend.function)
      const args = spend.args ?? []
      if (args.length !== f.params.length || (spend.selector !== undefined && publics.length < 2)) { skipped++; return }
      const where = `${dir}, spend ${i} (${spend.name ?? f.name})`
      const settings = transactionSettings(caseJson, spend, where)
      const lockingScript = assemble(c.texts, placeholderLookup(values, undefined), where)
      const context = contextFor(lockingScript, settings, where)
      const selector = spend.selector !== undefined ? valueItems(spend.selector, where)[0] : encodeNum(BigInt(publics.indexOf(f)))
      const out = evaluateSpend({
        program,
        values: placeholderValues(values, context),
        tx: transactionView(context, lockingScript),
        selector,
        args: f.params.map((p, k) => caseValue(args[k], p.type, `${where}, argument ${k}`, context))
      })
      count++
      if (out.passed !== (spend.expect === 'pass')) {
        failed++
        console.log(`FAIL ${where}: expected ${spend.expect}, the evaluator ${out.passed ? 'passes' : `fails (${out.reason})`}`)
      }
    })
  }
  console.log(`evaluator on cases: ${count} spends, ${skipped} left out, ${failed} differ from the expectation`)
  console.log(`${count - failed} passed, ${failed} failed`)
  return failed === 0 ? 0 : 1
}

// A contract written by hand (or cut down from a seed) run like a generated one: parameters named
// o followed by digits are oracles; constructor values come from --values (a JSON object).
function runFile (file, valuesFile, opts) {
  const source = fs.readFileSync(file, 'utf8')
  const program = loadProgram(source, file)
  const main = program.contracts[program.contracts.length - 1]
  const gtype = (t) => t.k === 'array' ? { k: 'array', elem: gtype(t.elem), size: t.size }
    : t.k === 'sub' ? { k: 'bytes', sub: t.sub, len: { Sha256: 32, Ripemd160: 20, Sha1: 20, PubKey: 33, SigHashType: 1, OpCodeType: 1 }[t.sub] ?? null }
      : t.k === 'bytes' ? { k: 'bytes', sub: null, len: null } : { k: t.k }
  const publics = main.funcs.filter((f) => f.isPublic).map((f) => ({
    name: f.name, params: f.params.map((p) => ({ name: p.name, type: gtype(p.type), oracle: /^o\d+$/.test(p.name) }))
  }))
  const ctorValues = valuesFile === undefined ? {} : JSON.parse(fs.readFileSync(valuesFile, 'utf8'))
  const totals = newTotals()
  const reports = runSource({ source, publics, ctorValues }, opts.first, { ...opts, title: file, rerun: `node tests/vm/differential.mjs --tarnexc ${opts.tarnexc} --source ${file} --seed ${opts.first}` }, totals)
  for (const rep of reports) console.log(rep + '\n')
  console.log(`${file}: ${totals.spends} spends, ${totals.mismatches} mismatches`)
  return reports.length === 0 ? 0 : 1
}

function main () {
  const argv = process.argv.slice(2)
  const sourceAt = argv.indexOf('--source')
  if (sourceAt >= 0) {
    const rest = [...argv.slice(0, sourceAt), ...argv.slice(sourceAt + 2)]
    const valuesAt = rest.indexOf('--values')
    const values = valuesAt >= 0 ? rest.splice(valuesAt, 2)[1] : undefined
    return runFile(argv[sourceAt + 1], values, parseArgs(rest))
  }
  const casesAt = argv.indexOf('--cases')
  if (casesAt >= 0) return runCases(argv.slice(casesAt + 1), parseArgs(argv.slice(0, casesAt)))
  const opts = parseArgs(argv)
  const totals = newTotals()
  let failedSeeds = 0
  let ran = 0
  for (let seed = opts.first; seed < opts.first + opts.count; seed++) {
    if (seed % opts.shards !== opts.shard) continue
    ran++
    let reports
    try {
      reports = runSeed(seed, opts, totals)
    } catch (e) {
      totals.generatorBugs++
      reports = [`FAIL seed ${seed}: the tester failed: ${e.stack}`]
    }
    for (const rep of reports) console.log(rep + '\n')
    if (reports.length > 0) failedSeeds++
    if (opts.verbose) console.log(`seed ${seed}: ${reports.length === 0 ? 'ok' : 'FAIL'}`)
  }
  console.log(`differential: seeds ${opts.first}..${opts.first + opts.count - 1}${opts.shards > 1 ? ` (shard ${opts.shard}/${opts.shards})` : ''}, ${totals.contracts} contracts, ${totals.spends} spends ` +
    `(${totals.passing} passing, ${totals.failing} failing by the evaluator), ${totals.skipped} skipped, ` +
    `${totals.mismatches} mismatches, ${totals.compileErrors} refused contracts${totals.refusedAsExpected > 0 ? ` (and ${totals.refusedAsExpected} refused for a negative index)` : ''}, ${totals.generatorBugs} generator faults`)
  if (opts.stats) for (const [k, n] of [...totals.seen].sort()) console.log(`  ${String(n).padStart(7)}  ${k}`)
  console.log(`${ran - failedSeeds} passed, ${failedSeeds} failed`)
  return failedSeeds === 0 ? 0 : 1
}

process.exitCode = main()
