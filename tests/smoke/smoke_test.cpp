#include <gtest/gtest.h>

// The build itself works and the test runner sees tests.
TEST(Smoke, ToolchainBuildsCxx20) {
  constexpr auto three = [] { return 1 + 2; }();
  static_assert(three == 3);
  EXPECT_EQ(three, 3);
}
