/*
 * Holds the loaded names as a shared set that is never changed in place, and builds the states
 * that start the two passes. Inserting returns another value, so a caller must store the result.
 * The two states differ only in the last flag, which suspends tracking for the collecting pass.
 */
#include "codegen/CodeGenState.hpp"

#include <memory>
#include <set>
#include <string>

namespace tarnex {

LoadedNames::LoadedNames() {
  static const auto empty = std::make_shared<const std::set<std::string, std::less<>>>();
  names_ = empty;
}

bool LoadedNames::contains(std::string_view name) const { return names_->find(name) != names_->end(); }

LoadedNames LoadedNames::insert(std::string_view name) const {
  if (contains(name)) return *this;
  auto grown = std::make_shared<std::set<std::string, std::less<>>>(*names_);
  grown->emplace(name);
  LoadedNames result;
  result.names_ = std::move(grown);
  return result;
}

bool operator==(const LoadedNames& a, const LoadedNames& b) {
  // Copies that share one set compare equal without a walk through the names.
  return a.names_ == b.names_ || *a.names_ == *b.names_;
}

namespace {

const std::shared_ptr<const CheckedContracts>& noContracts() {
  static const auto empty = std::make_shared<const CheckedContracts>();
  return empty;
}

}  // namespace

CompilerState emittingState() { return CompilerState{StackNames(), "", LoadedNames(), noContracts(), false}; }

CompilerState collectingState() { return CompilerState{StackNames(), "", LoadedNames(), noContracts(), true}; }

}  // namespace tarnex
