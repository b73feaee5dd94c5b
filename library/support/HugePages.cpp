// The huge-page hint.

#include "support/HugePages.hpp"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace tarnex {

void adviseHugePages([[maybe_unused]] void* data, [[maybe_unused]] std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  // Start rounds up and end rounds down to whole huge pages: 5 MiB at address 1 MiB gives 2 MiB to
  // 6 MiB.
  const std::uintptr_t first = (start + hugePageBytes - 1) & ~(hugePageBytes - 1);
  const std::uintptr_t end = (start + bytes) & ~(hugePageBytes - 1);
  // A small buffer can round to an `end` below `first`, whose unsigned difference would wrap to a
  // huge length.
  if (data == nullptr || end <= first) return;
  madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#endif
}

}  // namespace tarnex
