#pragma once
// The semantic checker: contracts annotated with `SourceRange` in, the same contracts rebuilt with a
// `CheckedAnnotation` on every node out. Each node's annotation pairs its result (its `Type`, or the `Error` found
// at it) with its range; checking never stops at an error, and the errors are read out of the checked trees in the
// tree's fold order (`checkErrors`); the state counts them, so a clean check needs no fold. The checked trees keep
// every field of the parsed ones except three rewritten names: a property's `paramName` becomes "this." + name, a
// static property's `staticName` contract name + "." + name, and a method call's `dispatchContract` the
// receiver's contract name, one space and the receiver as written when the receiver is a symbol of a contract
// type.
//
// One `CheckerState` is threaded through the contracts in order, so each contract sees the contract-level symbols
// (contract names, constructors, functions, static properties) of the contracts before it.
//
// The checker recurses once per level of nesting, on the caller's stack (the compile runs it on its large stack,
// Compiler.hpp), and throws a `FatalError` with the message "too deeply nested", after the start of the node it
// was entering ("demo.tarnex:3:12: too deeply nested"), on trees deeper than that stack allows.

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <string>
#include <utility>
#include <vector>

#include "check/Env.hpp"
#include "check/Errors.hpp"
#include "common/OpCode.hpp"
#include "common/SourceRange.hpp"
#include "syntax/Syntax.hpp"

namespace tarnex {

// The annotation of every node of a checked tree: the node's result and its range as parsed.
struct CheckedAnnotation {
  CheckResult result;
  SourceRange range;
};

using ParsedContracts = std::vector<ContractPtr<SourceRange>>;
using CheckedContracts = std::vector<ContractPtr<CheckedAnnotation>>;

// The checker's state.
struct CheckerState {
  // The stack of symbol tables, innermost first; its outermost table starts as `builtinSymbols` and collects the
  // contract-level symbols of the contracts checked so far.
  ScopeStack scopes;
  // True while a static function's parameters and body are checked.
  bool inStatic = false;
  // The loaded contracts, in which a `new` statement's contract is found by name; shared, never changed in place.
  std::shared_ptr<const ParsedContracts> contracts;
  // The number of errors in the trees checked under this state so far (those that `checkErrors` reads out).
  std::size_t errorCount = 0;
};

// The state a check starts from: the built-in table as the only scope, not static, `contracts` as given, no
// errors.
CheckerState initialCheckerState(ParsedContracts contracts);

// Checks `contracts` in order under `state`; returns the checked contracts (one per input, same order) and the
// final state, whose `errorCount` has grown by the number of errors in them.
std::pair<CheckedContracts, CheckerState> checkProgram(const ParsedContracts& contracts, CheckerState state);

// Checks one parsed program: its contracts are appended to the state's `contracts` and checked; the program keeps
// its imports and gets the result `Void`.
std::pair<ProgramPtr<CheckedAnnotation>, CheckerState> checkProgramTree(const Program<SourceRange>& program,
                                                                        CheckerState state);

// ---- The rules, for the later stages and for tests ----

// The acceptance rule: the type that results when a value of `actual` stands where `expected` is required, or the
// error (`actual`'s own, `EmptyArray`, `ContractTypeNotInferable` or `TypeMismatch`).
CheckResult matchType(const Type& expected, const CheckResult& actual);

// The common type of two results, or an error.
CheckResult unifyTypes(const CheckResult& left, const CheckResult& right);

// Whether the arguments' results match the parameter types, pairwise and in number.
bool argsMatch(const std::vector<Type>& paramTypes, std::span<const CheckResult> actual);

// The type of `expr` under `scopes` and `inStatic`, or the first error met.
CheckResult typeOfExpr(const ScopeStack& scopes, bool inStatic, const Expr<SourceRange>& expr);

// `expr` rebuilt with its results, its root checked against `expected`.
ExprPtr<CheckedAnnotation> checkExpr(const ScopeStack& scopes, bool inStatic, const Type& expected,
                                     const Expr<SourceRange>& expr);

// The opcode that an asm operator item names: its text upper-cased character by character (simple Unicode 7.0.0
// mapping) must read as exactly one opcode and nothing after it; nothing otherwise. The valid names are those of
// the 92 opcodes without fields.
std::optional<OpCode> asmOpCode(std::string_view written);

// One error found by the checker, with the range of its node.
struct CheckError {
  std::shared_ptr<const Error> error;
  SourceRange range;
};

// The errors of checked contracts in fold order (properties, statics, constructor, functions, then the contract;
// children before their node), all of them: dropping neighbouring repeats is the driver's business.
std::vector<CheckError> checkErrors(const CheckedContracts& contracts);

}  // namespace tarnex
