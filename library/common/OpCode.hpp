#pragma once
// The opcodes of the script language: the `OpCode` variants with their fields, one table of
// variant, name and encoding byte, the assembly text, the reader of opcode texts, the reflection
// records and the tagged JSON form.

#include <gmpxx.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "common/Utils.hpp"
#include "support/JsonValue.hpp"

namespace tarnex {

// ---- Opcodes ----

// The 98 opcode variants; the enumerator's value is the variant's tag, and the order is fixed.
// 0-4 carry fields, 5-24 are the fixed pushes, 25 is the named placeholder push, 26-97 are the
// plain opcodes.
enum class OpCodeTag : std::uint8_t {
  OP_N, OP_PUSHDATA0, OP_PUSHDATA1, OP_PUSHDATA2, OP_PUSHDATA4,
  OP_0, OP_FALSE, OP_1NEGATE, OP_1, OP_TRUE, OP_2, OP_3, OP_4, OP_5, OP_6, OP_7, OP_8, OP_9,
  OP_10, OP_11, OP_12, OP_13, OP_14, OP_15, OP_16,
  OP_PUSH,
  OP_NOP, OP_IF, OP_NOTIF, OP_ELSE, OP_ENDIF, OP_VERIFY, OP_RETURN, OP_TOALTSTACK,
  OP_FROMALTSTACK, OP_DROP, OP_DUP, OP_NIP, OP_OVER, OP_PICK, OP_ROLL, OP_ROT, OP_SWAP, OP_TUCK,
  OP_2DROP, OP_2DUP, OP_3DUP, OP_2OVER, OP_2ROT, OP_2SWAP, OP_CAT, OP_SPLIT, OP_NUM2BIN,
  OP_BIN2NUM, OP_SIZE, OP_INVERT, OP_AND, OP_OR, OP_XOR, OP_EQUAL, OP_EQUALVERIFY, OP_1ADD,
  OP_1SUB, OP_2MUL, OP_2DIV, OP_NEGATE, OP_ABS, OP_NOT, OP_0NOTEQUAL, OP_ADD, OP_SUB, OP_MUL,
  OP_DIV, OP_MOD, OP_LSHIFT, OP_RSHIFT, OP_BOOLAND, OP_BOOLOR, OP_NUMEQUAL, OP_NUMEQUALVERIFY,
  OP_NUMNOTEQUAL, OP_LESSTHAN, OP_GREATERTHAN, OP_LESSTHANOREQUAL, OP_GREATERTHANOREQUAL, OP_MIN,
  OP_MAX, OP_WITHIN, OP_RIPEMD160, OP_SHA1, OP_SHA256, OP_HASH160, OP_HASH256, OP_CODESEPARATOR,
  OP_CHECKSIG, OP_CHECKSIGVERIFY, OP_CHECKMULTISIG, OP_CHECKMULTISIGVERIFY,
};

inline constexpr std::size_t opCodeVariantCount = 98;

// One row of the opcode table: the variant, its name (its assembly text when it has no fields) and
// the byte that encodes it in a script; no byte for `OP_N`, `OP_PUSHDATA0` and `OP_PUSH`, which are
// encoded from their fields.
struct OpCodeInfo {
  OpCodeTag tag;
  std::string_view name;
  std::optional<Byte> byte;
};

// The row of the variant `tag` in the one opcode table, which reading, text and encoding read.
const OpCodeInfo& opCodeInfo(OpCodeTag tag);

// Whether the variant `tag` carries fields (`OP_N`, the four data pushes and `OP_PUSH`).
constexpr bool hasOpCodeFields(OpCodeTag tag) {
  return tag <= OpCodeTag::OP_PUSHDATA4 || tag == OpCodeTag::OP_PUSH;
}

// One script opcode or push: a tag and, for the six variants with fields, a shared immutable
// payload. Copies are cheap. The data pushes hold their length field as given: the code generator
// (`dataPush`) gives the data length as a serialised script writes it, one byte, or two or four
// unsigned little-endian bytes for `OP_PUSHDATA2` and `OP_PUSHDATA4`; an opcode read from a text
// holds whatever length it was written with, unchecked against the data. The field is compared by
// equality and shown in the tagged JSON form, never in the assembly text.
class OpCode {
 public:
  // A variant without fields (normally one of the shared constants below); a variant with fields
  // stops the program.
  constexpr explicit OpCode(OpCodeTag tag) : tag_(tag) {
    if (hasOpCodeFields(tag)) failNeedsFields(tag);
  }

  OpCodeTag tag() const { return tag_; }
  std::size_t tagIndex() const { return static_cast<std::size_t>(tag_); }

  // The fields; each requires its variants and stops the program on any other.
  const mpz_class& number() const;      // OP_N
  Byte lengthByte() const;              // OP_PUSHDATA0, OP_PUSHDATA1
  const ByteList& lengthBytes() const;  // OP_PUSHDATA2, OP_PUSHDATA4
  const ByteList& data() const;         // the four data pushes
  const std::string& pushName() const;  // OP_PUSH

  // Structural equality (`eqOpCode`).
  friend bool operator==(const OpCode& a, const OpCode& b);

  // The payload of the variants with fields (opaque outside OpCode.cpp).
  struct Fields;

 private:
  friend OpCode OP_N(mpz_class number);
  friend OpCode OP_PUSHDATA0(Byte length, ByteList data);
  friend OpCode OP_PUSHDATA1(Byte length, ByteList data);
  friend OpCode OP_PUSHDATA2(ByteList lengthBytes, ByteList data);
  friend OpCode OP_PUSHDATA4(ByteList lengthBytes, ByteList data);
  friend OpCode OP_PUSH(std::string name);

  OpCode(OpCodeTag tag, std::shared_ptr<const Fields> fields);
  [[noreturn]] static void failNeedsFields(OpCodeTag tag);
  const Fields& fieldsFor(bool wanted, const char* field) const;

  OpCodeTag tag_;
  std::shared_ptr<const Fields> fields_;
};

// The constructors of the six variants with fields, taking the fields in declaration order.
OpCode OP_N(mpz_class number);
OpCode OP_PUSHDATA0(Byte length, ByteList data);
OpCode OP_PUSHDATA1(Byte length, ByteList data);
OpCode OP_PUSHDATA2(ByteList lengthBytes, ByteList data);
OpCode OP_PUSHDATA4(ByteList lengthBytes, ByteList data);
OpCode OP_PUSH(std::string name);

// The number of `op` when it is an `OP_N` below `limit`, read from the number's limbs; `limit` for
// any other opcode or number.
inline unsigned long smallOpNumber(const OpCode& op, unsigned long limit) {
  if (op.tag() != OpCodeTag::OP_N) return limit;
  const __mpz_struct* n = op.number().get_mpz_t();
  if (n->_mp_size == 0) return 0;
  if (n->_mp_size == 1 && n->_mp_d[0] < limit) return n->_mp_d[0];
  return limit;
}

// The shared constants of the 92 variants without fields.
inline constinit const OpCode OP_0{OpCodeTag::OP_0};
inline constinit const OpCode OP_FALSE{OpCodeTag::OP_FALSE};
inline constinit const OpCode OP_1NEGATE{OpCodeTag::OP_1NEGATE};
inline constinit const OpCode OP_1{OpCodeTag::OP_1};
inline constinit const OpCode OP_TRUE{OpCodeTag::OP_TRUE};
inline constinit const OpCode OP_2{OpCodeTag::OP_2};
inline constinit const OpCode OP_3{OpCodeTag::OP_3};
inline constinit const OpCode OP_4{OpCodeTag::OP_4};
inline constinit const OpCode OP_5{OpCodeTag::OP_5};
inline constinit const OpCode OP_6{OpCodeTag::OP_6};
inline constinit const OpCode OP_7{OpCodeTag::OP_7};
inline constinit const OpCode OP_8{OpCodeTag::OP_8};
inline constinit const OpCode OP_9{OpCodeTag::OP_9};
inline constinit const OpCode OP_10{OpCodeTag::OP_10};
inline constinit const OpCode OP_11{OpCodeTag::OP_11};
inline constinit const OpCode OP_12{OpCodeTag::OP_12};
inline constinit const OpCode OP_13{OpCodeTag::OP_13};
inline constinit const OpCode OP_14{OpCodeTag::OP_14};
inline constinit const OpCode OP_15{OpCodeTag::OP_15};
inline constinit const OpCode OP_16{OpCodeTag::OP_16};
inline constinit const OpCode OP_NOP{OpCodeTag::OP_NOP};
inline constinit const OpCode OP_IF{OpCodeTag::OP_IF};
inline constinit const OpCode OP_NOTIF{OpCodeTag::OP_NOTIF};
inline constinit const OpCode OP_ELSE{OpCodeTag::OP_ELSE};
inline constinit const OpCode OP_ENDIF{OpCodeTag::OP_ENDIF};
inline constinit const OpCode OP_VERIFY{OpCodeTag::OP_VERIFY};
inline constinit const OpCode OP_RETURN{OpCodeTag::OP_RETURN};
inline constinit const OpCode OP_TOALTSTACK{OpCodeTag::OP_TOALTSTACK};
inline constinit const OpCode OP_FROMALTSTACK{OpCodeTag::OP_FROMALTSTACK};
inline constinit const OpCode OP_DROP{OpCodeTag::OP_DROP};
inline constinit const OpCode OP_DUP{OpCodeTag::OP_DUP};
inline constinit const OpCode OP_NIP{OpCodeTag::OP_NIP};
inline constinit const OpCode OP_OVER{OpCodeTag::OP_OVER};
inline constinit const OpCode OP_PICK{OpCodeTag::OP_PICK};
inline constinit const OpCode OP_ROLL{OpCodeTag::OP_ROLL};
inline constinit const OpCode OP_ROT{OpCodeTag::OP_ROT};
inline constinit const OpCode OP_SWAP{OpCodeTag::OP_SWAP};
inline constinit const OpCode OP_TUCK{OpCodeTag::OP_TUCK};
inline constinit const OpCode OP_2DROP{OpCodeTag::OP_2DROP};
inline constinit const OpCode OP_2DUP{OpCodeTag::OP_2DUP};
inline constinit const OpCode OP_3DUP{OpCodeTag::OP_3DUP};
inline constinit const OpCode OP_2OVER{OpCodeTag::OP_2OVER};
inline constinit const OpCode OP_2ROT{OpCodeTag::OP_2ROT};
inline constinit const OpCode OP_2SWAP{OpCodeTag::OP_2SWAP};
inline constinit const OpCode OP_CAT{OpCodeTag::OP_CAT};
inline constinit const OpCode OP_SPLIT{OpCodeTag::OP_SPLIT};
inline constinit const OpCode OP_NUM2BIN{OpCodeTag::OP_NUM2BIN};
inline constinit const OpCode OP_BIN2NUM{OpCodeTag::OP_BIN2NUM};
inline constinit const OpCode OP_SIZE{OpCodeTag::OP_SIZE};
inline constinit const OpCode OP_INVERT{OpCodeTag::OP_INVERT};
inline constinit const OpCode OP_AND{OpCodeTag::OP_AND};
inline constinit const OpCode OP_OR{OpCodeTag::OP_OR};
inline constinit const OpCode OP_XOR{OpCodeTag::OP_XOR};
inline constinit const OpCode OP_EQUAL{OpCodeTag::OP_EQUAL};
inline constinit const OpCode OP_EQUALVERIFY{OpCodeTag::OP_EQUALVERIFY};
inline constinit const OpCode OP_1ADD{OpCodeTag::OP_1ADD};
inline constinit const OpCode OP_1SUB{OpCodeTag::OP_1SUB};
inline constinit const OpCode OP_2MUL{OpCodeTag::OP_2MUL};
inline constinit const OpCode OP_2DIV{OpCodeTag::OP_2DIV};
inline constinit const OpCode OP_NEGATE{OpCodeTag::OP_NEGATE};
inline constinit const OpCode OP_ABS{OpCodeTag::OP_ABS};
inline constinit const OpCode OP_NOT{OpCodeTag::OP_NOT};
inline constinit const OpCode OP_0NOTEQUAL{OpCodeTag::OP_0NOTEQUAL};
inline constinit const OpCode OP_ADD{OpCodeTag::OP_ADD};
inline constinit const OpCode OP_SUB{OpCodeTag::OP_SUB};
inline constinit const OpCode OP_MUL{OpCodeTag::OP_MUL};
inline constinit const OpCode OP_DIV{OpCodeTag::OP_DIV};
inline constinit const OpCode OP_MOD{OpCodeTag::OP_MOD};
inline constinit const OpCode OP_LSHIFT{OpCodeTag::OP_LSHIFT};
inline constinit const OpCode OP_RSHIFT{OpCodeTag::OP_RSHIFT};
inline constinit const OpCode OP_BOOLAND{OpCodeTag::OP_BOOLAND};
inline constinit const OpCode OP_BOOLOR{OpCodeTag::OP_BOOLOR};
inline constinit const OpCode OP_NUMEQUAL{OpCodeTag::OP_NUMEQUAL};
inline constinit const OpCode OP_NUMEQUALVERIFY{OpCodeTag::OP_NUMEQUALVERIFY};
inline constinit const OpCode OP_NUMNOTEQUAL{OpCodeTag::OP_NUMNOTEQUAL};
inline constinit const OpCode OP_LESSTHAN{OpCodeTag::OP_LESSTHAN};
inline constinit const OpCode OP_GREATERTHAN{OpCodeTag::OP_GREATERTHAN};
inline constinit const OpCode OP_LESSTHANOREQUAL{OpCodeTag::OP_LESSTHANOREQUAL};
inline constinit const OpCode OP_GREATERTHANOREQUAL{OpCodeTag::OP_GREATERTHANOREQUAL};
inline constinit const OpCode OP_MIN{OpCodeTag::OP_MIN};
inline constinit const OpCode OP_MAX{OpCodeTag::OP_MAX};
inline constinit const OpCode OP_WITHIN{OpCodeTag::OP_WITHIN};
inline constinit const OpCode OP_RIPEMD160{OpCodeTag::OP_RIPEMD160};
inline constinit const OpCode OP_SHA1{OpCodeTag::OP_SHA1};
inline constinit const OpCode OP_SHA256{OpCodeTag::OP_SHA256};
inline constinit const OpCode OP_HASH160{OpCodeTag::OP_HASH160};
inline constinit const OpCode OP_HASH256{OpCodeTag::OP_HASH256};
inline constinit const OpCode OP_CODESEPARATOR{OpCodeTag::OP_CODESEPARATOR};
inline constinit const OpCode OP_CHECKSIG{OpCodeTag::OP_CHECKSIG};
inline constinit const OpCode OP_CHECKSIGVERIFY{OpCodeTag::OP_CHECKSIGVERIFY};
inline constinit const OpCode OP_CHECKMULTISIG{OpCodeTag::OP_CHECKMULTISIG};
inline constinit const OpCode OP_CHECKMULTISIGVERIFY{OpCodeTag::OP_CHECKMULTISIGVERIFY};

// Structural equality: same variant and equal fields, the first field compared first.
bool eqOpCode(const OpCode& a, const OpCode& b);

// True exactly for the pushes, tags 0 to 25 (`OP_N` up to `OP_PUSH`).
bool isPushOpCode(const OpCode& op);

// True when `ops` is not empty and begins with the variant `OP_FALSE` (not `OP_0`, not `OP_N` 0).
bool beginsWithFalse(const std::vector<OpCode>& ops);

// True exactly for `OP_PUSHDATA2`, whatever its fields.
bool isPushData2(const OpCode& op);

// ---- Opcode text ----

// The assembly text: "OP_" + n for `OP_N`, the data as hexadecimal for the data pushes, "$" + name
// for `OP_PUSH`, the variant name otherwise.
std::string showOpCode(const OpCode& op);

// `showOpCode` followed by `following`; the precedence never adds parentheses.
std::string showsOpCode(int precedence, const OpCode& op, std::string_view following);

// "[" + the opcode texts joined by "," + "]".
std::string showOpCodeList(const std::vector<OpCode>& ops);

// Two lower-case hexadecimal digits per byte, no separator.
std::string bytesToHex(const ByteList& bytes);

// Exactly two lower-case hexadecimal digits.
std::string byteToHex(Byte byte);

// ---- Opcode reading and reflection ----

// The variants are written in prefix form only.
enum class Fixity : std::uint8_t { Prefix };

struct TypeRecord;

// The reflection record of one opcode variant.
struct VariantRecord {
  std::size_t variantIndex;  // 1-based position, tag + 1
  std::string variantName;
  std::vector<std::string> variantFieldNames;  // always empty
  Fixity variantFixity;
  const TypeRecord* variantType;
};

// The reflection record of the opcode type: "OpCode" and its 98 variant records in tag order.
struct TypeRecord {
  std::string typeName;
  std::vector<VariantRecord> typeVariants;
};

const TypeRecord& opCodeTypeRecord();
const VariantRecord& variantRecordOf(const OpCode& op);
const VariantRecord& variantRecordOf(OpCodeTag tag);

// The variant name of `tag`, as its record holds it.
const std::string& opCodeName(OpCodeTag tag);

// One reading of an opcode at the start of a text, with the text after it and its white space.
struct OpCodeReading {
  OpCode opCode;
  std::string rest;
};

// All readings of an opcode at the start of `text` (variant names case-sensitive, optional
// parentheses, the fields of the six variants with fields as literals); empty when there is none.
std::vector<OpCodeReading> readsOpCode(std::string_view text);

// The opcode named "OP_" + `name` in upper case. Stops the program with "Prelude.read: no parse"
// when there is no complete reading, "Prelude.read: ambiguous parse" when there are several.
OpCode readOpCode(std::string_view name);

// One field of an opcode, for the field traversal.
using OpCodeField = std::variant<mpz_class, Byte, ByteList, std::string>;

enum class OpCodeFieldKind : std::uint8_t { Integer, Byte, Bytes, Text };

// The kinds of the fields of a variant, in declaration order.
std::vector<OpCodeFieldKind> opCodeFieldKinds(const VariantRecord& record);

// The fields of `op` in declaration order; empty for the 92 variants without fields.
std::vector<OpCodeField> opCodeFields(const OpCode& op);

// Builds the variant of `record`, asking `step` for each of its fields in declaration order.
// A field of the wrong kind stops the program.
OpCode unfoldOpCode(const VariantRecord& record,
                    const std::function<OpCodeField(OpCodeFieldKind)>& step);

// ---- Tagged JSON form of opcodes ----

// The object with "tag" (the variant name) and, for variants with fields, "contents".
JsonValue opCodeJson(const OpCode& op);

// `opCodeJson` as compact JSON text.
std::string opCodeJsonText(const OpCode& op);

// The array of the opcodes' JSON objects, as a value and as compact text.
JsonValue opCodeListJson(const std::vector<OpCode>& ops);
std::string opCodeListJsonText(const std::vector<OpCode>& ops);

}  // namespace tarnex
