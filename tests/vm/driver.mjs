// Runs contract cases in the Script interpreter of @bsv/sdk.
//
//   node driver.mjs [--tarnexc PROGRAM] CASE_DIR...
//
// Each case folder holds case.json and, unless it names a hand-written script document, one contract
// source that PROGRAM compiles with `compile --asm`. The script document (a JSON array of opcode texts)
// is assembled into the locking script, every spend's arguments into an unlocking script by the
// spending convention, and the spend is evaluated in a one-input transaction. The run fails when a
// spend's outcome differs from its expectation; the report shows the contract, the spend, both
// scripts and the interpreter's error. See README.md beside this file for the case format.

import fs from 'node:fs'
import path from 'node:path'

import {
  CaseError, assemble, compiledDocument, contextFor, listing, placeholderLookup, publicFunctionsOf, readJson,
  readText, runSpend, transactionSettings, unlockingScriptFor
} from './vmlib.mjs'

// The locking script's documents: the hand-written one beside the case, or the source compiled twice,
// optimised and unoptimised (`--debug`, whose document holds the opcode texts in debug records), so
// that a fault of the optimiser shows as a spend that only one of the two gets right.
function scriptDocuments (caseDir, caseJson, sourcePath, tarnexc) {
  if (caseJson.script !== undefined) return [{ label: '', texts: readJson(path.join(caseDir, caseJson.script)) }]
  if (tarnexc === undefined) throw new CaseError(`${caseDir}: compiling the contract needs --tarnexc`)
  const debugTexts = (doc) => (Array.isArray(doc?.output) ? doc.output.map((record) => record.opcode) : doc)
  return [
    { label: '', texts: compiledDocument(sourcePath, tarnexc, []) },
    { label: ', unoptimised', texts: debugTexts(compiledDocument(sourcePath, tarnexc, ['--debug'])) }
  ]
}

function sourceOf (caseDir, caseJson) {
  if (caseJson.source !== undefined) return path.resolve(caseDir, caseJson.source)
  const sources = fs.readdirSync(caseDir).filter((f) => f.endsWith('.tarnex'))
  if (sources.length !== 1) throw new CaseError(`${caseDir}: expected one .tarnex file or a "source" entry`)
  return path.join(caseDir, sources[0])
}

// Runs one case folder; returns the reports of the spends whose outcome differs.
function runCase (caseDir, tarnexc) {
  const caseJson = readJson(path.join(caseDir, 'case.json'))
  const sourcePath = caseJson.script === undefined ? sourceOf(caseDir, caseJson) : undefined
  const source = sourcePath === undefined ? undefined : readText(sourcePath)
  const publicFunctions = caseJson.publicFunctions ?? (source === undefined ? undefined : publicFunctionsOf(source))
  if (publicFunctions === undefined) throw new CaseError(`${caseDir}: a hand-written script needs "publicFunctions"`)
  const docs = scriptDocuments(caseDir, caseJson, sourcePath, tarnexc)
  const values = Object.hasOwn(caseJson, 'constructor') ? caseJson.constructor : {}
  if (!Array.isArray(caseJson.spends) || caseJson.spends.length === 0) throw new CaseError(`${caseDir}: no spends`)

  const failures = []
  for (const doc of docs) caseJson.spends.forEach((spend, i) => {
    const where = `${caseDir}, spend ${i} (${spend.name ?? spend.function ?? ''})${doc.label}`
    if (spend.expect !== 'pass' && spend.expect !== 'fail') throw new CaseError(`${where}: expect is "pass" or "fail"`)
    const settings = transactionSettings(caseJson, spend, where)
    // The locking script's placeholders never depend on the transaction; signatures need the script.
    const lockingScript = assemble(doc.texts, placeholderLookup(values, undefined), `${where}, locking script`)
    const context = contextFor(lockingScript, settings, where)
    const unlockingScript = unlockingScriptFor(spend, publicFunctions, context, where)
    const outcome = runSpend(context.spend(unlockingScript))
    const wanted = spend.expect === 'pass'
    const wrongError = !outcome.passed && !wanted && spend.error !== undefined && !outcome.error.includes(spend.error)
    if (outcome.passed === wanted && !wrongError) return
    failures.push([
      `FAIL ${where}`,
      `  expected: ${spend.expect}${spend.error !== undefined ? ` with an error containing "${spend.error}"` : ''}`,
      `  outcome:  ${outcome.passed ? 'the spend succeeded' : 'the spend failed'}`,
      `  contract: ${sourcePath ?? path.join(caseDir, caseJson.script)}`,
      ...(source !== undefined ? [source.trimEnd().replace(/^/gm, '    | ')] : []),
      `  constructor values: ${JSON.stringify(values)}`,
      `  spend: ${JSON.stringify(spend)}`,
      `  transaction: lockTime ${context.settings.lockTime}, sequence ${context.settings.sequence}, ` +
        `input ${context.settings.satoshis} satoshis, ${context.settings.outputs.length} output(s)`,
      `  public functions: [${publicFunctions.join(', ')}]`,
      '  unlocking script:', listing(unlockingScript),
      '  locking script:', listing(lockingScript),
      ...(outcome.error !== '' ? ['  VM error:', outcome.error.replace(/^/gm, '    ')] : [])
    ].join('\n'))
  })
  return { failures, count: caseJson.spends.length * docs.length }
}

function main (argv) {
  let tarnexc
  const dirs = []
  for (let i = 0; i < argv.length; i++) {
    if (argv[i] === '--tarnexc') tarnexc = argv[++i]
    else dirs.push(argv[i])
  }
  if (dirs.length === 0) {
    process.stderr.write('usage: node driver.mjs [--tarnexc PROGRAM] CASE_DIR...\n')
    return 2
  }
  let failed = 0
  for (const dir of dirs) {
    try {
      const { failures, count } = runCase(dir, tarnexc)
      for (const report of failures) console.log(report + '\n')
      console.log(`${failures.length === 0 ? 'ok  ' : 'FAIL'} ${dir}: ${count - failures.length}/${count} spends as expected`)
      if (failures.length > 0) failed++
    } catch (e) {
      if (!(e instanceof CaseError)) throw e
      console.log(`FAIL ${dir}: ${e.message}`)
      failed++
    }
  }
  return failed === 0 ? 0 : 1
}

process.exitCode = main(process.argv.slice(2))
