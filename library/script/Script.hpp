#pragma once
// Script expansion: the generator's items become the opcodes of the locking script. A constant
// becomes its shortest push, a named placeholder `OP_PUSH`, a built-in call its fixed opcode
// sequence, and an opcode stays as it is; every opcode of one item's expansion carries that item's
// range and stack snapshot (the same shared list, not advanced through the expansion).
//
// Expansion stops the program (a `FatalError`) for a call of an unknown built-in
// ("Unknown function " + name) and for a data push longer than 4294967295 bytes
// ("OP_PUSHDATA exceeds 4G limit").

#include <cstdint>
#include <string_view>
#include <vector>

#include "codegen/IR.hpp"

namespace tarnex {

// The records of `items` in order: one per opcode of each item's expansion.
std::vector<OpCodePos> generateScript(const std::vector<IRItem>& items);

// The opcodes of one instruction; never empty.
std::vector<OpCode> irToOpCodes(const IR& instruction);

// The opcodes of the built-in function `name`, from its row of `builtinFunctions` (Env.hpp); names
// are compared exactly, letter case included.
const std::vector<OpCode>& builtinOpcodes(std::string_view name);

// The push of the integer `n`: `OP_1NEGATE` for -1, `OP_N` n for 0 to 16, otherwise the data push
// of its number encoding.
OpCode integerPush(const mpz_class& n);

// The shortest push of `bytes`: `OP_N` 0 for none, `OP_1NEGATE` for the byte 0x81, `OP_N` v for
// one byte v from 1 to 16, otherwise the smallest data push that holds them.
OpCode dataPush(ByteList bytes);

// The data-push variant for `length` bytes of data (two or more, or one that is no small number):
// `OP_PUSHDATA0` up to 75, then 1, 2 and 4 by the width of the length; stops the program beyond
// 4294967295.
OpCodeTag dataPushTag(std::uint64_t length);

}  // namespace tarnex
