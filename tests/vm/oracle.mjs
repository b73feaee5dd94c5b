// Glue between the evaluator and a real spend: loading a contract with the standard library and its
// imports, the signature digests of a spending transaction over the parts of a locking script, and
// case values read as the evaluator's values.

import fs from 'node:fs'
import path from 'node:path'

import { Hash, OP, Script, TransactionSignature } from '@bsv/sdk'

import { Evaluator } from './evaluate.mjs'
import { parseSource, typeProgram } from './tarnex.mjs'
import { stdlibPath, valueItems } from './vmlib.mjs'

// The contracts of a source in load order (the standard library, the imports depth-first, the
// source), typed; `file` resolves relative imports. Each load parses the library anew, since typing
// writes into the nodes.
export function loadProgram (text, file) {
  const contracts = parseSource(fs.readFileSync(stdlibPath, 'utf8'), 'std').contracts
  const seen = new Set()
  const load = (source, where) => {
    const program = parseSource(source, where)
    for (const imp of program.imports) {
      const target = path.resolve(path.dirname(where), imp)
      if (seen.has(target)) continue
      seen.add(target)
      load(fs.readFileSync(target, 'utf8'), target)
    }
    contracts.push(...program.contracts)
  }
  load(text, file)
  const { byName } = typeProgram(contracts)
  return { contracts, byName }
}

// The chunk indices of the locking script's code separators, in script order.
export function separatorPositions (lockingScript) {
  const out = []
  lockingScript.chunks.forEach((chunk, i) => { if (chunk.op === OP.OP_CODESEPARATOR) out.push(i) })
  return out
}

// The transaction view that the evaluator asks for signature digests: the spend's context (vmlib's
// spendingContext) and its locking script. A digest is over the script after code separator number
// `lastSep` (-1: the whole script), with the signature deleted from it as the interpreter does.
export function transactionView (context, lockingScript) {
  const positions = separatorPositions(lockingScript)
  return {
    positions,
    subscript (lastSep) {
      const chunks = lockingScript.chunks.slice(lastSep < 0 ? 0 : positions[lastSep] + 1)
      return new Script(chunks)
    },
    digest (scope, lastSep, sig) {
      if (lastSep >= positions.length) return null
      const subscript = this.subscript(lastSep)
      if (sig !== undefined) subscript.findAndDelete(new Script().writeBin(sig))
      const params = context.formatParams(scope, subscript)
      if (TransactionSignature.usesOtdaSingleBug(params)) return [1, ...new Array(31).fill(0)]
      return Hash.hash256(Array.from(TransactionSignature.formatBytes(params)))
    }
  }
}

// A case value (a JSON value of the case format) as the evaluator's value of type `type`.
export function caseValue (json, type, where, context) {
  if (type.k === 'array') {
    if (!Array.isArray(json) || json.length !== type.size) throw new Error(`${where}: expected ${type.size} elements`)
    return json.map((x, i) => caseValue(x, type.elem, `${where}[${i}]`, context))
  }
  const items = valueItems(json, where, context)
  if (items.length !== 1) throw new Error(`${where}: expected one value`)
  return items[0]
}

// Constructor values by placeholder name ("x", "x[1]", "C.f.k") as items.
export function placeholderValues (values, context) {
  return {
    get (name) {
      let found
      if (Object.hasOwn(values, name)) found = values[name]
      else {
        const m = /^(.*)\[(\d+)\]$/.exec(name)
        if (m !== null && Array.isArray(values[m[1]])) found = values[m[1]][Number(m[2])]
      }
      if (found === undefined) return undefined
      const items = valueItems(found, `$${name}`, context)
      return items.length === 1 ? items[0] : undefined
    }
  }
}

// One spend evaluated: { passed, reason, needs, holes }.
export function evaluateSpend ({ program, values, tx, selector, args }) {
  const ev = new Evaluator({ contracts: program.contracts, byName: program.byName, values, tx })
  const outcome = ev.spend({ selector, args })
  return { ...outcome, needs: ev.needs, holes: ev.holes, seen: ev.seen }
}
