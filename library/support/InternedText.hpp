#pragma once
// An immutable text held once per process: one pointer to a copy in a table that only grows, so that
// copies cost a pointer, equal texts share one storage and compare by pointer. Building one from a
// text takes the table's lock; copying one does not. It reads like a `const std::string`: it converts
// to `const std::string&` and `std::string_view`, compares and orders by its text (byte by byte,
// which for UTF-8 is code point by code point, a proper prefix first), and joins with texts by `+`.

#include <compare>
#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>
#include <type_traits>

namespace tarnex {

// A text built during constant initialisation and never destroyed, so that texts resting on it stay
// valid in static destructors too.
struct PinnedText {
  constexpr explicit PinnedText(std::string_view value) : text(value) {}
  constexpr ~PinnedText() {}
  union {
    std::string text;
  };
};

// The texts that exist before any interning, which interning their texts finds: the empty text and
// "null". clang cannot build a std::string during constant initialisation yet, so there they are
// built before every other static object instead (the lowest initialisation priority a program may
// use).
#if defined(__clang__)
#define TARNEX_PINNED_TEXT __attribute__((init_priority(101)))
#else
#define TARNEX_PINNED_TEXT constinit
#endif
inline TARNEX_PINNED_TEXT const PinnedText emptyPinnedText{""};
inline TARNEX_PINNED_TEXT const PinnedText nullPinnedText{"null"};
#undef TARNEX_PINNED_TEXT

class InternedText {
 public:
  // The empty text.
  constexpr InternedText() noexcept : text_(&emptyPinnedText.text) {}
  InternedText(std::string_view text);
  InternedText(const std::string& text) : InternedText(std::string_view(text)) {}
  InternedText(const char* text) : InternedText(std::string_view(text)) {}

  // The text "null", usable in constant initialisers.
  static constexpr InternedText null() noexcept { return InternedText(&nullPinnedText.text); }

  const std::string& str() const noexcept { return *text_; }
  operator const std::string&() const noexcept { return *text_; }
  operator std::string_view() const noexcept { return *text_; }

  bool empty() const noexcept { return text_->empty(); }
  std::size_t size() const noexcept { return text_->size(); }
  const char* data() const noexcept { return text_->data(); }

  friend bool operator==(InternedText a, InternedText b) noexcept { return a.text_ == b.text_; }
  friend std::strong_ordering operator<=>(InternedText a, InternedText b) noexcept {
    if (a.text_ == b.text_) return std::strong_ordering::equal;
    return *a.text_ <=> *b.text_;
  }

  // Comparisons with plain texts, which intern nothing.
  template <class T>
    requires(std::is_convertible_v<const T&, std::string_view> && !std::is_same_v<T, InternedText>)
  friend bool operator==(const InternedText& a, const T& b) {
    return std::string_view(*a.text_) == std::string_view(b);
  }
  template <class T>
    requires(std::is_convertible_v<const T&, std::string_view> && !std::is_same_v<T, InternedText>)
  friend std::strong_ordering operator<=>(const InternedText& a, const T& b) {
    return std::string_view(*a.text_) <=> std::string_view(b);
  }

  friend std::string operator+(const InternedText& a, const InternedText& b) { return *a.text_ + *b.text_; }
  template <class T>
    requires(std::is_convertible_v<const T&, std::string_view> && !std::is_same_v<T, InternedText>)
  friend std::string operator+(const T& a, const InternedText& b) {
    std::string joined(std::string_view{a});
    joined += *b.text_;
    return joined;
  }
  template <class T>
    requires(std::is_convertible_v<const T&, std::string_view> && !std::is_same_v<T, InternedText>)
  friend std::string operator+(const InternedText& a, const T& b) {
    std::string joined(*a.text_);
    joined += std::string_view{b};
    return joined;
  }

  friend std::ostream& operator<<(std::ostream& out, const InternedText& text);

 private:
  constexpr explicit InternedText(const std::string* text) noexcept : text_(text) {}

  const std::string* text_;
};

}  // namespace tarnex
