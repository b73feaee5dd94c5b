#pragma once
// Debug texts of inline script items, in the positional form: the variant name, the field and the annotation,
// each after one blank, the whole in parentheses from precedence 11. The caller supplies the annotation's debug
// text as `annotTextAt(precedence, annot, rest)`; an item writes its annotation at precedence 11.

#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "Syntax.hpp"
#include "Utils.hpp"

namespace tarnex {

// The debug text of `item` at `precedence`, followed by `rest`.
template <class A, class AnnotTextAt>
std::string debugTextAt(const AnnotTextAt& annotTextAt, int precedence, const Asm<A>& item, std::string rest) {
  const bool enclosed = precedence >= 11;
  std::string text = enclosed ? "(" : "";
  std::visit(
      [&](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, typename Asm<A>::Operator>) {
          text += "Operator " + quotedText(v.opName);
        } else if constexpr (std::is_same_v<V, typename Asm<A>::Operand>) {
          text += "Operand " + byteListText(v.bytes);
        } else {
          text += "CtorVar " + quotedText(v.varName);
        }
        text += ' ';
        text += annotTextAt(11, v.annot, enclosed ? ")" + rest : std::move(rest));
      },
      item.variant());
  return text;
}

// The debug text of `item` at precedence 0.
template <class A, class AnnotTextAt>
std::string debugText(const AnnotTextAt& annotTextAt, const Asm<A>& item) {
  return debugTextAt(annotTextAt, 0, item, std::string());
}

// "[]" or "[" + the items' debug texts at precedence 0 joined by "," + "]", followed by `rest`.
template <class A, class AnnotTextAt>
std::string debugTextList(const AnnotTextAt& annotTextAt, const std::vector<AsmPtr<A>>& items, std::string rest) {
  return bracketedListText(items, [&](const AsmPtr<A>& item) {
           return debugTextAt(annotTextAt, 0, *item, std::string());
         }) + rest;
}

}  // namespace tarnex
