#pragma once
// The syntax tree: the annotated node types that the parser builds, the checker rebuilds with its results and the
// generator and the JSON writers read; the type language with its text form; the operator and visibility
// enumerations. Every node type is a template over its annotation `A` (`SourceRange` after parsing); nodes are
// immutable and share their children through `NodePtr` (`std::shared_ptr<const ...>`).
//
// Sum types hold their variants as nested structs (`Expr<A>::BinaryExpr`, `Type::Array`, declared in `ExprCases`,
// `TypeCases`, ... and inherited) on the common base `VariantNode`; the fields stand in declaration order with the
// annotation last, so aggregate initialisation is the constructor function:
//     using E = Expr<SourceRange>;
//     ExprPtr<SourceRange> sum = share<E>(E::BinaryExpr{BinaryOp::Add, lhs, rhs, range});
// An optional child, and an absent entry of a list of optional statements, is a null pointer; every other child
// pointer must be set. Equality lives in SyntaxEquality.hpp, the annotation folds in SyntaxFold.hpp, the JSON
// values in SyntaxJson.hpp, the debug texts in SyntaxDebugText.hpp, mapping in SyntaxMap.hpp and traversing in
// SyntaxTraverse.hpp.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <gmpxx.h>

#include "support/BraceInit.hpp"
#include "support/CompactInteger.hpp"
#include "support/Fatal.hpp"
#include "support/InternedText.hpp"
#include "support/ListText.hpp"
#include "support/Prefetch.hpp"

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

// ---- Field selectors of the variants ----

// The variant `V` of `node`; any other variant stops the program naming `field`.
template <class V, class Node>
const V& selectVariant(const Node& node, std::string_view field) {
  if (const V* value = node.template getIf<V>()) return *value;
  fatal("No match in record selector " + std::string(field));
}

template <class A>
bool boolVal(const Expr<A>& e) {
  return selectVariant<typename Expr<A>::BoolConst>(e, "boolVal").boolVal;
}
template <class A>
const CompactInteger& intVal(const Expr<A>& e) {
  return selectVariant<typename Expr<A>::IntConst>(e, "intVal").intVal;
}
template <class A>
const std::vector<std::uint8_t>& bytesVal(const Expr<A>& e) {
  return selectVariant<typename Expr<A>::BytesConst>(e, "bytesVal").bytesVal;
}
template <class A>
const std::string& variableName(const Expr<A>& e) {
  return selectVariant<typename Expr<A>::Var>(e, "variableName").variableName;
}
template <class A>
const std::vector<ExprPtr<A>>& arrayVal(const Expr<A>& e) {
  return selectVariant<typename Expr<A>::ArrayConst>(e, "arrayVal").arrayVal;
}
template <class A>
const ExprPtr<A>& arrayRef(const Expr<A>& e) {
  return selectVariant<typename Expr<A>::ArrayIndex>(e, "arrayRef").arrayRef;
}
template <class A>
const ExprPtr<A>& arrayIdx(const Expr<A>& e) {
  return selectVariant<typename Expr<A>::ArrayIndex>(e, "arrayIdx").arrayIdx;
}
template <class A>
const ExprPtr<A>& sliceArray(const Expr<A>& e) {
  return selectVariant<typename Expr<A>::Slice>(e, "sliceArray").sliceArray;
}
template <class A>
const ExprPtr<A>& sliceStart(const Expr<A>& e) {
  return selectVariant<typename Expr<A>::Slice>(e, "sliceStart").sliceStart;
}
template <class A>
const ExprPtr<A>& sliceEnd(const Expr<A>& e) {
  return selectVariant<typename Expr<A>::Slice>(e, "sliceEnd").sliceEnd;
}
template <class A>
UnaryOp unaryOp(const Expr<A>& e) {
  return selectVariant<typename Expr<A>::UnaryExpr>(e, "unaryOp").unaryOp;
}
template <class A>
const ExprPtr<A>& uExpr(const Expr<A>& e) {
  return selectVariant<typename Expr<A>::UnaryExpr>(e, "uExpr").uExpr;
}
template <class A>
BinaryOp binaryOp(const Expr<A>& e) {
  return selectVariant<typename Expr<A>::BinaryExpr>(e, "binaryOp").binaryOp;
}
template <class A>
const ExprPtr<A>& lExpr(const Expr<A>& e) {
  return selectVariant<typename Expr<A>::BinaryExpr>(e, "lExpr").lExpr;
}
template <class A>
const ExprPtr<A>& rExpr(const Expr<A>& e) {
  return selectVariant<typename Expr<A>::BinaryExpr>(e, "rExpr").rExpr;
}
template <class A>
const ExprPtr<A>& ternaryCond(const Expr<A>& e) {
  return selectVariant<typename Expr<A>::TernaryExpr>(e, "ternaryCond").ternaryCond;
}
template <class A>
const ExprPtr<A>& ternaryTrueBranch(const Expr<A>& e) {
  return selectVariant<typename Expr<A>::TernaryExpr>(e, "ternaryTrueBranch").ternaryTrueBranch;
}
template <class A>
const ExprPtr<A>& ternaryFalseBranch(const Expr<A>& e) {
  return selectVariant<typename Expr<A>::TernaryExpr>(e, "ternaryFalseBranch").ternaryFalseBranch;
}
template <class A>
const InternedText& callFunc(const Expr<A>& e) {
  return selectVariant<typename Expr<A>::Call>(e, "callFunc").callFunc;
}
template <class A>
const std::vector<ExprPtr<A>>& callParams(const Expr<A>& e) {
  return selectVariant<typename Expr<A>::Call>(e, "callParams").callParams;
}
template <class A>
const InternedText& dispatchContract(const Expr<A>& e) {
  return selectVariant<typename Expr<A>::Dispatch>(e, "dispatchContract").dispatchContract;
}
template <class A>
const InternedText& dispatchMethod(const Expr<A>& e) {
  return selectVariant<typename Expr<A>::Dispatch>(e, "dispatchMethod").dispatchMethod;
}
template <class A>
const std::vector<ExprPtr<A>>& dispatchParams(const Expr<A>& e) {
  return selectVariant<typename Expr<A>::Dispatch>(e, "dispatchParams").dispatchParams;
}

template <class A>
const Type& declareType(const Statement<A>& s) {
  return selectVariant<typename Statement<A>::Declare>(s, "declareType").declareType;
}
template <class A>
const std::string& declareVar(const Statement<A>& s) {
  return selectVariant<typename Statement<A>::Declare>(s, "declareVar").declareVar;
}
template <class A>
const ExprPtr<A>& declareExpr(const Statement<A>& s) {
  return selectVariant<typename Statement<A>::Declare>(s, "declareExpr").declareExpr;
}
template <class A>
const Type& contractTypeL(const Statement<A>& s) {
  return selectVariant<typename Statement<A>::New>(s, "contractTypeL").contractTypeL;
}
template <class A>
const std::string& newObj(const Statement<A>& s) {
  return selectVariant<typename Statement<A>::New>(s, "newObj").newObj;
}
template <class A>
const Type& contractTypeR(const Statement<A>& s) {
  return selectVariant<typename Statement<A>::New>(s, "contractTypeR").contractTypeR;
}
template <class A>
const std::vector<ExprPtr<A>>& newParams(const Statement<A>& s) {
  return selectVariant<typename Statement<A>::New>(s, "newParams").newParams;
}
template <class A>
const std::string& assignVar(const Statement<A>& s) {
  return selectVariant<typename Statement<A>::Assign>(s, "assignVar").assignVar;
}
template <class A>
const std::optional<mpz_class>& assignIndex(const Statement<A>& s) {
  return selectVariant<typename Statement<A>::Assign>(s, "assignIndex").assignIndex;
}
template <class A>
const ExprPtr<A>& assignExpr(const Statement<A>& s) {
  return selectVariant<typename Statement<A>::Assign>(s, "assignExpr").assignExpr;
}
template <class A>
const ExprPtr<A>& verifyExpr(const Statement<A>& s) {
  return selectVariant<typename Statement<A>::Require>(s, "verifyExpr").verifyExpr;
}
template <class A>
const ExprPtr<A>& statusExpr(const Statement<A>& s) {
  return selectVariant<typename Statement<A>::Exit>(s, "statusExpr").statusExpr;
}
template <class A>
const ExprPtr<A>& ifCond(const Statement<A>& s) {
  return selectVariant<typename Statement<A>::If>(s, "ifCond").ifCond;
}
template <class A>
const StatementPtr<A>& ifTrueBranch(const Statement<A>& s) {
  return selectVariant<typename Statement<A>::If>(s, "ifTrueBranch").ifTrueBranch;
}
template <class A>
const StatementPtr<A>& ifFalseBranch(const Statement<A>& s) {
  return selectVariant<typename Statement<A>::If>(s, "ifFalseBranch").ifFalseBranch;
}
template <class A>
const std::vector<StatementPtr<A>>& blockStmts(const Statement<A>& s) {
  return selectVariant<typename Statement<A>::Block>(s, "blockStmts").blockStmts;
}
template <class A>
const ExprPtr<A>& loopCount(const Statement<A>& s) {
  return selectVariant<typename Statement<A>::Loop>(s, "loopCount").loopCount;
}
template <class A>
const StatementPtr<A>& loopBody(const Statement<A>& s) {
  return selectVariant<typename Statement<A>::Loop>(s, "loopBody").loopBody;
}

// ---- Fields ----
// The fields of every node type and of every case of a sum node, in declaration order, each with its name and its
// role. This is the one list of a node's fields, and the walkers of a node read it: its parts (`forEachPart`),
// its release below, structural equality (SyntaxEquality.hpp) and the debug texts (SyntaxDebugText.hpp). The
// types (`Type`) are no nodes of this list: their text, equality and release walk their one chain of element types
// in Syntax.cpp.

// What a field is to the walkers: a plain value, a child node (`OptionalChild` where it may be null), a list of
// children (`OptionalChildren` for the lists of statements, whose entries may be null), or the node's annotation.
enum class FieldRole : std::uint8_t { Value, Child, OptionalChild, Children, OptionalChildren, Annotation };

// One field: its role, its name and the field itself, as const as the node is.
template <FieldRole R, class T>
struct Field {
  static constexpr FieldRole role = R;
  using Held = std::remove_const_t<T>;  // the field's type
  std::string_view name;
  T& value;
};

// Whether a field holds children: their node pointer or their list.
template <class F>
inline constexpr bool isPartField = F::role != FieldRole::Value && F::role != FieldRole::Annotation;

// The fields of one node or case, and the name of the case.
template <class... Fields>
struct NodeFields {
  std::string_view name;
  std::tuple<Fields...> fields;
};

// The makers of the entries of `fieldsOf`.
namespace nodeField {

template <class T>
Field<FieldRole::Value, T> value(std::string_view name, T& field) {
  return {name, field};
}
template <class T>
Field<FieldRole::Child, T> child(std::string_view name, T& field) {
  return {name, field};
}
template <class T>
Field<FieldRole::OptionalChild, T> optionalChild(std::string_view name, T& field) {
  return {name, field};
}
template <class T>
Field<FieldRole::Children, T> children(std::string_view name, T& field) {
  return {name, field};
}
template <class T>
Field<FieldRole::OptionalChildren, T> optionalChildren(std::string_view name, T& field) {
  return {name, field};
}
template <class T>
Field<FieldRole::Annotation, T> annotation(T& field) {
  return {"annot", field};
}
template <class... Fields>
NodeFields<Fields...> fields(std::string_view name, Fields... entries) {
  return {name, {entries...}};
}

}  // namespace nodeField

// The fields of `c`, one of the record nodes (`Param`, ...) or a case of a sum node (`Expr<A>::BinaryExpr`, ...),
// over the annotation `A`.
template <class A, class C>
auto fieldsOf(C& c) {
  using namespace nodeField;
  using V = std::remove_const_t<C>;
  using E = ExprCases<A>;
  using St = StatementCases<A>;
  using Item = AsmCases<A>;
  using Body = FuncBodyCases<A>;
  // ---- Expressions ----
  if constexpr (std::is_same_v<V, typename E::BoolConst>) {
    return fields("BoolConst", value("boolVal", c.boolVal), annotation(c.annot));
  } else if constexpr (std::is_same_v<V, typename E::IntConst>) {
    return fields("IntConst", value("intVal", c.intVal), annotation(c.annot));
  } else if constexpr (std::is_same_v<V, typename E::BytesConst>) {
    return fields("BytesConst", value("bytesVal", c.bytesVal), annotation(c.annot));
  } else if constexpr (std::is_same_v<V, typename E::Var>) {
    return fields("Var", value("variableName", c.variableName), annotation(c.annot));
  } else if constexpr (std::is_same_v<V, typename E::ArrayConst>) {
    return fields("ArrayConst", children("arrayVal", c.arrayVal), annotation(c.annot));
  } else if constexpr (std::is_same_v<V, typename E::ArrayIndex>) {
    return fields("ArrayIndex", child("arrayRef", c.arrayRef), child("arrayIdx", c.arrayIdx), annotation(c.annot));
  } else if constexpr (std::is_same_v<V, typename E::Slice>) {
    return fields("Slice", child("sliceArray", c.sliceArray), optionalChild("sliceStart", c.sliceStart),
                  optionalChild("sliceEnd", c.sliceEnd), annotation(c.annot));
  } else if constexpr (std::is_same_v<V, typename E::UnaryExpr>) {
    return fields("UnaryExpr", value("unaryOp", c.unaryOp), child("uExpr", c.uExpr), annotation(c.annot));
  } else if constexpr (std::is_same_v<V, typename E::BinaryExpr>) {
    return fields("BinaryExpr", value("binaryOp", c.binaryOp), child("lExpr", c.lExpr), child("rExpr", c.rExpr),
                  annotation(c.annot));
  } else if constexpr (std::is_same_v<V, typename E::TernaryExpr>) {
    return fields("TernaryExpr", child("ternaryCond", c.ternaryCond), child("ternaryTrueBranch", c.ternaryTrueBranch),
                  child("ternaryFalseBranch", c.ternaryFalseBranch), annotation(c.annot));
  } else if constexpr (std::is_same_v<V, typename E::Call>) {
    return fields("Call", value("callFunc", c.callFunc), children("callParams", c.callParams), annotation(c.annot));
  } else if constexpr (std::is_same_v<V, typename E::Dispatch>) {
    return fields("Dispatch", value("dispatchContract", c.dispatchContract), value("dispatchMethod", c.dispatchMethod),
                  children("dispatchParams", c.dispatchParams), annotation(c.annot));
    // ---- Statements ----
  } else if constexpr (std::is_same_v<V, typename St::Declare>) {
    return fields("Declare", value("declareType", c.declareType), value("declareVar", c.declareVar),
                  child("declareExpr", c.declareExpr), annotation(c.annot));
  } else if constexpr (std::is_same_v<V, typename St::New>) {
    return fields("New", value("contractTypeL", c.contractTypeL), value("newObj", c.newObj),
                  value("contractTypeR", c.contractTypeR), children("newParams", c.newParams), annotation(c.annot));
  } else if constexpr (std::is_same_v<V, typename St::Assign>) {
    return fields("Assign", value("assignVar", c.assignVar), value("assignIndex", c.assignIndex),
                  child("assignExpr", c.assignExpr), annotation(c.annot));
  } else if constexpr (std::is_same_v<V, typename St::Require>) {
    return fields("Require", child("verifyExpr", c.verifyExpr), annotation(c.annot));
  } else if constexpr (std::is_same_v<V, typename St::Exit>) {
    return fields("Exit", child("statusExpr", c.statusExpr), annotation(c.annot));
  } else if constexpr (std::is_same_v<V, typename St::If>) {
    return fields("If", child("ifCond", c.ifCond), child("ifTrueBranch", c.ifTrueBranch),
                  optionalChild("ifFalseBranch", c.ifFalseBranch), annotation(c.annot));
  } else if constexpr (std::is_same_v<V, typename St::Block>) {
    return fields("Block", optionalChildren("blockStmts", c.blockStmts), annotation(c.annot));
  } else if constexpr (std::is_same_v<V, typename St::Loop>) {
    return fields("Loop", child("loopCount", c.loopCount), child("loopBody", c.loopBody), annotation(c.annot));
  } else if constexpr (std::is_same_v<V, typename St::CodeSeparator>) {
    return fields("CodeSeparator", annotation(c.annot));
    // ---- Inline script items and function bodies ----
  } else if constexpr (std::is_same_v<V, typename Item::Operator>) {
    return fields("Operator", value("opName", c.opName), annotation(c.annot));
  } else if constexpr (std::is_same_v<V, typename Item::Operand>) {
    return fields("Operand", value("bytes", c.bytes), annotation(c.annot));
  } else if constexpr (std::is_same_v<V, typename Item::CtorVar>) {
    return fields("CtorVar", value("varName", c.varName), annotation(c.annot));
  } else if constexpr (std::is_same_v<V, typename Body::RegularBody>) {
    return fields("RegularBody", optionalChildren("bodyStmts", c.bodyStmts), child("bodyReturn", c.bodyReturn));
  } else if constexpr (std::is_same_v<V, typename Body::AsmBody>) {
    return fields("AsmBody", children("asmItems", c.asmItems));
    // ---- Declarations ----
  } else if constexpr (std::is_same_v<V, Param<A>>) {
    return fields("Param", value("paramType", c.paramType), value("paramName", c.paramName), annotation(c.annot));
  } else if constexpr (std::is_same_v<V, Static<A>>) {
    return fields("Static", value("staticType", c.staticType), value("staticName", c.staticName),
                  child("staticExpr", c.staticExpr), annotation(c.annot));
  } else if constexpr (std::is_same_v<V, Constructor<A>>) {
    return fields("Constructor", children("ctorParams", c.ctorParams), optionalChildren("ctorBody", c.ctorBody),
                  annotation(c.annot));
  } else if constexpr (std::is_same_v<V, Function<A>>) {
    return fields("Function", value("funcName", c.funcName), children("funcParams", c.funcParams),
                  value("funcReturnType", c.funcReturnType), child("funcBody", c.funcBody),
                  value("funcVisibility", c.funcVisibility), value("funcStatic", c.funcStatic), annotation(c.annot));
  } else if constexpr (std::is_same_v<V, Contract<A>>) {
    return fields("Contract", value("contractName", c.contractName), children("contractParams", c.contractParams),
                  children("contractStatics", c.contractStatics),
                  optionalChild("contractConstructor", c.contractConstructor),
                  children("contractFunctions", c.contractFunctions), annotation(c.annot));
  } else {
    static_assert(std::is_same_v<V, Program<A>>, "a node type or case without its fields");
    return fields("Program", value("programImports", c.programImports),
                  children("programContracts", c.programContracts), annotation(c.annot));
  }
}

// True for the ten node types.
template <class N>
inline constexpr bool isSyntaxNode = false;
template <class A>
inline constexpr bool isSyntaxNode<Expr<A>> = true;
template <class A>
inline constexpr bool isSyntaxNode<Statement<A>> = true;
template <class A>
inline constexpr bool isSyntaxNode<Param<A>> = true;
template <class A>
inline constexpr bool isSyntaxNode<Static<A>> = true;
template <class A>
inline constexpr bool isSyntaxNode<Constructor<A>> = true;
template <class A>
inline constexpr bool isSyntaxNode<Asm<A>> = true;
template <class A>
inline constexpr bool isSyntaxNode<FuncBody<A>> = true;
template <class A>
inline constexpr bool isSyntaxNode<Function<A>> = true;
template <class A>
inline constexpr bool isSyntaxNode<Contract<A>> = true;
template <class A>
inline constexpr bool isSyntaxNode<Program<A>> = true;

template <class N>
concept SyntaxNode = isSyntaxNode<N>;

// Whether `N` is a sum node, whose fields are those of the case it holds.
template <class N>
concept SumNode = requires(const N& node) { node.variant(); };

// `f(fields)` for the fields of `node` (of the case it holds, for a sum node).
template <SyntaxNode N, class F>
decltype(auto) withFields(const N& node, F&& f) {
  if constexpr (SumNode<N>) {
    return std::visit([&](const auto& c) -> decltype(auto) { return f(fieldsOf<typename N::Annot>(c)); },
                      node.variant());
  } else {
    return f(fieldsOf<typename N::Annot>(node));
  }
}

// Calls `f(field)` for each field of `fields` in order.
template <class Fields, class F>
void forEachField(const Fields& fields, F&& f) {
  std::apply([&](const auto&... field) { (f(field), ...); }, fields.fields);
}

// Calls `visit(part)` for each field of `node` that holds children, in declaration order: a child as its `NodePtr`
// (null when an optional child is absent), a list as its vector. The folds and the traversal walk these.
template <SyntaxNode N, class Visit>
void forEachPart(const N& node, Visit&& visit) {
  withFields(node, [&](const auto& fields) {
    forEachField(fields, [&](const auto& field) {
      if constexpr (isPartField<std::decay_t<decltype(field)>>) visit(field.value);
    });
  });
}

// ---- Destruction ----
// A parser can nest expressions and statements far deeper than the C++ stack allows nested destructor calls, so
// each node hands its children to a worklist, and the outermost destructor drains it in a loop.

// Whether the field type `F` holds children of the node type `T`.
template <class T, class F>
inline constexpr bool holdsChildrenOf =
    std::is_same_v<typename F::Held, NodePtr<T>> ||
    std::is_same_v<typename F::Held, std::vector<NodePtr<T>>>;

// The cases of the sum node `T`, as bits by case index, whose fields hold children of the kind `T`.
template <class T>
inline constexpr std::uint32_t casesWithChildNodes = []<std::size_t... I>(std::index_sequence<I...>) {
  static_assert(sizeof...(I) <= 32);
  auto holds = []<class C>(std::type_identity<C>) {
    using Fields = decltype(fieldsOf<typename T::Annot>(std::declval<C&>()).fields);
    return []<class... Fs>(std::type_identity<std::tuple<Fs...>>) {
      return (holdsChildrenOf<T, Fs> || ...);
    }(std::type_identity<Fields>{});
  };
  return ((std::uint32_t{holds(std::type_identity<std::variant_alternative_t<I, typename T::Variant>>{})} << I) | ...);
}(std::make_index_sequence<std::variant_size_v<typename T::Variant>>{});

// Whether a node holds no children of its own kind, so that releasing it nests no further: the leaves of an
// expression (constants and variables), the statements other than `If`, `Block` and `Loop` (from their fields),
// and the types other than arrays and function types.
template <class A>
bool hasNoChildNodes(const Expr<A>& expr) {
  return (casesWithChildNodes<Expr<A>> >> expr.index() & 1U) == 0;
}
template <class A>
bool hasNoChildNodes(const Statement<A>& stmt) {
  return (casesWithChildNodes<Statement<A>> >> stmt.index() & 1U) == 0;
}
inline bool hasNoChildNodes(const Type& type) {
  return !type.is<Type::Array>() && !type.is<Type::FunctionType>();
}

// The children that a node being destroyed hands on. The outermost release on a thread keeps the worklist in its own
// frame and drains it when it ends; the releases that the draining runs only add to that list. Those releases are
// destructors, set off by the last `reset` of a shared child, and a destructor takes no parameter: the thread is the
// only way by which they can find the list, so it is reached through a plain thread-local pointer (plain, so that
// trees held by static objects can still be destroyed at exit). It is set only while an outermost release runs.
//
// A child without children of its own, and one that others still hold, is released at once rather than listed: its
// release either nests one call deep or, with a worklist active, only lists its own children.
template <class T>
class PendingRelease {
 public:
  PendingRelease(const PendingRelease&) = delete;
  PendingRelease& operator=(const PendingRelease&) = delete;

  // Calls `takeChildren` with the release of the node being destroyed, which it hands the node's children; the
  // outermost call on a thread then drains the worklist.
  template <class F>
  static void run(F&& takeChildren) {
    if (Worklist* list = current()) {
      PendingRelease release(list);
      takeChildren(release);
      return;
    }
    runOutermost(takeChildren);
  }

  // Releases each set child at once if it is a leaf or shared, and otherwise moves it onto the worklist. The
  // processor is first asked to fetch every child and its counts (which stand just before it), so that their
  // misses overlap, and the memory a little below each: a tree built bottom-up lies in its arena below its root in
  // the order that the worklist releases it, so that is where the nodes released next stand.
  template <class... Children>
    requires(std::is_same_v<Children, NodePtr<T>> && ...)
  void take(Children&... children) {
    (prefetch(children), ...);
    (takeOne(children), ...);
  }

  void take(std::vector<NodePtr<T>>& children) {
    for (const auto& child : children) prefetch(child);
    for (auto& child : children) takeOne(child);
  }

  // The same for the children of the kind `T` among `fields`, the fields of one case (`fieldsOf`).
  template <class... Fields>
  void takeFields(Fields&... fields) {
    (prefetchField(fields), ...);
    (takeField(fields), ...);
  }

 private:
  template <class F>
  static void prefetchField(const F& field) {
    if constexpr (std::is_same_v<typename F::Held, NodePtr<T>>) {
      prefetch(field.value);
    } else if constexpr (holdsChildrenOf<T, F>) {
      for (const auto& child : field.value) prefetch(child);
    }
  }

  template <class F>
  void takeField(F& field) {
    if constexpr (std::is_same_v<typename F::Held, NodePtr<T>>) {
      takeOne(field.value);
    } else if constexpr (holdsChildrenOf<T, F>) {
      for (auto& child : field.value) takeOne(child);
    }
  }

  static void prefetch(const NodePtr<T>& child) {
    if (!child) return;
    const char* at = reinterpret_cast<const char*>(child.get());
    __builtin_prefetch(at - 2 * sizeof(void*));
    prefetchNode(child.get());
    for (std::size_t line = 0; line < sizeof(T) + 2 * sizeof(void*); line += cacheLineBytes) {
      __builtin_prefetch(at - releaseLookahead + line);
    }
  }

  void takeOne(NodePtr<T>& child) {
    if (!child) return;
    if (child.use_count() > 1 || hasNoChildNodes(*child)) {
      child.reset();
    } else {
      list_->push(std::move(child));
    }
  }

  // A stack of nodes whose first entries stand in the outermost release's frame, so that the few nodes of a
  // statement need no heap storage; deeper trees spill over into a vector.
  class Worklist {
   public:
    Worklist() = default;
    Worklist(const Worklist&) = delete;
    Worklist& operator=(const Worklist&) = delete;
    ~Worklist() {
      for (std::size_t i = 0; i < count_; ++i) slot(i)->~NodePtr<T>();
    }

    void push(NodePtr<T>&& node) {
      if (count_ < inlineSlots) {
        new (slot(count_)) NodePtr<T>(std::move(node));
        ++count_;
      } else {
        spill_.push_back(std::move(node));
      }
    }

    // Moves the last entry out; false when there is none.
    bool pop(NodePtr<T>& node) {
      if (!spill_.empty()) {
        node = std::move(spill_.back());
        spill_.pop_back();
        return true;
      }
      if (count_ == 0) return false;
      --count_;
      node = std::move(*slot(count_));
      slot(count_)->~NodePtr<T>();
      return true;
    }

   private:
    static constexpr std::size_t inlineSlots = 32;
    NodePtr<T>* slot(std::size_t i) { return std::launder(reinterpret_cast<NodePtr<T>*>(slots_) + i); }

    alignas(NodePtr<T>) unsigned char slots_[inlineSlots * sizeof(NodePtr<T>)];
    std::size_t count_ = 0;
    std::vector<NodePtr<T>> spill_;
  };

  static Worklist*& current() {
    thread_local Worklist* list = nullptr;
    return list;
  }

  explicit PendingRelease(Worklist* list) : list_(list) {}

  template <class F>
  [[gnu::noinline]] static void runOutermost(F& takeChildren) {
    Worklist own;
    current() = &own;
    PendingRelease release(&own);
    takeChildren(release);
    NodePtr<T> last;
    while (own.pop(last)) last.reset();
    current() = nullptr;
  }

  static constexpr std::size_t releaseLookahead = 1024;

  Worklist* list_;
};

// Releases the children of `node`, whose cases are `cases`, without nested destructor calls: `takeChildren(release, c)`
// hands `release` the children of the case `c` that the node holds.
template <class T, class V, class F>
void releaseChildNodes(T& node, V& cases, F takeChildren) {
  if (hasNoChildNodes(node)) return;
  PendingRelease<T>::run([&](PendingRelease<T>& release) {
    std::visit([&](auto& c) { takeChildren(release, c); }, cases);
  });
}

// Releases the children of the kind `T` that `node` (a sum node over `A`, whose cases are `cases`) holds, read from
// the fields of its case.
template <class A, class T, class V>
void releaseChildFields(T& node, V& cases) {
  releaseChildNodes(node, cases, [](PendingRelease<T>& release, auto& c) {
    auto entries = fieldsOf<A>(c);
    std::apply([&](auto&... fields) { release.takeFields(fields...); }, entries.fields);
  });
}

template <class A>
Expr<A>::~Expr() {
  releaseChildFields<A>(*this, this->mutableVariant());
}

template <class A>
Statement<A>::~Statement() {
  releaseChildFields<A>(*this, this->mutableVariant());
}

}  // namespace tarnex
