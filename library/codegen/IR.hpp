#pragma once
// The code generator's vocabulary: the intermediate instruction `IR`, the generated item `IRItem`
// (an instruction with the range of the construct that produced it and the names on the tracked
// stack when it was emitted) and the emitted opcode record `OpCodePos`.
//
// The tracked stack is a `StackNames`: one immutable list of entry names, top first, whose tails
// are shared. An item's snapshot is the tracked stack's list itself, so taking one copies no
// names, and the records that script expansion makes of an item share that same list again. A
// lowering that keeps no snapshots (the plain compile's) leaves the list, and so every item's
// stack, empty.

#include <gmpxx.h>

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "common/OpCode.hpp"
#include "common/SourceRange.hpp"
#include "common/Utils.hpp"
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

}  // namespace tarnex
