#pragma once
// The lowering's state between its steps and its passes: the generator state `CompilerState` that
// one run of the program lowering threads through, the set of loaded names it gathers, and the two
// states that start the collecting and the emitting pass.

#include <cstddef>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "check/Semantic.hpp"
#include "codegen/IR.hpp"

namespace tarnex {

// The ordered set of the qualified names that generated code has loaded. Copies share one set; an
// insertion copies it only when the name is new, which happens once per loaded static constant.
class LoadedNames {
 public:
  LoadedNames();

  bool contains(std::string_view name) const;
  std::size_t size() const { return names_->size(); }
  // This set with `name` added (the same set when it is already there).
  LoadedNames insert(std::string_view name) const;
  // The names in ascending order.
  const std::set<std::string, std::less<>>& names() const { return *names_; }

  friend bool operator==(const LoadedNames& a, const LoadedNames& b);

 private:
  std::shared_ptr<const std::set<std::string, std::less<>>> names_;
};

// The generator state threaded through one run of the program lowering.
struct CompilerState {
  // The tracked stack's names, top first, that a pass starts from and ends with (the lowering keeps
  // the stack itself in a `TrackedStack` while it runs); empty in a pass that keeps no snapshots.
  StackNames stateStack;
  // What stands for "this" when a name beginning "this." is looked up; empty at a contract's top
  // level.
  std::string stateQualifier;
  // The contract-qualified names that generated code has loaded, recorded in both passes.
  LoadedNames stateLoadedNames;
  // The contracts in scope, as checked, searched by the lowering of calls and `new` statements;
  // shared, never changed in place (never null).
  std::shared_ptr<const CheckedContracts> stateContracts;
  // While true, no item is generated, the tracked stack never changes and every depth is 1.
  bool stateSuspended = false;
};

// The state that starts the emitting pass: everything empty, tracking on.
CompilerState emittingState();

// The state that starts the collecting pass: everything empty, tracking suspended.
CompilerState collectingState();

}  // namespace tarnex
