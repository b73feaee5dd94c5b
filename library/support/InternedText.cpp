// The table of interned texts.

#include "support/InternedText.hpp"

#include <deque>
#include <mutex>
#include <ostream>
#include <unordered_map>

namespace tarnex {

namespace {

// The texts in the order they were first interned, never freed (so that texts used by static destructors stay
// valid), found by their contents; the pinned texts are found from the start.
struct TextTable {
  TextTable() { byText.emplace(nullPinnedText.text, &nullPinnedText.text); }

  std::mutex mutex;
  std::deque<std::string> texts;
  std::unordered_map<std::string_view, const std::string*> byText;
};

TextTable& textTable() {
  static auto* const table = new TextTable;
  return *table;
}

}  // namespace

InternedText::InternedText(std::string_view text) : text_(&emptyPinnedText.text) {
  if (text.empty()) return;
  TextTable& table = textTable();
  std::lock_guard<std::mutex> lock(table.mutex);
  auto found = table.byText.find(text);
  if (found != table.byText.end()) {
    text_ = found->second;
    return;
  }
  const std::string& copy = table.texts.emplace_back(text);
  try {
    table.byText.emplace(copy, &copy);
  } catch (...) {
    table.texts.pop_back();
    throw;
  }
  text_ = &copy;
}

std::ostream& operator<<(std::ostream& out, const InternedText& text) { return out << text.str(); }

}  // namespace tarnex
