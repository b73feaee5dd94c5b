#pragma once
// The one way library code ends the program: throw `FatalError`. The program's
// `main` catches it and prints "<program>: <message>" on standard error with
// exit status 1, so no library code calls exit.

#include <stdexcept>
#include <string>

namespace tarnex {

class FatalError : public std::runtime_error {
 public:
  explicit FatalError(const std::string& message) : std::runtime_error(message) {}
};

// Throws a `FatalError` with `message`.
[[noreturn]] inline void fatal(const std::string& message) { throw FatalError(message); }

}  // namespace tarnex
