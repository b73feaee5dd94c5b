#pragma once
// Builds an aggregate in the place an emplace makes for it. `braceInit<T>(fields...)` holds the
// fields by reference and converts to `T{fields...}`; handed to a vector's `emplace_back` or a
// variant's in-place constructor, the `T` it returns is the element itself, with no copy or move
// of its own, as `T(fields...)` would be where the compiler takes parenthesised aggregate
// initialisation (clang 14 does not).

#include <tuple>
#include <utility>

namespace tarnex {

template <class T, class... Fields>
class BraceInit {
 public:
  explicit BraceInit(Fields&&... fields) : fields_(std::forward<Fields>(fields)...) {}

  operator T() && {
    return std::apply([](Fields&&... fields) { return T{std::forward<Fields>(fields)...}; }, std::move(fields_));
  }

 private:
  std::tuple<Fields&&...> fields_;
};

// The fields of a `T` still to be built, for an emplace.
template <class T, class... Fields>
BraceInit<T, Fields...> braceInit(Fields&&... fields) {
  return BraceInit<T, Fields...>(std::forward<Fields>(fields)...);
}

}  // namespace tarnex
