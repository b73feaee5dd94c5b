/*
 * Gives types and enumerations their text, and builds, compares and releases types. Enumeration
 * names are read from arrays by enumerator value, while type texts take their words from
 * `typeKeywords`, so the parser's words and the printed ones cannot drift apart. Printing and
 * comparing both walk a chain of arrays in a loop and hand the innermost element to a helper for
 * plain types. Those helpers come back to the general functions only for the parts of a function
 * type.
 */
#include "syntax/Syntax.hpp"

#include <array>
#include <memory>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "support/ListText.hpp"
#include "syntax/Keywords.hpp"

namespace tarnex {

namespace {

// The position of a name is the numeric value of its enumerator, here and in the three arrays
// below. A change to an enumeration has to be made at the same position in its array, or later
// names shift without a compile error.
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

// Declared ahead because `appendPlainTypeText` and `appendTypeText` call each other for the
// parameters of function types.
void appendTypeText(const Type& type, std::string& out);

// The keywords of the types that have one, by variant and, for `SubBytes`, by bytes kind.
struct TypeWords {
  // An empty entry means that the variant has no keyword of its own; `appendPlainTypeText` relies
  // on this to go on to the cases it spells out itself.
  std::array<std::string_view, std::variant_size_v<Type::Variant>> byVariant{};
  std::array<std::string_view, std::tuple_size_v<decltype(bytesTypeNames)>> byBytesType{};
};

// `TypeWords` read from `typeKeywords`, built once.
const TypeWords& typeWords() {
  static const TypeWords words = [] {
    TypeWords table;
    for (const TypeKeyword& entry : typeKeywords()) {
      // All `SubBytes` types share one variant index, so they are filed by bytes kind; filed by
      // variant, each would overwrite the one before. Filing by value also makes the row order of
      // the keyword table irrelevant here.
      if (const auto* sub = entry.type.getIf<Type::SubBytes>()) {
        table.byBytesType.at(static_cast<std::size_t>(sub->bytesType)) = entry.word;
      } else {
        table.byVariant.at(entry.type.variant().index()) = entry.word;
      }
    }
    return table;
  }();
  return words;
}

// Appends the text of a type that is no array: its keyword where it has one.
void appendPlainTypeText(const Type& type, std::string& out) {
  if (const auto* sub = type.getIf<Type::SubBytes>()) {
    out += typeWords().byBytesType[static_cast<std::size_t>(sub->bytesType)];
    return;
  }
  if (std::string_view word = typeWords().byVariant[type.variant().index()]; !word.empty()) {
    out += word;
    return;
  }
  std::visit(
      [&](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, Type::ContractClass>) {
          out += v.contractType;
        } else if constexpr (std::is_same_v<V, Type::FunctionType>) {
          // Only the parameters are written, as in "(int, bytes)". The result type does not
          // appear, so equal texts do not prove two function types equal; `eqType` does compare
          // the results.
          out += '(';
          for (std::size_t i = 0; i < v.paramTypes.size(); ++i) {
            if (i > 0) out += ", ";
            appendTypeText(v.paramTypes[i], out);
          }
          out += ')';
        } else if constexpr (std::is_same_v<V, Type::IfCond>) {
          out += "if condition type";
        } else {
          // Void has the empty text; arrays are written by `appendTypeText`; the rest have keywords.
          static_assert(std::is_same_v<V, Type::Void> || std::is_same_v<V, Type::Array> ||
                        std::is_same_v<V, Type::Bool> || std::is_same_v<V, Type::Int> ||
                        std::is_same_v<V, Type::Bytes> || std::is_same_v<V, Type::SubBytes> ||
                        std::is_same_v<V, Type::PrivKey>);
        }
      },
      type.variant());
}

// Appends the text of `type` to `out`: the innermost element's text, then the array suffixes from the innermost
// array out, so the outermost size is written last.
void appendTypeText(const Type& type, std::string& out) {
  // Collected from the outermost array inwards and written in reverse. An array of 3 whose
  // elements are arrays of 2 `int` collects 3, 2 and prints "int[2][3]". The pointers refer into
  // `type`, which outlives this call.
  std::vector<const mpz_class*> sizes;
  const Type* element = &type;
  while (const auto* array = element->getIf<Type::Array>()) {
    sizes.push_back(&array->size);
    element = array->elementType.get();
  }
  appendPlainTypeText(*element, out);
  for (auto size = sizes.rbegin(); size != sizes.rend(); ++size) {
    out += '[';
    // A size of -1 is written as empty brackets, "[]".
    if (**size != -1) out += (*size)->get_str();
    out += ']';
  }
}

// Structural equality of two types of the same variant other than `Array`.
bool eqPlainType(const Type& left, const Type& right) {
  return std::visit(
      [&](const auto& l) {
        using V = std::decay_t<decltype(l)>;
        // The dereference is valid only because `eqType` calls this after finding both variant
        // indices equal.
        const V& r = *right.getIf<V>();
        if constexpr (std::is_same_v<V, Type::SubBytes>) {
          return l.bytesType == r.bytesType;
        } else if constexpr (std::is_same_v<V, Type::ContractClass>) {
          return l.contractType == r.contractType;
        } else if constexpr (std::is_same_v<V, Type::FunctionType>) {
          // The counts are compared first so that the loop below cannot index past the end of the
          // right-hand list.
          if (l.paramTypes.size() != r.paramTypes.size()) return false;
          for (std::size_t i = 0; i < l.paramTypes.size(); ++i) {
            if (!eqType(l.paramTypes[i], r.paramTypes[i])) return false;
          }
          return eqType(*l.resultType, *r.resultType);
        } else {
          // The remaining variants compared here carry no data, so having the same variant is
          // enough.
          return true;
        }
      },
      left.variant());
}

}  // namespace

// `at` throws `std::out_of_range` for a value outside the enumeration. The reference points into a
// constant array, so callers may keep it.
const std::string& showBinaryOp(BinaryOp op) { return binaryOpNames.at(static_cast<std::size_t>(op)); }

const std::string& showUnaryOp(UnaryOp op) { return unaryOpNames.at(static_cast<std::size_t>(op)); }

const std::string& showVisibility(Visibility visibility) {
  return visibilityNames.at(static_cast<std::size_t>(visibility));
}

const std::string& showBytesType(BytesType kind) { return bytesTypeNames.at(static_cast<std::size_t>(kind)); }

// The precedence is ignored in this overload and the four after it: these texts are never put in
// parentheses, and `rest` simply follows.
std::string debugTextAt(int, BinaryOp op, std::string rest) { return showBinaryOp(op) + rest; }

std::string debugTextAt(int, UnaryOp op, std::string rest) { return showUnaryOp(op) + rest; }

std::string debugTextAt(int, Visibility visibility, std::string rest) { return showVisibility(visibility) + rest; }

std::string debugTextAt(int, BytesType kind, std::string rest) { return showBytesType(kind) + rest; }

std::string debugTextAt(int, const Type& type, std::string rest) { return showType(type) + rest; }

// Releases the nested types in a loop rather than by nested destructor calls.
Type::~Type() {
  // The callback hands over the child pointers of a node, the only ones being an array's element
  // and a function's result. Parameter types are held by value in their vector and are destroyed
  // with it. A new variant that points to another type needs its own branch here to be released
  // the same way.
  releaseChildNodes(*this, mutableVariant(), [](PendingRelease<Type>& release, auto& v) {
    using V = std::decay_t<decltype(v)>;
    if constexpr (std::is_same_v<V, Array>) {
      release.take(v.elementType);
    } else if constexpr (std::is_same_v<V, FunctionType>) {
      release.take(v.resultType);
    }
  });
}

// Wraps `element` as the inner type, so nested calls build from the inside out:
// `arrayType(arrayType(t, 2), 3)` is the type whose text ends in "[2][3]".
Type arrayType(Type element, mpz_class size) {
  return Type::Array{std::make_shared<const Type>(std::move(element)), std::move(size)};
}

Type functionType(std::vector<Type> params, Type result) {
  return Type::FunctionType{std::move(params), std::make_shared<const Type>(std::move(result))};
}

// Walks both array chains in step and stops at the first difference. Sizes must match exactly, so
// -1 equals only -1. "int[2]" against "int" leaves the loop at once because the variants differ.
bool eqType(const Type& left, const Type& right) {
  const Type* l = &left;
  const Type* r = &right;
  while (l->index() == r->index()) {
    const auto* leftArray = l->getIf<Type::Array>();
    if (!leftArray) return eqPlainType(*l, *r);
    const auto* rightArray = r->getIf<Type::Array>();
    if (leftArray->size != rightArray->size) return false;
    l = leftArray->elementType.get();
    r = rightArray->elementType.get();
  }
  return false;
}

std::string showType(const Type& type) {
  std::string text;
  appendTypeText(type, text);
  return text;
}

std::string byteListText(const std::vector<std::uint8_t>& bytes) {
  // `std::to_string` takes the byte as an integer, so 65 becomes "65" and not "A".
  return bracketedListText(bytes, [](std::uint8_t byte) { return std::to_string(byte); });
}

// The string belongs to the `ContractClass` inside `type`, so the reference must not be used after
// that type is gone.
const std::string& contractType(const Type& type) {
  return selectVariant<Type::ContractClass>(type, "contractType").contractType;
}

}  // namespace tarnex
