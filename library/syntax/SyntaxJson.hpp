#pragma once
// JSON values of syntax-tree pieces for the syntax-tree document: the operator and visibility names, and the
// tagged object of an inline script item, {"tag": variant name, "contents": [field, annotation]}. The caller
// supplies the annotation's encoder; the item applies it to its own annotation only.

#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "support/JsonValue.hpp"
#include "syntax/Syntax.hpp"

namespace tarnex {

// The variant name as a JSON string ("Add", "Not", "Public").
JsonValue binaryOpJson(BinaryOp op);
JsonValue unaryOpJson(UnaryOp op);
JsonValue visibilityJson(Visibility visibility);

// A name of an asm item as a JSON string: the text unchanged, but surrogate code points become U+FFFD.
JsonValue asmNameJson(std::string_view name);

// Data bytes as a JSON array of their values.
JsonValue asmBytesJson(const std::vector<std::uint8_t>& bytes);

// The JSON object of `item`: "tag" (the variant name), then "contents" (the field and `annotJson(annot)`).
template <class A, class AnnotJson>
JsonValue asmItemJson(const AnnotJson& annotJson, const Asm<A>& item) {
  return std::visit(
      [&](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        const char* tag = nullptr;
        JsonValue field;
        if constexpr (std::is_same_v<V, typename Asm<A>::Operator>) {
          tag = "Operator";
          field = asmNameJson(v.opName);
        } else if constexpr (std::is_same_v<V, typename Asm<A>::Operand>) {
          tag = "Operand";
          field = asmBytesJson(v.bytes);
        } else {
          tag = "CtorVar";
          field = asmNameJson(v.varName);
        }
        return JsonValue(JsonObject{{"tag", JsonValue(tag)},
                                    {"contents", JsonValue(JsonArray{std::move(field), JsonValue(annotJson(v.annot))})}});
      },
      item.variant());
}

}  // namespace tarnex
