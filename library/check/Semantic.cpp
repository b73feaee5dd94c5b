// The checker's entry: the initial state, the program driver, the errors of checked trees and the opcode names of
// asm bodies.

#include "check/Semantic.hpp"

#include <utility>

#include "check/SemanticChecker.hpp"
#include "support/Unicode.hpp"
#include "support/Utf8.hpp"
#include "syntax/SyntaxFold.hpp"

namespace tarnex {

CheckerState initialCheckerState(ParsedContracts contracts) {
  return CheckerState{ScopeStack(builtinSymbols()), false,
                      std::make_shared<const ParsedContracts>(std::move(contracts)), 0};
}

namespace {

// Lets go of the check's arena when the check ends; the checked nodes keep it alive.
struct ArenaHold {
  NodeArena* arena = NodeArena::create();
  // Copying is deleted so that one hold releases its arena exactly once.
  ArenaHold() = default;
  ArenaHold(const ArenaHold&) = delete;
  ArenaHold& operator=(const ArenaHold&) = delete;
  ~ArenaHold() { arena->release(); }
};

}  // namespace

std::pair<CheckedContracts, CheckerState> checkProgram(const ParsedContracts& contracts, CheckerState state) {
  // Declared before the checker so that it is destroyed after it: the arena is still held while
  // the checker goes away.
  ArenaHold hold;
  Checker checker(hold.arena);
  CheckedContracts checked;
  checked.reserve(contracts.size());
  const std::size_t before = state.errorCount;
  for (const auto& contract : contracts) checked.push_back(checker.contract(*contract, state));
  // The checker is new for this call, so its count is added to the earlier total: 2 before and 3
  // here give 5.
  state.errorCount = before + checker.errorCount();
  return {std::move(checked), std::move(state)};
}

std::pair<ProgramPtr<CheckedAnnotation>, CheckerState> checkProgramTree(const Program<SourceRange>& program,
                                                                        CheckerState state) {
  // The list starts from the contracts the state already has, none when the pointer is null, and
  // is a copy because the shared list is const. The program's contracts join it before checking
  // starts, so the checker gets a state that already names them.
  ParsedContracts all = state.contracts ? *state.contracts : ParsedContracts();
  all.insert(all.end(), program.programContracts.begin(), program.programContracts.end());
  state.contracts = std::make_shared<const ParsedContracts>(std::move(all));
  auto [contracts, final] = checkProgram(program.programContracts, std::move(state));
  auto checked = std::make_shared<const Program<CheckedAnnotation>>(Program<CheckedAnnotation>{
      program.programImports, std::move(contracts), CheckedAnnotation{Type(Type::Void{}), program.annot}});
  return {std::move(checked), std::move(final)};
}

std::vector<CheckError> checkErrors(const CheckedContracts& contracts) {
  std::vector<CheckError> errors;
  for (const auto& contract : contracts) {
    forEachAnnot(*contract, [&](const CheckedAnnotation& annot) {
      // `sharedError` requires an error, hence the test first.
      if (annot.result.isError()) errors.push_back(CheckError{annot.result.sharedError(), annot.range});
      return true;
    });
  }
  return errors;
}

std::optional<OpCode> asmOpCode(std::string_view written) {
  std::string upper;
  upper.reserve(written.size());
  // `decodeUtf8` moves `at` past the character it read, so the loop has no step of its own.
  for (std::size_t at = 0; at < written.size();) appendUtf8(upper, simpleUpperCase(decodeUtf8(written, at)));
  std::optional<OpCode> found;
  int complete = 0;
  for (OpCodeReading& reading : readsOpCode(upper)) {
    if (!reading.rest.empty()) continue;
    ++complete;
    found.emplace(std::move(reading.opCode));
  }
  // No complete reading means the text is not an opcode name, and two or more make it ambiguous.
  // `found` would then hold merely the last one, so the count decides.
  if (complete != 1) return std::nullopt;
  return found;
}

}  // namespace tarnex
