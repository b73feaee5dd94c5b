/*
 * Turns integers into signed script bytes, interns function marks, renders source positions and
 * ranges as message or debug text, and takes apart or joins names and paths. Both integer
 * overloads build a little-endian magnitude and leave the sign to one shared helper. The debug
 * texts nest: a range is written from its two positions and its mark, whose strings all pass
 * through the same quoting. The table of interned marks is state kept between calls, and a mutex
 * guards it.
 */
#include "Utils.hpp"

#include <algorithm>
#include <array>
#include <mutex>
#include <set>
#include <unordered_map>

#include "support/Escapes.hpp"
#include "support/Fatal.hpp"
#include "support/LargeStack.hpp"
#include "support/ListText.hpp"
#include "support/Unicode.hpp"
#include "support/Utf8.hpp"

namespace tarnex {

// ---- Number encoding ----

namespace {

// `bytes`, a magnitude least significant byte first (at least one byte), with the sign put in.
ByteList withSign(ByteList bytes, bool negative) {
  // The top bit of the last byte is the sign, so a magnitude that already uses it needs one more
  // byte: 128 gives 80 00 and -128 gives 80 80, while -5 fits in the single byte 85.
  if (bytes.back() & 0x80) {
    bytes.push_back(negative ? 0x80 : 0x00);
  } else if (negative) {
    bytes.back() |= 0x80;
  }
  return bytes;
}

}  // namespace

ByteList integerToBytes(const mpz_class& n) {
  mpz_class magnitude = abs(n);
  // Rounds the bit count up to whole bytes: 256 has 9 bits, so (9 + 7) / 8 gives 2.
  ByteList bytes((mpz_sizeinbase(magnitude.get_mpz_t(), 2) + 7) / 8);
  std::size_t count = 0;
  mpz_export(bytes.data(), &count, -1, 1, 0, 0, magnitude.get_mpz_t());
  // For zero, mpz_export writes nothing and sets the count to 0. The list is then empty, and the
  // next line must supply the byte that `withSign` reads with back().
  bytes.resize(count);
  if (bytes.empty()) bytes.push_back(0);
  return withSign(std::move(bytes), sgn(n) < 0);
}

ByteList integerToBytes(std::int64_t n) {
  // Negates in unsigned arithmetic, because negating the smallest int64_t as a signed value
  // overflows. Here it yields 2^63, whose top byte 80 then takes a ninth byte for the sign.
  std::uint64_t magnitude = n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
  ByteList bytes;
  bytes.reserve(9);
  // The body runs before the test so that zero still yields one byte.
  do {
    bytes.push_back(static_cast<Byte>(magnitude));
    magnitude >>= 8;
  } while (magnitude != 0);
  return withSign(std::move(bytes), n < 0);
}

std::pair<Byte, ByteList> integerToBytesSplit(const mpz_class& n) {
  ByteList bytes = integerToBytes(n);
  // The list holds at least one byte, so front() is valid; a one-byte number leaves the second
  // part empty. 300 is 2C 01 and splits into 2C and the list 01.
  return {bytes.front(), ByteList(bytes.begin() + 1, bytes.end())};
}

// ---- Function marks ----

namespace {

// Orders by the marks pointed at, not by address, so a caller's own mark can be used to look up
// its interned equal.
struct ByMark {
  bool operator()(const FuncMark* a, const FuncMark* b) const { return *a < *b; }
};

// The interned copy of `mark`, under the same rules as `internText`.
const FuncMark* internMark(const FuncMark& mark) {
  // Neither the mutex nor the table is ever destroyed, so interned pointers stay valid even while
  // other static objects are torn down.
  static auto* const mutex = new std::mutex;
  static auto* const marks = new std::set<const FuncMark*, ByMark>;
  std::lock_guard<std::mutex> lock(*mutex);
  auto found = marks->find(&mark);
  if (found != marks->end()) return *found;
  // The table must hold a copy, since the caller's mark may die first. The unique_ptr frees that
  // copy if the insert throws, and gives it up only once the table has it.
  auto copy = std::make_unique<const FuncMark>(mark);
  marks->insert(copy.get());
  return copy.release();
}

}  // namespace

OptionalFuncMark::OptionalFuncMark(const FuncMark& mark) : mark_(internMark(mark)) {}

// ---- Source ranges ----

bool eqSourceRange(const SourceRange& a, const SourceRange& b) { return a == b; }

std::string sourcePosText(const SourcePos& pos) {
  std::string text;
  if (!pos.sourceName.empty()) {
    text += pos.sourceName;
    text += ':';
  }
  text += std::to_string(pos.sourceLine);
  text += ':';
  text += std::to_string(pos.sourceColumn);
  return text;
}

std::string messageAt(const SourcePos& pos, std::string_view message) {
  if (pos == defaultRange.srcStart) return std::string(message);
  std::string text = sourcePosText(pos);
  text += ": ";
  text += message;
  return text;
}

void stopNestingTooDeepAt(const SourcePos& pos) {
  std::string message = messageAt(pos, nestingTooDeepMessage);
  // The message is complete before this call, so only `fatal` follows it.
  prepareDeepThrow();
  fatal(message);
}

// The end position's name is left out: 7:16 to 7:20 in demo.tarnex gives "demo.tarnex:7:16:7:20".
std::string rangeText(const SourceRange& range) {
  std::string text = sourcePosText(range.srcStart);
  text += ':';
  text += std::to_string(range.srcEnd.sourceLine);
  text += ':';
  text += std::to_string(range.srcEnd.sourceColumn);
  return text;
}

std::string quotedText(std::string_view text) {
  std::u32string cps = toCodePoints(text);
  std::string out = "\"";
  for (std::size_t i = 0; i < cps.size(); ++i) {
    char32_t cp = cps[i];
    bool hasNext = i + 1 < cps.size();
    char32_t next = hasNext ? cps[i + 1] : 0;
    if (cp == '"') {
      out += "\\\"";
    } else if (cp == '\\') {
      out += "\\\\";
    } else if (cp == 0x7F) {
      out += "\\DEL";
    } else if (cp > 0x7F) {
      out += '\\';
      out += std::to_string(static_cast<std::uint32_t>(cp));
      // Without the empty escape "\&", a following digit would read as part of the number: code
      // point 200 and then "5" becomes "\200\&5", not "\2005".
      if (hasNext && isDecimalDigit(next)) out += "\\&";
    } else if (cp >= 0x20) {
      out += static_cast<char>(cp);
    } else if (cp >= 7 && cp <= 13) {
      static constexpr char letters[] = "abtnvfr";
      out += '\\';
      // Code 10 picks index 3, the "n" of "\n".
      out += letters[cp - 7];
    } else {
      out += '\\';
      out += controlCharacterNames[cp];
      // Code 14 is named SO and code 1 SOH, so SO before a literal "H" needs the separator to stay
      // distinct.
      if (cp == 14 && hasNext && next == 'H') out += "\\&";
    }
  }
  out += '"';
  return out;
}

std::string showSourcePos(const SourcePos& pos) {
  return "SourcePos {sourceName = " + quotedText(pos.sourceName) +
         ", sourceLine = Pos " + std::to_string(pos.sourceLine) +
         ", sourceColumn = Pos " + std::to_string(pos.sourceColumn) + "}";
}

std::string showFuncMark(const FuncMark& mark) {
  return "(" + quotedText(mark.first) + "," + (mark.second ? "True" : "False") + ")";
}

std::string showFuncMarkList(const std::vector<FuncMark>& marks) {
  return bracketedListText(marks, [](const FuncMark& mark) { return showFuncMark(mark); });
}

std::string showsSourceRange(int precedence, const SourceRange& range, std::string_view following) {
  std::string text;
  if (precedence >= 11) text += '(';
  text += "SourceRange {srcStart = ";
  text += showSourcePos(range.srcStart);
  text += ", srcEnd = ";
  text += showSourcePos(range.srcEnd);
  text += ", srcFunc = ";
  text += range.srcFunc ? "Just " + showFuncMark(*range.srcFunc) : std::string("Nothing");
  text += '}';
  if (precedence >= 11) text += ')';
  text += following;
  return text;
}

std::string showSourceRange(const SourceRange& range) { return showsSourceRange(0, range, ""); }

std::string showSourceRangeList(const std::vector<SourceRange>& ranges) {
  return bracketedListText(ranges, [](const SourceRange& range) { return showSourceRange(range); });
}

// ---- Name operations ----

std::string qualifiedName(std::string_view contract, std::string_view member) {
  std::string name(contract);
  name += nameSeparator;
  name += member;
  return name;
}

std::string constructorName(std::string_view contract) {
  return qualifiedName(contract, "constructor");
}

std::string qualifyThis(std::string_view name, std::string_view qualifier) {
  constexpr std::string_view prefix = "this.";
  // The dot is part of the match, so "this" alone and "thisValue" stay unchanged.
  if (!name.starts_with(prefix)) return std::string(name);
  return qualifiedName(qualifier, name.substr(prefix.size()));
}

std::string joinWithSpace(std::string_view a, std::string_view b) {
  std::string text(a);
  text += ' ';
  text += b;
  return text;
}

std::pair<std::string, std::string> splitTwoWords(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t wordStart = std::string_view::npos;
  for (std::size_t pos = 0; pos < text.size();) {
    // Decoding moves `pos` past the character, so its first byte is remembered here as a possible
    // word boundary.
    std::size_t start = pos;
    bool space = isWhiteSpace(decodeUtf8(text, pos));
    if (space && wordStart != std::string_view::npos) {
      words.push_back(text.substr(wordStart, start - wordStart));
      wordStart = std::string_view::npos;
    } else if (!space && wordStart == std::string_view::npos) {
      wordStart = start;
    }
    // A third finished word already settles the failure, so the rest is not scanned.
    if (words.size() > 2) break;
  }
  // A word that runs to the end of the text has no white space after it to close it in the loop.
  if (wordStart != std::string_view::npos) words.push_back(text.substr(wordStart));
  if (words.size() != 2) fatal("library\\Utils:91:35-50: Non-exhaustive patterns in [c, o]");
  return {std::string(words[0]), std::string(words[1])};
}

// "." is a single byte that never occurs inside the encoding of another character, so the first
// dot byte is the first dot character.
std::string nameBeforeDot(std::string_view name) {
  std::size_t dot = name.find('.');
  return dot == std::string_view::npos ? std::string() : std::string(name.substr(0, dot));
}

std::string nameAfterDot(std::string_view name) {
  std::size_t dot = name.find('.');
  // Only the first dot splits: "A.b.c" gives "b.c".
  return std::string(dot == std::string_view::npos ? name : name.substr(dot + 1));
}

namespace {

// Normalises a path: one leading "/" for any run of them, "." components and repeated "/"
// dropped, ".." kept, "." for an empty result, and a trailing "/" kept.
std::string normalisePath(std::string_view path) {
  std::string result;
  std::size_t pos = 0;
  if (!path.empty() && path[0] == '/') {
    result = "/";
    while (pos < path.size() && path[pos] == '/') ++pos;
  }
  std::string_view rest = path.substr(pos);
  // Tracks whether a component was written, since `result` may already hold the leading "/", which
  // needs no second separator.
  bool first = true;
  for (std::size_t at = 0; at < rest.size();) {
    std::size_t end = rest.find('/', at);
    if (end == std::string_view::npos) end = rest.size();
    std::string_view component = rest.substr(at, end - at);
    if (!component.empty() && component != ".") {
      if (!first) result += '/';
      result += component;
      first = false;
    }
    at = end + 1;
  }
  if (result.empty()) result = ".";
  // A final "/." counts as a trailing slash too, so "a/." becomes "a/". The test uses `rest`, from
  // which the leading slashes are gone, and "//a/./b//" ends as "/a/b/".
  bool trailing = rest.ends_with("/") || rest.ends_with("/.");
  if (trailing && !result.ends_with("/")) result += '/';
  return result;
}

}  // namespace

std::string combinePaths(std::string_view a, std::string_view b) {
  std::string joined;
  // With both parts empty the joined text is empty and normalises to ".". Since ".." is kept,
  // "src" and "../lib" give "src/../lib".
  if (b.starts_with("/") || a.empty()) {
    joined = b;
  } else if (b.empty()) {
    joined = a;
  } else if (a.ends_with("/")) {
    joined = std::string(a) + std::string(b);
  } else {
    joined = std::string(a) + "/" + std::string(b);
  }
  return normalisePath(joined);
}

}  // namespace tarnex
