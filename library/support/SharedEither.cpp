/*
 * Drops one count, with acquire-release ordering so other threads' drops precede the deletion.
 */
#include "support/SharedEither.hpp"

namespace tarnex {

void SharedEitherHolder::letGo(SharedEitherHolder* holder) noexcept {
  if (holder->count.fetch_sub(1, std::memory_order_acq_rel) == 1) delete holder;
}

}  // namespace tarnex
