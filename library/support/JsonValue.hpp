#pragma once
// JSON values and their printer. A value is null, a boolean, an unbounded integer, a UTF-8 string,
// an array or an object whose members remember the order in which they were added. Values are
// immutable: arrays and objects are shared between copies, so copying a value never copies a tree,
// and neither copying, destroying nor printing recurses on the C++ stack, whatever the nesting depth.
//
// `renderJson` prints a value under a `JsonConfig`: indentation, member order (a 32-bit FNV-1 hash
// of the member name, compared a nibble at a time from the low end, refined by a configurable
// ranking of names), number format and final line end. `renderCompactJson` prints without any
// white space. Strings are printed by code point: surrogate code points and bytes that are not
// UTF-8 print as U+FFFD.

#include <gmpxx.h>

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "support/TextSink.hpp"

namespace tarnex {

class JsonValue;
struct JsonMember;

// The elements of an array, in print order.
using JsonArray = std::vector<JsonValue>;
// The members of an object in the order they were added. Names are expected to be distinct.
using JsonObject = std::vector<JsonMember>;

enum class JsonKind : std::uint8_t { Null, Bool, Number, String, Array, Object };

class JsonValue {
 public:
  JsonValue() noexcept : value_() {}
  JsonValue(std::nullptr_t) noexcept : value_() {}
  JsonValue(bool value) : value_(value) {}
  JsonValue(mpz_class value) : value_(std::move(value)) {}
  template <std::integral T>
    requires(!std::same_as<T, bool>)
  JsonValue(T value) : value_(integerOf(value)) {}
  JsonValue(std::string&& value) : value_(std::move(value)) {}
  JsonValue(const std::string& value) : value_(value) {}
  JsonValue(std::string_view value) : value_(std::in_place_type<std::string>, value) {}
  JsonValue(const char* value) : value_(std::in_place_type<std::string>, value) {}
  JsonValue(JsonArray elements);
  JsonValue(JsonObject members);

  // A string over `text` without a copy of it: `text` must outlive every copy of the value (a
  // literal, or a table built once). Whether it prints without escapes is found here, once.
  static JsonValue staticString(std::string_view text);

  // A static string is copied without a visit of the alternatives: arrays of them are common.
  JsonValue(const JsonValue& other);
  JsonValue(JsonValue&& other) noexcept : value_(std::move(other.value_)) {}
  JsonValue& operator=(const JsonValue& other) {
    value_ = other.value_;
    return *this;
  }
  JsonValue& operator=(JsonValue&& other) noexcept {
    value_ = std::move(other.value_);
    return *this;
  }
  // Only a container can hold a tree to take apart. A null, a boolean or a static string owns
  // nothing, so its storage is left without a visit of the alternatives: the elements of large
  // arrays are mostly static strings.
  ~JsonValue() {
    if (ownsNothing()) return;
    if (!isScalar()) destroyContainer();
    value_.~Storage();
  }

  JsonKind kind() const {
    return value_.index() == staticIndex ? JsonKind::String : static_cast<JsonKind>(value_.index());
  }
  bool isNull() const { return kind() == JsonKind::Null; }

  // Whether the value is null, a boolean, a number or a string.
  bool isScalar() const { return kind() < JsonKind::Array; }

  // The payload of the value; each requires the matching kind and stops the program otherwise.
  bool asBool() const { return payload<bool>("a boolean"); }
  const mpz_class& asNumber() const { return payload<mpz_class>("a number"); }
  std::string_view asString() const {
    if (const auto* text = std::get_if<StaticString>(&value_)) return {text->data, text->size};
    return payload<std::string>("a string");
  }
  const JsonArray& asArray() const { return *payload<std::shared_ptr<JsonArray>>("an array"); }
  const JsonObject& asObject() const { return *payload<std::shared_ptr<JsonObject>>("an object"); }

  // Whether the value is a static string that prints as itself, every character without an escape.
  bool printsAsItself() const {
    const auto* text = std::get_if<StaticString>(&value_);
    return text && text->printsAsItself;
  }

  // The text of a static string that prints as itself; for any other value a view whose data
  // pointer is null.
  std::string_view plainStaticText() const {
    const auto* text = std::get_if<StaticString>(&value_);
    return text && text->printsAsItself ? std::string_view(text->data, text->size) : std::string_view();
  }

  // The room of `shortPrintedText`: a static string of up to two characters less prints from it.
  static constexpr std::size_t shortPrintedRoom = 14;

  // The printed form of a static string that prints as itself and fits in `shortPrintedRoom`
  // characters with its quotes: the quoted text, whose data is followed by zeros up to
  // `shortPrintedRoom` characters, so it can be copied as a whole room. Empty for any other value.
  std::string_view shortPrintedText() const {
    const auto* text = std::get_if<StaticString>(&value_);
    return text ? std::string_view(text->printed.data(), text->printedSize) : std::string_view();
  }

  // The value of the first member named `name` of an object; null pointer when there is none or
  // when this is no object.
  const JsonValue* member(std::string_view name) const;

  // Deep structural equality; members compare in their order of addition.
  friend bool operator==(const JsonValue& a, const JsonValue& b);

 private:
  template <typename T>
  const T& payload(const char* kindName) const {
    if (const T* value = std::get_if<T>(&value_)) return *value;
    failKind(kindName);
  }
  [[noreturn]] static void failKind(const char* kindName);
  void destroyContainer() noexcept;

  template <std::integral T>
  static mpz_class integerOf(T value) {
    if constexpr (std::is_signed_v<T>) {
      return mpz_class(static_cast<long>(value));
    } else {
      return mpz_class(static_cast<unsigned long>(value));
    }
  }

  // The text of a `staticString`; a short one that prints as itself also in its printed form,
  // within the room that the largest alternative, a held string, takes anyway.
  struct StaticString {
    const char* data;
    std::size_t size;
    bool printsAsItself;
    std::uint8_t printedSize;  // 0 when the text has no printed form here
    std::array<char, shortPrintedRoom> printed;
  };

  // The order of the alternatives is that of `JsonKind`, then the static string, a string too.
  using Storage = std::variant<std::monostate, bool, mpz_class, std::string,
                               std::shared_ptr<JsonArray>, std::shared_ptr<JsonObject>, StaticString>;
  static constexpr std::size_t staticIndex = 6;

  static Storage copyOf(const Storage& value) {
    if (const auto* text = std::get_if<StaticString>(&value)) return Storage(std::in_place_index<staticIndex>, *text);
    return value;
  }

  bool ownsNothing() const {
    std::size_t index = value_.index();
    return index <= 1 || index == staticIndex;
  }

  // In a union, so that the destructor alone decides whether the storage is ended.
  union {
    Storage value_;
  };
};

inline JsonValue::JsonValue(const JsonValue& other) : value_(copyOf(other.value_)) {}

struct JsonMember {
  std::string name;
  JsonValue value;

  friend bool operator==(const JsonMember& a, const JsonMember& b) = default;
};

// A JSON string of the characters of `text`.
JsonValue jsonString(std::string_view text);

// The JSON string of `text` when present, null when absent.
JsonValue jsonOptionalString(const std::optional<std::string>& text);

// The printer's member hash of `name`: 32-bit FNV-1 from 0x5b7400a4 over the UTF-16 code units of
// the name (surrogate code points replaced by U+FFFD), each unit as its low byte, then its high byte.
std::uint32_t memberHash(std::string_view name);

struct JsonConfig {
  // Spaces per nesting level; absent for compact text without any white space.
  std::optional<int> indentation = 4;
  // Members are printed by ascending rank, and members of equal rank in hash order; an empty
  // function ranks all names equal.
  std::function<int(std::string_view)> keyRank;
  // Integers of greater magnitude print in exponent form; absent: always plain decimal.
  std::optional<mpz_class> plainNumberLimit;
  // Whether a line feed follows the root value.
  bool finalLineEnd = false;
};

// The setting of the compiler's documents: four spaces, "nodeType" ranked before every other name,
// plain integers up to 10^19 in magnitude, no final line end.
const JsonConfig& jsonConfig();

// The text of `value` under `jsonConfig`.
std::string renderJson(const JsonValue& value);

// The text of `value` under `config`.
std::string renderJson(const JsonValue& value, const JsonConfig& config);

// Writes the text of `value` under `jsonConfig` into `sink`, in pieces of about a mebibyte, so a
// large document is never held whole.
void renderJson(const JsonValue& value, TextSink& sink);

// The text of `value` with no white space between tokens, members ordered as under `jsonConfig`
// and integers always in plain decimal.
std::string renderCompactJson(const JsonValue& value);

}  // namespace tarnex
