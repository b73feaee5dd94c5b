/*
 * Checks the conversions between UTF-8 text, code points and UTF-16. Decoding is lenient:
 * surrogates survive a round trip, and a byte that starts no valid sequence becomes a replacement
 * character. withoutSurrogates and firstInvalidUtf8 treat surrogates as errors instead, and the
 * latter answers with a byte offset, which equals the text's size when nothing is wrong.
 */
#include "support/Utf8.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace tarnex {
namespace {

TEST(Utf8, RoundTripsEveryLengthAndLoneSurrogates) {
  const std::u32string cps = {U'a', 0xE9, 0x20AC, 0x1F600, 0xD800, 0xDFFF, 0x10FFFF, 0};
  std::string text = fromCodePoints(cps);
  EXPECT_EQ(toCodePoints(text), cps);
  EXPECT_EQ(codePointCount(text), cps.size());
}

TEST(Utf8, MalformedBytesDecodeAsReplacementOneByteAtATime) {
  struct Case {
    std::string bytes;
    std::u32string expected;
  };
  // A failed sequence costs just its lead byte and decoding resumes at the next one, so E2 82
  // gives two replacements and F5 80 80 80 gives four.
  const Case cases[] = {
      {"\x80", {replacementChar}},
      {"\xC3", {replacementChar}},                        // truncated
      {"\xC0\xAF", {replacementChar, replacementChar}},   // overlong
      {"\xE2\x82", {replacementChar, replacementChar}},   // truncated three-byte
      {"\xF5\x80\x80\x80", std::u32string(4, replacementChar)},
      {"a\xFFz", {U'a', replacementChar, U'z'}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(toCodePoints(c.bytes), c.expected);
  }
}

TEST(Utf8, Utf16UsesSurrogatePairsAboveBmp) {
  EXPECT_EQ(toUtf16(fromCodePoints(std::u32string{U'A', 0x1F600})), (std::u16string{u'A', 0xD83D, 0xDE00}));
}

TEST(Utf8, WithoutSurrogatesReplacesSurrogatesAndMalformedBytes) {
  // The literal is split before "b" because a hex escape would swallow that digit. Each three-byte
  // surrogate becomes a single U+FFFD.
  EXPECT_EQ(withoutSurrogates("a\xED\xA0\x80" "b\xED\xBF\xBF\xFF\xF0\x9F\x98\x80"),
            "a\uFFFDb\uFFFD\uFFFD\U0001F600");
  EXPECT_EQ(withoutSurrogates(""), "");
}

}  // namespace
TEST(Utf8, FirstInvalidByteOfStrictUtf8) {
  const std::vector<std::pair<std::string, std::size_t>> rows{
      {"", 0},
      {"plain ascii text, longer than eight bytes", 41},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xEF\xBF\xBD", 18},  // U+FFFD written as such is valid
      {"abcdefghij\xFF", 10},
      {"ab\xC3", 2},                  // cut short at the end
      {"ab\xC3(", 2},                 // continuation missing
      {"\xC0\xAF", 0},                // overlong
      {"x\xED\xA0\x80y", 1},          // a surrogate
      {"\xF4\x90\x80\x80", 0},        // above U+10FFFF
      {"12345678\x80", 8},            // a lone continuation byte after a full block
  };
  for (const auto& [text, offset] : rows) {
    SCOPED_TRACE(text);
    EXPECT_EQ(firstInvalidUtf8(text), offset);
  }
}

}  // namespace tarnex
