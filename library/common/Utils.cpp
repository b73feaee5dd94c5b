/*
 * Encodes integers as sign-and-magnitude bytes and does string work on dotted names, word pairs
 * and paths. Both integer encoders first build a little-endian magnitude of at least one byte,
 * then pass it to one helper that places the sign, so equal values give equal bytes. The name
 * builders go through `qualifiedName`, and the name splitters cut at the first dot. `combinePaths`
 * joins as text and leaves all tidying to `normalisePath`.
 */
#include "common/Utils.hpp"

#include "support/Fatal.hpp"
#include "support/Unicode.hpp"
#include "support/Utf8.hpp"

namespace tarnex {

// ---- Number encoding ----

namespace {

// `bytes`, a magnitude least significant byte first (at least one byte), with the sign put in.
ByteList withSign(ByteList bytes, bool negative) {
  // Bit 0x80 of the last byte is the sign, so a magnitude that already uses it needs an extra
  // byte: 128 becomes 80 00 and -128 becomes 80 80, while -5 fits in 85.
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
  ByteList bytes((mpz_sizeinbase(magnitude.get_mpz_t(), 2) + 7) / 8);
  std::size_t count = 0;
  mpz_export(bytes.data(), &count, -1, 1, 0, 0, magnitude.get_mpz_t());
  bytes.resize(count);
  // Zero exports no bytes, so the count is 0; without this byte `withSign` would call `back()` on
  // an empty list.
  if (bytes.empty()) bytes.push_back(0);
  return withSign(std::move(bytes), sgn(n) < 0);
}

ByteList integerToBytes(std::int64_t n) {
  // Negating in unsigned arithmetic keeps the smallest `int64_t` defined: its magnitude, 2^63,
  // does not fit the signed type.
  std::uint64_t magnitude = n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
  ByteList bytes;
  bytes.reserve(9);
  // Testing after the push gives zero its one 00 byte.
  do {
    bytes.push_back(static_cast<Byte>(magnitude));
    magnitude >>= 8;
  } while (magnitude != 0);
  return withSign(std::move(bytes), n < 0);
}

std::pair<Byte, ByteList> integerToBytesSplit(const mpz_class& n) {
  ByteList bytes = integerToBytes(n);
  // `integerToBytes` never returns an empty list, so `front()` is valid.
  return {bytes.front(), ByteList(bytes.begin() + 1, bytes.end())};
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
    // `decodeUtf8` advances `pos`, so the character's first byte is noted before the call.
    std::size_t start = pos;
    bool space = isWhiteSpace(decodeUtf8(text, pos));
    if (space && wordStart != std::string_view::npos) {
      words.push_back(text.substr(wordStart, start - wordStart));
      wordStart = std::string_view::npos;
    } else if (!space && wordStart == std::string_view::npos) {
      wordStart = start;
    }
    if (words.size() > 2) break;
  }
  // A word that runs to the end has no space after it to close it.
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
  bool first = true;
  for (std::size_t at = 0; at < rest.size();) {
    std::size_t end = rest.find('/', at);
    if (end == std::string_view::npos) end = rest.size();
    std::string_view component = rest.substr(at, end - at);
    if (!component.empty() && component != ".") {
      // A leading "/" already separates the first component.
      if (!first) result += '/';
      result += component;
      first = false;
    }
    at = end + 1;
  }
  if (result.empty()) result = ".";
  // Tested on the input, since the loop drops an empty or "." last component: "a/./b/." gives
  // "a/b/".
  bool trailing = rest.ends_with("/") || rest.ends_with("/.");
  if (trailing && !result.ends_with("/")) result += '/';
  return result;
}

}  // namespace

std::string combinePaths(std::string_view a, std::string_view b) {
  std::string joined;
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
