#pragma once
// The code generator's vocabulary: the intermediate instruction `IR`, the generated item `IRItem`
// (an instruction with the range of the construct that produced it and the names on the tracked
// stack when it was emitted), the emitted opcode record `OpCodePos`, and the generator state
// `CompilerState` with the two states that start the collecting and the emitting pass.
//
// The tracked stack is a `StackNames`: one immutable list of entry names, top first, whose tails
// are shared. An item's snapshot is the state's list itself, so taking one copies no names, and the
// records that script expansion makes of an item share that same list again. A lowering that keeps
// no snapshots (the plain compile's) leaves the list, and so every item's stack, empty.

#include <gmpxx.h>

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "Semantic.hpp"
#include "Utils.hpp"
#include "support/CompactInteger.hpp"
#include "support/InternedText.hpp"
#include "support/PersistentList.hpp"

namespace tarnex {

// The entry names of the tracked stack, top first.
using StackNames = PersistentList<std::string>;

// ---- Instructions ----

// Push of a boolean constant.
struct IRBool {
  bool value;
};
// An integer of the instructions: a machine word while the value fits one, a GMP number only beyond.
using IRInteger = CompactInteger;

// Push of an integer: literals, depths for pick and roll, counts.
struct IRInt {
  IRInteger value;
};
// Push of literal data bytes.
struct IRBytes {
  ByteList bytes;
};
// Push of a named placeholder whose value is supplied when the script is used. Names are interned,
// so that an instruction is as small as an opcode.
struct IRName {
  InternedText name;
};
// One opcode, emitted unchanged.
struct IROpCode {
  OpCode opcode;
};
// Call of a built-in function by its name, expanded into its fixed opcodes.
struct IRCall {
  InternedText name;
};

// One intermediate instruction; the alternatives' order is the variants' fixed order.
using IR = std::variant<IRBool, IRInt, IRBytes, IRName, IROpCode, IRCall>;

// Structural equality (`eqIR`): the same variant and equal payloads, opcodes by `eqOpCode`.
bool operator==(const IRBool& a, const IRBool& b);
bool operator==(const IRInt& a, const IRInt& b);
bool operator==(const IRBytes& a, const IRBytes& b);
bool operator==(const IRName& a, const IRName& b);
bool operator==(const IROpCode& a, const IROpCode& b);
bool operator==(const IRCall& a, const IRCall& b);
bool eqIR(const IR& a, const IR& b);

// The record-style debug text of `ir` ("IRInt (-1)", "IROpCode OP_ADD", "IRName \"x\""), in
// parentheses from precedence 11, followed by `following`.
std::string showsIR(int precedence, const IR& ir, std::string_view following);

// The debug text of `ir` at precedence 0.
std::string showIR(const IR& ir);

// "[" + the debug texts at precedence 0 joined by "," + "]".
std::string showIRList(const std::vector<IR>& irs);

// ---- Generated items and emitted records ----

// One generated item: the instruction, the range of the construct that produced it, and the
// tracked stack as the instruction finds it (without the entry of a value it pushes itself).
struct IRItem {
  IR instruction;
  SourceRange range;
  StackNames stack;

  friend bool operator==(const IRItem& a, const IRItem& b) = default;
};

// The item list is the largest block of a large lowering.
static_assert(sizeof(IR) == 32 && sizeof(IRItem) == 80);

// One opcode of the script with the range and stack snapshot of the item it came from.
struct OpCodePos {
  OpCode opcode;
  SourceRange pos;
  StackNames stack;

  // Opcode, then range, then the stack names element by element.
  friend bool operator==(const OpCodePos& a, const OpCodePos& b) = default;
};

// "OpCodePos {opcode = ..., pos = SourceRange {...}, stack = [\"a\",\"b\"]}", in parentheses from
// precedence 11, followed by `following`.
std::string showsOpCodePos(int precedence, const OpCodePos& record, std::string_view following);

// The debug text of `record` at precedence 0.
std::string showOpCodePos(const OpCodePos& record);

// ---- Generator state ----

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
  // The tracked stack: one entry name per value on the script's stack, top first; empty in a pass
  // that keeps no snapshots.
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
