#include "Errors.hpp"

#include <type_traits>

#include "Utils.hpp"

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

namespace {

// The shared constant of a plain type (no fields but a bytes kind), or null.
const std::shared_ptr<const Type>* plainTypeConstant(const Type& type) {
  static const std::vector<std::shared_ptr<const Type>> constants = [] {
    std::vector<std::shared_ptr<const Type>> built;
    for (Type plain : {Type(Type::Bool{}), Type(Type::Int{}), Type(Type::Bytes{}), Type(Type::PrivKey{}),
                       Type(Type::Void{}), Type(Type::IfCond{})}) {
      built.push_back(std::make_shared<const Type>(std::move(plain)));
    }
    for (int kind = 0; kind <= static_cast<int>(BytesType::SigHashPreimage); ++kind) {
      built.push_back(std::make_shared<const Type>(Type::SubBytes{static_cast<BytesType>(kind)}));
    }
    return built;
  }();
  if (const auto* sub = type.getIf<Type::SubBytes>()) return &constants[6 + static_cast<std::size_t>(sub->bytesType)];
  if (type.is<Type::Bool>()) return &constants[0];
  if (type.is<Type::Int>()) return &constants[1];
  if (type.is<Type::Bytes>()) return &constants[2];
  if (type.is<Type::PrivKey>()) return &constants[3];
  if (type.is<Type::Void>()) return &constants[4];
  if (type.is<Type::IfCond>()) return &constants[5];
  return nullptr;
}

}  // namespace

CheckResult::CheckResult(const Type& type) {
  if (const auto* constant = plainTypeConstant(type)) {
    value_ = *constant;
  } else {
    value_ = std::make_shared<const Type>(type);
  }
}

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
