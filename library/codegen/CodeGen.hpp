#pragma once
// The lowering of checked contracts into the items of one locking script. The lowering walks the
// checked trees against the tracked stack, the generator's model of the script stack with one
// entry name per slot, top first; every emitted item carries its construct's range and, for the
// debug records, the tracked stack as its instruction finds it (the stack's shared list itself, so
// taking a snapshot copies nothing). Calls of the program's own functions, methods and
// constructors are inlined, loops are unrolled, and the last contract of the list is compiled,
// after the static constants of all contracts that the code loads, into the selection between its
// public functions.
//
// The lowering runs twice: a collecting pass with tracking suspended, which emits nothing and only
// gathers the contract-qualified names that the code loads, and the emitting pass, which declares
// only the statics among those names.
//
// Conditions that no checked program should reach, and a few that a checked program can reach but
// the script cannot express, stop the lowering with a `FatalError`: "Invalid stack", "Unknown
// function " + name, "Array subscript operation is only applicable to an array literal or
// variable", "something is terribly wrong: loop statement only takes constant, impossible to reach
// here", "Name not on the stack: " + entry (an element index outside its array, a name the code
// never declared), a function or constructor that inlines itself (after the place of the call), loops
// and arrays too large to unroll, and "too deeply nested" (after the start of the node it was entering).

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "check/Semantic.hpp"
#include "codegen/CodeGenState.hpp"
#include "codegen/IR.hpp"
#include "syntax/Syntax.hpp"

namespace tarnex {

// ---- Entry ----

// The state and the items of one lowering pass over `contracts` (the checked contracts of all
// loaded files in load order) from `state`; in an emitting pass only the statics named in
// `loadedNames` get code.
std::pair<CompilerState, std::vector<IRItem>> compileToIR(const CheckedContracts& contracts,
                                                          const LoadedNames& loadedNames, CompilerState state);

// The items of the emitting pass, given the names that the collecting pass gathered; both passes
// recurse on the caller's stack (the compile's large one, Compiler.hpp). Without `snapshots`, every
// item's stack is left empty: the plain script shows none, and a large array's rolls would make the
// snapshots grow with the square of its size.
std::vector<IRItem> lowerProgram(const CheckedContracts& contracts, bool snapshots = true);

// ---- Pieces, for tests ----

// The entry names of a variable `name` of `type`: the name alone for a type that is not an array,
// name + "[" + i + "]" for each index of an array's own size otherwise (none for a size below 1),
// and for an array of arrays name + "[" + i + "][" + j + "]" ... for each innermost element, the
// last index counting fastest; ascending or, with `descending`, from the last entry down.
std::vector<std::string> flattenArrayNames(bool descending, const Type& type, const std::string& name);

// The `funcName` of every function of `contracts`, contracts in order, each contract's functions in
// order, repeats kept.
std::vector<std::string> functionNames(const CheckedContracts& contracts);

// Whether `name` names a member through its contract: it holds a "." and does not begin "this.".
inline bool isContractQualified(std::string_view name) {
  // A plain loop: the names are short, too short to pay for a call of the library's search.
  for (char c : name) {
    if (c == '.') return !name.starts_with("this.");
  }
  return false;
}

// The instruction of one asm item: its opcode, its data push or its named placeholder.
IR compileAsmItem(const Asm<CheckedAnnotation>& item);

// The largest loop count, array size and number of lowering steps of one pass.
inline constexpr std::int64_t maxLoweringSteps = std::int64_t{1} << 24;

}  // namespace tarnex
