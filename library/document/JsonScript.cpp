// The script document and the source-range texts.

#include <array>
#include <charconv>
#include <cstdint>
#include <string_view>
#include <unordered_map>

#include "document/Json.hpp"

namespace tarnex {

namespace {

// The position of `name` in `sources`, -2 when it is not there.
long sourceIndex(const std::vector<std::string>& sources, std::string_view name) {
  for (std::size_t i = 0; i < sources.size(); ++i) {
    if (sources[i] == name) return static_cast<long>(i);
  }
  return -2;
}

bool isPlaceholderStart(const SourcePos& start) {
  return start.sourceName == nullSourceName && start.sourceLine == 1 && start.sourceColumn == 1;
}

// The longest text of an index and four numbers of a range: a sign, then five numbers of at most
// twenty digits, four of them behind a colon.
constexpr std::size_t rangeDigitsBytes = 1 + 5 * 20 + 4;

// Writes ":" + each of the range's four numbers at `at`; gives the end of what it wrote.
char* writeRangeNumbers(char* at, const SourceRange& range) {
  for (std::uint32_t n : {range.srcStart.sourceLine, range.srcStart.sourceColumn, range.srcEnd.sourceLine,
                          range.srcEnd.sourceColumn}) {
    *at++ = ':';
    at = std::to_chars(at, at + 10, n).ptr;
  }
  return at;
}

// The text of `digits` followed by the range's function mark, when it has one, in one string.
std::string withFuncMark(std::string_view digits, const SourceRange& range) {
  if (!range.srcFunc) return std::string(digits);
  const std::string& name = range.srcFunc->first;
  std::string text;
  text.reserve(digits.size() + 1 + name.size() + 2);
  text += digits;
  text += '#';
  text += name;
  text += range.srcFunc->second ? ":0" : ":1";
  return text;
}

// `asmSrcText` with the index already known.
std::string indexedSrcText(long index, const SourceRange& range) {
  char digits[rangeDigitsBytes];
  char* end = std::to_chars(digits, digits + 21, index).ptr;
  end = writeRangeNumbers(end, range);
  return withFuncMark(std::string_view(digits, static_cast<std::size_t>(end - digits)), range);
}

// The texts of the opcodes that show the same in every record, the variants without fields and
// `OP_N` 0 to 16, as strings of the document made once. Documents refer to these texts without a
// copy, so the table is never destroyed: a document still held by a static object or another
// thread at exit stays readable.
class FixedOpCodeTexts {
 public:
  FixedOpCodeTexts() {
    for (std::size_t tag = 0; tag < opCodeVariantCount; ++tag) {
      const OpCodeInfo& info = opCodeInfo(static_cast<OpCodeTag>(tag));
      if (hasOpCodeFields(info.tag)) continue;
      byTag_[tag] = JsonValue::staticString(info.name);
      fixedOfTag_[tag] = &byTag_[tag];
    }
    for (unsigned long n = 0; n < numberTexts_.size(); ++n) {
      numberTexts_[n] = showOpCode(OP_N(mpz_class(n)));
      numbers_[n] = JsonValue::staticString(numberTexts_[n]);
    }
  }
  // The table points into itself: its strings are read where they stand.
  FixedOpCodeTexts(const FixedOpCodeTexts&) = delete;
  FixedOpCodeTexts& operator=(const FixedOpCodeTexts&) = delete;

  // The text of `op` as a string of the document, or null when `op` has a text of its own. The
  // variants without fields, most records, take one look at a table.
  const JsonValue* find(const OpCode& op) const {
    if (const JsonValue* text = fixedOfTag_[op.tagIndex()]) return text;
    unsigned long k = smallOpNumber(op, numbers_.size());
    return k < numbers_.size() ? &numbers_[k] : nullptr;
  }

 private:
  std::array<JsonValue, opCodeVariantCount> byTag_;
  std::array<const JsonValue*, opCodeVariantCount> fixedOfTag_{};  // null for the variants with fields
  std::array<std::string, 17> numberTexts_;
  std::array<JsonValue, 17> numbers_;
};

const FixedOpCodeTexts& fixedOpCodeTexts() {
  static const auto* const texts = new FixedOpCodeTexts;
  return *texts;
}

JsonValue stackJson(const StackNames& stack) {
  JsonArray names;
  names.reserve(stack.size());
  for (const std::string& name : stack) names.emplace_back(name);
  return JsonValue(std::move(names));
}

// The members are moved in one by one: a braced list would copy each of them.
JsonValue entryJson(std::string src, const OpCodePos& record) {
  JsonObject members;
  members.reserve(3);
  members.push_back({"opcode", JsonValue(showOpCode(record.opcode))});
  members.push_back({"src", JsonValue(std::move(src))});
  members.push_back({"stack", stackJson(record.stack)});
  return JsonValue(std::move(members));
}

}  // namespace

std::string srcText(const SourceRange& range) {
  char digits[rangeDigitsBytes];
  char* end = writeRangeNumbers(digits, range);
  return withFuncMark(std::string_view(digits, static_cast<std::size_t>(end - digits)), range);
}

std::string asmSrcText(const std::vector<std::string>& sources, const SourceRange& range) {
  long index = isPlaceholderStart(range.srcStart) ? -1 : sourceIndex(sources, range.srcStart.sourceName);
  return indexedSrcText(index, range);
}

JsonValue rangeJson(const SourceRange& range) { return JsonValue(srcText(range)); }

JsonValue plainAsmJson(const std::vector<OpCodePos>& records) {
  const FixedOpCodeTexts& fixed = fixedOpCodeTexts();
  JsonArray texts;
  texts.reserve(records.size());
  for (const OpCodePos& record : records) {
    // Most opcodes show as a text made once, which the array refers to without a copy.
    if (const JsonValue* text = fixed.find(record.opcode)) {
      texts.push_back(*text);
    } else {
      texts.emplace_back(showOpCode(record.opcode));
    }
  }
  return JsonValue(std::move(texts));
}

JsonValue asmJson(const std::vector<OpCodePos>& records) {
  // Each record's index comes from a hash lookup, not a walk along the source list.
  std::vector<std::string> sources;
  std::unordered_map<std::string_view, long> indexOf;
  for (const OpCodePos& record : records) {
    const std::string& name = record.pos.srcStart.sourceName.str();
    if (name == nullSourceName || indexOf.count(name)) continue;
    indexOf.emplace(name, static_cast<long>(sources.size()));
    sources.push_back(name);
  }
  JsonArray sourceValues(sources.begin(), sources.end());
  JsonArray entries;
  entries.reserve(records.size());
  for (const OpCodePos& record : records) {
    long index = -1;
    if (!isPlaceholderStart(record.pos.srcStart)) {
      auto found = indexOf.find(record.pos.srcStart.sourceName.str());
      index = found == indexOf.end() ? -2 : found->second;
    }
    entries.push_back(entryJson(indexedSrcText(index, record.pos), record));
  }
  return JsonValue(JsonObject{{"sources", JsonValue(std::move(sourceValues))},
                              {"output", JsonValue(std::move(entries))}});
}

JsonValue opCodePosJson(const std::vector<std::string>& sources, const OpCodePos& record) {
  return entryJson(asmSrcText(sources, record.pos), record);
}

}  // namespace tarnex
