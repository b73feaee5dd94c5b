#pragma once
// The message of a fatal stop, for tests of what stops the program.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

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

// A place in a source that a stop names: line and column.
struct StopPlace {
  unsigned long line = 0;
  unsigned long column = 0;
};

// The place of `message` when it reads `sourceName` ":" line ":" column ": " `text`, else nothing.
inline std::optional<StopPlace> stopPlace(std::string_view message, std::string_view sourceName,
                                          std::string_view text) {
  const std::string lead = std::string(sourceName) + ":";
  const std::string tail = ": " + std::string(text);
  if (message.size() < lead.size() + tail.size() || !message.starts_with(lead) || !message.ends_with(tail)) {
    return std::nullopt;
  }
  std::string_view place = message.substr(lead.size(), message.size() - lead.size() - tail.size());
  // Digits, one ":", digits.
  auto number = [](std::string_view digits) -> std::optional<unsigned long> {
    if (digits.empty() || digits.size() > 10) return std::nullopt;
    unsigned long value = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + static_cast<unsigned long>(c - '0');
    }
    return value;
  };
  const std::size_t colon = place.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  auto line = number(place.substr(0, colon));
  auto column = number(place.substr(colon + 1));
  if (!line || !column) return std::nullopt;
  return StopPlace{*line, *column};
}

}  // namespace tarnex::testutil
