#include "script/Script.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

#include "check/Env.hpp"
#include "support/BraceInit.hpp"
#include "support/Fatal.hpp"
#include "support/HugePages.hpp"

namespace tarnex {

namespace {

// `OP_N` 0 to `OP_N` 16.
[[gnu::noinline]] std::array<OpCode, 17> makeSmallNumbers() {
  std::array<OpCode, 17> built{OP_NOP, OP_NOP, OP_NOP, OP_NOP, OP_NOP, OP_NOP, OP_NOP, OP_NOP, OP_NOP,
                               OP_NOP, OP_NOP, OP_NOP, OP_NOP, OP_NOP, OP_NOP, OP_NOP, OP_NOP};
  for (unsigned long i = 0; i < built.size(); ++i) built[i] = OP_N(mpz_class(i));
  return built;
}

// `OP_N` 0 to `OP_N` 16, built once so that the common small pushes share their payload; the
// building stays out of line, so that a look-up is a few instructions where it is used.
const OpCode& smallNumber(unsigned long k) {
  static const std::array<OpCode, 17> numbers = makeSmallNumbers();
  return numbers[k];
}

// `length` as `width` unsigned little-endian bytes.
ByteList lengthBytes(std::uint64_t length, int width) {
  ByteList bytes;
  for (int i = 0; i < width; ++i) bytes.push_back(static_cast<Byte>(length >> (8 * i)));
  return bytes;
}

// The push of `n`: `OP_1NEGATE`, `OP_N` 0 to 16, else the data push of its number bytes.
OpCode integerPushOf(const IRInteger& n) {
  if (!n.fitsWord()) return dataPush(integerToBytes(n.toMpz()));  // beyond a word: no small number
  const std::int64_t word = n.word();
  if (word == -1) return OP_1NEGATE;
  if (word >= 0 && word <= 16) return smallNumber(static_cast<unsigned long>(word));
  return dataPush(integerToBytes(word));
}

// The pushes of one expansion: the small numbers from the shared table, and the data pushes of the
// integers from 17 below 1024 once made, each shared by all later pushes of its integer (the depths
// of picks and rolls repeat throughout a script); the opcodes of the built-in last called, found by
// its interned name.
class RepeatedPushes {
 public:
  // The push of `n`, valid until the next call.
  const OpCode& push(const IRInteger& n) {
    if (n.fitsWord()) {
      const std::int64_t word = n.word();
      if (static_cast<std::uint64_t>(word) <= 16) return smallNumber(static_cast<unsigned long>(word));
      if (word >= first && word < end) {
        if (made_.empty()) made_.assign(end - first, OP_NOP);
        OpCode& made = made_[static_cast<std::size_t>(word - first)];
        // `OP_NOP` marks a push not made yet.
        if (made.tag() == OpCodeTag::OP_NOP) made = integerPushOf(n);
        return made;
      }
    }
    other_ = integerPushOf(n);
    return other_;
  }

  const std::vector<OpCode>& builtin(const InternedText& name) {
    if (builtin_ == nullptr || !(name == builtinName_)) {
      builtin_ = &builtinOpcodes(name);
      builtinName_ = name;
    }
    return *builtin_;
  }

 private:
  static constexpr std::int64_t first = 17;
  static constexpr std::int64_t end = 1024;
  std::vector<OpCode> made_;
  OpCode other_ = OP_NOP;
  InternedText builtinName_;
  const std::vector<OpCode>* builtin_ = nullptr;
};

// Calls `out` with each opcode of `instruction` in order; integers and built-ins go through `pushes`
// when given.
template <class Out>
void forEachOpCode(const IR& instruction, RepeatedPushes* pushes, const Out& out) {
  std::visit(
      [&](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, IRBool>) {
          out(smallNumber(v.value ? 1 : 0));
        } else if constexpr (std::is_same_v<V, IRInt>) {
          if (pushes) {
            out(pushes->push(v.value));
          } else {
            out(integerPushOf(v.value));
          }
        } else if constexpr (std::is_same_v<V, IRBytes>) {
          out(dataPush(v.bytes));
        } else if constexpr (std::is_same_v<V, IRName>) {
          out(OP_PUSH(v.name));
        } else if constexpr (std::is_same_v<V, IROpCode>) {
          out(v.opcode);
        } else {
          for (const OpCode& op : pushes ? pushes->builtin(v.name) : builtinOpcodes(v.name)) out(op);
        }
      },
      instruction);
}

}  // namespace

OpCodeTag dataPushTag(std::uint64_t length) {
  if (length <= 75) return OpCodeTag::OP_PUSHDATA0;
  if (length <= 0xff) return OpCodeTag::OP_PUSHDATA1;
  if (length <= 0xffff) return OpCodeTag::OP_PUSHDATA2;
  if (length <= 0xffffffffu) return OpCodeTag::OP_PUSHDATA4;
  fatal("OP_PUSHDATA exceeds 4G limit");
}

OpCode dataPush(ByteList bytes) {
  std::uint64_t length = bytes.size();
  if (length == 0) return smallNumber(0);
  if (length == 1 && bytes[0] == 0x81) return OP_1NEGATE;
  if (length == 1 && bytes[0] >= 1 && bytes[0] <= 16) return smallNumber(bytes[0]);
  switch (dataPushTag(length)) {
    case OpCodeTag::OP_PUSHDATA0:
      return OP_PUSHDATA0(static_cast<Byte>(length), std::move(bytes));
    case OpCodeTag::OP_PUSHDATA1:
      return OP_PUSHDATA1(static_cast<Byte>(length), std::move(bytes));
    case OpCodeTag::OP_PUSHDATA2:
      return OP_PUSHDATA2(lengthBytes(length, 2), std::move(bytes));
    default:
      return OP_PUSHDATA4(lengthBytes(length, 4), std::move(bytes));
  }
}

OpCode integerPush(const mpz_class& n) { return integerPushOf(IRInteger(n)); }

const std::vector<OpCode>& builtinOpcodes(std::string_view name) {
  for (const Builtin& builtin : builtinFunctions()) {
    // The length and first letter tell most names apart before their texts are compared.
    if (builtin.name.size() == name.size() && builtin.name[0] == name[0] && builtin.name == name) {
      return builtin.opcodes;
    }
  }
  fatal("Unknown function " + std::string(name));
}

std::vector<OpCode> irToOpCodes(const IR& instruction) {
  // One instruction repeats no push: no table of pushes.
  std::vector<OpCode> ops;
  forEachOpCode(instruction, nullptr, [&](auto&& op) { ops.push_back(std::forward<decltype(op)>(op)); });
  return ops;
}

std::vector<OpCodePos> generateScript(const std::vector<IRItem>& items) {
  std::vector<OpCodePos> records;
  reserveOnHugePages(records, items.size());
  RepeatedPushes pushes;
  for (const IRItem& item : items) {
    forEachOpCode(item.instruction, &pushes, [&](auto&& op) {
      records.emplace_back(braceInit<OpCodePos>(std::forward<decltype(op)>(op), item.range, item.stack));
    });
  }
  return records;
}

}  // namespace tarnex
