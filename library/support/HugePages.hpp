#pragma once
// Large buffers that are filled once (node arenas, the items of a lowering, the records of a script)
// would fault in one 4 KiB page at a time; backed by huge pages, one fault covers 2 MiB.
// `adviseHugePages` asks the kernel for huge pages over the whole huge pages inside a buffer. It is a
// hint: without effect where the system has none, and for a buffer smaller than one huge page.

#include <cstddef>

namespace tarnex {

inline constexpr std::size_t hugePageBytes = std::size_t{2} << 20;

void adviseHugePages(void* data, std::size_t bytes);

// Room for `count` elements in the empty vector `list`, over huge pages where it is that large.
template <class Vector>
void reserveOnHugePages(Vector& list, std::size_t count) {
  list.reserve(count);
  adviseHugePages(list.data(), list.capacity() * sizeof(typename Vector::value_type));
}

}  // namespace tarnex
