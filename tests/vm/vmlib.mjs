// What the Script-interpreter tests share: script assembly, test keys and signatures, the case value
// texts, the spending transaction and its preimages, running a spend, numbered listings and compiling
// a contract with tarnexc. driver.mjs runs case folders with it, differential.mjs random contracts.

import { execFileSync } from 'node:child_process'
import crypto from 'node:crypto'
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { fileURLToPath } from 'node:url'

import {
  BigNumber, ECDSA, Hash, LockingScript, OP, PrivateKey, Spend, TransactionSignature, UnlockingScript
} from '@bsv/sdk'

const here = path.dirname(fileURLToPath(import.meta.url))
export const stdlibPath = path.join(here, '..', '..', 'stdlib', 'std.tarnex')

export const SIGHASH_ALL_FORKID = TransactionSignature.SIGHASH_ALL | TransactionSignature.SIGHASH_FORKID
export const CURVE_ORDER = 0xfffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141n
export const SOURCE_TXID = 'a1'.repeat(32)
export const TAMPERED_LOCK_TIME_BIT = 0x01
// The rules of a spend after the Genesis upgrade, with the standard checks on signatures and pushes:
// unbounded numbers, FORKID signature hashes, only empty signatures may fail a check, minimal pushes,
// push-only unlocking, clean stack.
export const VERIFY_FLAGS =
  'UTXO_AFTER_GENESIS,SIGHASH_FORKID,STRICTENC,DERSIG,LOW_S,NULLDUMMY,NULLFAIL,MINIMALDATA,SIGPUSHONLY,CLEANSTACK'

export class CaseError extends Error {}

// ---- Bytes and numbers ----

export const toHex = (bytes) => Buffer.from(bytes).toString('hex')

export function fromHex (text, where) {
  if (!/^([0-9a-f]{2})*$/.test(text)) throw new CaseError(`${where}: "${text}" is not lower-case hexadecimal`)
  return [...Buffer.from(text, 'hex')]
}

// The script number encoding: magnitude little-endian, sign in bit 0x80 of the last byte, no
// superfluous bytes; zero is the empty string.
export function encodeNumber (n) {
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

export const bigEndianToBigInt = (bytes) => (bytes.length === 0 ? 0n : BigInt('0x' + toHex(bytes)))

// ---- Script assembly ----

// A data push with the shortest length prefix; the bytes are pushed as they are.
export function dataPushChunk (data) {
  if (data.length <= 75) return { op: data.length, data }
  if (data.length <= 0xff) return { op: OP.OP_PUSHDATA1, data }
  if (data.length <= 0xffff) return { op: OP.OP_PUSHDATA2, data }
  return { op: OP.OP_PUSHDATA4, data }
}

// The minimal push of a stack item: small numbers and -1 by their own opcodes.
export function minimalPushChunk (data) {
  if (data.length === 0) return { op: OP.OP_0 }
  if (data.length === 1 && data[0] >= 1 && data[0] <= 16) return { op: OP.OP_1 + data[0] - 1 }
  if (data.length === 1 && data[0] === 0x81) return { op: OP.OP_1NEGATE }
  return dataPushChunk(data)
}

// Opcode texts of a script document: names of the interpreter's table, data as hex, "$name" placeholders.
export function assemble (texts, placeholders, where) {
  if (!Array.isArray(texts)) throw new CaseError(`${where}: a script document is an array of opcode texts`)
  const chunks = texts.map((text, index) => {
    const at = `${where}, item ${index}`
    if (typeof text !== 'string') throw new CaseError(`${at}: ${JSON.stringify(text)} is no opcode text`)
    if (text.startsWith('$')) return minimalPushChunk(placeholders(text.slice(1), at))
    if (text.startsWith('OP_')) {
      if (typeof OP[text] !== 'number') throw new CaseError(`${at}: unknown opcode ${text}`)
      return { op: OP[text] }
    }
    if (text === '') throw new CaseError(`${at}: empty opcode text`)
    return dataPushChunk(fromHex(text, at))
  })
  return new LockingScript(chunks)
}

// ---- Values ----
//
// A value is a JSON number (an int), a boolean, an array of values, or a text: a decimal or 0x
// integer, b'hex' bytes, or one of the functions of `valueFunctions` applied to values.

export function keyOf (name) {
  const digest = Hash.sha256([...Buffer.from('tarnex vm test key ' + name, 'utf8')])
  const scalar = bigEndianToBigInt(digest) % (CURVE_ORDER - 1n) + 1n
  return PrivateKey.fromString(scalar.toString(16).padStart(64, '0'), 'hex')
}

const publicKeys = new Map()
// The compressed public key of test key `name` (kept: deriving it is a point multiplication).
export function publicKeyBytes (name) {
  if (!publicKeys.has(name)) publicKeys.set(name, keyOf(name).toPublicKey().encode(true))
  return publicKeys.get(name).slice()
}

// The DER signature by key `name` of the spending transaction under `scope`, with the scope byte.
export function signatureBytes (context, name, scope) {
  const digest = Hash.hash256(context.preimage(scope))
  const signature = ECDSA.sign(new BigNumber(digest), keyOf(name), true)
  return new TransactionSignature(signature.r, signature.s, scope).toChecksigFormat()
}

export function asBytes (value, where) {
  if (value.kind === 'bytes') return value.bytes
  throw new CaseError(`${where}: expected bytes, got ${value.kind}`)
}

export function asInt (value, where) {
  if (value.kind === 'int') return value.int
  throw new CaseError(`${where}: expected an int, got ${value.kind}`)
}

export const bytesValue = (bytes) => ({ kind: 'bytes', bytes })

export const valueFunctions = {
  pubKey: (args, where) => bytesValue(publicKeyBytes(keyName(args, where))),
  pubKeyHash: (args, where) => bytesValue(Hash.hash160(publicKeyBytes(keyName(args, where)))),
  privKey: (args, where) => ({ kind: 'int', int: BigInt(keyOf(keyName(args, where)).toString(10)) }),
  sig: (args, where, context) => {
    if (args.length < 1 || args.length > 2) throw new CaseError(`${where}: sig(key) or sig(key, scope)`)
    const scope = args.length === 2 ? Number(asInt(args[1], where)) : SIGHASH_ALL_FORKID
    return bytesValue(signatureBytes(needContext(context, where), keyName(args.slice(0, 1), where), scope))
  },
  preimage: (args, where, context) => {
    const scope = args.length === 1 ? Number(asInt(args[0], where)) : SIGHASH_ALL_FORKID
    return bytesValue(needContext(context, where).preimage(scope))
  },
  // The preimage with the low bit of its lock time flipped: a preimage of no transaction here.
  tamperedPreimage: (args, where, context) => {
    const bytes = needContext(context, where).preimage(SIGHASH_ALL_FORKID).slice()
    bytes[bytes.length - 8] ^= TAMPERED_LOCK_TIME_BIT
    return bytesValue(bytes)
  },
  sha256: (args, where) => bytesValue(Hash.sha256(asBytes(single(args, where), where))),
  sha1: (args, where) => bytesValue(Hash.sha1(asBytes(single(args, where), where))),
  ripemd160: (args, where) => bytesValue(Hash.ripemd160(asBytes(single(args, where), where))),
  hash160: (args, where) => bytesValue(Hash.hash160(asBytes(single(args, where), where))),
  hash256: (args, where) => bytesValue(Hash.hash256(asBytes(single(args, where), where))),
  // The number encoding of an int as bytes, as `pack` gives it.
  pack: (args, where) => bytesValue(encodeNumber(asInt(single(args, where), where)))
}

export function single (args, where) {
  if (args.length !== 1) throw new CaseError(`${where}: expected one argument`)
  return args[0]
}

export function keyName (args, where) {
  const arg = single(args, where)
  if (arg.kind !== 'name') throw new CaseError(`${where}: expected a key name`)
  return arg.name
}

export function needContext (context, where) {
  if (context === undefined) throw new CaseError(`${where}: this value needs the spending transaction`)
  return context
}

// Reads one value text: literal | name | name "(" value ("," value)* ")".
export function parseValueText (text, where, context) {
  let pos = 0
  const skip = () => { while (text[pos] === ' ') pos++ }
  const fail = (what) => { throw new CaseError(`${where}: ${what} at column ${pos + 1} of "${text}"`) }
  const term = () => {
    skip()
    const rest = text.slice(pos)
    let m
    if ((m = /^b'([0-9a-fA-F]*)'/.exec(rest))) {
      pos += m[0].length
      if (m[1].length % 2 !== 0) fail('odd number of hex digits')
      return bytesValue([...Buffer.from(m[1], 'hex')])
    }
    if ((m = /^-?(0x[0-9a-fA-F]+|[0-9]+)/.exec(rest))) {
      pos += m[0].length
      const negative = m[0].startsWith('-')
      const magnitude = BigInt(negative ? m[0].slice(1) : m[0])
      return { kind: 'int', int: negative ? -magnitude : magnitude }
    }
    if ((m = /^[A-Za-z_][A-Za-z0-9_]*/.exec(rest))) {
      pos += m[0].length
      const name = m[0]
      skip()
      if (text[pos] !== '(') {
        if (name === 'true' || name === 'false') return { kind: 'bool', bool: name === 'true' }
        return { kind: 'name', name }
      }
      pos++
      const args = []
      skip()
      if (text[pos] !== ')') {
        for (;;) {
          args.push(term())
          skip()
          if (text[pos] === ',') { pos++; continue }
          break
        }
      }
      if (text[pos] !== ')') fail('expected ")"')
      pos++
      const fn = valueFunctions[name]
      if (fn === undefined) fail(`unknown function ${name}`)
      return fn(args, `${where} (${name})`, context)
    }
    return fail('expected a value')
  }
  const value = term()
  skip()
  if (pos !== text.length) fail('unexpected text')
  if (value.kind === 'name') throw new CaseError(`${where}: "${text}" is no value`)
  return value
}

// A case value as stack items: one per scalar, an array's element 0 first.
export function valueItems (json, where, context) {
  if (Array.isArray(json)) return json.flatMap((element, i) => valueItems(element, `${where}[${i}]`, context))
  if (typeof json === 'boolean') return [json ? [1] : []]
  if (typeof json === 'number') {
    if (!Number.isSafeInteger(json)) throw new CaseError(`${where}: write ${json} as a text`)
    return [encodeNumber(BigInt(json))]
  }
  if (typeof json !== 'string') throw new CaseError(`${where}: ${JSON.stringify(json)} is no value`)
  const value = parseValueText(json, where, context)
  if (value.kind === 'int') return [encodeNumber(value.int)]
  if (value.kind === 'bool') return [value.bool ? [1] : []]
  return [value.bytes]
}

// Placeholder lookup: "x" by its own entry, "x[1]" by its own entry or as element 1 of the array x.
export function placeholderLookup (values, context) {
  return (name, where) => {
    const found = lookupPlaceholder(values, name)
    if (found === undefined) throw new CaseError(`${where}: no constructor value for $${name}`)
    const items = valueItems(found, `${where}: $${name}`, context)
    if (items.length !== 1) throw new CaseError(`${where}: $${name} must be one value, not ${items.length}`)
    return items[0]
  }
}

export function lookupPlaceholder (values, name) {
  if (Object.hasOwn(values, name)) return values[name]
  const m = /^(.*)\[(\d+)\]$/.exec(name)
  if (m === null) return undefined
  const outer = lookupPlaceholder(values, m[1])
  return Array.isArray(outer) ? outer[Number(m[2])] : undefined
}

// ---- The spending transaction ----

// Transaction settings of a spend over the case's defaults.
export function transactionSettings (caseJson, spend, where) {
  const settings = { lockTime: 0, sequence: 0xffffffff, satoshis: 100000, outputs: null, version: 1, ...caseJson.tx }
  for (const key of ['lockTime', 'sequence', 'satoshis', 'outputs', 'version', 'lockTimeSearch', 'searchTampered']) {
    if (spend[key] !== undefined) settings[key] = spend[key]
  }
  const outputs = settings.outputs ?? [{ satoshis: settings.satoshis - 1000, script: ['OP_1'] }]
  settings.outputs = outputs.map((output, i) => ({
    satoshis: output.satoshis,
    lockingScript: assemble(output.script, () => { throw new CaseError(`${where}: output ${i} has a placeholder`) },
      `${where}, output ${i}`)
  }))
  return settings
}

// The spending transaction of one input with `settings` against `lockingScript`.
// `settings.otherInputs` (outpoints and sequences) and `settings.inputIndex` place the spent input
// among others; a preimage may be taken over a subscript other than the whole locking script (the
// part after a code separator).
export function spendingContext (lockingScript, settings) {
  const formatParams = (scope, subscript) => ({
    sourceTXID: SOURCE_TXID,
    sourceOutputIndex: 0,
    sourceSatoshis: settings.satoshis,
    transactionVersion: settings.version,
    otherInputs: settings.otherInputs ?? [],
    outputs: settings.outputs,
    inputIndex: settings.inputIndex ?? 0,
    subscript: subscript ?? lockingScript,
    inputSequence: settings.sequence,
    lockTime: settings.lockTime,
    scope
  })
  return {
    settings,
    formatParams,
    preimage: (scope, subscript) => TransactionSignature.format(formatParams(scope, subscript)),
    spend: (unlockingScript) => new Spend({
      ...formatParams(SIGHASH_ALL_FORKID),
      lockingScript,
      unlockingScript,
      verifyFlags: VERIFY_FLAGS
    })
  }
}

// The standard library's in-script signer: its key, nonce inverse and r, read from the library text.
export let stdlibSigner
export function stdlibSignerConstants () {
  if (stdlibSigner !== undefined) return stdlibSigner
  const text = readText(stdlibPath)
  const m = /checkPreimageAdvanced\(rawTx,\s*PrivKey\((0x[0-9a-f]+)\),\s*PubKey\(b'[0-9a-f]+'\),\s*(0x[0-9a-f]+),\s*(0x[0-9a-f]+),/
    .exec(text)
  if (m === null) throw new CaseError(`${stdlibPath}: the key literals of Tx.checkPreimage were not found`)
  stdlibSigner = { privKey: BigInt(m[1]), inverseK: BigInt(m[2]), r: BigInt(m[3]) }
  return stdlibSigner
}

// Whether a preimage's digest can be signed by the standard library's script code: `Tx.checkPreimage`
// reverses pack(s) with reverseBytes32, which needs at least 31 bytes, so the low s must be at least
// 2^239; `Tx.checkPreimageOpt` needs a first digest byte below 0x7f and a low s.
export const digestQualifies = {
  checkPreimage: (digest) => {
    const { privKey, inverseK, r } = stdlibSignerConstants()
    let s = (inverseK * (bigEndianToBigInt(digest) + r * privKey)) % CURVE_ORDER
    if (s > CURVE_ORDER / 2n) s = CURVE_ORDER - s
    return s >= 1n << 239n
  },
  checkPreimageOpt: (digest) => digest[0] <= 0x7e && bigEndianToBigInt(digest) + (1n << 248n) <= CURVE_ORDER / 2n
}

// The spend's context; with `lockTimeSearch` the lock time counts up from the given one until the
// digest of the preimage under ALL | FORKID qualifies (or, after a "!", until it does not); with
// `searchTampered` the digest of the tampered preimage of each lock time is tested instead.
export function contextFor (lockingScript, settings, where) {
  const search = settings.lockTimeSearch
  if (search === undefined) return spendingContext(lockingScript, settings)
  const wanted = !search.startsWith('!')
  const qualifies = digestQualifies[wanted ? search : search.slice(1)]
  if (qualifies === undefined) throw new CaseError(`${where}: unknown lockTimeSearch "${search}"`)
  // The lock time is the field of four little-endian bytes before the scope's four at the end; only it
  // changes between tries. A search for a digest that does not qualify may take 2^17 tries.
  const preimage = Buffer.from(spendingContext(lockingScript, settings).preimage(SIGHASH_ALL_FORKID))
  for (let tries = 0; tries < 1 << 20; tries++) {
    const lockTime = settings.lockTime + tries
    preimage.writeUInt32LE(settings.searchTampered === true ? lockTime ^ TAMPERED_LOCK_TIME_BIT : lockTime,
      preimage.length - 8)
    const digest = crypto.createHash('sha256').update(crypto.createHash('sha256').update(preimage).digest()).digest()
    if (qualifies(digest) === wanted) return spendingContext(lockingScript, { ...settings, lockTime })
  }
  throw new CaseError(`${where}: no lock time qualified for ${search}`)
}

// ---- Cases ----

// Public function names of the contract that is compiled: the last contract of the source.
export function publicFunctionsOf (source) {
  const code = source.replace(/\/\*[\s\S]*?\*\/|\/\/[^\n]*/g, ' ')
  const contracts = [...code.matchAll(/\bcontract\s+[A-Za-z_]\w*\s*\{/g)]
  if (contracts.length === 0) return []
  const last = code.slice(contracts[contracts.length - 1].index)
  return [...last.matchAll(/\bpublic\s+function\s+([A-Za-z_]\w*)/g)].map((m) => m[1])
}

// The unlocking script: the arguments first-deepest, then the selector when there are two or more
// public functions (or the spend's own selector value).
export function unlockingScriptFor (spend, publicFunctions, context, where) {
  const name = spend.function ?? (publicFunctions.length === 1 ? publicFunctions[0] : undefined)
  const index = publicFunctions.indexOf(name)
  if (index < 0) throw new CaseError(`${where}: "${name}" is not one of the public functions [${publicFunctions}]`)
  const args = spend.args ?? []
  if (!Array.isArray(args)) throw new CaseError(`${where}: args is a list`)
  const items = args.flatMap((arg, i) => valueItems(arg, `${where}, argument ${i}`, context))
  if (spend.selector !== undefined) items.push(valueItems(spend.selector, `${where}, selector`)[0])
  else if (publicFunctions.length >= 2) items.push(encodeNumber(BigInt(index)))
  return new UnlockingScript(items.map(minimalPushChunk))
}

// The interpreter pushes the data of a script's push by reference, and OP_BIN2NUM and OP_NUM2BIN
// rewrite their operand in place: a push such as 8ea89ac96480 followed by OP_BIN2NUM would change the
// locking script itself, and with it the script code of every later signature check. Every item
// goes onto its stack as a copy.
const pushStackByReference = Spend.prototype.pushStack
Spend.prototype.pushStack = function (item) { return pushStackByReference.call(this, item.slice()) }

export function runSpend (spend) {
  try {
    return { passed: spend.validate() === true, error: '' }
  } catch (e) {
    return { passed: false, error: e instanceof Error ? e.message : String(e) }
  }
}

// The numbered opcodes of a script, eight to a line, so that an error's PC is easy to find.
export function listing (script) {
  const texts = script.chunks.map((chunk) => (chunk.data !== undefined && chunk.data.length > 0
    ? toHex(chunk.data) : (OP[chunk.op] ?? `0x${chunk.op.toString(16)}`)))
  if (texts.length === 0) return '    (empty)'
  const lines = []
  for (let i = 0; i < texts.length; i += 8) {
    lines.push(`    ${String(i).padStart(4)}: ${texts.slice(i, i + 8).join(' ')}`)
  }
  return lines.join('\n')
}

export function compiledDocument (sourcePath, tarnexc, options) {
  const out = fs.mkdtempSync(path.join(os.tmpdir(), 'tarnex-vm-'))
  try {
    let stdout
    try {
      stdout = execFileSync(tarnexc, ['compile', '--asm', ...options, '-o', out, sourcePath], { encoding: 'utf8' })
    } catch (e) {
      // A program that could not be started has no exit status, only its reason.
      const outcome = e.status ?? e.code ?? e.message
      const command = [tarnexc, 'compile', ...options].join(' ')
      throw new CaseError(`${sourcePath}: ${command} failed (${outcome}):\n${e.stdout ?? ''}${e.stderr ?? ''}`)
    }
    const base = path.basename(sourcePath).replace(/\.[^.]*$/, '')
    const docPath = path.join(out, `${base}_asm.json`)
    if (!fs.existsSync(docPath)) throw new CaseError(`${sourcePath}: tarnexc wrote no script document:\n${stdout}`)
    return readJson(docPath)
  } finally {
    fs.rmSync(out, { recursive: true, force: true })
  }
}

// The text of `file`; a file that cannot be read is a failure of the case, not a crash.
export function readText (file) {
  try {
    return fs.readFileSync(file, 'utf8')
  } catch (e) {
    throw new CaseError(`${file}: ${e.message}`)
  }
}

export function readJson (file) {
  const text = readText(file)
  try {
    return JSON.parse(text)
  } catch (e) {
    throw new CaseError(`${file}: ${e.message}`)
  }
}
