/*
 * Compares intermediate instructions and writes them, and the emitted opcode records, as debug
 * text. The text of an instruction is chosen by its variant and then wrapped according to
 * precedence; the single and list forms both go through that path at precedence 0. Records are
 * written the same way, with their stack names top first.
 */
#include "codegen/IR.hpp"

#include <cstdint>
#include <limits>
#include <type_traits>

#include "support/ListText.hpp"

namespace tarnex {

// ---- Instructions ----

bool operator==(const IRBool& a, const IRBool& b) { return a.value == b.value; }
bool operator==(const IRInt& a, const IRInt& b) { return a.value == b.value; }
bool operator==(const IRBytes& a, const IRBytes& b) { return a.bytes == b.bytes; }
bool operator==(const IRName& a, const IRName& b) { return a.name == b.name; }
bool operator==(const IROpCode& a, const IROpCode& b) { return eqOpCode(a.opcode, b.opcode); }
bool operator==(const IRCall& a, const IRCall& b) { return a.name == b.name; }

// The variant's own comparison checks the alternative before the payload, so an IRName and an
// IRCall with the same name differ.
bool eqIR(const IR& a, const IR& b) { return a == b; }

namespace {

// The variant's prefix and payload text, without the enclosing parentheses.
std::string irBody(const IR& ir) {
  return std::visit(
      [](const auto& v) -> std::string {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, IRBool>) {
          return std::string("IRBool ") + (v.value ? "True" : "False");
        } else if constexpr (std::is_same_v<V, IRInt>) {
          std::string digits = v.value.decimalText();
          // A negative number has its own parentheses even at precedence 0, so -5 at precedence 11
          // reads "(IRInt (-5))".
          return "IRInt " + (v.value.sign() < 0 ? "(" + digits + ")" : digits);
        } else if constexpr (std::is_same_v<V, IRBytes>) {
          std::string text = "IRBytes [";
          // Bytes appear as decimal numbers: 1 and 2 give "IRBytes [1,2]", and no bytes give
          // "IRBytes []".
          for (std::size_t i = 0; i < v.bytes.size(); ++i) {
            if (i > 0) text += ',';
            text += std::to_string(v.bytes[i]);
          }
          return text + "]";
        } else if constexpr (std::is_same_v<V, IRName>) {
          return "IRName " + quotedText(v.name);
        } else if constexpr (std::is_same_v<V, IROpCode>) {
          return "IROpCode " + showOpCode(v.opcode);
        } else {
          return "IRCall " + quotedText(v.name);
        }
      },
      ir);
}

}  // namespace

std::string showsIR(int precedence, const IR& ir, std::string_view following) {
  // The closing parenthesis comes before the following text, which therefore stays outside the
  // instruction.
  std::string text = precedence >= 11 ? "(" + irBody(ir) + ")" : irBody(ir);
  text += following;
  return text;
}

std::string showIR(const IR& ir) { return showsIR(0, ir, ""); }

std::string showIRList(const std::vector<IR>& irs) {
  return bracketedListText(irs, [](const IR& ir) { return showIR(ir); });
}

// ---- Emitted records ----

std::string showsOpCodePos(int precedence, const OpCodePos& record, std::string_view following) {
  std::string text = precedence >= 11 ? "(" : "";
  text += "OpCodePos {opcode = " + showOpCode(record.opcode) + ", pos = " + showSourceRange(record.pos) +
          ", stack = [";
  // The flag puts commas only between names, so an empty stack, as in a lowering without
  // snapshots, prints as "[]".
  bool first = true;
  for (const std::string& name : record.stack) {
    if (!first) text += ',';
    first = false;
    text += quotedText(name);
  }
  text += "]}";
  if (precedence >= 11) text += ')';
  text += following;
  return text;
}

std::string showOpCodePos(const OpCodePos& record) { return showsOpCodePos(0, record, ""); }

}  // namespace tarnex
