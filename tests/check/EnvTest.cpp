// The built-in table and the scope stacks: additions, conflicts, shadowing, the tables of pushed scopes.

#include "check/Env.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tarnex {
namespace {

std::string typeOf(const ScopeStack& scopes, const char* name) {
  const SymbolAttr* symbol = lookupSymbol(scopes, name);
  return symbol ? showType(symbol->symbolType) : "<none>";
}

TEST(Env, BuiltinTable) {
  EXPECT_EQ(builtinSymbols().size(), 26u);
  builtinSymbols().forEach([](const std::string& name, const SymbolAttr& attr) {
    EXPECT_TRUE(attr.symbolStatic) << name;
    EXPECT_TRUE(attr.symbolType.is<Type::FunctionType>()) << name;
  });
  ScopeStack scopes(builtinSymbols());
  EXPECT_EQ(typeOf(scopes, "checkMultiSig"), "(Sig[], PubKey[])");
  EXPECT_EQ(typeOf(scopes, "within"), "(int, int, int)");
  const SymbolAttr* sha1 = lookupSymbol(scopes, "Sha1");
  ASSERT_NE(sha1, nullptr);
  // showType of a function shows its parameters only, as "(bytes)" for sha1, so the result type is
  // fetched from the FunctionType itself.
  EXPECT_EQ(showType(*sha1->symbolType.getIf<Type::FunctionType>()->resultType), "Sha1");
  EXPECT_EQ(typeOf(scopes, "sha1"), "(bytes)");
  // Look-ups are case-sensitive: "Sha1" and "sha1" are two entries, while "SHA1" is none.
  EXPECT_EQ(typeOf(scopes, "SHA1"), "<none>");
  EXPECT_EQ(conversionNames(), (std::vector<std::string>{"PrivKey", "PubKey", "Ripemd160", "Sha1", "Sha256", "Sig",
                                                         "SigHashType", "OpCodeType", "SigHashPreimage", "pack"}));
  EXPECT_TRUE(isConversionName("pack"));
  EXPECT_FALSE(isConversionName("sha1"));
}

TEST(Env, AdditionsConflictsAndShadowing) {
  ScopeStack global(builtinSymbols());
  // addSymbol returns an empty optional when the innermost scope already binds the name, and the
  // built-ins are the innermost scope here.
  EXPECT_FALSE(addSymbol(global, "sha256", Type::Int{}, false));
  EXPECT_FALSE(addSymbol(global, "PubKey", Type::Int{}, false));

  // A pushed scope starts empty, so the name that conflicted above can now be bound again and
  // hides the built-in until the scope is popped.
  ScopeStack inner = global.pushed();
  std::optional<ScopeStack> shadowed = addSymbol(inner, "sha256", Type::Int{}, false);
  ASSERT_TRUE(shadowed);
  EXPECT_EQ(typeOf(*shadowed, "sha256"), "int");
  EXPECT_FALSE(lookupSymbol(*shadowed, "sha256")->symbolStatic);
  EXPECT_EQ(typeOf(shadowed->popped(), "sha256"), "(bytes)");
  EXPECT_EQ(typeOf(inner, "sha256"), "(bytes)");  // the old stack is unchanged

  std::optional<ScopeStack> once = addSymbol(inner, "x", Type::Int{}, false);
  ASSERT_TRUE(once);
  EXPECT_FALSE(addSymbol(*once, "x", Type::Bool{}, false));
  // The conflict check looks at the top table only: x as bool is refused beside x as int, but
  // accepted one scope further in.
  std::optional<ScopeStack> deeper = addSymbol(once->pushed(), "x", Type::Bool{}, false);
  ASSERT_TRUE(deeper);
  EXPECT_EQ(typeOf(*deeper, "x"), "bool");
  EXPECT_EQ(typeOf(deeper->popped(), "x"), "int");
  EXPECT_FALSE(isSymbolDefined(once->popped(), "x"));

  // Tables come innermost first: the bool x, then the int x, then the 26 built-ins.
  std::vector<SymbolTable> tables = deeper->tables();
  ASSERT_EQ(tables.size(), 3u);
  EXPECT_EQ(tables[0].size(), 1u);
  EXPECT_EQ(tables[1].size(), 1u);
  EXPECT_EQ(tables[2].size(), 26u);
}

// A look-up may be kept for a stack's version, so stacks of other tables must never share one.
TEST(Env, Versions) {
  ScopeStack global(builtinSymbols());
  ScopeStack copy = global;
  EXPECT_EQ(copy.version(), global.version());
  // A push alone changes the version, even though the new table holds nothing yet.
  ScopeStack inner = global.pushed();
  std::optional<ScopeStack> added = addSymbol(inner, "x", Type::Int{}, false);
  ASSERT_TRUE(added);
  EXPECT_NE(inner.version(), global.version());
  EXPECT_NE(added->version(), inner.version());
  EXPECT_NE(added->version(), global.version());
  // Popping gives back the version of the stack below, so answers kept for that stack are valid
  // again.
  EXPECT_EQ(added->popped().version(), global.version());
  // Versions follow the construction, not the contents: two stacks built from equal tables still
  // differ.
  EXPECT_NE(ScopeStack(builtinSymbols()).version(), global.version());
  EXPECT_EQ(ScopeStack().version(), 0u);
}

TEST(Env, EmptyStack) {
  ScopeStack empty;
  EXPECT_EQ(lookupSymbol(empty, "x"), nullptr);
  // Adding to a stack without scopes creates the first one, so the depth goes from 0 to 1 and a
  // pop takes it back to 0.
  std::optional<ScopeStack> one = addSymbol(empty, "x", Type::Int{}, true);
  ASSERT_TRUE(one);
  EXPECT_EQ(one->depth(), 1u);
  EXPECT_TRUE(lookupSymbol(*one, "x")->symbolStatic);
  EXPECT_EQ(one->popped().depth(), 0u);
}

}  // namespace
}  // namespace tarnex
