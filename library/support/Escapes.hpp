#pragma once
// The character escapes of string literals and debug texts: what follows a backslash, decoded to
// one character. Shared by every reader of such texts, so that all of them accept the same escapes.
// The decoder works on UTF-8 bytes and on code points alike: every escape is ASCII.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "support/Unicode.hpp"

namespace tarnex {

// The names of the control characters 0 to 31, as escapes write them.
inline constexpr std::array<std::string_view, 32> controlCharacterNames = {
    "NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS", "HT",  "LF", "VT",  "FF", "CR", "SO", "SI",
    "DLE", "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB", "CAN", "EM", "SUB", "ESC", "FS", "GS", "RS", "US"};

// One decoded escape: the character and how many units of the text after the backslash it takes.
struct DecodedEscape {
  char32_t character = 0;
  std::size_t length = 0;
};

namespace escapes {

// Whether `text` begins with the ASCII `name`.
template <class Char>
bool startsWith(std::basic_string_view<Char> text, std::string_view name) {
  if (text.size() < name.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (text[i] != static_cast<Char>(name[i])) return false;
  }
  return true;
}

// The number in base `base` from unit `from` of `text` on; nothing without digits or above U+10FFFF.
template <class Char>
std::optional<DecodedEscape> number(std::basic_string_view<Char> text, std::size_t from, unsigned base) {
  std::size_t end = from;
  std::uint64_t value = 0;
  auto digitValue = [base](char32_t cp) -> int {
    if (base == 16) return isHexDigit(cp) ? static_cast<int>(hexDigitValue(cp)) : -1;
    return cp >= U'0' && cp < U'0' + base ? static_cast<int>(cp - U'0') : -1;
  };
  while (end < text.size() && digitValue(static_cast<char32_t>(text[end])) >= 0) {
    // Past the largest code point the value only has to stay too large.
    if (value <= 0x10FFFF) value = value * base + static_cast<std::uint64_t>(digitValue(static_cast<char32_t>(text[end])));
    ++end;
  }
  if (end == from || value > 0x10FFFF) return std::nullopt;
  return DecodedEscape{static_cast<char32_t>(value), end};
}

}  // namespace escapes

// The escape at the start of `text`, the characters after a backslash: a letter of "abfnrtv", "\\",
// "\"" or "'"; "^" and a character from "@" to "_"; a decimal number, or "o" and an octal one, or
// "x" and a hexadecimal one (with `upperCaseBases` also "O" and "X"), up to U+10FFFF; or the name of
// a control character, "SP" or "DEL", the longest that matches ("SOH" before "SO"). Nothing for
// any other text. The empty escape "&" and gaps of white space are the caller's.
template <class Char>
std::optional<DecodedEscape> decodeEscape(std::basic_string_view<Char> text, bool upperCaseBases) {
  if (text.empty()) return std::nullopt;
  const auto first = static_cast<char32_t>(text[0]);
  switch (first) {
    case U'a': return DecodedEscape{U'\a', 1};
    case U'b': return DecodedEscape{U'\b', 1};
    case U'f': return DecodedEscape{U'\f', 1};
    case U'n': return DecodedEscape{U'\n', 1};
    case U'r': return DecodedEscape{U'\r', 1};
    case U't': return DecodedEscape{U'\t', 1};
    case U'v': return DecodedEscape{U'\v', 1};
    case U'\\': return DecodedEscape{U'\\', 1};
    case U'"': return DecodedEscape{U'"', 1};
    case U'\'': return DecodedEscape{U'\'', 1};
    case U'^': {
      if (text.size() < 2) return std::nullopt;
      const auto control = static_cast<char32_t>(text[1]);
      if (control < U'@' || control > U'_') return std::nullopt;
      return DecodedEscape{control - U'@', 2};
    }
    default: break;
  }
  if (first == U'o' || (upperCaseBases && first == U'O')) return escapes::number(text, 1, 8);
  if (first == U'x' || (upperCaseBases && first == U'X')) return escapes::number(text, 1, 16);
  if (isDecimalDigit(first)) return escapes::number(text, 0, 10);
  std::optional<DecodedEscape> best;
  auto consider = [&](std::string_view name, char32_t value) {
    if (escapes::startsWith(text, name) && (!best || best->length < name.size())) best = DecodedEscape{value, name.size()};
  };
  for (std::size_t i = 0; i < controlCharacterNames.size(); ++i) {
    consider(controlCharacterNames[i], static_cast<char32_t>(i));
  }
  consider("SP", 0x20);
  consider("DEL", 0x7F);
  return best;
}

}  // namespace tarnex
