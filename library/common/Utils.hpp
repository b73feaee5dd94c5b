#pragma once
// Small value helpers every stage shares: the bytes of scripts and the number encoding of
// integers as such bytes, and small operations on names and paths. Everything here is a pure
// function of its arguments. Text is UTF-8; wherever characters are counted or compared, they are
// code points.

#include <gmpxx.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnex {

// One byte of a script, and a run of them.
using Byte = std::uint8_t;
using ByteList = std::vector<Byte>;

// ---- Number encoding ----

// The script-number bytes of `n`: the magnitude little-endian, the sign in bit 0x80 of the last
// byte (an extra byte when the top magnitude byte has that bit set). Zero gives the one byte 00.
ByteList integerToBytes(const mpz_class& n);
ByteList integerToBytes(std::int64_t n);

// `integerToBytes` as its first byte and the remaining bytes.
std::pair<Byte, ByteList> integerToBytesSplit(const mpz_class& n);

// ---- Name operations ----

// The separator of qualified names.
inline constexpr std::string_view nameSeparator = ".";

// `contract` + "." + `member`.
std::string qualifiedName(std::string_view contract, std::string_view member);

// `contract` + "." + "constructor".
std::string constructorName(std::string_view contract);

// `name` with a leading "this." replaced by `qualifier` + "."; other names unchanged.
std::string qualifyThis(std::string_view name, std::string_view qualifier);

// `a` + " " + `b`.
std::string joinWithSpace(std::string_view a, std::string_view b);

// The two white-space separated words of `text`; any other number of words stops the program.
std::pair<std::string, std::string> splitTwoWords(std::string_view text);

// The characters before the first "." of `name`; empty when it holds none.
std::string nameBeforeDot(std::string_view name);

// The characters after the first "." of `name`; the whole name when it holds none.
std::string nameAfterDot(std::string_view name);

// `b` joined to the directory `a` (`b` alone where it is absolute or `a` is empty, `a` alone where
// `b` is empty), normalised, with "/" as the only separator.
std::string combinePaths(std::string_view a, std::string_view b);

}  // namespace tarnex
