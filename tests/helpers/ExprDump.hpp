/*
 * Renders a parse tree as one line of text that a test can compare with a literal. Two `dump`
 * overloads do the work, each visiting the variant of its node and building the text from the
 * alternative held. The statement overload calls the expression overload for conditions and
 * values, and itself for nested statements. `ranges` is handed down through the nested calls, and
 * the suffix is added in one place after each visit, so leaves carry it too. Both overloads are
 * declared before the list helpers because helpers and definitions call each other.
 */
#pragma once
// Compact dumps of parsed expressions and statements for the parser tests: leaves as written, other
// nodes as "(kind children...)", optionally with each node's range as line:column pairs.

#include <cstdint>
#include <string>
#include <vector>

#include "parse/ParserExpressions.hpp"

namespace tarnex::testutil {

inline std::string positionText(const SourcePos& pos) {
  return std::to_string(pos.sourceLine) + ":" + std::to_string(pos.sourceColumn);
}

inline std::string rangeOf(const SourceRange& range) {
  return positionText(range.srcStart) + "-" + positionText(range.srcEnd);
}

// Two digits per byte, high half first, so leading zeros stay: the bytes 0x00 0x0A give "000a",
// and no bytes give "".
inline std::string bytesText(const std::vector<std::uint8_t>& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string text;
  for (std::uint8_t byte : bytes) {
    text += digits[byte >> 4];
    text += digits[byte & 15];
  }
  return text;
}

// The compact form of `expr`: leaves as written, other nodes as "(kind children...)"; with
// `ranges`, every node is followed by "@" and its range.
inline std::string dump(const ParsedExpr& expr, bool ranges = false);

// Puts a blank before each item, so the result follows a head word directly and an empty list adds
// nothing: "(array 1 2)" but "(array)".
inline std::string dumpList(const std::vector<ParsedExpr>& list, bool ranges = false) {
  std::string text;
  for (const ParsedExpr& item : list) text += " " + dump(item, ranges);
  return text;
}

inline std::string dump(const ParsedExpr& expr, bool ranges) {
  // A null child still fills its place, so a slice with a null start reads "(slice a _ 3)". It
  // gets no range, as there is no node to take one from.
  if (!expr) return "_";
  // The explicit `std::string` return type is needed: some branches return literals, and
  // `std::visit` demands one type for all alternatives.
  std::string text = std::visit(
      [ranges](const auto& v) -> std::string {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, Expr<SourceRange>::BoolConst>) {
          return v.boolVal ? "true" : "false";
        } else if constexpr (std::is_same_v<V, Expr<SourceRange>::IntConst>) {
          return v.intVal.decimalText();
        } else if constexpr (std::is_same_v<V, Expr<SourceRange>::BytesConst>) {
          // The digits come out in lower case, so the bytes DE AD read b'dead' however the source
          // spelled them.
          return "b'" + bytesText(v.bytesVal) + "'";
        } else if constexpr (std::is_same_v<V, Expr<SourceRange>::Var>) {
          return v.variableName;
        } else if constexpr (std::is_same_v<V, Expr<SourceRange>::ArrayConst>) {
          return "(array" + dumpList(v.arrayVal, ranges) + ")";
        } else if constexpr (std::is_same_v<V, Expr<SourceRange>::ArrayIndex>) {
          return "(index " + dump(v.arrayRef, ranges) + " " + dump(v.arrayIdx, ranges) + ")";
        } else if constexpr (std::is_same_v<V, Expr<SourceRange>::Slice>) {
          return "(slice " + dump(v.sliceArray, ranges) + " " + dump(v.sliceStart, ranges) + " " +
                 dump(v.sliceEnd, ranges) + ")";
        } else if constexpr (std::is_same_v<V, Expr<SourceRange>::UnaryExpr>) {
          return "(" + showUnaryOp(v.unaryOp) + " " + dump(v.uExpr, ranges) + ")";
        } else if constexpr (std::is_same_v<V, Expr<SourceRange>::BinaryExpr>) {
          return "(" + showBinaryOp(v.binaryOp) + " " + dump(v.lExpr, ranges) + " " + dump(v.rExpr, ranges) + ")";
        } else if constexpr (std::is_same_v<V, Expr<SourceRange>::TernaryExpr>) {
          return "(? " + dump(v.ternaryCond, ranges) + " " + dump(v.ternaryTrueBranch, ranges) + " " +
                 dump(v.ternaryFalseBranch, ranges) + ")";
        } else if constexpr (std::is_same_v<V, Expr<SourceRange>::Call>) {
          return "(call " + v.callFunc + dumpList(v.callParams, ranges) + ")";
        } else {
          // Takes whichever alternative is left. A new kind of expression without these three
          // fields stops the build here until it has its own branch.
          return "(dispatch " + v.dispatchContract + " " + v.dispatchMethod + dumpList(v.dispatchParams, ranges) + ")";
        }
      },
      expr->variant());
  // Children already hold their suffixes, so the node's own comes last: "(call f
  // x@1:3-1:4)@1:1-1:5".
  if (ranges) text += "@" + rangeOf(annot(*expr));
  return text;
}

// A type as written, "auto" for the type a declaration leaves to be inferred.
inline std::string typeText(const Type& type) { return type.is<Type::Void>() ? "auto" : showType(type); }

// The compact form of `statement`; with `ranges`, every node is followed by "@" and its range.
inline std::string dump(const ParsedStatement& statement, bool ranges = false);

// The statements, separated by spaces.
inline std::string dumpStatements(const std::vector<ParsedStatement>& statements, bool ranges = false) {
  std::string text;
  // The blank goes between statements only, so a block opens with no blank after its brace.
  for (const ParsedStatement& s : statements) text += (text.empty() ? "" : " ") + dump(s, ranges);
  return text;
}

inline std::string dump(const ParsedStatement& statement, bool ranges) {
  if (!statement) return "_";
  using St = Statement<SourceRange>;
  std::string text = std::visit(
      [ranges](const auto& v) -> std::string {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, St::Declare>) {
          return "(declare " + typeText(v.declareType) + " " + v.declareVar + " " + dump(v.declareExpr, ranges) + ")";
        } else if constexpr (std::is_same_v<V, St::New>) {
          return "(new " + typeText(v.contractTypeL) + " " + v.newObj + " " + typeText(v.contractTypeR) +
                 dumpList(v.newParams, ranges) + ")";
        } else if constexpr (std::is_same_v<V, St::Assign>) {
          // The test is for an index being present, not for its value, so index 0 still shows:
          // "(assign x[0] 5)".
          std::string index = v.assignIndex ? "[" + v.assignIndex->get_str() + "]" : "";
          return "(assign " + v.assignVar + index + " " + dump(v.assignExpr, ranges) + ")";
        } else if constexpr (std::is_same_v<V, St::Require>) {
          return "(require " + dump(v.verifyExpr, ranges) + ")";
        } else if constexpr (std::is_same_v<V, St::Exit>) {
          return "(exit " + dump(v.statusExpr, ranges) + ")";
        } else if constexpr (std::is_same_v<V, St::If>) {
          // A missing else branch is left out, not written as "_".
          std::string otherwise = v.ifFalseBranch ? " " + dump(v.ifFalseBranch, ranges) : "";
          return "(if " + dump(v.ifCond, ranges) + " " + dump(v.ifTrueBranch, ranges) + otherwise + ")";
        } else if constexpr (std::is_same_v<V, St::Block>) {
          return "{" + dumpStatements(v.blockStmts, ranges) + "}";
        } else if constexpr (std::is_same_v<V, St::Loop>) {
          return "(loop " + dump(v.loopCount, ranges) + " " + dump(v.loopBody, ranges) + ")";
        } else {
          // Reads no field, so a new kind of statement would compile and dump as "***" unless it
          // gets a branch above.
          return "***";
        }
      },
      statement->variant());
  if (ranges) text += "@" + rangeOf(annot(*statement));
  return text;
}

}  // namespace tarnex::testutil
