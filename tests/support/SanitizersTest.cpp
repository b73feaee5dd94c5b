#include "support/Sanitizers.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace tarnex {
namespace {

// The sanitizers that the build asked for (-DTARNEX_SANITIZE), as CMake gives them to this test.
constexpr std::string_view requestedSanitizers = TARNEX_SANITIZERS;

// Each compiler's own way of telling is read: a build with the address sanitizer knows it has it.
TEST(Sanitizers, TheAddressSanitizerIsDetectedWhereTheBuildAskedForIt) {
  EXPECT_EQ(addressSanitized, requestedSanitizers.find("address") != std::string_view::npos) << requestedSanitizers;
}

}  // namespace
}  // namespace tarnex
