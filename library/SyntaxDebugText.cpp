#include "SyntaxDebugText.hpp"

namespace tarnex {

std::string byteListText(const std::vector<std::uint8_t>& bytes) {
  std::string text = "[";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) text += ',';
    text += std::to_string(bytes[i]);
  }
  text += ']';
  return text;
}

void appendIntegerDebugText(const mpz_class& value, int precedence, std::string& out) {
  const bool enclosed = precedence > 6 && value < 0;
  if (enclosed) out += '(';
  out += value.get_str();
  if (enclosed) out += ')';
}

}  // namespace tarnex
