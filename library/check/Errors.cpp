#include "check/Errors.hpp"

#include <array>
#include <cstddef>
#include <type_traits>
#include <variant>

#include "common/Utils.hpp"

namespace tarnex {

namespace {

// "Variable not in scope: " + n, or the member form for a name with a "." that does not begin with "this.".
std::string notInScopeMessage(const std::string& name) {
  bool member = name.find('.') != std::string::npos && name.rfind("this.", 0) != 0;
  if (member) {
    return "Contract `" + nameBeforeDot(name) + "` does not have member `" + nameAfterDot(name) + "`";
  }
  return "Variable not in scope: " + name;
}

// The argument texts of an `ArgumentMismatch`, joined by ", ".
std::string argumentTexts(const std::vector<CheckResult>& actual) {
  std::string text;
  for (std::size_t i = 0; i < actual.size(); ++i) {
    if (i > 0) text += ", ";
    text += actual[i].isError() ? std::string("invalid expression") : showType(*actual[i].type());
  }
  return text;
}

}  // namespace

// The results of the plain types, made once and never freed.
struct PlainResults {
  static constexpr std::size_t fixed = 6;  // Bool, Int, Bytes, PrivKey, Void, IfCond; then one per bytes kind
  static constexpr std::size_t count = fixed + static_cast<std::size_t>(BytesType::SigHashPreimage) + 1;
  std::vector<Type> types;
  std::vector<CheckResult> results;
  // The place in `types` and `results` of each type case without fields, by the case's index in `Type::Variant`;
  // `count` for the others.
  std::array<std::size_t, std::variant_size_v<Type::Variant>> byCase{};

  PlainResults() {
    types = {Type(Type::Bool{}), Type(Type::Int{}), Type(Type::Bytes{}), Type(Type::PrivKey{}), Type(Type::Void{}),
             Type(Type::IfCond{})};
    for (std::size_t kind = 0; kind + fixed < count; ++kind) {
      types.emplace_back(Type::SubBytes{static_cast<BytesType>(kind)});
    }
    results.reserve(count);
    for (const Type& type : types) results.push_back(CheckResult(CheckResult::Shared::ofLasting(type)));
    byCase.fill(count);
    for (std::size_t at = 0; at < fixed; ++at) byCase[types[at].index()] = at;
  }

  // The place of `type` in `types` and `results`, or `count` when it is not plain.
  std::size_t placeOf(const Type& type) const {
    if (const auto* sub = type.getIf<Type::SubBytes>()) return fixed + static_cast<std::size_t>(sub->bytesType);
    return byCase[type.index()];
  }

  // The lasting copy of `type` when it is plain, else null.
  static const Type* lastingCopy(const Type& type) {
    const PlainResults& made = get();
    const std::size_t place = made.placeOf(type);
    return place < count ? &made.types[place] : nullptr;
  }

  static const PlainResults& get() {
    static const PlainResults& made = *new PlainResults();
    return made;
  }
};

const CheckResult* CheckResult::plain(const Type& type) {
  const PlainResults& made = PlainResults::get();
  const std::size_t place = made.placeOf(type);
  return place < PlainResults::count ? &made.results[place] : nullptr;
}

// A result of a plain type holds the type's lasting copy; one of any other type, a holder of the type.
CheckResult::CheckResult(const Type& type)
    : value_([&] {
        const Type* lasting = PlainResults::lastingCopy(type);
        return lasting ? Shared::ofLasting(*lasting) : Shared::ofRight(type);
      }()) {}

CheckResult::CheckResult(Error error) : value_(Shared::ofLeft(std::move(error))) {}

CheckResult::CheckResult(std::shared_ptr<const Error> error) : value_(Shared::ofLeft(std::move(error))) {}

CheckResult::CheckResult(std::shared_ptr<const Type> type)
    : value_([&] {
        const Type* lasting = type ? PlainResults::lastingCopy(*type) : nullptr;
        return lasting ? Shared::ofLasting(*lasting) : Shared::ofRight(std::move(type));
      }()) {}

std::string errorMessage(const Error& error) {
  using E = Error;
  return std::visit(
      [](const auto& e) -> std::string {
        using V = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<V, E::TypeMismatch>) {
          return "Couldn't match expected type '" + showType(e.expected) + "' with actual type '" +
                 showType(e.actual) + "'";
        } else if constexpr (std::is_same_v<V, E::ArgumentMismatch>) {
          return "Function '" + e.function + "' expected arguments " + showType(e.expected) + ", but got (" +
                 argumentTexts(e.actual) + ")";
        } else if constexpr (std::is_same_v<V, E::NotInScope>) {
          return notInScopeMessage(e.name);
        } else if constexpr (std::is_same_v<V, E::NameConflict>) {
          return "Symbol already defined: " + e.name;
        } else if constexpr (std::is_same_v<V, E::SyntaxError>) {
          return "Syntax error: " + e.report;
        } else if constexpr (std::is_same_v<V, E::MethodCallOnNonObj>) {
          return "Method called on non object: " + e.receiver;
        } else if constexpr (std::is_same_v<V, E::NonStaticMethodCallOnContract>) {
          return "Non-static method `" + e.method + "` cannot be called on contract: " + e.contract;
        } else if constexpr (std::is_same_v<V, E::StaticMethodCallOnObj>) {
          return "Static method `" + e.method + "` cannot called on object: " + e.object;
        } else if constexpr (std::is_same_v<V, E::NonStaticVarInStaticMethod>) {
          return "Non-static variable `" + e.name + "` cannot be referenced in static context";
        } else if constexpr (std::is_same_v<V, E::NonStaticMethodInStaticMethod>) {
          return "Non-static method `" + e.method + "` cannot be referenced in static context";
        } else if constexpr (std::is_same_v<V, E::ContractTypeNotInferable>) {
          return "Contract type `" + e.contract + "` cannot be inferred by `auto` keyword";
        } else if constexpr (std::is_same_v<V, E::UnexpectedBinaryOperator>) {
          return "Unexpected binary operator `" + e.op + "`";
        } else if constexpr (std::is_same_v<V, E::PubFuncNotEndInRequire>) {
          return "Public function `" + e.function + "` not ended with `require()`";
        } else if constexpr (std::is_same_v<V, E::UnexpectNonArray>) {
          return "Couldn't match expected array type with actual type '" + showType(e.actual) + "'";
        } else if constexpr (std::is_same_v<V, E::PlusOperatorMisuse>) {
          return "`+` can only be used on two integers or two arrays";
        } else if constexpr (std::is_same_v<V, E::InvalidOpCode>) {
          return "`" + e.opCode + "` is not a valid opcode";
        } else if constexpr (std::is_same_v<V, E::AssignToArray>) {
          return "Array `" + e.name + "` cannot be assigned";
        } else {
          static_assert(std::is_same_v<V, E::EmptyArray>);
          return "Array cannot be empty";
        }
      },
      error.variant());
}

}  // namespace tarnex
