/*
 * Appends an integer's decimal digits, parenthesised where needed: -5 gives (-5) at precedence 7,
 * -5 at 6.
 */
#include "SyntaxDebugText.hpp"

namespace tarnex {

void appendIntegerDebugText(const mpz_class& value, int precedence, std::string& out) {
  const bool enclosed = precedence > 6 && value < 0;
  if (enclosed) out += '(';
  out += value.get_str();
  if (enclosed) out += ')';
}

}  // namespace tarnex
