// The cache of recent look-ups: which look-ups it answers from a kept answer as the scopes change, and that every
// answer, kept or not, is the stack's own.

#include "check/LookupCache.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tarnex {
namespace {

ScopeStack with(const ScopeStack& scopes, const char* name, Type type) {
  std::optional<ScopeStack> added = addSymbol(scopes, name, std::move(type), false);
  EXPECT_TRUE(added) << name;
  return added ? *added : scopes;
}

TEST(LookupCache, HitsAndMissesAcrossScopeChanges) {
  const ScopeStack global = with(ScopeStack(builtinSymbols()), "x", Type::Int{});
  const ScopeStack copy = global;  // the same tables, so the same version
  const ScopeStack inner = with(global.pushed(), "x", Type::Bool{});
  const ScopeStack back = inner.popped();  // the global stack again
  const ScopeStack grown = with(global, "y", Type::Int{});
  const ScopeStack rebuilt = with(ScopeStack(builtinSymbols()), "x", Type::Int{});  // equal tables, a new version
  const std::string longest(22, 'n');
  const std::string tooLong(23, 'n');
  struct Step {
    const char* stack;
    const ScopeStack& scopes;
    std::string name;
    bool hit;
  };
  const std::vector<Step> steps = {
      {"global", global, "x", false},
      {"global", global, "x", true},
      {"copy", copy, "x", true},
      {"global", global, "sha256", false},
      {"global", global, "x", true},  // another name in another place
      {"inner", inner, "x", false},
      {"inner", inner, "x", true},
      {"back", back, "x", false},  // the place of x holds the inner stack's answer now
      {"back", back, "x", true},
      {"global", global, "x", true},
      {"grown", grown, "x", false},
      {"rebuilt", rebuilt, "x", false},
      {"global", global, "absent", false},  // an answer that finds nothing is kept too
      {"global", global, "absent", true},
      {"global", global, "a", false},
      {"global", global, "q", false},  // the same place as "a": its answer goes
      {"global", global, "a", false},
      {"global", global, longest, false},
      {"global", global, longest, true},
      {"global", global, tooLong, false},  // never kept
      {"global", global, tooLong, false},
      {"global", global, "", false},
      {"global", global, "", false},
  };
  LookupCache cache;
  for (std::size_t at = 0; at < steps.size(); ++at) {
    const Step& step = steps[at];
    SCOPED_TRACE(std::to_string(at) + ": " + step.stack + " " + step.name);
    EXPECT_EQ(cache.holds(step.scopes, step.name), step.hit);
    const ScopeStack::Found found = cache.find(step.scopes, step.name);
    const ScopeStack::Found own = step.scopes.lookupFound(step.name);
    EXPECT_EQ(found.attr, own.attr);
    EXPECT_EQ(found.result, own.result);
  }
}

// What a kept answer says is what the stack of its version holds: the innermost binding.
TEST(LookupCache, AnswersAreTheInnermostBindings) {
  const ScopeStack global = with(ScopeStack(builtinSymbols()), "x", Type::Int{});
  const ScopeStack inner = with(global.pushed(), "x", Type::Bool{});
  LookupCache cache;
  for (int round = 0; round < 2; ++round) {
    ASSERT_NE(cache.find(global, "x").attr, nullptr);
    EXPECT_EQ(showType(cache.find(global, "x").attr->symbolType), "int");
    ASSERT_NE(cache.find(inner, "x").result, nullptr);
    EXPECT_EQ(showType(*cache.find(inner, "x").result->type()), "bool");
    EXPECT_EQ(cache.find(inner.popped(), "x").attr, cache.find(global, "x").attr);
    EXPECT_EQ(cache.find(ScopeStack(), "x").attr, nullptr);
  }
}

}  // namespace
}  // namespace tarnex
