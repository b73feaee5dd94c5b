/*
 * Converts between UTF-8, code points and UTF-16, and finds or replaces ill-formed input. The
 * reading loops step through `decodeUtf8`, which moves `pos` forward by at least one byte on every
 * path, so they end on any input. UTF-8 output goes through `appendUtf8`. Both let surrogates
 * pass, so the functions that refuse them test for that range themselves.
 */
#include "support/Utf8.hpp"

#include <cstdint>
#include <cstring>

namespace tarnex {

namespace {

// The number of continuation bytes that follow `lead`, or -1 when `lead` cannot start a sequence.
int continuationCount(unsigned char lead) {
  if (lead < 0x80) return 0;
  // 0xC0 and 0xC1 are left out because they could only start overlong forms of 7-bit characters.
  // Continuation bytes and 0xF5 upwards fall through to -1 as well.
  if (lead >= 0xC2 && lead <= 0xDF) return 1;
  if (lead >= 0xE0 && lead <= 0xEF) return 2;
  if (lead >= 0xF0 && lead <= 0xF4) return 3;
  return -1;
}

}  // namespace

char32_t decodeUtf8(std::string_view text, std::size_t& pos) {
  auto lead = static_cast<unsigned char>(text[pos]);
  int extra = continuationCount(lead);
  if (extra == 0) {
    ++pos;
    return lead;
  }
  // The length is tested before a continuation byte is read. With "E2 82" as the whole text, 0 + 2
  // >= 2 holds, so each of the two bytes yields its own U+FFFD.
  if (extra < 0 || pos + extra >= text.size()) {
    ++pos;
    return replacementChar;
  }
  // Keeps the lead's 5, 4 or 3 payload bits for 1, 2 or 3 continuation bytes. E2 82 AC gives 0x2,
  // then 0x82, then 0x20AC.
  char32_t cp = lead & (0x3F >> extra);
  for (int i = 1; i <= extra; ++i) {
    auto byte = static_cast<unsigned char>(text[pos + i]);
    if ((byte & 0xC0) != 0x80) {
      // Only the lead is consumed, so C3 41 decodes as U+FFFD followed by "A".
      ++pos;
      return replacementChar;
    }
    cp = (cp << 6) | (byte & 0x3F);
  }
  // Reject overlong forms and values past U+10FFFF.
  static constexpr char32_t minimum[] = {0, 0x80, 0x800, 0x10000};
  // E0 80 80 decodes to 0, below the 0x800 that three bytes require; F4 90 80 80 decodes to
  // 0x110000, past the upper limit.
  if (cp < minimum[extra] || cp > 0x10FFFF) {
    ++pos;
    return replacementChar;
  }
  pos += extra + 1;
  return cp;
}

void appendUtf8(std::string& out, char32_t cp) {
  if (cp > 0x10FFFF) cp = replacementChar;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string utf8Of(char32_t cp) {
  std::string out;
  appendUtf8(out, cp);
  return out;
}

std::u32string toCodePoints(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) out += decodeUtf8(text, pos);
  return out;
}

std::string fromCodePoints(std::u32string_view cps) {
  std::string out;
  out.reserve(cps.size());
  for (char32_t cp : cps) appendUtf8(out, cp);
  return out;
}

std::size_t codePointCount(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size(); ++count) decodeUtf8(text, pos);
  return count;
}

std::size_t firstInvalidUtf8(std::string_view text) {
  constexpr std::string_view encodedReplacement = "\xEF\xBF\xBD";
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Runs of 7-bit bytes, eight at a time.
    std::uint64_t block = 0;
    // The size test must stay first, since the copy reads eight bytes. The mask is the same for
    // each byte, so byte order does not matter.
    while (pos + 8 <= text.size() && (std::memcpy(&block, text.data() + pos, 8), (block & 0x8080808080808080u) == 0)) {
      pos += 8;
    }
    if (pos == text.size()) break;
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
      continue;
    }
    std::size_t start = pos;
    char32_t cp = decodeUtf8(text, pos);
    // A U+FFFD spelled out in the text as EF BF BD is well-formed; only one that the decoder put
    // in place of a bad byte counts.
    bool replaced = cp == replacementChar && text.substr(start, 3) != encodedReplacement;
    if (replaced || (cp >= 0xD800 && cp <= 0xDFFF)) return start;
  }
  return text.size();
}

std::string withoutSurrogates(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    char32_t cp = decodeUtf8(text, pos);
    appendUtf8(out, cp >= 0xD800 && cp <= 0xDFFF ? replacementChar : cp);
  }
  return out;
}

std::u16string toUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    char32_t cp = decodeUtf8(text, pos);
    if (cp < 0x10000) {
      out += static_cast<char16_t>(cp);
    } else {
      // U+1F600 leaves 0xF600: the upper ten bits, 0x3D, give D83D and the lower ten, 0x200, give
      // DE00.
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 | (cp >> 10));
      out += static_cast<char16_t>(0xDC00 | (cp & 0x3FF));
    }
  }
  return out;
}

}  // namespace tarnex
