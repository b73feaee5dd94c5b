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
//
// The parts: the node types (SyntaxNodes.hpp), the field selectors of their cases (SyntaxSelectors.hpp), the list
// of every node's fields (SyntaxFields.hpp) and the release of deep trees (SyntaxRelease.hpp).

#include "syntax/SyntaxFields.hpp"
#include "syntax/SyntaxNodes.hpp"
#include "syntax/SyntaxRelease.hpp"
#include "syntax/SyntaxSelectors.hpp"
