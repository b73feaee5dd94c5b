#pragma once
// The checker's cache of recent look-ups. A body names the same few symbols again and again in the same scopes,
// and a stack's version stands for its tables (copies share it, a stack of other tables never has it), so an
// answer kept with the version it was found in stays right for as long as it is kept. The cache keeps 16 answers,
// one place per name picked from its length and its first and last characters; a new answer takes its name's
// place. Names longer than 22 bytes are never kept, nor is the empty name.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "check/Env.hpp"

namespace tarnex {

// `find(scopes, name)` answers as `scopes.lookupFound(name)`, from a kept answer found in a stack of its version.
class LookupCache {
 public:
  // The symbol of `name` in `scopes` with its result, as `scopes.lookupFound(name)`; kept for the next look-up.
  ScopeStack::Found find(const ScopeStack& scopes, std::string_view name) {
    if (!isKeepable(name)) return scopes.lookupFound(name);
    Kept& kept = placeOf(name);
    if (isFor(kept, scopes, name)) return kept.found;
    ScopeStack::Found found = scopes.lookupFound(name);
    kept.version = scopes.version();
    kept.size = static_cast<std::uint8_t>(name.size());
    std::copy(name.begin(), name.end(), kept.name);
    kept.found = found;
    return found;
  }

  // Whether `find(scopes, name)` would answer from a kept answer.
  bool holds(const ScopeStack& scopes, std::string_view name) const {
    return isKeepable(name) && isFor(places_[placeIndex(name)], scopes, name);
  }

 private:
  static constexpr std::size_t placeCount = 16;
  static constexpr std::size_t nameBytes = 22;

  // A kept answer: the name, the version of the stack it was found in, and what was found; size 0 is a free place.
  struct Kept {
    std::uint64_t version = 0;
    std::uint8_t size = 0;
    char name[nameBytes] = {};
    ScopeStack::Found found;
  };

  static bool isKeepable(std::string_view name) { return !name.empty() && name.size() <= nameBytes; }

  static std::size_t placeIndex(std::string_view name) {
    return (name.size() * 7 + static_cast<unsigned char>(name.front()) * 3 + static_cast<unsigned char>(name.back())) %
           placeCount;
  }
  Kept& placeOf(std::string_view name) { return places_[placeIndex(name)]; }

  // Whether `kept` is the answer for `name` in `scopes`.
  static bool isFor(const Kept& kept, const ScopeStack& scopes, std::string_view name) {
    if (kept.version != scopes.version() || kept.size != name.size()) return false;
    std::size_t at = 0;
    while (at < name.size() && kept.name[at] == name[at]) ++at;
    return at == name.size();
  }

  std::array<Kept, placeCount> places_{};
};

}  // namespace tarnex
