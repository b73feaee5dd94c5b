#pragma once
// The bracketed text of a list, as the debug texts write lists.

#include <string>

namespace tarnex {

// "[" + `show(item)` of each item of `items` joined by "," + "]"; "[]" for no items.
template <class Items, class Show>
std::string bracketedListText(const Items& items, const Show& show) {
  std::string text = "[";
  bool first = true;
  for (const auto& item : items) {
    if (!first) text += ',';
    first = false;
    text += show(item);
  }
  text += ']';
  return text;
}

}  // namespace tarnex
