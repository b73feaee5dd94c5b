// The opcodes: their fields, their table, text, reader, reflection and JSON form.

#include "common/OpCode.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <unordered_map>

#include "support/Escapes.hpp"
#include "support/Fatal.hpp"
#include "support/ListText.hpp"
#include "support/Unicode.hpp"
#include "support/Utf8.hpp"

namespace tarnex {

// ---- Opcodes ----

// The payload of the six variants with fields; each variant uses only its own fields.
struct OpCode::Fields {
  // Read for `OP_N` alone; the optimiser's and document's fast path in `number()` goes straight to
  // it.
  mpz_class number;
  // Set and read for `OP_PUSHDATA0` and `OP_PUSHDATA1`; the other variants leave it at 0, and
  // `lengthByte()` refuses them rather than hand out that 0.
  Byte lengthByte = 0;
  // The length field of `OP_PUSHDATA2` and `OP_PUSHDATA4`, held as separate bytes exactly as the
  // maker passed them.
  ByteList lengthBytes;
  // Shared by the four data pushes, whichever form their length takes.
  ByteList data;
  std::string name;
};

// Takes the tag and payload as given, without checking that they belong together: the pairing is
// kept by the `OP_…` makers below. The payload is const behind a shared pointer, so copies of an
// opcode can share it and none of them can change it for the others.
OpCode::OpCode(OpCodeTag tag, std::shared_ptr<const Fields> fields)
    : tag_(tag), fields_(std::move(fields)) {}

void OpCode::failNeedsFields(OpCodeTag tag) {
  fatal("The opcode " + opCodeName(tag) + " needs its fields");
}

// The gate that the field accessors go through: the caller works out whether the tag has the
// field, and a wrong tag ends the program with the field's name in the message. The dereference
// relies on a wanted variant having been made with its payload, as the makers do.
const OpCode::Fields& OpCode::fieldsFor(bool wanted, const char* field) const {
  if (!wanted) fatal(std::string("The opcode ") + opCodeName(tag_) + " has no field " + field);
  return *fields_;
}

// Read for every number push by the optimiser and the document, so the common case is one test.
const mpz_class& OpCode::number() const {
  // Called just for its failure: with `false` it stops the program, so the line below runs with an
  // `OP_N` payload present.
  if (tag_ != OpCodeTag::OP_N) [[unlikely]] fieldsFor(false, "number");
  return fields_->number;
}

Byte OpCode::lengthByte() const {
  // `OP_PUSHDATA2` and `OP_PUSHDATA4` also have a length, but as a list, so asking them for a
  // single byte is an error and not a conversion.
  bool wanted = tag_ == OpCodeTag::OP_PUSHDATA0 || tag_ == OpCodeTag::OP_PUSHDATA1;
  return fieldsFor(wanted, "lengthByte").lengthByte;
}

const ByteList& OpCode::lengthBytes() const {
  bool wanted = tag_ == OpCodeTag::OP_PUSHDATA2 || tag_ == OpCodeTag::OP_PUSHDATA4;
  return fieldsFor(wanted, "lengthBytes").lengthBytes;
}

const ByteList& OpCode::data() const {
  // A range test on tag order: the four data pushes are neighbours, at positions 1 to 4 of the
  // table. A new tag put between them would be taken for a data push here.
  bool wanted = tag_ >= OpCodeTag::OP_PUSHDATA0 && tag_ <= OpCodeTag::OP_PUSHDATA4;
  return fieldsFor(wanted, "data").data;
}

const std::string& OpCode::pushName() const {
  return fieldsFor(tag_ == OpCodeTag::OP_PUSH, "pushName").name;
}

// Always makes the `OP_N` variant, even for small numbers: `OP_N(5)` is not equal to the variant
// `OP_5`, although both are shown as "OP_5".
OpCode OP_N(mpz_class number) {
  auto fields = std::make_shared<OpCode::Fields>();
  fields->number = std::move(number);
  return OpCode(OpCodeTag::OP_N, std::move(fields));
}

namespace {

// The payload of a data push with a one-byte length field.
std::shared_ptr<const OpCode::Fields> byteLengthFields(Byte length, ByteList data) {
  auto fields = std::make_shared<OpCode::Fields>();
  fields->lengthByte = length;
  fields->data = std::move(data);
  return fields;
}

// The payload of a data push with a list of length bytes.
std::shared_ptr<const OpCode::Fields> listLengthFields(ByteList lengthBytes, ByteList data) {
  auto fields = std::make_shared<OpCode::Fields>();
  fields->lengthBytes = std::move(lengthBytes);
  fields->data = std::move(data);
  return fields;
}

}  // namespace

// The length is stored as given and not derived from `data`; the same holds for the three makers
// that follow.
OpCode OP_PUSHDATA0(Byte length, ByteList data) {
  return OpCode(OpCodeTag::OP_PUSHDATA0, byteLengthFields(length, std::move(data)));
}

OpCode OP_PUSHDATA1(Byte length, ByteList data) {
  return OpCode(OpCodeTag::OP_PUSHDATA1, byteLengthFields(length, std::move(data)));
}

OpCode OP_PUSHDATA2(ByteList lengthBytes, ByteList data) {
  return OpCode(OpCodeTag::OP_PUSHDATA2, listLengthFields(std::move(lengthBytes), std::move(data)));
}

OpCode OP_PUSHDATA4(ByteList lengthBytes, ByteList data) {
  return OpCode(OpCodeTag::OP_PUSHDATA4, listLengthFields(std::move(lengthBytes), std::move(data)));
}

OpCode OP_PUSH(std::string name) {
  auto fields = std::make_shared<OpCode::Fields>();
  fields->name = std::move(name);
  return OpCode(OpCodeTag::OP_PUSH, std::move(fields));
}

// Compares variants, not script bytes: `OP_0` and `OP_FALSE` share the byte 0x00 in the table but
// are unequal here, as are `OP_1` and `OP_TRUE`.
bool operator==(const OpCode& a, const OpCode& b) {
  if (a.tag_ != b.tag_) return false;
  // Settles two cases without looking inside: copies that share one payload, and variants without
  // fields, where both pointers are null.
  if (a.fields_ == b.fields_) return true;
  switch (a.tag_) {
    case OpCodeTag::OP_N:
      return a.fields_->number == b.fields_->number;
    case OpCodeTag::OP_PUSHDATA0:
    case OpCodeTag::OP_PUSHDATA1:
      // The length takes part in the comparison, so two pushes of the same data with different
      // length fields differ.
      return a.fields_->lengthByte == b.fields_->lengthByte && a.fields_->data == b.fields_->data;
    case OpCodeTag::OP_PUSHDATA2:
    case OpCodeTag::OP_PUSHDATA4:
      return a.fields_->lengthBytes == b.fields_->lengthBytes && a.fields_->data == b.fields_->data;
    case OpCodeTag::OP_PUSH:
      return a.fields_->name == b.fields_->name;
    // The remaining variants have no fields, so equal tags are enough.
    default:
      return true;
  }
}

bool eqOpCode(const OpCode& a, const OpCode& b) { return a == b; }

// Depends on the tag order: everything from `OP_N` to `OP_PUSH` (positions 0 to 25) puts a value
// on the stack, and `OP_NOP` at 26 is the first that does not. A new push variant has to go before
// `OP_PUSH` to be counted.
bool isPushOpCode(const OpCode& op) { return op.tag() <= OpCodeTag::OP_PUSH; }

// Looks at the variant and not at the byte, so a script that starts with `OP_0` gives false, as
// does an empty one.
bool beginsWithFalse(const std::vector<OpCode>& ops) {
  return !ops.empty() && ops.front().tag() == OpCodeTag::OP_FALSE;
}

bool isPushData2(const OpCode& op) { return op.tag() == OpCodeTag::OP_PUSHDATA2; }

// ---- Reflection ----

namespace {

// One row per variant: tag, name, and the opcode byte where a single fixed one exists. `OP_N`,
// `OP_PUSHDATA0` and `OP_PUSH` have none. The rows follow the tags and not the bytes, and 0x00 and
// 0x51 each occur twice, so a byte does not lead back to a unique variant.
constexpr std::array<OpCodeInfo, opCodeVariantCount> opCodeTable = {{
    {OpCodeTag::OP_N, "OP_N", std::nullopt},
    {OpCodeTag::OP_PUSHDATA0, "OP_PUSHDATA0", std::nullopt},
    {OpCodeTag::OP_PUSHDATA1, "OP_PUSHDATA1", 0x4c},
    {OpCodeTag::OP_PUSHDATA2, "OP_PUSHDATA2", 0x4d},
    {OpCodeTag::OP_PUSHDATA4, "OP_PUSHDATA4", 0x4e},
    {OpCodeTag::OP_0, "OP_0", 0x00},
    {OpCodeTag::OP_FALSE, "OP_FALSE", 0x00},
    {OpCodeTag::OP_1NEGATE, "OP_1NEGATE", 0x4f},
    {OpCodeTag::OP_1, "OP_1", 0x51},
    {OpCodeTag::OP_TRUE, "OP_TRUE", 0x51},
    {OpCodeTag::OP_2, "OP_2", 0x52},
    {OpCodeTag::OP_3, "OP_3", 0x53},
    {OpCodeTag::OP_4, "OP_4", 0x54},
    {OpCodeTag::OP_5, "OP_5", 0x55},
    {OpCodeTag::OP_6, "OP_6", 0x56},
    {OpCodeTag::OP_7, "OP_7", 0x57},
    {OpCodeTag::OP_8, "OP_8", 0x58},
    {OpCodeTag::OP_9, "OP_9", 0x59},
    {OpCodeTag::OP_10, "OP_10", 0x5a},
    {OpCodeTag::OP_11, "OP_11", 0x5b},
    {OpCodeTag::OP_12, "OP_12", 0x5c},
    {OpCodeTag::OP_13, "OP_13", 0x5d},
    {OpCodeTag::OP_14, "OP_14", 0x5e},
    {OpCodeTag::OP_15, "OP_15", 0x5f},
    {OpCodeTag::OP_16, "OP_16", 0x60},
    {OpCodeTag::OP_PUSH, "OP_PUSH", std::nullopt},
    {OpCodeTag::OP_NOP, "OP_NOP", 0x61},
    {OpCodeTag::OP_IF, "OP_IF", 0x63},
    {OpCodeTag::OP_NOTIF, "OP_NOTIF", 0x64},
    {OpCodeTag::OP_ELSE, "OP_ELSE", 0x67},
    {OpCodeTag::OP_ENDIF, "OP_ENDIF", 0x68},
    {OpCodeTag::OP_VERIFY, "OP_VERIFY", 0x69},
    {OpCodeTag::OP_RETURN, "OP_RETURN", 0x6a},
    {OpCodeTag::OP_TOALTSTACK, "OP_TOALTSTACK", 0x6b},
    {OpCodeTag::OP_FROMALTSTACK, "OP_FROMALTSTACK", 0x6c},
    {OpCodeTag::OP_DROP, "OP_DROP", 0x75},
    {OpCodeTag::OP_DUP, "OP_DUP", 0x76},
    {OpCodeTag::OP_NIP, "OP_NIP", 0x77},
    {OpCodeTag::OP_OVER, "OP_OVER", 0x78},
    {OpCodeTag::OP_PICK, "OP_PICK", 0x79},
    {OpCodeTag::OP_ROLL, "OP_ROLL", 0x7a},
    {OpCodeTag::OP_ROT, "OP_ROT", 0x7b},
    {OpCodeTag::OP_SWAP, "OP_SWAP", 0x7c},
    {OpCodeTag::OP_TUCK, "OP_TUCK", 0x7d},
    {OpCodeTag::OP_2DROP, "OP_2DROP", 0x6d},
    {OpCodeTag::OP_2DUP, "OP_2DUP", 0x6e},
    {OpCodeTag::OP_3DUP, "OP_3DUP", 0x6f},
    {OpCodeTag::OP_2OVER, "OP_2OVER", 0x70},
    {OpCodeTag::OP_2ROT, "OP_2ROT", 0x71},
    {OpCodeTag::OP_2SWAP, "OP_2SWAP", 0x72},
    {OpCodeTag::OP_CAT, "OP_CAT", 0x7e},
    {OpCodeTag::OP_SPLIT, "OP_SPLIT", 0x7f},
    {OpCodeTag::OP_NUM2BIN, "OP_NUM2BIN", 0x80},
    {OpCodeTag::OP_BIN2NUM, "OP_BIN2NUM", 0x81},
    {OpCodeTag::OP_SIZE, "OP_SIZE", 0x82},
    {OpCodeTag::OP_INVERT, "OP_INVERT", 0x83},
    {OpCodeTag::OP_AND, "OP_AND", 0x84},
    {OpCodeTag::OP_OR, "OP_OR", 0x85},
    {OpCodeTag::OP_XOR, "OP_XOR", 0x86},
    {OpCodeTag::OP_EQUAL, "OP_EQUAL", 0x87},
    {OpCodeTag::OP_EQUALVERIFY, "OP_EQUALVERIFY", 0x88},
    {OpCodeTag::OP_1ADD, "OP_1ADD", 0x8b},
    {OpCodeTag::OP_1SUB, "OP_1SUB", 0x8c},
    {OpCodeTag::OP_2MUL, "OP_2MUL", 0x8d},
    {OpCodeTag::OP_2DIV, "OP_2DIV", 0x8e},
    {OpCodeTag::OP_NEGATE, "OP_NEGATE", 0x8f},
    {OpCodeTag::OP_ABS, "OP_ABS", 0x90},
    {OpCodeTag::OP_NOT, "OP_NOT", 0x91},
    {OpCodeTag::OP_0NOTEQUAL, "OP_0NOTEQUAL", 0x92},
    {OpCodeTag::OP_ADD, "OP_ADD", 0x93},
    {OpCodeTag::OP_SUB, "OP_SUB", 0x94},
    {OpCodeTag::OP_MUL, "OP_MUL", 0x95},
    {OpCodeTag::OP_DIV, "OP_DIV", 0x96},
    {OpCodeTag::OP_MOD, "OP_MOD", 0x97},
    {OpCodeTag::OP_LSHIFT, "OP_LSHIFT", 0x98},
    {OpCodeTag::OP_RSHIFT, "OP_RSHIFT", 0x99},
    {OpCodeTag::OP_BOOLAND, "OP_BOOLAND", 0x9a},
    {OpCodeTag::OP_BOOLOR, "OP_BOOLOR", 0x9b},
    {OpCodeTag::OP_NUMEQUAL, "OP_NUMEQUAL", 0x9c},
    {OpCodeTag::OP_NUMEQUALVERIFY, "OP_NUMEQUALVERIFY", 0x9d},
    {OpCodeTag::OP_NUMNOTEQUAL, "OP_NUMNOTEQUAL", 0x9e},
    {OpCodeTag::OP_LESSTHAN, "OP_LESSTHAN", 0x9f},
    {OpCodeTag::OP_GREATERTHAN, "OP_GREATERTHAN", 0xa0},
    {OpCodeTag::OP_LESSTHANOREQUAL, "OP_LESSTHANOREQUAL", 0xa1},
    {OpCodeTag::OP_GREATERTHANOREQUAL, "OP_GREATERTHANOREQUAL", 0xa2},
    {OpCodeTag::OP_MIN, "OP_MIN", 0xa3},
    {OpCodeTag::OP_MAX, "OP_MAX", 0xa4},
    {OpCodeTag::OP_WITHIN, "OP_WITHIN", 0xa5},
    {OpCodeTag::OP_RIPEMD160, "OP_RIPEMD160", 0xa6},
    {OpCodeTag::OP_SHA1, "OP_SHA1", 0xa7},
    {OpCodeTag::OP_SHA256, "OP_SHA256", 0xa8},
    {OpCodeTag::OP_HASH160, "OP_HASH160", 0xa9},
    {OpCodeTag::OP_HASH256, "OP_HASH256", 0xaa},
    {OpCodeTag::OP_CODESEPARATOR, "OP_CODESEPARATOR", 0xab},
    {OpCodeTag::OP_CHECKSIG, "OP_CHECKSIG", 0xac},
    {OpCodeTag::OP_CHECKSIGVERIFY, "OP_CHECKSIGVERIFY", 0xad},
    {OpCodeTag::OP_CHECKMULTISIG, "OP_CHECKMULTISIG", 0xae},
    {OpCodeTag::OP_CHECKMULTISIGVERIFY, "OP_CHECKMULTISIGVERIFY", 0xaf},
}};

// Row i describes the variant of tag i.
constexpr bool isInTagOrder() {
  // Two swapped rows, or one missing from the middle that shifts those after it, make some row's
  // tag differ from its position.
  for (std::size_t i = 0; i < opCodeTable.size(); ++i) {
    if (static_cast<std::size_t>(opCodeTable[i].tag) != i) return false;
  }
  return true;
}
// Turns a misplaced row into a build error; without it `opCodeInfo` and `variantRecordOf`, which
// index by tag, would quietly return another opcode's data.
static_assert(isInTagOrder());

// Builds the type record; each variant index is the position of the first record that carries
// the variant's name.
TypeRecord buildTypeRecord(const TypeRecord* self) {
  // `self` is the address where the finished record will live, not that of this local. It is
  // stored in the variants but must not be read here, as the object there is still being made.
  TypeRecord record{"OpCode", {}};
  record.typeVariants.reserve(opCodeVariantCount);
  for (const OpCodeInfo& row : opCodeTable) {
    // The index 0 is a placeholder that the next loop fills in, once all names are there to be
    // searched.
    record.typeVariants.push_back(VariantRecord{0, std::string(row.name), {}, Fixity::Prefix, self});
  }
  for (VariantRecord& variant : record.typeVariants) {
    // The search always succeeds, at the latest on the variant itself, so `first` is never the
    // end.
    auto first = std::find_if(record.typeVariants.begin(), record.typeVariants.end(),
                              [&](const VariantRecord& r) { return r.variantName == variant.variantName; });
    // Indices count from 1. As the names in the table are distinct, each index is the tag plus 1:
    // `OP_N` gets 1 and `OP_PUSH`, tag 25, gets 26. `opCodeFieldKinds` and `unfoldOpCode` subtract
    // that 1 to get back to the tag.
    variant.variantIndex = static_cast<std::size_t>(first - record.typeVariants.begin()) + 1;
  }
  return record;
}

}  // namespace

// No bounds check: the tag must be one of the enumerators that the table covers, not a number cast
// from outside.
const OpCodeInfo& opCodeInfo(OpCodeTag tag) { return opCodeTable[static_cast<std::size_t>(tag)]; }

const TypeRecord& opCodeTypeRecord() {
  // Every variant record points at this one type record.
  static const TypeRecord record = buildTypeRecord(&record);
  // Built at the first call and kept until the program ends, so references to its variants and
  // names stay valid and the variants' pointers to it do not dangle.
  return record;
}

// Indexing by tag works because the variants were appended in table order and the vector is not
// changed afterwards.
const VariantRecord& variantRecordOf(OpCodeTag tag) {
  return opCodeTypeRecord().typeVariants[static_cast<std::size_t>(tag)];
}

const VariantRecord& variantRecordOf(const OpCode& op) { return variantRecordOf(op.tag()); }

// Refers to a string in the static type record, so callers may hold on to it; the table's own
// names are views, which would need a copy.
const std::string& opCodeName(OpCodeTag tag) { return variantRecordOf(tag).variantName; }

// ---- Opcode text ----

namespace {
constexpr char lowerHexDigits[] = "0123456789abcdef";
}  // namespace

// High half first: 0x4c gives index 4 and then index 12, so "4c".
std::string byteToHex(Byte byte) { return {lowerHexDigits[byte >> 4], lowerHexDigits[byte & 0xF]}; }

std::string bytesToHex(const ByteList& bytes) {
  // Sized in full up front, since each byte takes exactly two digits; the loop then overwrites the
  // zero characters. The bytes 0x01 and 0xab become "01ab", and an empty list gives an empty text.
  std::string text(bytes.size() * 2, '\0');
  char* to = text.data();
  for (Byte byte : bytes) {
    *to++ = lowerHexDigits[byte >> 4];
    *to++ = lowerHexDigits[byte & 0xF];
  }
  return text;
}

// A text for display that cannot in general be read back: data pushes show their bytes without the
// length or the opcode's name, and `OP_N` looks like the numbered variants. `opCodeJson` keeps
// these distinctions.
std::string showOpCode(const OpCode& op) {
  switch (op.tag()) {
    case OpCodeTag::OP_N: {
      const mpz_class& n = op.number();
      // Numbers beyond a `long` take the slower route through GMP's own text; the rest avoid that
      // allocation.
      if (!n.fits_slong_p()) return "OP_" + n.get_str(10);
      // Room for "OP_" and the longest 64-bit number: 3 characters plus 20 for
      // -9223372036854775808 make 23.
      char text[24] = "OP_";
      char* end = std::to_chars(text + 3, text + sizeof text, n.get_si()).ptr;
      // `to_chars` writes no terminating zero, so the string is made from the two ends.
      return std::string(text, end);
    }
    case OpCodeTag::OP_PUSHDATA0:
    case OpCodeTag::OP_PUSHDATA1:
    case OpCodeTag::OP_PUSHDATA2:
    case OpCodeTag::OP_PUSHDATA4:
      return bytesToHex(op.data());
    case OpCodeTag::OP_PUSH: {
      const std::string& name = op.pushName();
      std::string text;
      // One more than the name, for the "$", so the text is allocated at most once.
      text.reserve(name.size() + 1);
      text += '$';
      text += name;
      return text;
    }
    default:
      return std::string(opCodeInfo(op.tag()).name);
  }
}

// The precedence changes nothing: no parentheses are added, not even around an `OP_N` with a
// negative number.
std::string showsOpCode(int /*precedence*/, const OpCode& op, std::string_view following) {
  std::string text = showOpCode(op);
  text += following;
  return text;
}

std::string showOpCodeList(const std::vector<OpCode>& ops) {
  return bracketedListText(ops, [](const OpCode& op) { return showOpCode(op); });
}

// ---- Opcode reading ----

namespace {

// A recursive-descent reader over one text. Parentheses are counted rather than recursed into,
// so any depth of nesting is read in constant stack space.
class OpCodeReader {
 public:
  // Keeps a view and no copy, so the text must outlive the reader. The methods share no other
  // state: each takes a position and moves it forward only when it succeeds, which lets a caller
  // give up or try something else from where it was.
  explicit OpCodeReader(std::string_view text) : text_(text) {}

  // The one reading at the start of the text, if any.
  std::optional<OpCodeReading> read() {
    std::size_t pos = 0;
    std::optional<OpCode> op = parenthesised(pos, [this](std::size_t& at) { return bareOpCode(at); });
    if (!op) return std::nullopt;
    // Space after the opcode is not part of the rest, so "OP_DUP  " leaves an empty rest and
    // counts as complete in `readOpCode`.
    skipSpace(pos);
    return OpCodeReading{std::move(*op), std::string(text_.substr(pos))};
  }

 private:
  bool atEnd(std::size_t pos) const { return pos >= text_.size(); }

  char32_t peek(std::size_t pos) const {
    std::size_t at = pos;
    return decodeUtf8(text_, at);
  }

  void skipSpace(std::size_t& pos) const {
    while (!atEnd(pos)) {
      // Decoding moves `next`, and `pos` follows only for white space, so it ends at the start of
      // the first other character and never inside one.
      std::size_t next = pos;
      if (!isWhiteSpace(decodeUtf8(text_, next))) return;
      pos = next;
    }
  }

  // Skips white space and then `symbol` (an ASCII character); false when it is not there.
  bool symbol(std::size_t& pos, char symbol) const {
    // Works on a copy, so when the symbol is missing even the skipped space is given back.
    std::size_t at = pos;
    skipSpace(at);
    // Comparing a single byte is enough in UTF-8: an ASCII byte never occurs inside a longer
    // character.
    if (atEnd(at) || text_[at] != symbol) return false;
    pos = at + 1;
    return true;
  }

  // Reads `inner` inside any number of pairs of parentheses.
  template <class Inner>
  auto parenthesised(std::size_t& pos, Inner inner) -> decltype(inner(pos)) {
    std::size_t at = pos;
    std::size_t depth = 0;
    while (symbol(at, '(')) ++depth;
    auto value = inner(at);
    if (!value) return std::nullopt;
    // Wants exactly as many ")" as there were "(": "((OP_DUP))" counts 2 and closes 2, "((OP_DUP)"
    // fails as a whole, and a surplus ")" stays unread for the caller.
    for (std::size_t i = 0; i < depth; ++i) {
      if (!symbol(at, ')')) return std::nullopt;
    }
    pos = at;
    return value;
  }

  // An identifier token: a letter, then letters, numbers, "_" and "'".
  std::optional<std::string_view> identifier(std::size_t& pos) const {
    std::size_t at = pos;
    skipSpace(at);
    if (atEnd(at)) return std::nullopt;
    // Taken after the space is skipped and before the first letter is decoded, which moves `at`
    // on.
    std::size_t start = at;
    if (!isLetter(decodeUtf8(text_, at))) return std::nullopt;
    while (!atEnd(at)) {
      std::size_t next = at;
      char32_t cp = decodeUtf8(text_, next);
      // Leaves the ending character unread, as `at` has not moved past it. The token is as long as
      // possible: "OP_DUPx" is one unknown name, not `OP_DUP` followed by "x".
      if (!isLetterOrNumber(cp) && cp != '_' && cp != '\'') break;
      at = next;
    }
    pos = at;
    return text_.substr(start, at - start);
  }

  // An opcode without enclosing parentheses: a variant name and the literals of its fields.
  std::optional<OpCode> bareOpCode(std::size_t& pos) {
    // Made once, at the first opcode read. The keys are views of the table's names, which last as
    // long as the program.
    static const std::unordered_map<std::string_view, OpCodeTag> tags = [] {
      std::unordered_map<std::string_view, OpCodeTag> map;
      for (const OpCodeInfo& row : opCodeTable) map.emplace(row.name, row.tag);
      return map;
    }();
    std::size_t at = pos;
    std::optional<std::string_view> name = identifier(at);
    if (!name) return std::nullopt;
    auto found = tags.find(*name);
    if (found == tags.end()) return std::nullopt;
    std::optional<OpCode> op = fieldsOf(found->second, at);
    // Moves on only when both the name and the fields were read; a name with a broken field leaves
    // the position before the name.
    if (op) pos = at;
    return op;
  }

  // The variant `tag` with its fields read from `pos` on.
  std::optional<OpCode> fieldsOf(OpCodeTag tag, std::size_t& pos) {
    // Variants without fields are done here, and `pos` stays right after the name.
    if (!hasOpCodeFields(tag)) return OpCode(tag);
    // The field readers as callables. The lambdas choose the overload of `integerLiteral` and let
    // `parenthesised` take a member function as its inner reader.
    auto integer = [this](std::size_t& at) { return integerLiteral(at); };
    auto byte = [this](std::size_t& at) { return byteLiteral(at); };
    auto bytes = [this](std::size_t& at) { return byteListLiteral(at); };
    auto text = [this](std::size_t& at) { return textLiteral(at); };
    std::size_t at = pos;
    std::optional<OpCode> op;
    switch (tag) {
      case OpCodeTag::OP_N:
        // Not wrapped in `parenthesised`, unlike lists and texts: a number field handles its
        // parentheses itself, because they decide whether a "-" is allowed.
        if (auto n = integer(at)) op = OP_N(std::move(*n));
        break;
      case OpCodeTag::OP_PUSHDATA0:
      case OpCodeTag::OP_PUSHDATA1: {
        auto length = byte(at);
        if (!length) break;
        // Fields follow one another with optional space between them, so "OP_PUSHDATA0 2 [7,9]"
        // reads the length 2 and then the data 7 and 9.
        auto data = parenthesised(at, bytes);
        if (!data) break;
        op = tag == OpCodeTag::OP_PUSHDATA0 ? OP_PUSHDATA0(*length, std::move(*data))
                                            : OP_PUSHDATA1(*length, std::move(*data));
        break;
      }
      case OpCodeTag::OP_PUSHDATA2:
      case OpCodeTag::OP_PUSHDATA4: {
        auto length = parenthesised(at, bytes);
        if (!length) break;
        auto data = parenthesised(at, bytes);
        if (!data) break;
        op = tag == OpCodeTag::OP_PUSHDATA2 ? OP_PUSHDATA2(std::move(*length), std::move(*data))
                                            : OP_PUSHDATA4(std::move(*length), std::move(*data));
        break;
      }
      case OpCodeTag::OP_PUSH:
        if (auto name = parenthesised(at, text)) op = OP_PUSH(std::move(*name));
        break;
      default:
        break;
    }
    // A `break` on a failed field leaves `op` empty, and so `pos` untouched, however far `at` had
    // come.
    if (op) pos = at;
    return op;
  }

  // Decimal digits; a "-" before them only where the literal stands in parentheses.
  std::optional<mpz_class> integerLiteral(std::size_t& pos, bool allowMinus) const {
    std::size_t at = pos;
    skipSpace(at);
    bool negative = false;
    if (allowMinus && !atEnd(at) && text_[at] == '-') {
      negative = true;
      ++at;
      // Space may stand between the sign and the digits: "(- 5)" is read as -5.
      skipSpace(at);
    }
    std::size_t start = at;
    while (!atEnd(at) && isDecimalDigit(static_cast<unsigned char>(text_[at]))) ++at;
    // A "-" without digits fails here too, as `start` lies after the sign.
    if (at == start) return std::nullopt;
    // Arbitrary precision, so a long run of digits cannot overflow. The explicit base 10 keeps a
    // leading zero from meaning octal: "010" is ten.
    mpz_class value(std::string(text_.substr(start, at - start)), 10);
    if (negative) value = -value;
    pos = at;
    return value;
  }

  // A number field, in any number of parentheses. It is read at argument precedence, so a
  // negative number needs parentheses of its own.
  std::optional<mpz_class> integerLiteral(std::size_t& pos) {
    std::size_t at = pos;
    if (symbol(at, '(')) {
      // Starts at 1 for the parenthesis that the condition above has already taken.
      std::size_t depth = 1;
      while (symbol(at, '(')) ++depth;
      // Inside parentheses the sign is allowed: "OP_N (-5)" is read, while "OP_N -5" takes the
      // branch below, finds no digit and fails.
      auto value = integerLiteral(at, true);
      if (!value) return std::nullopt;
      for (std::size_t i = 0; i < depth; ++i) {
        if (!symbol(at, ')')) return std::nullopt;
      }
      pos = at;
      return value;
    }
    auto value = integerLiteral(at, false);
    if (value) pos = at;
    return value;
  }

  // A number from 0 to 255.
  std::optional<Byte> byteLiteral(std::size_t& pos) {
    std::size_t at = pos;
    auto value = integerLiteral(at);
    // Tested on the big number, before the narrowing: 256 cast to a byte would turn into 0 instead
    // of being refused.
    if (!value || *value < 0 || *value > 255) return std::nullopt;
    pos = at;
    return static_cast<Byte>(value->get_ui());
  }

  // "[" + numbers from 0 to 255 separated by "," + "]".
  std::optional<ByteList> byteListLiteral(std::size_t& pos) {
    std::size_t at = pos;
    if (!symbol(at, '[')) return std::nullopt;
    ByteList bytes;
    // "[]" is the empty list; otherwise at least one element has to follow.
    if (!symbol(at, ']')) {
      do {
        auto element = parenthesised(at, [this](std::size_t& p) { return byteListElement(p); });
        // After a "," another element is required, so "[1,]" is no list.
        if (!element) return std::nullopt;
        bytes.push_back(*element);
      } while (symbol(at, ','));
      if (!symbol(at, ']')) return std::nullopt;
    }
    pos = at;
    return bytes;
  }

  // A list element is read at precedence 0, so it may carry a "-" (which no byte accepts).
  std::optional<Byte> byteListElement(std::size_t& pos) const {
    std::size_t at = pos;
    auto value = integerLiteral(at, true);
    if (!value || *value < 0 || *value > 255) return std::nullopt;
    pos = at;
    return static_cast<Byte>(value->get_ui());
  }

  // A text in double quotes with the escapes of the debug texts.
  std::optional<std::string> textLiteral(std::size_t& pos) const {
    std::size_t at = pos;
    skipSpace(at);
    if (atEnd(at) || text_[at] != '"') return std::nullopt;
    ++at;
    std::string value;
    while (true) {
      // The text ended before the closing quote.
      if (atEnd(at)) return std::nullopt;
      char32_t cp = decodeUtf8(text_, at);
      // An escaped quote does not get here, since the backslash before it hands over to `escape`,
      // which reads past both.
      if (cp == '"') break;
      if (cp != '\\') {
        // Other characters are kept as they are, those beyond ASCII included.
        appendUtf8(value, cp);
        continue;
      }
      if (!escape(at, value)) return std::nullopt;
    }
    pos = at;
    return value;
  }

  // Reads the escape after a backslash into `value`; false when it is malformed.
  bool escape(std::size_t& at, std::string& value) const {
    if (atEnd(at)) return false;
    std::size_t after = at;
    // Decoded with a separate position, as `decodeEscape` below needs the text from this character
    // on, not from the one after it.
    char32_t cp = decodeUtf8(text_, after);
    if (cp == '&') {  // the empty escape
      // Adds nothing to the value, but ends an escape before it, so that digits that follow are
      // read as plain characters.
      at = after;
      return true;
    }
    if (isWhiteSpace(cp)) {  // a gap: white space up to the next backslash is dropped
      at = after;
      while (!atEnd(at)) {
        char32_t next = decodeUtf8(text_, at);
        if (next == '\\') return true;
        // Any other character inside the gap spoils the whole text.
        if (!isWhiteSpace(next)) return false;
      }
      return false;
    }
    std::optional<DecodedEscape> decoded = decodeEscape(text_.substr(at), false);
    if (!decoded) return false;
    appendUtf8(value, decoded->character);
    // `at` stood right after the backslash, and the decoded length counts from there.
    at += decoded->length;
    return true;
  }

  std::string_view text_;
};

// The one-to-one upper-case mapping as far as it matters for opcode names: every character whose
// upper case is an ASCII letter maps to it, all others stay (none of them can be part of a name).
char32_t upperForName(char32_t cp) {
  // Moves the letter by its place in the alphabet: 'd' is 3 after 'a' and becomes 'D', 3 after
  // 'A'.
  if (cp >= 'a' && cp <= 'z') return cp - 'a' + 'A';
  if (cp == 0x0131) return 'I';  // dotless i
  if (cp == 0x017F) return 'S';  // long s
  return cp;
}

}  // namespace

// Gives a list of at most one reading, empty when the text does not start with an opcode. What
// follows the opcode is returned as the rest and is no failure here.
std::vector<OpCodeReading> readsOpCode(std::string_view text) {
  std::vector<OpCodeReading> readings;
  if (auto reading = OpCodeReader(text).read()) readings.push_back(std::move(*reading));
  return readings;
}

// Takes the name without its prefix and in any case: "dup" becomes "OP_DUP". The result goes
// through the full reader, so fields may follow: "n 5" becomes "OP_N 5" and gives `OP_N(5)`.
OpCode readOpCode(std::string_view name) {
  std::string text = "OP_";
  // The loop has no step of its own, as `decodeUtf8` moves `pos` on by a character each time.
  for (std::size_t pos = 0; pos < name.size();) appendUtf8(text, upperForName(decodeUtf8(name, pos)));
  std::vector<OpCodeReading> complete;
  for (OpCodeReading& reading : readsOpCode(text)) {
    // Anything after the opcode but space rules the reading out, so "dup x" ends in the failure
    // below.
    if (reading.rest.empty()) complete.push_back(std::move(reading));
  }
  if (complete.empty()) fatal("Prelude.read: no parse");
  if (complete.size() > 1) fatal("Prelude.read: ambiguous parse");
  return std::move(complete.front().opCode);
}

// ---- Field traversal ----

std::vector<OpCodeFieldKind> opCodeFieldKinds(const VariantRecord& record) {
  // Undoes the counting from 1 of `buildTypeRecord`. The record must come from the opcodes' type
  // record, as only its index is looked at.
  switch (static_cast<OpCodeTag>(record.variantIndex - 1)) {
    case OpCodeTag::OP_N: return {OpCodeFieldKind::Integer};
    case OpCodeTag::OP_PUSHDATA0:
    // The order matters: `opCodeFields` gives the values, and `unfoldOpCode` asks for them, in
    // this same order, length before data.
    case OpCodeTag::OP_PUSHDATA1: return {OpCodeFieldKind::Byte, OpCodeFieldKind::Bytes};
    case OpCodeTag::OP_PUSHDATA2:
    case OpCodeTag::OP_PUSHDATA4: return {OpCodeFieldKind::Bytes, OpCodeFieldKind::Bytes};
    case OpCodeTag::OP_PUSH: return {OpCodeFieldKind::Text};
    default: return {};
  }
}

std::vector<OpCodeField> opCodeFields(const OpCode& op) {
  switch (op.tag()) {
    // The values are copied into the result, so it does not depend on `op` staying alive.
    case OpCodeTag::OP_N: return {op.number()};
    case OpCodeTag::OP_PUSHDATA0:
    case OpCodeTag::OP_PUSHDATA1: return {op.lengthByte(), op.data()};
    case OpCodeTag::OP_PUSHDATA2:
    case OpCodeTag::OP_PUSHDATA4: return {op.lengthBytes(), op.data()};
    case OpCodeTag::OP_PUSH: return {op.pushName()};
    default: return {};
  }
}

// Builds an opcode by asking `step` for one field after another, the reverse of `opCodeFields`. A
// `step` that hands out that function's values in turn gives back an equal opcode.
OpCode unfoldOpCode(const VariantRecord& record,
                    const std::function<OpCodeField(OpCodeFieldKind)>& step) {
  auto tag = static_cast<OpCodeTag>(record.variantIndex - 1);
  // The field's type appears only in the result and cannot be deduced, which is why the calls
  // below spell out `next.operator()<T>`.
  auto next = [&]<class T>(OpCodeFieldKind kind) -> T {
    OpCodeField field = step(kind);
    // The variant must hold exactly the type that goes with the kind asked for; another one stops
    // the program, as nothing is converted.
    if (auto* value = std::get_if<T>(&field)) return std::move(*value);
    fatal("A field of the wrong kind for " + record.variantName);
  };
  switch (tag) {
    case OpCodeTag::OP_N:
      return OP_N(next.operator()<mpz_class>(OpCodeFieldKind::Integer));
    case OpCodeTag::OP_PUSHDATA0:
    case OpCodeTag::OP_PUSHDATA1: {
      // Read into locals and not within the call below: C++ leaves the order of evaluating
      // arguments open, and a `step` that keeps state has to be asked for the length first.
      Byte length = next.operator()<Byte>(OpCodeFieldKind::Byte);
      ByteList data = next.operator()<ByteList>(OpCodeFieldKind::Bytes);
      return tag == OpCodeTag::OP_PUSHDATA0 ? OP_PUSHDATA0(length, std::move(data))
                                            : OP_PUSHDATA1(length, std::move(data));
    }
    case OpCodeTag::OP_PUSHDATA2:
    case OpCodeTag::OP_PUSHDATA4: {
      ByteList length = next.operator()<ByteList>(OpCodeFieldKind::Bytes);
      ByteList data = next.operator()<ByteList>(OpCodeFieldKind::Bytes);
      return tag == OpCodeTag::OP_PUSHDATA2 ? OP_PUSHDATA2(std::move(length), std::move(data))
                                            : OP_PUSHDATA4(std::move(length), std::move(data));
    }
    case OpCodeTag::OP_PUSH:
      return OP_PUSH(next.operator()<std::string>(OpCodeFieldKind::Text));
    default:
      // Without fields `step` is not called at all.
      return OpCode(tag);
  }
}

// ---- Tagged JSON form ----

namespace {

JsonValue bytesJson(const ByteList& bytes) {
  JsonArray array;
  array.reserve(bytes.size());
  // One element per byte, in order, unlike the hex text of `showOpCode`.
  for (Byte byte : bytes) array.emplace_back(byte);
  return JsonValue(std::move(array));
}

}  // namespace

// The shape follows the number of fields: none leaves out "contents", one stands there directly,
// and two form an array. `OP_DUP` is just {"tag":"OP_DUP"}, while `OP_PUSH` of x is
// {"tag":"OP_PUSH","contents":"x"}.
JsonValue opCodeJson(const OpCode& op) {
  // The tag names the variant itself, so `OP_N(5)` and `OP_5`, alike in `showOpCode`, stay apart
  // here.
  JsonObject object{{"tag", JsonValue(variantRecordOf(op).variantName)}};
  switch (op.tag()) {
    case OpCodeTag::OP_N:
      object.push_back({"contents", JsonValue(op.number())});
      break;
    case OpCodeTag::OP_PUSHDATA0:
    case OpCodeTag::OP_PUSHDATA1:
      object.push_back({"contents", JsonArray{JsonValue(op.lengthByte()), bytesJson(op.data())}});
      break;
    case OpCodeTag::OP_PUSHDATA2:
    case OpCodeTag::OP_PUSHDATA4:
      // Both fields are arrays of bytes here, so the length is nested as well, where the one-byte
      // forms above have a single value.
      object.push_back({"contents", JsonArray{bytesJson(op.lengthBytes()), bytesJson(op.data())}});
      break;
    case OpCodeTag::OP_PUSH:
      object.push_back({"contents", JsonValue(op.pushName())});
      break;
    default:
      break;
  }
  return JsonValue(std::move(object));
}

std::string opCodeJsonText(const OpCode& op) { return renderCompactJson(opCodeJson(op)); }

// Keeps the order of the script; an empty script gives an empty array.
JsonValue opCodeListJson(const std::vector<OpCode>& ops) {
  JsonArray array;
  array.reserve(ops.size());
  for (const OpCode& op : ops) array.push_back(opCodeJson(op));
  return JsonValue(std::move(array));
}

std::string opCodeListJsonText(const std::vector<OpCode>& ops) {
  return renderCompactJson(opCodeListJson(ops));
}

}  // namespace tarnex
