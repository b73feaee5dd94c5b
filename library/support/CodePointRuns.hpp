#pragma once
// A code-point mapping stored as sorted, disjoint runs: the code points first, first + stride, ...
// up to last map to themselves plus delta, and every code point outside the runs to itself. The
// generated case tables (case folding, upper case) have this form.

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace tarnex {

struct CodePointRun {
  char32_t first;
  char32_t last;
  std::uint8_t stride;
  std::int32_t delta;
};

// The image of `cp` under the runs `[begin, end)`, sorted by `first`.
inline char32_t mapByRuns(const CodePointRun* begin, const CodePointRun* end, char32_t cp) {
  const CodePointRun* after =
      std::upper_bound(begin, end, cp, [](char32_t c, const CodePointRun& run) { return c < run.first; });
  if (after == begin) return cp;
  const CodePointRun& run = *(after - 1);
  if (cp > run.last || (cp - run.first) % run.stride != 0) return cp;
  return static_cast<char32_t>(static_cast<std::int32_t>(cp) + run.delta);
}

}  // namespace tarnex
