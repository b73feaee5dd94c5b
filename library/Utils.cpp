#include "Utils.hpp"

#include <algorithm>
#include <array>
#include <mutex>
#include <ostream>
#include <set>
#include <unordered_map>

#include "support/Fatal.hpp"
#include "support/Unicode.hpp"
#include "support/Utf8.hpp"

namespace tarnex {

// ---- Opcodes ----

// The payload of the six variants with fields; each variant uses only its own fields.
struct OpCode::Fields {
  mpz_class number;
  Byte lengthByte = 0;
  ByteList lengthBytes;
  ByteList data;
  std::string name;
};

OpCode::OpCode(OpCodeTag tag, std::shared_ptr<const Fields> fields)
    : tag_(tag), fields_(std::move(fields)) {}

void OpCode::failNeedsFields(OpCodeTag tag) {
  fatal("The opcode " + opCodeName(tag) + " needs its fields");
}

const OpCode::Fields& OpCode::fieldsFor(bool wanted, const char* field) const {
  if (!wanted) fatal(std::string("The opcode ") + opCodeName(tag_) + " has no field " + field);
  return *fields_;
}

const mpz_class& OpCode::number() const {
  return fieldsFor(tag_ == OpCodeTag::OP_N, "number").number;
}

Byte OpCode::lengthByte() const {
  bool wanted = tag_ == OpCodeTag::OP_PUSHDATA0 || tag_ == OpCodeTag::OP_PUSHDATA1;
  return fieldsFor(wanted, "lengthByte").lengthByte;
}

const ByteList& OpCode::lengthBytes() const {
  bool wanted = tag_ == OpCodeTag::OP_PUSHDATA2 || tag_ == OpCodeTag::OP_PUSHDATA4;
  return fieldsFor(wanted, "lengthBytes").lengthBytes;
}

const ByteList& OpCode::data() const {
  bool wanted = tag_ >= OpCodeTag::OP_PUSHDATA0 && tag_ <= OpCodeTag::OP_PUSHDATA4;
  return fieldsFor(wanted, "data").data;
}

const std::string& OpCode::pushName() const {
  return fieldsFor(tag_ == OpCodeTag::OP_PUSH, "pushName").name;
}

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

bool operator==(const OpCode& a, const OpCode& b) {
  if (a.tag_ != b.tag_) return false;
  if (a.fields_ == b.fields_) return true;
  switch (a.tag_) {
    case OpCodeTag::OP_N:
      return a.fields_->number == b.fields_->number;
    case OpCodeTag::OP_PUSHDATA0:
    case OpCodeTag::OP_PUSHDATA1:
      return a.fields_->lengthByte == b.fields_->lengthByte && a.fields_->data == b.fields_->data;
    case OpCodeTag::OP_PUSHDATA2:
    case OpCodeTag::OP_PUSHDATA4:
      return a.fields_->lengthBytes == b.fields_->lengthBytes && a.fields_->data == b.fields_->data;
    case OpCodeTag::OP_PUSH:
      return a.fields_->name == b.fields_->name;
    default:
      return true;
  }
}

bool eqOpCode(const OpCode& a, const OpCode& b) { return a == b; }

bool isPushOpCode(const OpCode& op) { return op.tag() <= OpCodeTag::OP_PUSH; }

bool beginsWithFalse(const std::vector<OpCode>& ops) {
  return !ops.empty() && ops.front().tag() == OpCodeTag::OP_FALSE;
}

bool isPushData2(const OpCode& op) { return op.tag() == OpCodeTag::OP_PUSHDATA2; }

// ---- Reflection ----

namespace {

constexpr std::array<const char*, opCodeVariantCount> variantNames{
    "OP_N", "OP_PUSHDATA0", "OP_PUSHDATA1", "OP_PUSHDATA2", "OP_PUSHDATA4",
    "OP_0", "OP_FALSE", "OP_1NEGATE", "OP_1", "OP_TRUE", "OP_2", "OP_3", "OP_4", "OP_5", "OP_6",
    "OP_7", "OP_8", "OP_9", "OP_10", "OP_11", "OP_12", "OP_13", "OP_14", "OP_15", "OP_16",
    "OP_PUSH",
    "OP_NOP", "OP_IF", "OP_NOTIF", "OP_ELSE", "OP_ENDIF", "OP_VERIFY", "OP_RETURN",
    "OP_TOALTSTACK", "OP_FROMALTSTACK", "OP_DROP", "OP_DUP", "OP_NIP", "OP_OVER", "OP_PICK",
    "OP_ROLL", "OP_ROT", "OP_SWAP", "OP_TUCK", "OP_2DROP", "OP_2DUP", "OP_3DUP", "OP_2OVER",
    "OP_2ROT", "OP_2SWAP", "OP_CAT", "OP_SPLIT", "OP_NUM2BIN", "OP_BIN2NUM", "OP_SIZE",
    "OP_INVERT", "OP_AND", "OP_OR", "OP_XOR", "OP_EQUAL", "OP_EQUALVERIFY", "OP_1ADD", "OP_1SUB",
    "OP_2MUL", "OP_2DIV", "OP_NEGATE", "OP_ABS", "OP_NOT", "OP_0NOTEQUAL", "OP_ADD", "OP_SUB",
    "OP_MUL", "OP_DIV", "OP_MOD", "OP_LSHIFT", "OP_RSHIFT", "OP_BOOLAND", "OP_BOOLOR",
    "OP_NUMEQUAL", "OP_NUMEQUALVERIFY", "OP_NUMNOTEQUAL", "OP_LESSTHAN", "OP_GREATERTHAN",
    "OP_LESSTHANOREQUAL", "OP_GREATERTHANOREQUAL", "OP_MIN", "OP_MAX", "OP_WITHIN",
    "OP_RIPEMD160", "OP_SHA1", "OP_SHA256", "OP_HASH160", "OP_HASH256", "OP_CODESEPARATOR",
    "OP_CHECKSIG", "OP_CHECKSIGVERIFY", "OP_CHECKMULTISIG", "OP_CHECKMULTISIGVERIFY",
};

// Builds the type record; each variant index is the position of the first record that carries
// the variant's name.
TypeRecord buildTypeRecord(const TypeRecord* self) {
  TypeRecord record{"OpCode", {}};
  record.typeVariants.reserve(opCodeVariantCount);
  for (const char* name : variantNames) {
    record.typeVariants.push_back(VariantRecord{0, name, {}, Fixity::Prefix, self});
  }
  for (VariantRecord& variant : record.typeVariants) {
    auto first = std::find_if(record.typeVariants.begin(), record.typeVariants.end(),
                              [&](const VariantRecord& r) { return r.variantName == variant.variantName; });
    variant.variantIndex = static_cast<std::size_t>(first - record.typeVariants.begin()) + 1;
  }
  return record;
}

}  // namespace

const TypeRecord& opCodeTypeRecord() {
  // Every variant record points at this one type record.
  static const TypeRecord record = buildTypeRecord(&record);
  return record;
}

const VariantRecord& variantRecordOf(OpCodeTag tag) {
  return opCodeTypeRecord().typeVariants[static_cast<std::size_t>(tag)];
}

const VariantRecord& variantRecordOf(const OpCode& op) { return variantRecordOf(op.tag()); }

const std::string& opCodeName(OpCodeTag tag) { return variantRecordOf(tag).variantName; }

// ---- Opcode text ----

std::string byteToHex(Byte byte) {
  static constexpr char hexDigits[] = "0123456789abcdef";
  return {hexDigits[byte >> 4], hexDigits[byte & 0xF]};
}

std::string bytesToHex(const ByteList& bytes) {
  std::string text;
  text.reserve(bytes.size() * 2);
  for (Byte byte : bytes) text += byteToHex(byte);
  return text;
}

std::string showOpCode(const OpCode& op) {
  switch (op.tag()) {
    case OpCodeTag::OP_N:
      return "OP_" + op.number().get_str(10);
    case OpCodeTag::OP_PUSHDATA0:
    case OpCodeTag::OP_PUSHDATA1:
    case OpCodeTag::OP_PUSHDATA2:
    case OpCodeTag::OP_PUSHDATA4:
      return bytesToHex(op.data());
    case OpCodeTag::OP_PUSH:
      return "$" + op.pushName();
    default:
      return variantRecordOf(op).variantName;
  }
}

std::string showsOpCode(int /*precedence*/, const OpCode& op, std::string_view following) {
  std::string text = showOpCode(op);
  text += following;
  return text;
}

std::string showOpCodeList(const std::vector<OpCode>& ops) {
  std::string text = "[";
  for (std::size_t i = 0; i < ops.size(); ++i) {
    if (i > 0) text += ',';
    text += showOpCode(ops[i]);
  }
  text += ']';
  return text;
}

// ---- Character classes ----

namespace {

// White space as the reader and the word split see it: tab to carriage return, space, no-break
// space and the other space separators.
bool isSpaceChar(char32_t cp) {
  if (cp == ' ' || (cp >= '\t' && cp <= '\r') || cp == 0xA0) return true;
  return cp > 0xFF && generalCategory(cp) == GeneralCategory::Zs;
}

bool isLetter(char32_t cp) {
  if (cp < 0x80) return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z');
  GeneralCategory category = generalCategory(cp);
  return category >= GeneralCategory::Lu && category <= GeneralCategory::Lo;
}

bool isLetterOrNumber(char32_t cp) {
  if (cp < 0x80) return isLetter(cp) || (cp >= '0' && cp <= '9');
  GeneralCategory category = generalCategory(cp);
  return (category >= GeneralCategory::Lu && category <= GeneralCategory::Lo) ||
         (category >= GeneralCategory::Nd && category <= GeneralCategory::No);
}

bool isAsciiDigit(char32_t cp) { return cp >= '0' && cp <= '9'; }

// The names of the control characters 0 to 31, as the debug texts and the reader write them.
constexpr std::array<const char*, 32> controlNames{
    "NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS", "HT", "LF", "VT", "FF", "CR",
    "SO",  "SI",  "DLE", "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB", "CAN", "EM", "SUB",
    "ESC", "FS",  "GS",  "RS",  "US"};

}  // namespace

// ---- Opcode reading ----

namespace {

// A recursive-descent reader over one text. Parentheses are counted rather than recursed into,
// so any depth of nesting is read in constant stack space.
class OpCodeReader {
 public:
  explicit OpCodeReader(std::string_view text) : text_(text) {}

  // The one reading at the start of the text, if any.
  std::optional<OpCodeReading> read() {
    std::size_t pos = 0;
    std::optional<OpCode> op = parenthesised(pos, [this](std::size_t& at) { return bareOpCode(at); });
    if (!op) return std::nullopt;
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
      std::size_t next = pos;
      if (!isSpaceChar(decodeUtf8(text_, next))) return;
      pos = next;
    }
  }

  // Skips white space and then `symbol` (an ASCII character); false when it is not there.
  bool symbol(std::size_t& pos, char symbol) const {
    std::size_t at = pos;
    skipSpace(at);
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
    std::size_t start = at;
    if (!isLetter(decodeUtf8(text_, at))) return std::nullopt;
    while (!atEnd(at)) {
      std::size_t next = at;
      char32_t cp = decodeUtf8(text_, next);
      if (!isLetterOrNumber(cp) && cp != '_' && cp != '\'') break;
      at = next;
    }
    pos = at;
    return text_.substr(start, at - start);
  }

  // An opcode without enclosing parentheses: a variant name and the literals of its fields.
  std::optional<OpCode> bareOpCode(std::size_t& pos) {
    static const std::unordered_map<std::string_view, OpCodeTag> tags = [] {
      std::unordered_map<std::string_view, OpCodeTag> map;
      for (std::size_t i = 0; i < opCodeVariantCount; ++i) {
        map.emplace(variantNames[i], static_cast<OpCodeTag>(i));
      }
      return map;
    }();
    std::size_t at = pos;
    std::optional<std::string_view> name = identifier(at);
    if (!name) return std::nullopt;
    auto found = tags.find(*name);
    if (found == tags.end()) return std::nullopt;
    std::optional<OpCode> op = fieldsOf(found->second, at);
    if (op) pos = at;
    return op;
  }

  // The variant `tag` with its fields read from `pos` on.
  std::optional<OpCode> fieldsOf(OpCodeTag tag, std::size_t& pos) {
    if (!hasOpCodeFields(tag)) return OpCode(tag);
    auto integer = [this](std::size_t& at) { return integerLiteral(at); };
    auto byte = [this](std::size_t& at) { return byteLiteral(at); };
    auto bytes = [this](std::size_t& at) { return byteListLiteral(at); };
    auto text = [this](std::size_t& at) { return textLiteral(at); };
    std::size_t at = pos;
    std::optional<OpCode> op;
    switch (tag) {
      case OpCodeTag::OP_N:
        if (auto n = integer(at)) op = OP_N(std::move(*n));
        break;
      case OpCodeTag::OP_PUSHDATA0:
      case OpCodeTag::OP_PUSHDATA1: {
        auto length = byte(at);
        if (!length) break;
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
      skipSpace(at);
    }
    std::size_t start = at;
    while (!atEnd(at) && isAsciiDigit(static_cast<unsigned char>(text_[at]))) ++at;
    if (at == start) return std::nullopt;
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
      std::size_t depth = 1;
      while (symbol(at, '(')) ++depth;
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
    if (!value || *value < 0 || *value > 255) return std::nullopt;
    pos = at;
    return static_cast<Byte>(value->get_ui());
  }

  // "[" + numbers from 0 to 255 separated by "," + "]".
  std::optional<ByteList> byteListLiteral(std::size_t& pos) {
    std::size_t at = pos;
    if (!symbol(at, '[')) return std::nullopt;
    ByteList bytes;
    if (!symbol(at, ']')) {
      do {
        auto element = parenthesised(at, [this](std::size_t& p) { return byteListElement(p); });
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
      if (atEnd(at)) return std::nullopt;
      char32_t cp = decodeUtf8(text_, at);
      if (cp == '"') break;
      if (cp != '\\') {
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
    char32_t cp = decodeUtf8(text_, at);
    switch (cp) {
      case 'a': value += '\a'; return true;
      case 'b': value += '\b'; return true;
      case 'f': value += '\f'; return true;
      case 'n': value += '\n'; return true;
      case 'r': value += '\r'; return true;
      case 't': value += '\t'; return true;
      case 'v': value += '\v'; return true;
      case '\\': value += '\\'; return true;
      case '"': value += '"'; return true;
      case '\'': value += '\''; return true;
      case '&': return true;
      default: break;
    }
    if (isSpaceChar(cp)) {  // a gap: white space up to the next backslash is dropped
      while (!atEnd(at)) {
        char32_t next = decodeUtf8(text_, at);
        if (next == '\\') return true;
        if (!isSpaceChar(next)) return false;
      }
      return false;
    }
    if (cp == '^') {
      if (atEnd(at)) return false;
      char32_t control = decodeUtf8(text_, at);
      if (control < '@' || control > '_') return false;
      value += static_cast<char>(control - '@');
      return true;
    }
    if (isAsciiDigit(cp) || cp == 'o' || cp == 'x') {
      int base = cp == 'o' ? 8 : cp == 'x' ? 16 : 10;
      std::size_t start = cp == 'o' || cp == 'x' ? at : at - 1;
      std::size_t end = start;
      auto isDigitOf = [base](char c) {
        if (base == 8) return c >= '0' && c <= '7';
        if (base == 10) return c >= '0' && c <= '9';
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
      };
      while (end < text_.size() && isDigitOf(text_[end])) ++end;
      if (end == start) return false;
      mpz_class code(std::string(text_.substr(start, end - start)), base);
      if (code > 0x10FFFF) return false;
      appendUtf8(value, static_cast<char32_t>(code.get_ui()));
      at = end;
      return true;
    }
    // A control-character name; "SOH" is preferred to "SO" followed by "H".
    std::size_t nameStart = at - 1;
    std::size_t bestLength = 0;
    int bestCode = -1;
    for (int code = 0; code < 32; ++code) {
      std::string_view name = controlNames[code];
      if (text_.substr(nameStart, name.size()) == name && name.size() > bestLength) {
        bestLength = name.size();
        bestCode = code;
      }
    }
    for (auto [name, code] : {std::pair<std::string_view, int>{"SP", 32}, {"DEL", 127}}) {
      if (text_.substr(nameStart, name.size()) == name && name.size() > bestLength) {
        bestLength = name.size();
        bestCode = code;
      }
    }
    if (bestCode < 0) return false;
    value += static_cast<char>(bestCode);
    at = nameStart + bestLength;
    return true;
  }

  std::string_view text_;
};

// The one-to-one upper-case mapping as far as it matters for opcode names: every character whose
// upper case is an ASCII letter maps to it, all others stay (none of them can be part of a name).
char32_t upperForName(char32_t cp) {
  if (cp >= 'a' && cp <= 'z') return cp - 'a' + 'A';
  if (cp == 0x0131) return 'I';  // dotless i
  if (cp == 0x017F) return 'S';  // long s
  return cp;
}

}  // namespace

std::vector<OpCodeReading> readsOpCode(std::string_view text) {
  std::vector<OpCodeReading> readings;
  if (auto reading = OpCodeReader(text).read()) readings.push_back(std::move(*reading));
  return readings;
}

OpCode readOpCode(std::string_view name) {
  std::string text = "OP_";
  for (std::size_t pos = 0; pos < name.size();) appendUtf8(text, upperForName(decodeUtf8(name, pos)));
  std::vector<OpCodeReading> complete;
  for (OpCodeReading& reading : readsOpCode(text)) {
    if (reading.rest.empty()) complete.push_back(std::move(reading));
  }
  if (complete.empty()) fatal("Prelude.read: no parse");
  if (complete.size() > 1) fatal("Prelude.read: ambiguous parse");
  return std::move(complete.front().opCode);
}

// ---- Field traversal ----

std::vector<OpCodeFieldKind> opCodeFieldKinds(const VariantRecord& record) {
  switch (static_cast<OpCodeTag>(record.variantIndex - 1)) {
    case OpCodeTag::OP_N: return {OpCodeFieldKind::Integer};
    case OpCodeTag::OP_PUSHDATA0:
    case OpCodeTag::OP_PUSHDATA1: return {OpCodeFieldKind::Byte, OpCodeFieldKind::Bytes};
    case OpCodeTag::OP_PUSHDATA2:
    case OpCodeTag::OP_PUSHDATA4: return {OpCodeFieldKind::Bytes, OpCodeFieldKind::Bytes};
    case OpCodeTag::OP_PUSH: return {OpCodeFieldKind::Text};
    default: return {};
  }
}

std::vector<OpCodeField> opCodeFields(const OpCode& op) {
  switch (op.tag()) {
    case OpCodeTag::OP_N: return {op.number()};
    case OpCodeTag::OP_PUSHDATA0:
    case OpCodeTag::OP_PUSHDATA1: return {op.lengthByte(), op.data()};
    case OpCodeTag::OP_PUSHDATA2:
    case OpCodeTag::OP_PUSHDATA4: return {op.lengthBytes(), op.data()};
    case OpCodeTag::OP_PUSH: return {op.pushName()};
    default: return {};
  }
}

OpCode unfoldOpCode(const VariantRecord& record,
                    const std::function<OpCodeField(OpCodeFieldKind)>& step) {
  auto tag = static_cast<OpCodeTag>(record.variantIndex - 1);
  auto next = [&]<class T>(OpCodeFieldKind kind) -> T {
    OpCodeField field = step(kind);
    if (auto* value = std::get_if<T>(&field)) return std::move(*value);
    fatal("A field of the wrong kind for " + record.variantName);
  };
  switch (tag) {
    case OpCodeTag::OP_N:
      return OP_N(next.operator()<mpz_class>(OpCodeFieldKind::Integer));
    case OpCodeTag::OP_PUSHDATA0:
    case OpCodeTag::OP_PUSHDATA1: {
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
      return OpCode(tag);
  }
}

// ---- Tagged JSON form ----

namespace {

JsonValue bytesJson(const ByteList& bytes) {
  JsonArray array;
  array.reserve(bytes.size());
  for (Byte byte : bytes) array.emplace_back(byte);
  return JsonValue(std::move(array));
}

}  // namespace

JsonValue opCodeJson(const OpCode& op) {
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

JsonValue opCodeListJson(const std::vector<OpCode>& ops) {
  JsonArray array;
  array.reserve(ops.size());
  for (const OpCode& op : ops) array.push_back(opCodeJson(op));
  return JsonValue(std::move(array));
}

std::string opCodeListJsonText(const std::vector<OpCode>& ops) {
  return renderCompactJson(opCodeListJson(ops));
}

// ---- Number encoding ----

ByteList integerToBytes(const mpz_class& n) {
  bool negative = sgn(n) < 0;
  mpz_class magnitude = abs(n);
  ByteList bytes((mpz_sizeinbase(magnitude.get_mpz_t(), 2) + 7) / 8);
  std::size_t count = 0;
  mpz_export(bytes.data(), &count, -1, 1, 0, 0, magnitude.get_mpz_t());
  bytes.resize(count);
  if (bytes.empty()) bytes.push_back(0);
  if (bytes.back() & 0x80) {
    bytes.push_back(negative ? 0x80 : 0x00);
  } else if (negative) {
    bytes.back() |= 0x80;
  }
  return bytes;
}

std::pair<Byte, ByteList> integerToBytesSplit(const mpz_class& n) {
  ByteList bytes = integerToBytes(n);
  return {bytes.front(), ByteList(bytes.begin() + 1, bytes.end())};
}

// ---- Source names ----

namespace {

// Orders pointers to texts by the texts, and looks texts up without building a string.
struct ByText {
  using is_transparent = void;
  bool operator()(const std::string* a, const std::string* b) const { return *a < *b; }
  bool operator()(const std::string* a, std::string_view b) const { return *a < b; }
  bool operator()(std::string_view a, const std::string* b) const { return a < *b; }
};

// The interned copy of `text`. The table and its texts are never freed, so a name stays valid
// until the process ends, static destructors included.
const std::string* internText(std::string_view text) {
  if (text.empty()) return &emptySourceText.text;
  static auto* const mutex = new std::mutex;
  static auto* const texts =
      new std::set<const std::string*, ByText>{&emptySourceText.text, &nullSourceText.text};
  std::lock_guard<std::mutex> lock(*mutex);
  auto found = texts->find(text);
  if (found != texts->end()) return *found;
  auto copy = std::make_unique<const std::string>(text);
  texts->insert(copy.get());
  return copy.release();
}

}  // namespace

SourceName::SourceName(std::string_view text) : text_(internText(text)) {}

std::ostream& operator<<(std::ostream& out, const SourceName& name) { return out << name.str(); }

// ---- Function marks ----

namespace {

struct ByMark {
  bool operator()(const FuncMark* a, const FuncMark* b) const { return *a < *b; }
};

// The interned copy of `mark`, under the same rules as `internText`.
const FuncMark* internMark(const FuncMark& mark) {
  static auto* const mutex = new std::mutex;
  static auto* const marks = new std::set<const FuncMark*, ByMark>;
  std::lock_guard<std::mutex> lock(*mutex);
  auto found = marks->find(&mark);
  if (found != marks->end()) return *found;
  auto copy = std::make_unique<const FuncMark>(mark);
  marks->insert(copy.get());
  return copy.release();
}

}  // namespace

OptionalFuncMark::OptionalFuncMark(const FuncMark& mark) : mark_(internMark(mark)) {}

// ---- Source ranges ----

bool eqSourceRange(const SourceRange& a, const SourceRange& b) { return a == b; }

std::string sourcePosText(const SourcePos& pos) {
  std::string text;
  if (!pos.sourceName.empty()) {
    text += pos.sourceName;
    text += ':';
  }
  text += std::to_string(pos.sourceLine);
  text += ':';
  text += std::to_string(pos.sourceColumn);
  return text;
}

std::string rangeText(const SourceRange& range) {
  std::string text = sourcePosText(range.srcStart);
  text += ':';
  text += std::to_string(range.srcEnd.sourceLine);
  text += ':';
  text += std::to_string(range.srcEnd.sourceColumn);
  return text;
}

std::string quotedText(std::string_view text) {
  std::u32string cps = toCodePoints(text);
  std::string out = "\"";
  for (std::size_t i = 0; i < cps.size(); ++i) {
    char32_t cp = cps[i];
    bool hasNext = i + 1 < cps.size();
    char32_t next = hasNext ? cps[i + 1] : 0;
    if (cp == '"') {
      out += "\\\"";
    } else if (cp == '\\') {
      out += "\\\\";
    } else if (cp == 0x7F) {
      out += "\\DEL";
    } else if (cp > 0x7F) {
      out += '\\';
      out += std::to_string(static_cast<std::uint32_t>(cp));
      if (hasNext && isAsciiDigit(next)) out += "\\&";
    } else if (cp >= 0x20) {
      out += static_cast<char>(cp);
    } else if (cp >= 7 && cp <= 13) {
      static constexpr char letters[] = "abtnvfr";
      out += '\\';
      out += letters[cp - 7];
    } else {
      out += '\\';
      out += controlNames[cp];
      if (cp == 14 && hasNext && next == 'H') out += "\\&";
    }
  }
  out += '"';
  return out;
}

std::string showSourcePos(const SourcePos& pos) {
  return "SourcePos {sourceName = " + quotedText(pos.sourceName) +
         ", sourceLine = Pos " + std::to_string(pos.sourceLine) +
         ", sourceColumn = Pos " + std::to_string(pos.sourceColumn) + "}";
}

std::string showFuncMark(const FuncMark& mark) {
  return "(" + quotedText(mark.first) + "," + (mark.second ? "True" : "False") + ")";
}

std::string showFuncMarkList(const std::vector<FuncMark>& marks) {
  std::string text = "[";
  for (std::size_t i = 0; i < marks.size(); ++i) {
    if (i > 0) text += ',';
    text += showFuncMark(marks[i]);
  }
  text += ']';
  return text;
}

std::string showsSourceRange(int precedence, const SourceRange& range, std::string_view following) {
  std::string text;
  if (precedence >= 11) text += '(';
  text += "SourceRange {srcStart = ";
  text += showSourcePos(range.srcStart);
  text += ", srcEnd = ";
  text += showSourcePos(range.srcEnd);
  text += ", srcFunc = ";
  text += range.srcFunc ? "Just " + showFuncMark(*range.srcFunc) : std::string("Nothing");
  text += '}';
  if (precedence >= 11) text += ')';
  text += following;
  return text;
}

std::string showSourceRange(const SourceRange& range) { return showsSourceRange(0, range, ""); }

std::string showSourceRangeList(const std::vector<SourceRange>& ranges) {
  std::string text = "[";
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    if (i > 0) text += ',';
    text += showSourceRange(ranges[i]);
  }
  text += ']';
  return text;
}

// ---- Name operations ----

std::string qualifiedName(std::string_view contract, std::string_view member) {
  std::string name(contract);
  name += nameSeparator;
  name += member;
  return name;
}

std::string constructorName(std::string_view contract) {
  return qualifiedName(contract, "constructor");
}

std::string qualifyThis(std::string_view name, std::string_view qualifier) {
  constexpr std::string_view prefix = "this.";
  if (!name.starts_with(prefix)) return std::string(name);
  return qualifiedName(qualifier, name.substr(prefix.size()));
}

std::string joinWithSpace(std::string_view a, std::string_view b) {
  std::string text(a);
  text += ' ';
  text += b;
  return text;
}

std::pair<std::string, std::string> splitTwoWords(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t wordStart = std::string_view::npos;
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t start = pos;
    bool space = isSpaceChar(decodeUtf8(text, pos));
    if (space && wordStart != std::string_view::npos) {
      words.push_back(text.substr(wordStart, start - wordStart));
      wordStart = std::string_view::npos;
    } else if (!space && wordStart == std::string_view::npos) {
      wordStart = start;
    }
    if (words.size() > 2) break;
  }
  if (wordStart != std::string_view::npos) words.push_back(text.substr(wordStart));
  if (words.size() != 2) fatal("library\\Utils:91:35-50: Non-exhaustive patterns in [c, o]");
  return {std::string(words[0]), std::string(words[1])};
}

// "." is a single byte that never occurs inside the encoding of another character, so the first
// dot byte is the first dot character.
std::string nameBeforeDot(std::string_view name) {
  std::size_t dot = name.find('.');
  return dot == std::string_view::npos ? std::string() : std::string(name.substr(0, dot));
}

std::string nameAfterDot(std::string_view name) {
  std::size_t dot = name.find('.');
  return std::string(dot == std::string_view::npos ? name : name.substr(dot + 1));
}

namespace {

// Normalises a path: one leading "/" for any run of them, "." components and repeated "/"
// dropped, ".." kept, "." for an empty result, and a trailing "/" kept.
std::string normalisePath(std::string_view path) {
  std::string result;
  std::size_t pos = 0;
  if (!path.empty() && path[0] == '/') {
    result = "/";
    while (pos < path.size() && path[pos] == '/') ++pos;
  }
  std::string_view rest = path.substr(pos);
  bool first = true;
  for (std::size_t at = 0; at < rest.size();) {
    std::size_t end = rest.find('/', at);
    if (end == std::string_view::npos) end = rest.size();
    std::string_view component = rest.substr(at, end - at);
    if (!component.empty() && component != ".") {
      if (!first) result += '/';
      result += component;
      first = false;
    }
    at = end + 1;
  }
  if (result.empty()) result = ".";
  bool trailing = rest.ends_with("/") || rest.ends_with("/.");
  if (trailing && !result.ends_with("/")) result += '/';
  return result;
}

}  // namespace

std::string combinePaths(std::string_view a, std::string_view b) {
  std::string joined;
  if (b.starts_with("/") || a.empty()) {
    joined = b;
  } else if (b.empty()) {
    joined = a;
  } else if (a.ends_with("/")) {
    joined = std::string(a) + std::string(b);
  } else {
    joined = std::string(a) + "/" + std::string(b);
  }
  return normalisePath(joined);
}

}  // namespace tarnex
