/*
 * Reads single fields of expression and statement nodes for callers that already know which case a
 * node holds. Each selector goes through `selectVariant`, which asks the node for the case and,
 * when the node holds another, ends in `fatal` with the selector's name. Most selectors return a
 * reference into the node, so nothing is copied and the reference is valid only while the node
 * lives and keeps that case; booleans and operators come back by value. A returned child pointer
 * can be null where the part is optional, and testing for that is left to the caller.
 */
#pragma once
// The field selectors of the sum nodes' cases (`boolVal(expr)`, `ifCond(stmt)`, ...): each yields its field of
// the case that has it and stops the program for any other case.

#include <string>
#include <string_view>

#include "support/Fatal.hpp"
#include "syntax/SyntaxNodes.hpp"

namespace tarnex {

// ---- Field selectors of the variants ----

// The variant `V` of `node`; any other variant stops the program naming `field`.
template <class V, class Node>
const V& selectVariant(const Node& node, std::string_view field) {
  // `getIf` yields null when the node holds another case, so one call both tests and fetches. The
  // `template` keyword is needed because the type of `node` depends on a template parameter.
  if (const V* value = node.template getIf<V>()) return *value;
  // For example, `ifCond` of a `Block` stops with "No match in record selector ifCond". No return
  // follows, so this relies on `fatal` not coming back.
  fatal("No match in record selector " + std::string(field));
}

// The case, the string and the member have to be kept in step by hand: the compiler rejects a
// member that the case lacks, but a wrong string would show only in the message.
template <class A>
bool boolVal(const Expr<A>& e) {
  return selectVariant<typename Expr<A>::BoolConst>(e, "boolVal").boolVal;
}
template <class A>
const CompactInteger& intVal(const Expr<A>& e) {
  return selectVariant<typename Expr<A>::IntConst>(e, "intVal").intVal;
}
// A temporary node binds to the parameter too, and the returned reference would then dangle once
// the full expression ends.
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
// Null when the slice has no start; test it before dereferencing.
template <class A>
const ExprPtr<A>& sliceStart(const Expr<A>& e) {
  return selectVariant<typename Expr<A>::Slice>(e, "sliceStart").sliceStart;
}
// Null when the slice has no end, independently of the start.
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
// Copying the returned pointer shares the child, which then outlives its parent: the parent's
// release sees a use count above one and only drops its own share.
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
// A name held in the node, not a child expression, so a walk over children meets only
// `callParams`.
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
// The left and right types of a `New` are separate fields, and nothing here checks that they
// agree.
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
// An empty optional means the assignment carries no index. A present one is an arbitrary-precision
// integer, so check its range before narrowing it.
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
// The condition is an expression, so `~Statement` does not list it with the branches; it is
// released through `~Expr`, which runs a worklist of its own.
template <class A>
const ExprPtr<A>& ifCond(const Statement<A>& s) {
  return selectVariant<typename Statement<A>::If>(s, "ifCond").ifCond;
}
template <class A>
const StatementPtr<A>& ifTrueBranch(const Statement<A>& s) {
  return selectVariant<typename Statement<A>::If>(s, "ifTrueBranch").ifTrueBranch;
}
// Null when the `If` has no false branch.
template <class A>
const StatementPtr<A>& ifFalseBranch(const Statement<A>& s) {
  return selectVariant<typename Statement<A>::If>(s, "ifFalseBranch").ifFalseBranch;
}
// Entries may be null: the annotation walk treats them as optional and keeps the absent ones in
// place, so test each before use.
template <class A>
const std::vector<StatementPtr<A>>& blockStmts(const Statement<A>& s) {
  return selectVariant<typename Statement<A>::Block>(s, "blockStmts").blockStmts;
}
// The count is an expression node, not a number, and the annotation walk visits it once, before
// the body.
template <class A>
const ExprPtr<A>& loopCount(const Statement<A>& s) {
  return selectVariant<typename Statement<A>::Loop>(s, "loopCount").loopCount;
}
template <class A>
const StatementPtr<A>& loopBody(const Statement<A>& s) {
  return selectVariant<typename Statement<A>::Loop>(s, "loopBody").loopBody;
}

}  // namespace tarnex
