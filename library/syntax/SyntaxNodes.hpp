#pragma once
// The node types of the syntax tree (Syntax.hpp says what they are and how they are built): the sharing of
// children, the sum-type base `VariantNode`, the operator and visibility enumerations, the type language with its
// texts, the annotated nodes and their annotations. Include Syntax.hpp rather than this header: the destructors
// declared here are defined in SyntaxRelease.hpp.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <gmpxx.h>

#include "support/BraceInit.hpp"
#include "support/CompactInteger.hpp"
#include "support/InternedText.hpp"
#include "support/ListText.hpp"

namespace tarnex {

// ---- Sharing ----

// A shared, immutable syntax-tree child.
template <class T>
using NodePtr = std::shared_ptr<const T>;

// Wraps a finished node into a `NodePtr`; `share<E>(E::Var{...})` also converts a variant into its node type.
template <class T>
NodePtr<T> share(T node) {
  return std::make_shared<T>(std::move(node));
}

// True when `V` is one of the alternatives of the std::variant `Variant`.
template <class V, class Variant>
inline constexpr bool isAlternativeOf = false;
template <class V, class... Ts>
inline constexpr bool isAlternativeOf<V, std::variant<Ts...>> = (std::is_same_v<V, Ts> || ...);

// ---- Sum types ----

// The base of the tree's sum types: holds one alternative of `V`, a std::variant of the type's cases,
// and says which it is. A sum type `X` declares its cases as nested structs of `XCases`, from which it
// inherits too, so that they read `X::Case`.
template <class V>
class VariantNode {
 public:
  template <class C>
    requires isAlternativeOf<std::decay_t<C>, V>
  VariantNode(C&& value) : value_(std::forward<C>(value)) {}
  // Builds the case `C` in place from its fields.
  template <class C, class... Fields>
    requires isAlternativeOf<C, V>
  explicit VariantNode(std::in_place_type_t<C> tag, Fields&&... fields)
      : value_(tag, braceInit<C>(std::forward<Fields>(fields)...)) {}

  const V& variant() const { return value_; }
  std::size_t index() const { return value_.index(); }
  template <class C>
  const C* getIf() const { return std::get_if<C>(&value_); }
  template <class C>
  bool is() const { return std::holds_alternative<C>(value_); }

 protected:
  // For the destructors that release nested children in a loop.
  V& mutableVariant() { return value_; }

 private:
  V value_;
};

// ---- Operators and visibility ----

enum class BinaryOp : std::uint8_t {
  Add, Sub, Mul, Div, Mod,
  And, Or, Xor, BoolAnd, BoolOr,
  Equal, Neq, LessThan, LessThanOrEqual, GreaterThan, GreaterThanOrEqual,
  LShift, RShift,
};

enum class UnaryOp : std::uint8_t { Not, Invert, Negate };

enum class Visibility : std::uint8_t { Public, Private };

// The variant name of an operator or visibility ("Add", "Not", "Public"): its text in messages, JSON and the
// generator's opcode names.
const std::string& showBinaryOp(BinaryOp op);
const std::string& showUnaryOp(UnaryOp op);
const std::string& showVisibility(Visibility visibility);

// Debug texts of the enumerations: the variant name followed by `rest`, never in parentheses.
std::string debugTextAt(int precedence, BinaryOp op, std::string rest);
std::string debugTextAt(int precedence, UnaryOp op, std::string rest);
std::string debugTextAt(int precedence, Visibility visibility, std::string rest);

// ---- Types ----

enum class BytesType : std::uint8_t { PubKey, Sha1, Sha256, Ripemd160, Sig, SigHashType, OpCodeType, SigHashPreimage };

// The variant name of a bytes kind ("PubKey" ... "SigHashPreimage").
const std::string& showBytesType(BytesType kind);

std::string debugTextAt(int precedence, BytesType kind, std::string rest);

class Type;

// The cases of `Type`.
struct TypeCases {
  struct Bool {};
  struct Int {};
  struct Bytes {};
  struct SubBytes {
    BytesType bytesType;
  };
  struct PrivKey {};
  struct ContractClass {
    std::string contractType;
  };
  struct Array {
    std::shared_ptr<const Type> elementType;
    mpz_class size;
  };
  struct FunctionType {
    std::vector<Type> paramTypes;
    std::shared_ptr<const Type> resultType;
  };
  struct Void {};
  struct IfCond {};

  using Variant = std::variant<Bool, Int, Bytes, SubBytes, PrivKey, ContractClass, Array, FunctionType, Void, IfCond>;
};

// A type of the language or of the checker. An `Array` size of -1 means "no size given". An array type inferred
// from nested array literals is as deep as they are, so its text, equality and destruction walk the element chain
// in a loop.
class Type : public TypeCases, public VariantNode<TypeCases::Variant> {
 public:
  using Variant = TypeCases::Variant;
  using VariantNode<Variant>::VariantNode;
  Type(const Type&) = default;
  Type(Type&&) noexcept = default;
  Type& operator=(const Type&) = default;
  Type& operator=(Type&&) noexcept = default;
  ~Type();
};

// `Array` of `element` with `size` (-1 for no size).
Type arrayType(Type element, mpz_class size);

// The function type from `params` to `result`.
Type functionType(std::vector<Type> params, Type result);

// Structural equality of types; sizes compare as integers, so -1 equals only -1.
bool eqType(const Type& left, const Type& right);
inline bool operator==(const Type& left, const Type& right) { return eqType(left, right); }

// The text of a type in messages and in the syntax-tree document: "int[3][2]", "(int, bytes)", "" for `Void`.
std::string showType(const Type& type);

// The debug text of a type is its `showType` text at every precedence, followed by `rest`.
std::string debugTextAt(int precedence, const Type& type, std::string rest);

// `contractType` of a `ContractClass`; any other type stops the program.
const std::string& contractType(const Type& type);

// Data bytes as "[0,16,255]".
std::string byteListText(const std::vector<std::uint8_t>& bytes);

// ---- Debug texts of plain values ----

// The debug text of one value at precedence 0.
template <class T>
  requires requires(const T& x) { debugTextAt(0, x, std::string()); }
std::string debugText(const T& value) {
  return debugTextAt(0, value, std::string());
}

// "[]" or "[" + the values' debug texts at precedence 0 joined by "," + "]", followed by `rest`.
template <class T>
  requires requires(const T& x) { debugTextAt(0, x, std::string()); }
std::string debugTextList(const std::vector<T>& values, std::string rest) {
  return bracketedListText(values, [](const T& value) { return debugTextAt(0, value, std::string()); }) + rest;
}

// ---- Nodes ----

template <class A>
class Expr;
template <class A>
class Statement;
template <class A>
struct Param;
template <class A>
struct Static;
template <class A>
struct Constructor;
template <class A>
class FuncBody;
template <class A>
class Asm;
template <class A>
struct Function;
template <class A>
struct Contract;
template <class A>
struct Program;

template <class A>
using ExprPtr = NodePtr<Expr<A>>;
template <class A>
using StatementPtr = NodePtr<Statement<A>>;
template <class A>
using ParamPtr = NodePtr<Param<A>>;
template <class A>
using StaticPtr = NodePtr<Static<A>>;
template <class A>
using ConstructorPtr = NodePtr<Constructor<A>>;
template <class A>
using FuncBodyPtr = NodePtr<FuncBody<A>>;
template <class A>
using AsmPtr = NodePtr<Asm<A>>;
template <class A>
using FunctionPtr = NodePtr<Function<A>>;
template <class A>
using ContractPtr = NodePtr<Contract<A>>;
template <class A>
using ProgramPtr = NodePtr<Program<A>>;

// The cases of `Expr`.
template <class A>
struct ExprCases {
  struct BoolConst {
    bool boolVal;
    A annot;
  };
  struct IntConst {
    CompactInteger intVal;
    A annot;
  };
  struct BytesConst {
    std::vector<std::uint8_t> bytesVal;
    A annot;
  };
  struct Var {
    std::string variableName;
    A annot;
  };
  struct ArrayConst {
    std::vector<ExprPtr<A>> arrayVal;
    A annot;
  };
  struct ArrayIndex {
    ExprPtr<A> arrayRef;
    ExprPtr<A> arrayIdx;
    A annot;
  };
  struct Slice {
    ExprPtr<A> sliceArray;
    ExprPtr<A> sliceStart;  // null when absent
    ExprPtr<A> sliceEnd;    // null when absent
    A annot;
  };
  struct UnaryExpr {
    UnaryOp unaryOp;
    ExprPtr<A> uExpr;
    A annot;
  };
  struct BinaryExpr {
    BinaryOp binaryOp;
    ExprPtr<A> lExpr;
    ExprPtr<A> rExpr;
    A annot;
  };
  struct TernaryExpr {
    ExprPtr<A> ternaryCond;
    ExprPtr<A> ternaryTrueBranch;
    ExprPtr<A> ternaryFalseBranch;
    A annot;
  };
  struct Call {
    InternedText callFunc;
    std::vector<ExprPtr<A>> callParams;
    A annot;
  };
  struct Dispatch {
    InternedText dispatchContract;
    InternedText dispatchMethod;
    std::vector<ExprPtr<A>> dispatchParams;
    A annot;
  };

  using Variant = std::variant<BoolConst, IntConst, BytesConst, Var, ArrayConst, ArrayIndex, Slice, UnaryExpr,
                               BinaryExpr, TernaryExpr, Call, Dispatch>;
};

// An expression. `Slice` bounds are null when absent.
template <class A>
class Expr : public ExprCases<A>, public VariantNode<typename ExprCases<A>::Variant> {
 public:
  using Annot = A;
  using Variant = typename ExprCases<A>::Variant;
  using VariantNode<Variant>::VariantNode;
  Expr(const Expr&) = default;
  Expr(Expr&&) noexcept = default;
  Expr& operator=(const Expr&) = default;
  Expr& operator=(Expr&&) noexcept = default;
  ~Expr();
};

// The cases of `Statement`.
template <class A>
struct StatementCases {
  struct Declare {
    Type declareType;
    std::string declareVar;
    ExprPtr<A> declareExpr;
    A annot;
  };
  struct New {
    Type contractTypeL;
    std::string newObj;
    Type contractTypeR;
    std::vector<ExprPtr<A>> newParams;
    A annot;
  };
  struct Assign {
    std::string assignVar;
    std::optional<mpz_class> assignIndex;
    ExprPtr<A> assignExpr;
    A annot;
  };
  struct Require {
    ExprPtr<A> verifyExpr;
    A annot;
  };
  struct Exit {
    ExprPtr<A> statusExpr;
    A annot;
  };
  struct If {
    ExprPtr<A> ifCond;
    StatementPtr<A> ifTrueBranch;
    StatementPtr<A> ifFalseBranch;  // null when absent
    A annot;
  };
  struct Block {
    std::vector<StatementPtr<A>> blockStmts;  // null entries are absent statements
    A annot;
  };
  struct Loop {
    ExprPtr<A> loopCount;
    StatementPtr<A> loopBody;
    A annot;
  };
  struct CodeSeparator {
    A annot;
  };

  using Variant = std::variant<Declare, New, Assign, Require, Exit, If, Block, Loop, CodeSeparator>;
};

// A statement. `ifFalseBranch` is null when absent, and so is an absent entry of `blockStmts`.
template <class A>
class Statement : public StatementCases<A>, public VariantNode<typename StatementCases<A>::Variant> {
 public:
  using Annot = A;
  using Variant = typename StatementCases<A>::Variant;
  using VariantNode<Variant>::VariantNode;
  Statement(const Statement&) = default;
  Statement(Statement&&) noexcept = default;
  Statement& operator=(const Statement&) = default;
  Statement& operator=(Statement&&) noexcept = default;
  ~Statement();
};

// A function or constructor parameter, or a contract property.
template <class A>
struct Param {
  using Annot = A;
  Type paramType;
  std::string paramName;
  A annot;
};

// A static constant of a contract.
template <class A>
struct Static {
  using Annot = A;
  Type staticType;
  std::string staticName;
  ExprPtr<A> staticExpr;
  A annot;
};

template <class A>
struct Constructor {
  using Annot = A;
  std::vector<ParamPtr<A>> ctorParams;
  std::vector<StatementPtr<A>> ctorBody;  // null entries are absent statements
  A annot;
};

// The cases of `Asm`.
template <class A>
struct AsmCases {
  struct Operator {
    std::string opName;  // the opcode text as written
    A annot;
  };
  struct Operand {
    std::vector<std::uint8_t> bytes;
    A annot;
  };
  struct CtorVar {
    std::string varName;
    A annot;
  };

  using Variant = std::variant<Operator, Operand, CtorVar>;
};

// One item of an inline script body; its annotation is the last field of each variant.
template <class A>
class Asm : public AsmCases<A>, public VariantNode<typename AsmCases<A>::Variant> {
 public:
  using Annot = A;
  using Variant = typename AsmCases<A>::Variant;
  using VariantNode<Variant>::VariantNode;
};

// The cases of `FuncBody`.
template <class A>
struct FuncBodyCases {
  struct RegularBody {
    std::vector<StatementPtr<A>> bodyStmts;  // null entries are absent statements
    ExprPtr<A> bodyReturn;
  };
  struct AsmBody {
    std::vector<AsmPtr<A>> asmItems;
  };

  using Variant = std::variant<RegularBody, AsmBody>;
};

// A function body; it has no annotation of its own (the enclosing function's stands for it).
template <class A>
class FuncBody : public FuncBodyCases<A>, public VariantNode<typename FuncBodyCases<A>::Variant> {
 public:
  using Annot = A;
  using Variant = typename FuncBodyCases<A>::Variant;
  using VariantNode<Variant>::VariantNode;
};

template <class A>
struct Function {
  using Annot = A;
  std::string funcName;
  std::vector<ParamPtr<A>> funcParams;
  Type funcReturnType;
  FuncBodyPtr<A> funcBody;
  Visibility funcVisibility;
  bool funcStatic;
  A annot;
};

template <class A>
struct Contract {
  using Annot = A;
  std::string contractName;
  std::vector<ParamPtr<A>> contractParams;  // the properties
  std::vector<StaticPtr<A>> contractStatics;
  ConstructorPtr<A> contractConstructor;  // null when the contract declares none
  std::vector<FunctionPtr<A>> contractFunctions;
  A annot;
};

// The tree of one source file. An import entry may be absent.
template <class A>
struct Program {
  using Annot = A;
  std::vector<std::optional<std::string>> programImports;
  std::vector<ContractPtr<A>> programContracts;
  A annot;
};

// ---- Annotations ----

// The annotation of an expression: the last field of whichever variant it is.
template <class A>
const A& annot(const Expr<A>& expr) {
  return std::visit([](const auto& v) -> const A& { return v.annot; }, expr.variant());
}

// The annotation of a statement: the last field of whichever variant it is.
template <class A>
const A& annot(const Statement<A>& stmt) {
  return std::visit([](const auto& v) -> const A& { return v.annot; }, stmt.variant());
}

template <class A>
const A& getAnnot(const Expr<A>& expr) {
  return annot(expr);
}

template <class A>
const A& getAnnot(const Statement<A>& stmt) {
  return annot(stmt);
}

// The nodes whose annotation `getAnnot` yields: `Statement` and `Expr`.
template <class N>
concept Annotated = requires(const N& node) { getAnnot(node); };

}  // namespace tarnex
