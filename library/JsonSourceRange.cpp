// The source-range texts of both documents.

#include <charconv>

#include "Json.hpp"

namespace tarnex {

namespace {

void appendNumber(std::string& out, std::uint32_t value) {
  // A 32-bit value has at most ten digits, so `to_chars` cannot run out of room and its error code
  // needs no check.
  char digits[16];
  auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

}  // namespace

std::string srcText(const SourceRange& range) {
  std::string text;
  // Only a size hint: longer numbers make the string grow.
  text.reserve(range.srcFunc ? 32 + range.srcFunc->first.size() : 24);
  for (std::uint32_t number : {range.srcStart.sourceLine, range.srcStart.sourceColumn, range.srcEnd.sourceLine,
                               range.srcEnd.sourceColumn}) {
    text += ':';
    appendNumber(text, number);
  }
  // For example, 3:5 to 3:9 with function `f` and flag true gives ":3:5:3:9#f:0".
  if (range.srcFunc) {
    text += '#';
    text += range.srcFunc->first;
    text += range.srcFunc->second ? ":0" : ":1";
  }
  return text;
}

JsonValue rangeJson(const SourceRange& range) { return JsonValue(srcText(range)); }

}  // namespace tarnex
