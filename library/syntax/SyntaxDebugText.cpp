/*
 * Writes integers for debug texts; both overloads reduce their value to digits and a sign, then
 * share one rule for parentheses.
 */
#include "syntax/SyntaxDebugText.hpp"

namespace tarnex {

namespace {

void appendSignedDigits(const std::string& digits, bool negative, int precedence, std::string& out) {
  // -5 gives "(-5)" at precedence 7 and "-5" at 6; 5 is never enclosed.
  const bool enclosed = precedence > 6 && negative;
  if (enclosed) out += '(';
  out += digits;
  if (enclosed) out += ')';
}

}  // namespace

void appendIntegerDebugText(const mpz_class& value, int precedence, std::string& out) {
  appendSignedDigits(value.get_str(), value < 0, precedence, out);
}

void appendIntegerDebugText(const CompactInteger& value, int precedence, std::string& out) {
  appendSignedDigits(value.decimalText(), value.sign() < 0, precedence, out);
}

}  // namespace tarnex
