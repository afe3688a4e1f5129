// The version header as it is made at 7.8.9 (tests/face.cmake): each macro says its own part of
// the version, which the project's own version cannot show while its minor and patch are equal.
#include <gtest/gtest.h>

#include "version_at_7_8_9.hpp"

namespace {

TEST(Version, HeaderMadeAtAVersionOfThreeDifferentNumbersSaysEach) {
  EXPECT_EQ(STAIRCASE_VERSION_MAJOR, 7);
  EXPECT_EQ(STAIRCASE_VERSION_MINOR, 8);
  EXPECT_EQ(STAIRCASE_VERSION_PATCH, 9);
  EXPECT_STREQ(STAIRCASE_VERSION_STRING, "7.8.9");
}

}  // namespace
