#pragma once
// Compile errors: the one `Error` type of the compiler, 18 variants in a fixed order, and `errorMessage`, the one
// place where an error becomes text. Errors carry no source position: the checker keeps each one in the annotation
// of the node where it arose, and the driver prints the node's range text before the message. Errors have no
// equality; only their message texts are ever compared.
//
// `CheckResult`, the result of checking one node (an `Error` or a `Type`), lives here too, since the arguments of
// an `ArgumentMismatch` are check results. It shares its error: copies cost a word and a count.
//
// Variants are nested structs, built by aggregate initialisation: `Error{Error::NotInScope{"x"}}`.

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "support/SharedEither.hpp"
#include "syntax/Syntax.hpp"

namespace tarnex {

class Error;
class CheckResult;

// The cases of `Error`, fields in their fixed order.
struct ErrorCases {
  struct TypeMismatch {
    Type expected;
    Type actual;
  };
  struct ArgumentMismatch {
    std::string function;             // the callee's name as looked up
    Type expected;                    // the callee's function type
    std::vector<CheckResult> actual;  // one result per argument, in source order
  };
  struct NotInScope {
    std::string name;
  };
  struct NameConflict {
    std::string name;
  };
  struct SyntaxError {
    std::string report;  // the complete report of a failed load or parse
  };
  struct MethodCallOnNonObj {
    std::string receiver;
  };
  struct NonStaticMethodCallOnContract {
    std::string method;
    std::string contract;
  };
  struct StaticMethodCallOnObj {
    std::string method;
    std::string object;
  };
  struct NonStaticVarInStaticMethod {
    std::string name;
  };
  struct NonStaticMethodInStaticMethod {
    std::string method;
  };
  struct ContractTypeNotInferable {
    std::string contract;
  };
  struct UnexpectedBinaryOperator {
    std::string op;  // a `BinaryOp` variant name
  };
  struct PubFuncNotEndInRequire {
    std::string function;
  };
  struct UnexpectNonArray {
    Type actual;
  };
  struct PlusOperatorMisuse {};
  struct InvalidOpCode {
    std::string opCode;  // as written
  };
  struct AssignToArray {
    std::string name;
  };
  struct EmptyArray {};

  using Variant = std::variant<TypeMismatch, ArgumentMismatch, NotInScope, NameConflict, SyntaxError,
                               MethodCallOnNonObj, NonStaticMethodCallOnContract, StaticMethodCallOnObj,
                               NonStaticVarInStaticMethod, NonStaticMethodInStaticMethod, ContractTypeNotInferable,
                               UnexpectedBinaryOperator, PubFuncNotEndInRequire, UnexpectNonArray,
                               PlusOperatorMisuse, InvalidOpCode, AssignToArray, EmptyArray>;
};

inline constexpr std::size_t errorVariantCount = std::variant_size_v<ErrorCases::Variant>;

// The result of checking one node: an `Error` or the node's `Type` (`Void` for a node without value and without
// error). A result is one word, shared: the plain types (`Bool`, `Int`, `Bytes`, each bytes subtype, `PrivKey`,
// `Void`, `IfCond`) are constants that live as long as the program, so copying a result of a plain type touches
// no count; an error or another type is counted, and copies cost a count.
class CheckResult {
 public:
  CheckResult(const Type& type);
  CheckResult(Error error);
  CheckResult(std::shared_ptr<const Error> error);
  CheckResult(std::shared_ptr<const Type> type);

  // The result of the plain type `type`, or null when `type` is not plain.
  static const CheckResult* plain(const Type& type);

  bool isError() const { return value_.isLeft(); }
  bool isType() const { return !isError(); }

  // The error or the type; null when the result is the other one.
  const Error* error() const { return value_.left(); }
  const Type* type() const { return value_.right(); }

  // The shared error; requires an error.
  std::shared_ptr<const Error> sharedError() const { return value_.sharedLeft(); }

 private:
  using Shared = SharedEither<Error, Type>;
  explicit CheckResult(Shared value) : value_(std::move(value)) {}
  friend struct PlainResults;

  Shared value_;
};

class Error : public ErrorCases, public VariantNode<ErrorCases::Variant> {
 public:
  using Variant = ErrorCases::Variant;
  using VariantNode<Variant>::VariantNode;
};


// The message text of `error`, without a source position or a line end of its own.
std::string errorMessage(const Error& error);

}  // namespace tarnex
