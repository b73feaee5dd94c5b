#include "support/JsonValue.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <memory>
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
bool printsAsItselfWhole(std::string_view text);
}  // namespace

JsonValue JsonValue::staticString(std::string_view text) {
  JsonValue value;
  StaticString fixed{text.data(), text.size(), printsAsItselfWhole(text), 0, {}};
  if (fixed.printsAsItself && text.size() + 2 <= shortPrintedRoom) {
    fixed.printed[0] = '"';
    std::copy(text.begin(), text.end(), fixed.printed.begin() + 1);
    fixed.printed[text.size() + 1] = '"';
    fixed.printedSize = static_cast<std::uint8_t>(text.size() + 2);
  }
  value.value_ = fixed;
  return value;
}

namespace {

// The containers whose last owner is being destroyed, taken apart one level at a time.
struct Teardown {
  std::vector<std::shared_ptr<JsonArray>> arrays;
  std::vector<std::shared_ptr<JsonObject>> objects;
};

}  // namespace

// Destroys a value without recursion: a container that this value owns alone is emptied into a
// work list, and every container owned alone by one of its elements goes on the list too, so
// that each element dies shallow. A container of scalars only dies at once: its elements cannot
// recurse.
void JsonValue::destroyContainer() noexcept {
  auto ownsAlone = [](const auto& pointer) { return pointer && pointer.use_count() == 1; };
  auto* array = std::get_if<std::shared_ptr<JsonArray>>(&value_);
  auto* object = std::get_if<std::shared_ptr<JsonObject>>(&value_);
  if (!(array && ownsAlone(*array)) && !(object && ownsAlone(*object))) return;

  Teardown work;
  auto take = [&](Storage& storage) {
    if (auto* a = std::get_if<std::shared_ptr<JsonArray>>(&storage); a && ownsAlone(*a)) {
      if (std::all_of((*a)->begin(), (*a)->end(), [](const JsonValue& element) { return element.isScalar(); })) {
        a->reset();
      } else {
        work.arrays.push_back(std::move(*a));
      }
    } else if (auto* o = std::get_if<std::shared_ptr<JsonObject>>(&storage); o && ownsAlone(*o)) {
      if (std::all_of((*o)->begin(), (*o)->end(), [](const JsonMember& member) { return member.value.isScalar(); })) {
        o->reset();
      } else {
        work.objects.push_back(std::move(*o));
      }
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

void JsonValue::failKind(const char* kindName) { fatal(std::string("JSON value is not ") + kindName); }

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

// The piece of text being printed: a buffer that grows in large steps and is written through raw pointers,
// so that a short piece costs a bounds check and a few stores rather than a string append.
class Output {
 public:
  explicit Output(std::size_t firstRoom) : buffer_(new char[firstRoom]), room_(firstRoom) {}

  // Room for `count` more characters at the returned pointer; `advance` counts those written.
  char* room(std::size_t count) {
    if (room_ - used_ < count) [[unlikely]] grow(count);
    return buffer_.get() + used_;
  }
  void advance(std::size_t count) { used_ += count; }

  void put(char c) {
    *room(1) = c;
    ++used_;
  }
  void put(std::string_view text) {
    std::memcpy(room(text.size()), text.data(), text.size());
    used_ += text.size();
  }

  std::size_t size() const { return used_; }
  std::string_view text() const { return {buffer_.get(), used_}; }
  void clear() { used_ = 0; }

 private:
  // The new room is left as it is, never cleared: only the text written so far is copied.
  [[gnu::noinline, gnu::cold]] void grow(std::size_t count) {
    std::size_t size = std::max(2 * room_, used_ + count + 4096);
    std::unique_ptr<char[]> larger(new char[size]);
    std::memcpy(larger.get(), buffer_.get(), used_);
    buffer_ = std::move(larger);
    room_ = size;
  }

  std::unique_ptr<char[]> buffer_;  // `room_` characters, the text the first `used_` of them
  std::size_t room_;
  std::size_t used_ = 0;
};

// The bytes that a string prints as themselves: printable ASCII but the quote and the backslash.
constexpr std::array<bool, 256> printsAsItself = [] {
  std::array<bool, 256> table{};
  for (int c = 0x20; c < 0x80; ++c) table[c] = c != '"' && c != '\\';
  return table;
}();

// Writes the escaped form of `text`, code point by code point.
void writeEscaped(Output& out, std::string_view text) {
  static constexpr char hexDigits[] = "0123456789abcdef";
  for (std::size_t pos = 0; pos < text.size();) {
    // A run of characters that print as themselves is copied whole.
    std::size_t run = pos;
    while (run < text.size() && printsAsItself[static_cast<unsigned char>(text[run])]) ++run;
    if (run > pos) {
      out.put(text.substr(pos, run - pos));
      pos = run;
      continue;
    }
    auto byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80) {
      ++pos;
      switch (byte) {
        case '"': out.put("\\\""); break;
        case '\\': out.put("\\\\"); break;
        case '\n': out.put("\\n"); break;
        case '\r': out.put("\\r"); break;
        case '\t': out.put("\\t"); break;
        default:  // the other control characters: the run above copied every other ASCII byte
          out.put("\\u00");
          out.put(hexDigits[byte >> 4]);
          out.put(hexDigits[byte & 0xF]);
      }
      continue;
    }
    std::size_t start = pos;
    char32_t cp = decodeUtf8(text, pos);
    if (cp == replacementChar || isSurrogate(cp)) {
      out.put("\xef\xbf\xbd");  // U+FFFD
    } else {
      out.put(text.substr(start, pos - start));
    }
  }
}

std::uint64_t load64(const char* at) {
  std::uint64_t word;
  std::memcpy(&word, at, 8);
  return word;
}

std::uint32_t load32(const char* at) {
  std::uint32_t word;
  std::memcpy(&word, at, 4);
  return word;
}

// Whether any of the eight bytes of `word` prints other than as itself: a byte of 0x80 or above, a
// control character, a quote or a backslash.
bool needsEscape(std::uint64_t word) {
  constexpr std::uint64_t ones = 0x0101010101010101;
  constexpr std::uint64_t highs = 0x8080808080808080;
  auto hasZero = [](std::uint64_t v) { return (v - ones) & ~v & highs; };
  // Below 0x20 is tested exactly only where no byte has its high bit, which the first test finds.
  return ((word | ((word - ones * 0x20) & ~word)) & highs) != 0 || hasZero(word ^ (ones * '"')) != 0 ||
         hasZero(word ^ (ones * '\\')) != 0;
}

// Whether every byte of `text` prints as itself, tested a word at a time; a short text fills its
// word from two overlapping halves, or pads it with a letter.
bool printsAsItselfWhole(std::string_view text) {
  const char* at = text.data();
  std::size_t size = text.size();
  if (size >= 8) {
    for (std::size_t k = 0; k + 8 < size; k += 8) {
      if (needsEscape(load64(at + k))) return false;
    }
    return !needsEscape(load64(at + size - 8));
  }
  if (size >= 4) return !needsEscape(load32(at) | std::uint64_t{load32(at + size - 4)} << 32);
  std::uint64_t word = 0x4141414141414141;
  for (std::size_t k = 0; k < size; ++k) word = (word << 8) | static_cast<unsigned char>(at[k]);
  return !needsEscape(word);
}

// Copies the `size` bytes at `from` to `to`: a short text as two overlapping words.
inline void copyText(char* to, const char* from, std::size_t size) {
  if (size >= 8 && size <= 16) {
    std::memcpy(to, from, 8);
    std::memcpy(to + size - 8, from + size - 8, 8);
  } else if (size >= 4 && size < 8) {
    std::memcpy(to, from, 4);
    std::memcpy(to + size - 4, from + size - 4, 4);
  } else if (size < 4) {
    for (std::size_t k = 0; k < size; ++k) to[k] = from[k];
  } else {
    std::memcpy(to, from, size);
  }
}

// Writes `text` in quotes at `to`, where no character of it needs an escape; gives the end.
inline char* putPlainString(char* to, std::string_view text) {
  to[0] = '"';
  copyText(to + 1, text.data(), text.size());
  to[text.size() + 1] = '"';
  return to + text.size() + 2;
}

// Writes `text` in quotes, where no character of it needs an escape.
void writePlainString(Output& out, std::string_view text) {
  char* to = out.room(text.size() + 2);
  out.advance(static_cast<std::size_t>(putPlainString(to, text) - to));
}

// Writes the quoted, escaped form of `text`. The common string, which prints as itself, is tested
// and copied a word at a time.
void writeString(Output& out, std::string_view text) {
  if (printsAsItselfWhole(text)) {
    writePlainString(out, text);
    return;
  }
  out.put('"');
  writeEscaped(out, text);
  out.put('"');
}

// Writes the number text of `n`: plain decimal, or the exponent form when `limit` is given and
// the magnitude exceeds it.
void writeNumber(Output& out, const mpz_class& n, const std::optional<mpz_class>& limit) {
  if (n.fits_slong_p() && (!limit || mpz_cmpabs(n.get_mpz_t(), limit->get_mpz_t()) <= 0)) {
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, n.get_si()).ptr;
    out.put(std::string_view(digits, static_cast<std::size_t>(end - digits)));
    return;
  }
  mpz_class magnitude = abs(n);
  std::string digits = magnitude.get_str(10);
  if (sgn(n) < 0) out.put('-');
  if (!limit || magnitude <= *limit) {
    out.put(digits);
    return;
  }
  std::size_t significant = digits.find_last_not_of('0') + 1;
  out.put(digits[0]);
  out.put('.');
  out.put(significant > 1 ? std::string_view(digits).substr(1, significant - 1) : "0");
  out.put('e');
  out.put(std::to_string(digits.size() - 1));
}

// Writes values into one text without recursion: open arrays and objects wait on a stack.
class Printer {
 public:
  explicit Printer(const JsonConfig& config, TextSink* sink = nullptr)
      : config_(config),
        sink_(sink),
        pieceBytes_(sink ? sinkPieceBytes : textPieceBytes),
        indentation_(config.indentation ? static_cast<std::size_t>(*config.indentation) : 0),
        indents_(config.indentation.has_value()),
        out_(pieceBytes_ + pieceBytes_ / 8) {}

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
        out_.put(isObject ? '}' : ']');
        if (out_.size() >= pieceBytes_) flush();
        continue;
      }
      std::size_t level = frame.level + 1;
      if (frame.array) {
        // The scalars of an array are written in one run, without going back to the frame stack.
        // The text's characters may alias anything, so what the run reads is kept in locals.
        const JsonValue* const elements = frame.array->data();
        const std::size_t size = frame.size;
        const std::size_t pieceBytes = pieceBytes_;
        std::size_t next = frame.next;
        const JsonValue* child = &elements[next];
        const std::size_t spaces = level * indentation_;
        const std::string_view lead = elementLead(level);
        while (true) {
          if (next > 0 && !lead.empty()) {
            next = writePlainRun(elements, next, size, lead);
            if (next == size) break;
            child = &elements[next];
          }
          if (!child->isScalar()) break;
          if (std::string_view text = child->plainStaticText(); text.data() != nullptr) {
            writePlainElement(next > 0, spaces, text);
          } else {
            startElement(next > 0, level);
            writeScalar(*child);
          }
          if (out_.size() >= pieceBytes) flush();
          if (++next == size) break;
          child = &elements[next];
        }
        frame.next = next;
        if (next == size) continue;
        startElement(next > 0, level);
        ++frame.next;
        writeValue(*child, level);  // may push a frame and invalidate `frame`
        continue;
      }
      startElement(frame.next > 0, level);
      const JsonMember& member = (*frame.object)[orders_[frame.orderStart + frame.next]];
      writeString(out_, member.name);
      out_.put(indents_ ? std::string_view(": ") : std::string_view(":"));
      ++frame.next;
      writeValue(member.value, level);  // may push a frame and invalidate `frame`
      if (out_.size() >= pieceBytes_) flush();
    }
    if (config_.finalLineEnd) out_.put('\n');
    flush();
    return std::move(text_);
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

  // Writes a null, a boolean, a number or a string.
  void writeScalar(const JsonValue& value) {
    switch (value.kind()) {
      case JsonKind::String:
        if (value.printsAsItself()) {
          writePlainString(out_, value.asString());
        } else {
          writeString(out_, value.asString());
        }
        return;
      case JsonKind::Null: out_.put("null"); return;
      case JsonKind::Bool: out_.put(value.asBool() ? std::string_view("true") : std::string_view("false")); return;
      case JsonKind::Number: writeNumber(out_, value.asNumber(), config_.plainNumberLimit); return;
      case JsonKind::Array:
      case JsonKind::Object: return;
    }
  }

  // Writes a scalar or an empty container whole, and opens a non-empty container.
  void writeValue(const JsonValue& value, std::size_t level) {
    switch (value.kind()) {
      case JsonKind::Array: {
        const JsonArray& array = value.asArray();
        if (array.empty()) {
          out_.put("[]");
          return;
        }
        out_.put('[');
        Frame frame;
        frame.array = &array;
        frame.size = array.size();
        frame.level = level;
        frames_.push_back(frame);
        return;
      }
      case JsonKind::Object: {
        const JsonObject& object = value.asObject();
        if (object.empty()) {
          out_.put("{}");
          return;
        }
        out_.put('{');
        Frame frame;
        frame.object = &object;
        frame.orderStart = orders_.size();
        appendMemberOrder(object);
        frame.size = object.size();
        frame.level = level;
        frames_.push_back(frame);
        return;
      }
      default:
        writeScalar(value);
    }
  }

  // Appends to `orders_` the print order of the members: by rank, then by hash from the lowest
  // nibble up, then by the order of addition. Documents repeat a few sets of member names over
  // and over, so the orders of the last few sets are kept and looked up by the names.
  void appendMemberOrder(const JsonObject& object) {
    for (const KnownOrder& known : knownOrders_) {
      if (known.names.size() == object.size() &&
          std::equal(known.names.begin(), known.names.end(), object.begin(),
                     [](const std::string& name, const JsonMember& member) { return name == member.name; })) {
        orders_.insert(orders_.end(), known.order.begin(), known.order.end());
        return;
      }
    }
    keys_.clear();
    for (std::size_t i = 0; i < object.size(); ++i) {
      const std::string& name = object[i].name;
      int rank = config_.keyRank ? config_.keyRank(name) : 0;
      keys_.emplace_back(rank, reverseNibbles(memberHash(name)), i);
    }
    std::sort(keys_.begin(), keys_.end());
    KnownOrder& known = knownOrders_[nextKnown_];
    nextKnown_ = (nextKnown_ + 1) % knownOrders_.size();
    known.names.clear();
    known.order.clear();
    for (const JsonMember& member : object) known.names.push_back(member.name);
    for (const auto& key : keys_) known.order.push_back(std::get<2>(key));
    orders_.insert(orders_.end(), known.order.begin(), known.order.end());
  }

  // An element of an array that is a string printing as itself: the comma after the element before
  // it when `comma`, the line end (when the setting indents) and `spaces` spaces, then the string,
  // in one piece of room.
  void writePlainElement(bool comma, std::size_t spaces, std::string_view text) {
    // The spaces go eight at a time, as in `newLine`.
    char* start = out_.room(2 + spaces + 8 + text.size() + 2);
    char* to = start;
    *to = ',';
    to += comma;
    *to = '\n';
    to += indents_;
    std::memcpy(to, "        ", 8);
    for (std::size_t k = 8; k < spaces; k += 8) std::memcpy(to + k, "        ", 8);
    to = putPlainString(to + spaces, text);
    out_.advance(static_cast<std::size_t>(to - start));
  }

  // What stands before each element of an array at `level` but the first: the comma, then the
  // line end and the spaces when the setting indents; empty when that is longer than `leadRoom`.
  std::string_view elementLead(std::size_t level) {
    if (level != leadLevel_) {
      std::size_t spaces = level * indentation_;
      leadLevel_ = level;
      leadSize_ = 1 + indents_ + spaces <= leadRoom ? 1 + indents_ + spaces : 0;
      lead_.fill(' ');
      lead_[0] = ',';
      lead_[1] = '\n';  // counted only when the setting indents
    }
    return {lead_.data(), leadSize_};
  }

  // Writes the elements of `elements` from `next` (not the first) on, each after `lead`, as long as
  // they are strings that print as themselves; gives the index of the first it left. A plain
  // document is an array of such strings, so this is where most of it goes.
  std::size_t writePlainRun(const JsonValue* elements, std::size_t next, std::size_t size, std::string_view lead) {
    // What the loop reads stays in locals, as the text's characters may alias anything. Each lead
    // goes as one fixed copy of `leadRoom` characters, whose tail the string then overwrites.
    std::array<char, leadRoom> leadText;
    std::memcpy(leadText.data(), lead.data(), leadRoom);
    const std::size_t leadSize = lead.size();
    constexpr std::size_t shortRoom = JsonValue::shortPrintedRoom;
    static_assert(shortRoom >= 8 && shortRoom <= 16);
    // The elements go in batches of one piece of room each, in which so many short strings fit
    // for sure that only a longer one needs a look at the room left.
    constexpr std::size_t shortOnes = runRoom / (leadRoom + shortRoom);
    while (next < size) {
      char* const start = out_.room(runRoom);
      char* to = start;
      const char* const limit = start + runRoom;
      std::size_t end = std::min(size, next + shortOnes);
      bool stopped = false;
      for (; next < end; ++next) {
        const JsonValue& element = elements[next];
        // A short string goes as one fixed copy of its printed form, as two overlapping words.
        if (std::string_view printed = element.shortPrintedText(); !printed.empty()) {
          std::memcpy(to, leadText.data(), leadRoom);
          to += leadSize;
          std::memcpy(to, printed.data(), 8);
          std::memcpy(to + shortRoom - 8, printed.data() + shortRoom - 8, 8);
          to += printed.size();
          continue;
        }
        std::string_view text = element.plainStaticText();
        if (text.data() == nullptr || static_cast<std::size_t>(limit - to) < leadRoom + text.size() + 2) {
          stopped = true;
          break;
        }
        std::memcpy(to, leadText.data(), leadRoom);
        to = putPlainString(to + leadSize, text);
        end = std::min(size, next + 1 + static_cast<std::size_t>(limit - to) / (leadRoom + shortRoom));
      }
      out_.advance(static_cast<std::size_t>(to - start));
      if (out_.size() >= pieceBytes_) flush();
      if (stopped) break;
    }
    return next;
  }

  // The comma after the element before, when `comma`, then the line of an element at `level`.
  void startElement(bool comma, std::size_t level) {
    if (comma) out_.put(',');
    newLine(level);
  }

  // A line end and the indentation of `level`, when the setting indents at all.
  void newLine(std::size_t level) {
    if (!indents_) return;
    // Spaces go eight at a time; the room holds the few past the last, which later text overwrites.
    std::size_t spaces = level * indentation_;
    char* to = out_.room(spaces + 9);
    to[0] = '\n';
    for (std::size_t k = 0; k < spaces; k += 8) std::memcpy(to + 1 + k, "        ", 8);
    out_.advance(spaces + 1);
  }

  // Hands the text printed so far to the sink.
  void flush() {
    if (sink_) {
      sink_->write(out_.text());
    } else {
      text_.append(out_.text());
    }
    out_.clear();
  }

  // The printed text goes on in pieces: to the sink about a mebibyte at a time, into the text in
  // smaller pieces, so that the room taken whole for printing stays small beside the text.
  static constexpr std::size_t sinkPieceBytes = std::size_t{1} << 20;
  static constexpr std::size_t textPieceBytes = std::size_t{1} << 16;

  const JsonConfig& config_;
  TextSink* sink_;
  std::size_t pieceBytes_;
  std::string text_;  // without a sink: the text of the pieces printed so far
  std::size_t indentation_;  // spaces a level, 0 when the setting does not indent
  bool indents_;             // whether the setting indents: line ends and ": "
  std::vector<Frame> frames_;
  // The print orders of the open objects, one run per object in the order of `frames_`.
  std::vector<std::size_t> orders_;
  std::vector<std::tuple<int, std::uint32_t, std::size_t>> keys_;  // scratch of `appendMemberOrder`
  // The member names and print orders of the objects last ordered, replaced in turn.
  struct KnownOrder {
    std::vector<std::string> names;
    std::vector<std::size_t> order;
  };
  std::array<KnownOrder, 4> knownOrders_;
  std::size_t nextKnown_ = 0;
  // The `elementLead` of the level `leadLevel_`, in its first `leadSize_` characters.
  static constexpr std::size_t leadRoom = 16;
  // The room that one `writePlainRun` fills at most: far below the room left past a piece's end.
  static constexpr std::size_t runRoom = 4096;
  std::array<char, leadRoom> lead_{};
  std::size_t leadSize_ = 0;
  std::size_t leadLevel_ = static_cast<std::size_t>(-1);
  Output out_;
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
    if (auto byte = static_cast<unsigned char>(name[pos]); byte < 0x80) {
      mixUnit(byte);
      ++pos;
      continue;
    }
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
