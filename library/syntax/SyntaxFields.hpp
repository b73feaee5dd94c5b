#pragma once
// The one list of every node's fields (`fieldsOf`), with each field's name and role, and the walk over a node's
// parts that is read from it (`forEachPart`).

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

#include "syntax/SyntaxNodes.hpp"

namespace tarnex {

// ---- Fields ----
// The fields of every node type and of every case of a sum node, in declaration order, each with its name and its
// role. This is the one list of a node's fields, and the walkers of a node read it: its parts (`forEachPart`, which
// the folds and the traversal walk), structural equality (SyntaxEquality.hpp) and the debug texts
// (SyntaxDebugText.hpp). The types (`Type`) are no nodes of this list: their text, equality and release walk their
// one chain of element types in Syntax.cpp.
//
// Three walkers keep their own list of cases: the release of deep trees (SyntaxRelease.hpp), which runs for every
// node and was slower read from here (a compile-time check holds it to this list); the traversal's rebuild
// (SyntaxTraverse.hpp), which makes each case anew over another annotation type, where this list only refers to the
// fields of an existing node; and the syntax-tree document (JsonSyntaxTree.cpp), whose members are its own.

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

}  // namespace tarnex
