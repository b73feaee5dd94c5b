/*
 * Checks that interned texts with equal contents share one stored string, so the address of str()
 * serves as identity, while comparison, ordering and joining go by the characters. The last test
 * repeats the identity check with several threads interning at once.
 */
#include "support/InternedText.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tarnex {
namespace {

TEST(InternedTextTest, EqualTextsShareOneStorageAndReadAsStrings) {
  // Joined at run time, so its characters lie apart from the literal's and sharing must come from
  // equal contents.
  const std::string built = std::string("sha") + "256";
  const InternedText first("sha256");
  const InternedText second(built);
  const InternedText third{std::string_view(built)};
  EXPECT_EQ(&first.str(), &second.str());
  EXPECT_EQ(&first.str(), &third.str());
  EXPECT_NE(&first.str(), &InternedText("sha25").str());
  EXPECT_EQ(first.str(), "sha256");
  EXPECT_EQ(std::string_view(first), "sha256");
  EXPECT_EQ(first.size(), 6u);
  // A text with a zero byte and one longer than a short string's room are kept whole.
  const std::string zero("a\0b", 3);
  EXPECT_EQ(InternedText(zero).str(), zero);
  const std::string longText(100, 'x');
  EXPECT_EQ(InternedText(longText).str(), longText);
  EXPECT_TRUE(InternedText().empty());
  EXPECT_EQ(InternedText(""), InternedText());
}

TEST(InternedTextTest, ComparesOrdersAndJoinsByItsText) {
  const InternedText a("a");
  const InternedText ab("ab");
  const InternedText b("b");
  EXPECT_TRUE(a < ab && ab < b);
  EXPECT_TRUE(InternedText() < a);
  EXPECT_TRUE(a == "a" && a != "b" && ab == std::string("ab") && b > std::string_view("ab"));
  // The repeated a collapses, leaving three elements in text order.
  EXPECT_EQ(std::set<InternedText>({b, a, ab, a}), (std::set<InternedText>{a, ab, b}));
  EXPECT_EQ("(" + ab + ")", "(ab)");
  EXPECT_EQ(std::string("x.") + b, "x.b");
  EXPECT_EQ(a + b, "ab");
  EXPECT_EQ(a + std::string_view("."), "a.");
  std::ostringstream out;
  out << ab;
  EXPECT_EQ(out.str(), "ab");
}

TEST(InternedTextTest, ThreadsInterningTheSameTextsGetTheSameStorage) {
  // Each thread interns the same names in its own order (the steps are prime to their number).
  constexpr int names = 500;
  const std::vector<int> steps = {1, 3, 7, 9};
  std::vector<std::vector<const std::string*>> seen(steps.size());
  std::vector<std::thread> workers;
  for (std::size_t t = 0; t < steps.size(); ++t) {
    // t is captured by value because the loop changes it; each worker fills only its own vector,
    // so seen needs no lock.
    workers.emplace_back([&, t] {
      for (int i = 0; i < names; ++i) {
        // With step 3, i = 167 gives 501 % 500 = 1; each thread meets all 500 names once.
        int name = i * steps[t] % names;
        seen[t].push_back(&InternedText("name" + std::to_string(name)).str());
      }
      std::sort(seen[t].begin(), seen[t].end());
    });
  }
  for (auto& worker : workers) worker.join();
  // Sorting put equal addresses side by side, so unique removes nothing only if 500 names got 500
  // addresses.
  EXPECT_EQ(std::unique(seen[0].begin(), seen[0].end()), seen[0].end());
  for (std::size_t t = 1; t < steps.size(); ++t) EXPECT_EQ(seen[t], seen[0]);
}

}  // namespace
}  // namespace tarnex
