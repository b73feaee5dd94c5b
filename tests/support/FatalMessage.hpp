#pragma once
// The message of a fatal stop, for tests of what stops the program.

#include <functional>
#include <string>

#include "support/Fatal.hpp"

namespace tarnex::testutil {

// The message of the fatal stop that `run` ends in, or "" when it returns normally.
inline std::string fatalMessage(const std::function<void()>& run) {
  try {
    run();
  } catch (const FatalError& error) {
    return error.what();
  }
  return "";
}

}  // namespace tarnex::testutil
