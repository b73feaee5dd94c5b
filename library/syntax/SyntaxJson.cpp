/*
 * Encodes the leaf values of a syntax tree as JSON; asmItemJson takes its field from the last two
 * functions.
 */
#include "syntax/SyntaxJson.hpp"

#include "support/Utf8.hpp"

namespace tarnex {

JsonValue binaryOpJson(BinaryOp op) { return jsonString(showBinaryOp(op)); }

JsonValue unaryOpJson(UnaryOp op) { return jsonString(showUnaryOp(op)); }

JsonValue visibilityJson(Visibility visibility) { return jsonString(showVisibility(visibility)); }

JsonValue asmNameJson(std::string_view name) { return jsonString(withoutSurrogates(name)); }

JsonValue asmBytesJson(const std::vector<std::uint8_t>& bytes) {
  JsonArray values;
  values.reserve(bytes.size());
  // Widened to unsigned so each byte enters as an integer: 0x10, 0xff give [16,255].
  for (std::uint8_t byte : bytes) values.emplace_back(static_cast<unsigned>(byte));
  return JsonValue(std::move(values));
}

}  // namespace tarnex
