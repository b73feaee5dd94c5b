#pragma once
// Whether the program is built with the address sanitizer, as each compiler tells it: GCC defines
// __SANITIZE_ADDRESS__, clang answers __has_feature(address_sanitizer). Where it is,
// TARNEX_ADDRESS_SANITIZER is defined (for including the sanitizer's interface) and
// `addressSanitized` is true.

#if defined(__SANITIZE_ADDRESS__)
#define TARNEX_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TARNEX_ADDRESS_SANITIZER 1
#endif
#endif

namespace tarnex {

#if defined(TARNEX_ADDRESS_SANITIZER)
inline constexpr bool addressSanitized = true;
#else
inline constexpr bool addressSanitized = false;
#endif

}  // namespace tarnex
