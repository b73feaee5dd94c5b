/*
 * Builds the results of type checking, each a single tagged word that leads to a type or an error,
 * and turns errors into message text. A plain type resolves to a constant from one shared table,
 * while any other type or an error goes into a reference-counted holder. The constructors choose
 * between the two, and the last owner to let go deletes the holder. Message building reads results
 * back, since an argument mismatch carries the results of the call's arguments.
 */
#include "Errors.hpp"

#include <array>
#include <cstddef>
#include <type_traits>
#include <variant>

#include "Utils.hpp"

namespace tarnex {

namespace {

// "Variable not in scope: " + n, or the member form for a name with a "." that does not begin with "this.".
std::string notInScopeMessage(const std::string& name) {
  // Searching backwards from position 0 can match only at the start, so this is a prefix test:
  // "a.this.b" still takes the member form.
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
    // A failed argument has no type to show, so the error test must come first. With no arguments
    // the text is empty and the message ends in "but got ()".
    text += actual[i].isError() ? std::string("invalid expression") : showType(*actual[i].type());
  }
  return text;
}

}  // namespace

// The results of the plain types, made once and never freed.
struct PlainResults {
  // Must equal the number of types listed first in the constructor, because a bytes kind is found
  // at this offset plus its enumerator value: kind 2 is at index 8.
  static constexpr std::size_t fixed = 6;  // Bool, Int, Bytes, PrivKey, Void, IfCond; then one per bytes kind
  // Relies on `SigHashPreimage` having the highest value of the bytes kinds; a kind above it would
  // index past the table.
  static constexpr std::size_t count = fixed + static_cast<std::size_t>(BytesType::SigHashPreimage) + 1;
  // The results keep the addresses of these elements, so the vector must be complete before the
  // first result is made and must not grow afterwards.
  std::vector<Type> types;
  std::vector<CheckResult> results;
  // The result of each type case without fields by the case's index in `Type::Variant`; null for the others.
  std::array<const CheckResult*, std::variant_size_v<Type::Variant>> byCase{};

  PlainResults() {
    types = {Type(Type::Bool{}), Type(Type::Int{}), Type(Type::Bytes{}), Type(Type::PrivKey{}), Type(Type::Void{}),
             Type(Type::IfCond{})};
    for (std::size_t kind = 0; kind + fixed < count; ++kind) {
      types.emplace_back(Type::SubBytes{static_cast<BytesType>(kind)});
    }
    results.reserve(count);
    // The `Constant` form is needed here: the constructors that take a type call `plain`, which
    // would re-enter `get` while its static is still being initialised.
    for (const Type& type : types) results.push_back(CheckResult(CheckResult::Constant{}, &type));
    for (std::size_t at = 0; at < fixed; ++at) byCase[types[at].index()] = &results[at];
  }

  static const PlainResults& get() {
    // The static reference is initialised once, even with concurrent first calls. Leaving the
    // table allocated keeps copied constants valid during static destruction.
    static const PlainResults& made = *new PlainResults();
    return made;
  }
};

// Returns null for a type with fields other than a bytes kind, such as an array; the caller must
// then make a holder. Bytes kinds are handled first because their case has no entry in `byCase`.
const CheckResult* CheckResult::plain(const Type& type) {
  const PlainResults& made = PlainResults::get();
  if (const auto* sub = type.getIf<Type::SubBytes>()) {
    return &made.results[PlainResults::fixed + static_cast<std::size_t>(sub->bytesType)];
  }
  return made.byCase[type.index()];
}

static_assert(alignof(Type) >= 4, "a plain constant's address leaves the two tag bits clear");

// A holder of the value itself, made with it in one allocation.
template <class T>
struct CheckResult::OwnHolder final : Holder {
  // `value` points into this same object, so the holder must stay at its address for as long as it
  // is used.
  explicit OwnHolder(T made) : object(std::move(made)) { value = &object; }
  T object;
};

// A holder of a value that a shared pointer keeps.
struct CheckResult::SharedHolder final : Holder {
  // Reads the pointer from `owner`, as `kept` is already empty after the move.
  explicit SharedHolder(std::shared_ptr<const void> kept) : owner(std::move(kept)) { value = owner.get(); }
  std::shared_ptr<const void> owner;
};

// Takes ownership of `made` and overwrites the word without releasing what it held, so the
// constructors call it with the word still zero.
void CheckResult::hold(Holder* made, bool error) {
  bits_ = reinterpret_cast<std::uintptr_t>(made) | countedTag | (error ? errorTag : 0);
}

// For counted results only, as the tag is not tested here. `fetch_sub` returns the count before
// the decrement, so 1 means this was the last owner; the acquire-release order makes the other
// owners' earlier accesses happen before the delete. The word keeps the old address, so the caller
// must not use it again.
void CheckResult::letGo() noexcept {
  Holder* held = holder();
  if (held->count.fetch_sub(1, std::memory_order_acq_rel) == 1) delete held;
}

CheckResult::CheckResult(const Type& type) : bits_(0) {
  if (const CheckResult* constant = plain(type)) {
    // Copying the word is enough, with no count to raise, because the table is never freed.
    bits_ = constant->bits_;
  } else {
    hold(new OwnHolder<Type>(type), false);
  }
}

CheckResult::CheckResult(Error error) : bits_(0) { hold(new OwnHolder<Error>(std::move(error)), true); }

CheckResult::CheckResult(std::shared_ptr<const Error> error) : bits_(0) { hold(new SharedHolder(std::move(error)), true); }

CheckResult::CheckResult(std::shared_ptr<const Type> type) : bits_(0) {
  // A null pointer must not reach `plain`, which takes a reference; it goes into a holder whose
  // value is null. For a plain type the result refers to the table's constant, not to the caller's
  // object.
  if (const CheckResult* constant = type ? plain(*type) : nullptr) {
    bits_ = constant->bits_;
  } else {
    hold(new SharedHolder(std::move(type)), false);
  }
}

// The deleter frees nothing, since the holder owns the error. Its captured copy lives as long as
// the control block, so a remaining weak pointer also keeps the holder.
std::shared_ptr<const Error> CheckResult::sharedError() const {
  // The pointer's count keeps a copy of this result, and so the holder.
  return std::shared_ptr<const Error>(error(), [kept = *this](const Error*) {});
}

std::string errorMessage(const Error& error) {
  using E = Error;
  return std::visit(
      [](const auto& e) -> std::string {
        using V = std::decay_t<decltype(e)>;
        // Each branch is compiled only for its own alternative, which lets it name fields that the
        // others lack.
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
          // Stops the build when an alternative has no branch above, instead of reporting it as an
          // empty array.
          static_assert(std::is_same_v<V, E::EmptyArray>);
          return "Array cannot be empty";
        }
      },
      error.variant());
}

}  // namespace tarnex
