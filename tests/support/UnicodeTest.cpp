#include "support/Unicode.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace tarnex {

// Failure messages show the short category name rather than a raw byte.
void PrintTo(GeneralCategory category, std::ostream* os) {
  static constexpr const char* names[] = {"Lu", "Ll", "Lt", "Lm", "Lo", "Mn", "Mc", "Me", "Nd", "Nl",
                                          "No", "Pc", "Pd", "Ps", "Pe", "Pi", "Pf", "Po", "Sm", "Sc",
                                          "Sk", "So", "Zs", "Zl", "Zp", "Cc", "Cf", "Cs", "Co", "Cn"};
  *os << names[static_cast<int>(category)];
}

namespace {

using enum GeneralCategory;

std::string hexOf(char32_t cp) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(cp));
  return buffer;
}

bool isPunctuationOrSymbol(GeneralCategory category) {
  return category >= Pc && category <= So;
}

TEST(Unicode, SpotChecks) {
  struct Case {
    char32_t cp;
    GeneralCategory expected;
  };
  const Case cases[] = {
      // Letters of every kind, in and beyond Latin-1.
      {U'A', Lu}, {U'z', Ll}, {0xAA, Lo}, {0xB5, Ll}, {0xBA, Lo}, {0xC0, Lu}, {0xDF, Ll}, {0xE9, Ll},
      {0xFF, Ll}, {0x131, Ll}, {0x1C5, Lt}, {0x2B0, Lm}, {0x3042, Lo}, {0x4E00, Lo}, {0xAC00, Lo},
      {0xFF21, Lu},
      // Alphanumeric without being letters: marks and numbers.
      {U'7', Nd}, {0x661, Nd}, {0xFF11, Nd}, {0xB2, No}, {0xB3, No}, {0xB9, No}, {0xBC, No},
      {0xBD, No}, {0xBE, No}, {0x2160, Nl}, {0x3007, Nl}, {0x301, Mn}, {0x903, Mc}, {0x20DD, Me},
      // Neither: connector punctuation and the two Latin-1 math signs.
      {U'_', Pc}, {0xD7, Sm}, {0xF7, Sm},
      // Supplementary planes.
      {0x10400, Lu}, {0x1D7CE, Nd}, {0xE0100, Mn}, {0x1F600, So}, {0x20000, Lo},
      // Assigned only after 7.0.0.
      {0xAB70, Cn}, {0x1E900, Cn}, {0x1C90, Cn}, {0x20BE, Cn},
      // Recategorised after 7.0.0: the old category holds.
      {0x10D0, Lo}, {0x13A0, Lo}, {0x166D, Po}, {0x19B0, Mc},
      // Run boundaries and the ends of the code space.
      {0x0000, Cc}, {0x001F, Cc}, {0x007F, Cc}, {0x009F, Cc}, {0x0377, Ll}, {0x0378, Cn},
      {0xD800, Cs}, {0xDFFF, Cs}, {0xE000, Co}, {0xF8FF, Co}, {0xFFFF, Cn}, {0xF0000, Co},
      {0x10FFFD, Co}, {0x10FFFE, Cn}, {0x10FFFF, Cn},
      // Beyond the code space.
      {0x110000, Cn}, {0xFFFFFFFF, Cn},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(hexOf(c.cp));
    EXPECT_EQ(generalCategory(c.cp), c.expected);
  }
}

TEST(Unicode, SeparatorsControlsAndFormatCharacters) {
  struct Case {
    char32_t cp;
    GeneralCategory expected;
  };
  const Case cases[] = {
      {0x09, Cc}, {0x0A, Cc}, {0x0B, Cc}, {0x0C, Cc}, {0x0D, Cc}, {0x85, Cc},
      {0x20, Zs}, {0xA0, Zs}, {0x1680, Zs}, {0x2000, Zs}, {0x200A, Zs}, {0x202F, Zs}, {0x205F, Zs},
      {0x3000, Zs}, {0x2028, Zl}, {0x2029, Zp},
      {0x180E, Cf}, {0x200B, Cf}, {0xFEFF, Cf},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(hexOf(c.cp));
    EXPECT_EQ(generalCategory(c.cp), c.expected);
  }
}

// Above U+00A0 the space separators are exactly the blanks that the lexer skips.
TEST(Unicode, SpaceSeparatorsAcrossTheWholeRange) {
  std::vector<char32_t> spaces;
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    if (generalCategory(cp) == Zs) spaces.push_back(cp);
  }
  const std::vector<char32_t> expected = {0x20,   0xA0,   0x1680, 0x2000, 0x2001, 0x2002,
                                          0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008,
                                          0x2009, 0x200A, 0x202F, 0x205F, 0x3000};
  EXPECT_EQ(spaces, expected);
}

// Printable ASCII: 52 letters, 10 digits, the space, and 32 punctuation or symbol characters.
TEST(Unicode, PrintableAsciiClasses) {
  for (char32_t cp = 0x20; cp <= 0x7E; ++cp) {
    SCOPED_TRACE(hexOf(cp));
    GeneralCategory category = generalCategory(cp);
    if (cp >= U'A' && cp <= U'Z') {
      EXPECT_EQ(category, Lu);
    } else if (cp >= U'a' && cp <= U'z') {
      EXPECT_EQ(category, Ll);
    } else if (cp >= U'0' && cp <= U'9') {
      EXPECT_EQ(category, Nd);
    } else if (cp == U' ') {
      EXPECT_EQ(category, Zs);
    } else {
      EXPECT_TRUE(isPunctuationOrSymbol(category));
    }
  }
  const std::pair<char32_t, GeneralCategory> samples[] = {
      {U'(', Ps}, {U')', Pe}, {U'-', Pd}, {U'!', Po}, {U'+', Sm}, {U'<', Sm}, {U'=', Sm},
      {U'|', Sm}, {U'~', Sm}, {U'$', Sc}, {U'^', Sk}, {U'`', Sk}, {U'&', Po}, {U'_', Pc},
      {0xAB, Pi}, {0xBB, Pf}, {0xA6, So}, {0x20AC, Sc},
  };
  for (const auto& [cp, expected] : samples) {
    SCOPED_TRACE(hexOf(cp));
    EXPECT_EQ(generalCategory(cp), expected);
  }
}

// Whole-range totals of Unicode 7.0.0: 113,021 assigned characters, 2,048 surrogates and
// 137,468 private-use code points; everything else is unassigned.
TEST(Unicode, WholeRangeTotals) {
  std::size_t surrogates = 0, privateUse = 0, unassigned = 0;
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    switch (generalCategory(cp)) {
      case Cs: ++surrogates; break;
      case Co: ++privateUse; break;
      case Cn: ++unassigned; break;
      default: break;
    }
  }
  EXPECT_EQ(surrogates, 2048u);
  EXPECT_EQ(privateUse, 137468u);
  EXPECT_EQ(0x110000u - surrogates - privateUse - unassigned, 113021u);
}

}  // namespace
}  // namespace tarnex
