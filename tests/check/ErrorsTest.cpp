// The message text of every compile error, with the corner cases of their fields.

#include "check/Errors.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnex {
namespace {

using E = Error;

// Besides comparing the texts, the test marks the variant index of each case, so a new Error
// variant without a case here fails.
TEST(Errors, EveryVariantHasItsMessage) {
  const Type i = Type::Int{};
  const Type minType = functionType({i, i}, i);
  struct Case {
    Error error;
    std::string message;
  };
  // Several variants appear more than once for their corner cases. Void shows as an empty type
  // name, and an argument that failed to check shows as "invalid expression". NotInScope splits
  // its name at the first dot, so "A.b.c" reports member `b.c` of contract `A`; a name starting
  // with "this." stays whole, but "This.x" is split, as the prefix is case-sensitive.
  const std::vector<Case> cases = {
      {E::TypeMismatch{i, Type::Bool{}}, "Couldn't match expected type 'int' with actual type 'bool'"},
      {E::TypeMismatch{i, Type::Void{}}, "Couldn't match expected type 'int' with actual type ''"},
      {E::ArgumentMismatch{"min", minType, {Error{E::EmptyArray{}}, i}},
       "Function 'min' expected arguments (int, int), but got (invalid expression, int)"},
      {E::ArgumentMismatch{"min", minType, {}}, "Function 'min' expected arguments (int, int), but got ()"},
      {E::NotInScope{"x"}, "Variable not in scope: x"},
      {E::NotInScope{"this.x"}, "Variable not in scope: this.x"},
      {E::NotInScope{"this"}, "Variable not in scope: this"},
      {E::NotInScope{"Tx.foo"}, "Contract `Tx` does not have member `foo`"},
      {E::NotInScope{"A.b.c"}, "Contract `A` does not have member `b.c`"},
      {E::NotInScope{"This.x"}, "Contract `This` does not have member `x`"},
      {E::NameConflict{"x"}, "Symbol already defined: x"},
      {E::SyntaxError{"t:1:1:\n  bad\n"}, "Syntax error: t:1:1:\n  bad\n"},
      {E::MethodCallOnNonObj{"x"}, "Method called on non object: x"},
      {E::NonStaticMethodCallOnContract{"spend", "P2PKH"},
       "Non-static method `spend` cannot be called on contract: P2PKH"},
      {E::StaticMethodCallOnObj{"normalize", "t"}, "Static method `normalize` cannot called on object: t"},
      {E::NonStaticVarInStaticMethod{"this.n"}, "Non-static variable `this.n` cannot be referenced in static context"},
      {E::NonStaticMethodInStaticMethod{"P2PKH.spend"},
       "Non-static method `P2PKH.spend` cannot be referenced in static context"},
      {E::ContractTypeNotInferable{"Foo"}, "Contract type `Foo` cannot be inferred by `auto` keyword"},
      {E::UnexpectedBinaryOperator{"Mul"}, "Unexpected binary operator `Mul`"},
      {E::PubFuncNotEndInRequire{"C.f"}, "Public function `C.f` not ended with `require()`"},
      {E::UnexpectNonArray{i}, "Couldn't match expected array type with actual type 'int'"},
      {E::PlusOperatorMisuse{}, "`+` can only be used on two integers or two arrays"},
      {E::InvalidOpCode{"op_nop1"}, "`op_nop1` is not a valid opcode"},
      {E::AssignToArray{"a"}, "Array `a` cannot be assigned"},
      {E::EmptyArray{}, "Array cannot be empty"},
  };
  std::vector<bool> seen(errorVariantCount, false);
  for (const Case& c : cases) {
    EXPECT_EQ(errorMessage(c.error), c.message);
    seen[c.error.index()] = true;
  }
  // The variant number is printed on failure, which tells which alternative of Error has no case.
  for (std::size_t variant = 0; variant < errorVariantCount; ++variant) EXPECT_TRUE(seen[variant]) << variant;
}

// A copy points to the same Error object rather than to an equal one, hence the pointer
// comparisons. The accessor for the other kind returns null: type() on an error, error() on a
// type.
TEST(Errors, CheckResultSharesItsError) {
  CheckResult result = Error{E::EmptyArray{}};
  CheckResult copy = result;
  ASSERT_TRUE(copy.isError());
  EXPECT_EQ(copy.error(), result.error());
  EXPECT_EQ(copy.type(), nullptr);
  EXPECT_EQ(copy.sharedError().get(), result.error());
  EXPECT_EQ(errorMessage(*copy.error()), "Array cannot be empty");
  CheckResult type = Type(Type::Int{});
  ASSERT_TRUE(type.isType());
  EXPECT_EQ(type.error(), nullptr);
  EXPECT_EQ(showType(*type.type()), "int");
}

// The results of plain types are shared constants, however they are made; other types keep their own value.
TEST(Errors, CheckResultsOfPlainTypesAreConstants) {
  const Type sig = Type::SubBytes{BytesType::Sig};
  CheckResult fromValue = sig;
  // Although this shared pointer owns a Type of its own, the result refers to the constant for Sig
  // and not to that object.
  CheckResult fromShared = std::make_shared<const Type>(sig);
  EXPECT_EQ(fromValue.type(), fromShared.type());
  EXPECT_EQ(fromValue.type(), CheckResult::plain(sig)->type());
  EXPECT_NE(CheckResult(Type(Type::Int{})).type(), CheckResult(Type(Type::Bytes{})).type());
  // plain() returns null for a type that has no constant, such as int[2], so callers must test it
  // before use.
  EXPECT_EQ(CheckResult::plain(arrayType(Type::Int{}, 2)), nullptr);
  auto array = std::make_shared<const Type>(arrayType(Type::Int{}, 2));
  CheckResult shared = array;
  // An array type has no constant, so the result keeps the very object it was given.
  EXPECT_EQ(shared.type(), array.get());
  EXPECT_EQ(showType(*CheckResult(*array).type()), "int[2]");
}

// Copies, assignments and moves of shared results (an error, a type that is not plain) keep the value alive for
// as long as any of them holds it, whichever goes first.
TEST(Errors, SharedResultsLiveAsLongAsTheirLastHolder) {
  std::vector<CheckResult> kept;
  {
    CheckResult error = Error{E::NotInScope{"x"}};
    CheckResult array = arrayType(Type::Bytes{}, 3);
    CheckResult assigned = Type(Type::Int{});
    // The target held a plain constant and now becomes a second holder of the array type.
    assigned = array;
    kept.push_back(error);
    kept.push_back(std::move(array));
    kept.push_back(assigned);
    // This releases the array, which must survive through the entries already in kept.
    assigned = error;
    kept.push_back(std::move(assigned));
    CheckResult self = error;
    const CheckResult& sameObject = self;  // a self-assignment that the compiler does not take for a slip
    // Letting go of the old value before taking the new one could destroy an error that only this
    // object holds.
    self = sameObject;
    kept.push_back(self);
    // A move assignment lets go of what its target held (here the only holder of its error) and takes over the
    // source's count.
    CheckResult moved = Error{E::EmptyArray{}};
    CheckResult source = arrayType(Type::Int{}, 2);
    moved = std::move(source);
    kept.push_back(moved);
    CheckResult plain = Type(Type::Bool{});
    // The reverse change of kind: a target that held a constant takes over a counted value, while
    // the copy pushed just before still holds it too.
    plain = std::move(moved);
    kept.push_back(std::move(plain));
  }
  // All the locals are gone here, so only the entries keep the values alive. Entries 0, 3 and 4
  // share the first error, 1 and 2 the bytes[3] type, 5 and 6 the int[2] type.
  ASSERT_EQ(kept.size(), 7u);
  EXPECT_EQ(errorMessage(*kept[0].error()), "Variable not in scope: x");
  EXPECT_EQ(showType(*kept[1].type()), "bytes[3]");
  EXPECT_EQ(kept[2].type(), kept[1].type());
  EXPECT_EQ(kept[3].error(), kept[0].error());
  EXPECT_EQ(kept[4].sharedError().get(), kept[0].error());
  EXPECT_EQ(showType(*kept[5].type()), "int[2]");
  EXPECT_EQ(kept[6].type(), kept[5].type());
  // The pointer taken here shares ownership with the results, so the error outlives the clearing
  // of the last CheckResult that held it.
  std::shared_ptr<const Error> error = kept[0].sharedError();
  kept.clear();
  EXPECT_EQ(errorMessage(*error), "Variable not in scope: x");
}

}  // namespace
}  // namespace tarnex
