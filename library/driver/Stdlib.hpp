#pragma once
// The built-in standard library: the exact text of stdlib/std.tarnex, which the
// build embeds as a constant, so the compiler never reads it from disk. Loading
// parses it in every compile as "stdlib/std.tarnex" under the source name "std".
// Source ranges of its nodes point into this text, so its line layout is fixed.

#include <string_view>

namespace tarnex {

// The library's source text: 7-bit characters, every line ended by a line feed.
extern const std::string_view stdlibSource;

}  // namespace tarnex
