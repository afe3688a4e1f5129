/*
 * Produces one skip with a message, one without, and one pass.
 */
#include <gtest/gtest.h>

TEST(Fixture, SkipsWithAReason) { GTEST_SKIP() << "this processor lacks the instructions"; }
TEST(Fixture, SkipsSilently) { GTEST_SKIP(); }
TEST(Fixture, Runs) { EXPECT_EQ(1 + 1, 2); }
