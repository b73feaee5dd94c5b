/*
 * Turns the operator, visibility and bytes enumerations into their names, and builds, compares and
 * prints types. The enumeration texts come from name tables indexed by enumerator value. Types are
 * handled by recursion over their cases: appendTypeText grows one string for showType, while
 * eqType compares two types in step. The debug texts reuse these same texts and add the caller's
 * remainder.
 */
#include "Syntax.hpp"
#include "SyntaxDebugText.hpp"

#include <array>

namespace tarnex {

namespace {

// Indexed by the enumerator's numeric value, so the entries must keep the order of BinaryOp:
// LShift is 16 and picks "LShift". The same holds for the three tables below and their
// enumerations. A new enumerator needs both a name and a larger array size; without the larger
// size, at() throws std::out_of_range for it.
const std::array<std::string, 18> binaryOpNames = {
    "Add",   "Sub",     "Mul",      "Div",             "Mod",         "And",
    "Or",    "Xor",     "BoolAnd",  "BoolOr",          "Equal",       "Neq",
    "LessThan", "LessThanOrEqual", "GreaterThan", "GreaterThanOrEqual", "LShift", "RShift",
};

const std::array<std::string, 3> unaryOpNames = {"Not", "Invert", "Negate"};

const std::array<std::string, 2> visibilityNames = {"Public", "Private"};

const std::array<std::string, 8> bytesTypeNames = {
    "PubKey", "Sha1", "Sha256", "Ripemd160", "Sig", "SigHashType", "OpCodeType", "SigHashPreimage",
};

// Appends the text of `type` to `out`; element texts come first, so an outer array's suffix is written last.
void appendTypeText(const Type& type, std::string& out) {
  std::visit(
      [&](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, Type::Bool>) {
          out += "bool";
        } else if constexpr (std::is_same_v<V, Type::Int>) {
          out += "int";
        } else if constexpr (std::is_same_v<V, Type::Bytes>) {
          out += "bytes";
        } else if constexpr (std::is_same_v<V, Type::SubBytes>) {
          out += showBytesType(v.bytesType);
        } else if constexpr (std::is_same_v<V, Type::PrivKey>) {
          out += "PrivKey";
        } else if constexpr (std::is_same_v<V, Type::ContractClass>) {
          out += v.contractType;
        } else if constexpr (std::is_same_v<V, Type::Array>) {
          // For an array of 2 whose element is an array of 3 ints, the recursion writes "int[3]"
          // first and this level then adds "[2]", giving "int[3][2]".
          appendTypeText(*v.elementType, out);
          out += '[';
          // A size of -1 leaves the brackets empty, as in "int[]".
          if (v.size != -1) out += v.size.get_str();
          out += ']';
        } else if constexpr (std::is_same_v<V, Type::FunctionType>) {
          out += '(';
          for (std::size_t i = 0; i < v.paramTypes.size(); ++i) {
            if (i > 0) out += ", ";
            appendTypeText(v.paramTypes[i], out);
          }
          // The result type is not written, so function types that differ only in their result
          // share one text, though eqType tells them apart.
          out += ')';
        } else if constexpr (std::is_same_v<V, Type::Void>) {
          // Void has the empty text.
        } else {
          // A case added to Type without a branch here stops compilation.
          static_assert(std::is_same_v<V, Type::IfCond>);
          out += "if condition type";
        }
      },
      type.variant());
}

}  // namespace

const std::string& showBinaryOp(BinaryOp op) { return binaryOpNames.at(static_cast<std::size_t>(op)); }

const std::string& showUnaryOp(UnaryOp op) { return unaryOpNames.at(static_cast<std::size_t>(op)); }

const std::string& showVisibility(Visibility visibility) {
  return visibilityNames.at(static_cast<std::size_t>(visibility));
}

const std::string& showBytesType(BytesType kind) { return bytesTypeNames.at(static_cast<std::size_t>(kind)); }

std::string debugTextAt(int, BinaryOp op, std::string rest) { return showBinaryOp(op) + rest; }

std::string debugTextAt(int, UnaryOp op, std::string rest) { return showUnaryOp(op) + rest; }

std::string debugTextAt(int, Visibility visibility, std::string rest) { return showVisibility(visibility) + rest; }

std::string debugTextAt(int, BytesType kind, std::string rest) { return showBytesType(kind) + rest; }

std::string debugTextAt(int, const Type& type, std::string rest) { return showType(type) + rest; }

Type arrayType(Type element, mpz_class size) {
  return Type::Array{std::make_shared<const Type>(std::move(element)), std::move(size)};
}

Type functionType(std::vector<Type> params, Type result) {
  return Type::FunctionType{std::move(params), std::make_shared<const Type>(std::move(result))};
}

bool eqType(const Type& left, const Type& right) {
  // Equal indices guarantee that the getIf below finds the same case in right and is not null.
  if (left.index() != right.index()) return false;
  return std::visit(
      [&](const auto& l) {
        using V = std::decay_t<decltype(l)>;
        const V& r = *right.getIf<V>();
        if constexpr (std::is_same_v<V, Type::SubBytes>) {
          return l.bytesType == r.bytesType;
        } else if constexpr (std::is_same_v<V, Type::ContractClass>) {
          return l.contractType == r.contractType;
        } else if constexpr (std::is_same_v<V, Type::Array>) {
          return eqType(*l.elementType, *r.elementType) && l.size == r.size;
        } else if constexpr (std::is_same_v<V, Type::FunctionType>) {
          // Must precede the loop, which indexes both lists by the left one's length.
          if (l.paramTypes.size() != r.paramTypes.size()) return false;
          for (std::size_t i = 0; i < l.paramTypes.size(); ++i) {
            if (!eqType(l.paramTypes[i], r.paramTypes[i])) return false;
          }
          return eqType(*l.resultType, *r.resultType);
        } else {
          // Reached by the cases without fields, where the same index is enough. A new case with
          // fields needs its own branch, or any two of its values would compare equal.
          return true;
        }
      },
      left.variant());
}

std::string showType(const Type& type) {
  std::string text;
  appendTypeText(type, text);
  return text;
}

std::string byteListText(const std::vector<std::uint8_t>& bytes) {
  std::string text = "[";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) text += ',';
    // to_string takes the byte as an integer, so 16 appends "16" and not a character.
    text += std::to_string(bytes[i]);
  }
  text += ']';
  return text;
}

// The reference points into type, so it must not outlive it.
const std::string& contractType(const Type& type) {
  return selectVariant<Type::ContractClass>(type, "contractType").contractType;
}

}  // namespace tarnex
