/*
 * Prepares the state a check starts from, with the built-in symbols in scope and the contracts
 * shared read-only, and later gathers the errors that the check left in the annotations of the
 * contracts.
 */
#include "Semantic.hpp"

#include "SyntaxFold.hpp"

namespace tarnex {

CheckerState initialCheckerState(ParsedContracts contracts) {
  return CheckerState{ScopeStack(builtinSymbols()), false,
                      std::make_shared<const ParsedContracts>(std::move(contracts))};
}

std::vector<CheckError> checkErrors(const CheckedContracts& contracts) {
  std::vector<CheckError> errors;
  for (const auto& contract : contracts) {
    forEachAnnot(*contract, [&](const CheckedAnnotation& annot) {
      if (annot.result.isError()) errors.push_back(CheckError{annot.result.sharedError(), annot.range});
      return true;
    });
  }
  return errors;
}

}  // namespace tarnex
