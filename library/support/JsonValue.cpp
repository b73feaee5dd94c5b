#include "support/JsonValue.hpp"

#include <algorithm>
#include <tuple>
#include <utility>

#include "support/Fatal.hpp"
#include "support/Utf8.hpp"

namespace tarnex {

// ---- Values ----

JsonValue::JsonValue(JsonArray elements)
    : value_(std::make_shared<JsonArray>(std::move(elements))) {}

JsonValue::JsonValue(JsonObject members)
    : value_(std::make_shared<JsonObject>(std::move(members))) {}

namespace {

// The containers whose last owner is being destroyed, taken apart one level at a time.
struct Teardown {
  std::vector<std::shared_ptr<JsonArray>> arrays;
  std::vector<std::shared_ptr<JsonObject>> objects;
};

}  // namespace

// Destroys a value without recursion: a container that this value owns alone is emptied into a
// work list, and every container owned alone by one of its elements goes on the list too, so
// that each element dies shallow.
JsonValue::~JsonValue() {
  auto ownsAlone = [](const auto& pointer) { return pointer && pointer.use_count() == 1; };
  auto* array = std::get_if<std::shared_ptr<JsonArray>>(&value_);
  auto* object = std::get_if<std::shared_ptr<JsonObject>>(&value_);
  if (!(array && ownsAlone(*array)) && !(object && ownsAlone(*object))) return;

  Teardown work;
  auto take = [&](Storage& storage) {
    if (auto* a = std::get_if<std::shared_ptr<JsonArray>>(&storage); a && ownsAlone(*a)) {
      work.arrays.push_back(std::move(*a));
    } else if (auto* o = std::get_if<std::shared_ptr<JsonObject>>(&storage); o && ownsAlone(*o)) {
      work.objects.push_back(std::move(*o));
    }
  };
  take(value_);
  while (!work.arrays.empty() || !work.objects.empty()) {
    if (!work.arrays.empty()) {
      std::shared_ptr<JsonArray> next = std::move(work.arrays.back());
      work.arrays.pop_back();
      for (JsonValue& element : *next) take(element.value_);
    } else {
      std::shared_ptr<JsonObject> next = std::move(work.objects.back());
      work.objects.pop_back();
      for (JsonMember& member : *next) take(member.value.value_);
    }
  }
}

bool JsonValue::asBool() const {
  if (auto* value = std::get_if<bool>(&value_)) return *value;
  fatal("JSON value is not a boolean");
}

const mpz_class& JsonValue::asNumber() const {
  if (auto* value = std::get_if<mpz_class>(&value_)) return *value;
  fatal("JSON value is not a number");
}

const std::string& JsonValue::asString() const {
  if (auto* value = std::get_if<std::string>(&value_)) return *value;
  fatal("JSON value is not a string");
}

const JsonArray& JsonValue::asArray() const {
  if (auto* value = std::get_if<std::shared_ptr<JsonArray>>(&value_)) return **value;
  fatal("JSON value is not an array");
}

const JsonObject& JsonValue::asObject() const {
  if (auto* value = std::get_if<std::shared_ptr<JsonObject>>(&value_)) return **value;
  fatal("JSON value is not an object");
}

const JsonValue* JsonValue::member(std::string_view name) const {
  auto* object = std::get_if<std::shared_ptr<JsonObject>>(&value_);
  if (!object) return nullptr;
  for (const JsonMember& member : **object) {
    if (member.name == name) return &member.value;
  }
  return nullptr;
}

// Compares two values pair by pair from a work list, so deep values need no deep recursion.
bool operator==(const JsonValue& a, const JsonValue& b) {
  std::vector<std::pair<const JsonValue*, const JsonValue*>> work{{&a, &b}};
  while (!work.empty()) {
    auto [x, y] = work.back();
    work.pop_back();
    if (x->kind() != y->kind()) return false;
    switch (x->kind()) {
      case JsonKind::Null:
        break;
      case JsonKind::Bool:
        if (x->asBool() != y->asBool()) return false;
        break;
      case JsonKind::Number:
        if (x->asNumber() != y->asNumber()) return false;
        break;
      case JsonKind::String:
        if (x->asString() != y->asString()) return false;
        break;
      case JsonKind::Array: {
        const JsonArray& xs = x->asArray();
        const JsonArray& ys = y->asArray();
        if (&xs == &ys) break;
        if (xs.size() != ys.size()) return false;
        for (std::size_t i = 0; i < xs.size(); ++i) work.emplace_back(&xs[i], &ys[i]);
        break;
      }
      case JsonKind::Object: {
        const JsonObject& xs = x->asObject();
        const JsonObject& ys = y->asObject();
        if (&xs == &ys) break;
        if (xs.size() != ys.size()) return false;
        for (std::size_t i = 0; i < xs.size(); ++i) {
          if (xs[i].name != ys[i].name) return false;
          work.emplace_back(&xs[i].value, &ys[i].value);
        }
        break;
      }
    }
  }
  return true;
}

JsonValue jsonString(std::string_view text) { return JsonValue(text); }

JsonValue jsonOptionalString(const std::optional<std::string>& text) {
  return text ? JsonValue(*text) : JsonValue();
}

// ---- Printer ----

namespace {

bool isSurrogate(char32_t cp) { return cp >= 0xD800 && cp <= 0xDFFF; }

// Reverses the order of the eight nibbles of `hash`, so that comparing the results as numbers
// compares the hashes from their lowest nibble up.
std::uint32_t reverseNibbles(std::uint32_t hash) {
  std::uint32_t reversed = 0;
  for (int i = 0; i < 8; ++i) {
    reversed = (reversed << 4) | (hash & 0xF);
    hash >>= 4;
  }
  return reversed;
}

// Appends the quoted, escaped form of `text`, code point by code point.
void appendString(std::string& out, std::string_view text) {
  static constexpr char hexDigits[] = "0123456789abcdef";
  out += '"';
  for (std::size_t pos = 0; pos < text.size();) {
    // A run of characters that print as themselves is copied whole.
    std::size_t run = pos;
    while (run < text.size()) {
      auto c = static_cast<unsigned char>(text[run]);
      if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') break;
      ++run;
    }
    if (run > pos) {
      out.append(text.substr(pos, run - pos));
      pos = run;
      continue;
    }
    auto byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80) {
      ++pos;
      switch (byte) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:  // the other control characters: the run above copied every other ASCII byte
          out += "\\u00";
          out += hexDigits[byte >> 4];
          out += hexDigits[byte & 0xF];
      }
      continue;
    }
    std::size_t start = pos;
    char32_t cp = decodeUtf8(text, pos);
    if (cp == replacementChar || isSurrogate(cp)) {
      appendUtf8(out, replacementChar);
    } else {
      out.append(text.substr(start, pos - start));
    }
  }
  out += '"';
}

// Appends the number text of `n`: plain decimal, or the exponent form when `limit` is given and
// the magnitude exceeds it.
void appendNumber(std::string& out, const mpz_class& n, const std::optional<mpz_class>& limit) {
  mpz_class magnitude = abs(n);
  std::string digits = magnitude.get_str(10);
  if (sgn(n) < 0) out += '-';
  if (!limit || magnitude <= *limit) {
    out += digits;
    return;
  }
  std::size_t significant = digits.find_last_not_of('0') + 1;
  out += digits[0];
  out += '.';
  if (significant > 1) {
    out.append(digits, 1, significant - 1);
  } else {
    out += '0';
  }
  out += 'e';
  out += std::to_string(digits.size() - 1);
}

// Writes values into one text without recursion: open arrays and objects wait on a stack.
class Printer {
 public:
  explicit Printer(const JsonConfig& config, TextSink* sink = nullptr) : config_(config), sink_(sink) {}

  std::string print(const JsonValue& root) {
    writeValue(root, 0);
    while (!frames_.empty()) {
      Frame& frame = frames_.back();
      if (frame.next == frame.size) {
        std::size_t level = frame.level;
        bool isObject = frame.object != nullptr;
        if (isObject) orders_.resize(frame.orderStart);
        frames_.pop_back();
        newLine(level);
        out_ += isObject ? '}' : ']';
        continue;
      }
      if (frame.next > 0) out_ += ',';
      newLine(frame.level + 1);
      const JsonValue* child;
      if (frame.object) {
        const JsonMember& member = (*frame.object)[orders_[frame.orderStart + frame.next]];
        appendString(out_, member.name);
        out_ += config_.indentation ? ": " : ":";
        child = &member.value;
      } else {
        child = &(*frame.array)[frame.next];
      }
      ++frame.next;
      std::size_t level = frame.level + 1;
      writeValue(*child, level);  // may push a frame and invalidate `frame`
      if (sink_ && out_.size() >= pieceBytes) flush();
    }
    if (config_.finalLineEnd) out_ += '\n';
    if (sink_) flush();
    return std::move(out_);
  }

 private:
  struct Frame {
    const JsonArray* array = nullptr;
    const JsonObject* object = nullptr;
    std::size_t orderStart = 0;  // where the object's print order begins in `orders_`
    std::size_t next = 0;
    std::size_t size = 0;
    std::size_t level = 0;
  };

  // Writes a scalar or an empty container whole, and opens a non-empty container.
  void writeValue(const JsonValue& value, std::size_t level) {
    switch (value.kind()) {
      case JsonKind::Null: out_ += "null"; return;
      case JsonKind::Bool: out_ += value.asBool() ? "true" : "false"; return;
      case JsonKind::Number: appendNumber(out_, value.asNumber(), config_.plainNumberLimit); return;
      case JsonKind::String: appendString(out_, value.asString()); return;
      case JsonKind::Array: {
        const JsonArray& array = value.asArray();
        if (array.empty()) {
          out_ += "[]";
          return;
        }
        out_ += '[';
        Frame frame;
        frame.array = &array;
        frame.size = array.size();
        frame.level = level;
        frames_.push_back(std::move(frame));
        return;
      }
      case JsonKind::Object: {
        const JsonObject& object = value.asObject();
        if (object.empty()) {
          out_ += "{}";
          return;
        }
        out_ += '{';
        Frame frame;
        frame.object = &object;
        frame.orderStart = orders_.size();
        appendMemberOrder(object);
        frame.size = object.size();
        frame.level = level;
        frames_.push_back(std::move(frame));
        return;
      }
    }
  }

  // Appends to `orders_` the print order of the members: by rank, then by hash from the lowest
  // nibble up, then by the order of addition.
  void appendMemberOrder(const JsonObject& object) {
    keys_.clear();
    for (std::size_t i = 0; i < object.size(); ++i) {
      const std::string& name = object[i].name;
      int rank = config_.keyRank ? config_.keyRank(name) : 0;
      keys_.emplace_back(rank, reverseNibbles(memberHash(name)), i);
    }
    std::sort(keys_.begin(), keys_.end());
    for (const auto& key : keys_) orders_.push_back(std::get<2>(key));
  }

  void newLine(std::size_t level) {
    if (!config_.indentation) return;
    out_ += '\n';
    out_.append(level * static_cast<std::size_t>(*config_.indentation), ' ');
  }

  // Hands the text printed so far to the sink.
  void flush() {
    sink_->write(out_);
    out_.clear();
  }

  static constexpr std::size_t pieceBytes = std::size_t{1} << 20;

  const JsonConfig& config_;
  TextSink* sink_;
  std::vector<Frame> frames_;
  // The print orders of the open objects, one run per object in the order of `frames_`.
  std::vector<std::size_t> orders_;
  std::vector<std::tuple<int, std::uint32_t, std::size_t>> keys_;  // scratch of `appendMemberOrder`
  std::string out_;
};

}  // namespace

std::uint32_t memberHash(std::string_view name) {
  std::uint32_t hash = 0x5b7400a4;
  auto mix = [&hash](unsigned byte) {
    hash *= 0x01000193;
    hash ^= byte;
  };
  auto mixUnit = [&mix](char32_t unit) {
    mix(unit & 0xFF);
    mix((unit >> 8) & 0xFF);
  };
  for (std::size_t pos = 0; pos < name.size();) {
    char32_t cp = decodeUtf8(name, pos);
    if (isSurrogate(cp)) cp = replacementChar;
    if (cp < 0x10000) {
      mixUnit(cp);
    } else {
      cp -= 0x10000;
      mixUnit(0xD800 | (cp >> 10));
      mixUnit(0xDC00 | (cp & 0x3FF));
    }
  }
  return hash;
}

const JsonConfig& jsonConfig() {
  static const JsonConfig config{
      4,
      [](std::string_view name) { return name == "nodeType" ? 0 : 1; },
      mpz_class("10000000000000000000"),
      false,
  };
  return config;
}

std::string renderJson(const JsonValue& value) { return renderJson(value, jsonConfig()); }

std::string renderJson(const JsonValue& value, const JsonConfig& config) {
  return Printer(config).print(value);
}

void renderJson(const JsonValue& value, TextSink& sink) { Printer(jsonConfig(), &sink).print(value); }

std::string renderCompactJson(const JsonValue& value) {
  static const JsonConfig compact{std::nullopt, jsonConfig().keyRank, std::nullopt, false};
  return renderJson(value, compact);
}

}  // namespace tarnex
