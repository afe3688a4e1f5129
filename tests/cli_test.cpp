// The built program, run as a user runs it.
#include <gtest/gtest.h>

#include <string>

#include "cases.hpp"
#include "child_process.hpp"

namespace staircase::test {
namespace {

const std::string kProgram = STAIRCASE_PROGRAM;

std::string line(std::int64_t count) { return std::to_string(count) + "\n"; }

Input bytes(std::string text) {
  Input input;
  input.bytes = std::move(text);
  return input;
}

TEST(Program, CaseTable) {
  for (const CountCase& c : kCountCases) {
    const Outcome got = run_child(kProgram, bytes(std::string(c.input)));
    EXPECT_EQ(got.out, line(c.count)) << '"' << c.input << "\": " << c.why;
    EXPECT_EQ(got.err, "") << '"' << c.input << '"';
    EXPECT_EQ(got.exit_status, 0) << '"' << c.input << '"';
  }
}

// Far more values than the old fixed store held, all present.
TEST(Program, CountsBeyondTheOldStore) {
  constexpr int kValues = 1'000'000;
  std::string text = std::to_string(kValues) + "\n";
  // 1 2 3 1 2 3 ...: the values 1 repeat as matches, 2 and 3 never match (popped by the 1s).
  for (int i = 0; i < kValues; ++i) text += "123"[i % 3] + std::string(" ");
  const Outcome got = run_child(kProgram, bytes(text));
  EXPECT_EQ(got.out, line(kValues - (kValues / 3 + 1 - 1)));
  EXPECT_EQ(got.exit_status, 0);
}

struct FaultCase {
  const char* name;
  Input input;
  Output output;
  std::string out;
  std::string err;
  int exit_status;
};

Input with_kind(Input::Kind kind, std::string text = {}, std::string path = {}) {
  Input input;
  input.kind = kind;
  input.bytes = std::move(text);
  input.path = std::move(path);
  return input;
}

TEST(Program, InputAndOutputFaults) {
  using K = Input::Kind;
  const FaultCase cases[] = {
      {"stdin is a directory", with_kind(K::path, "", "/"), Output::captured, "",
       "staircase: cannot read standard input: Is a directory\n", 1},
      {"stdin is closed", with_kind(K::closed), Output::captured, "",
       "staircase: cannot read standard input: Bad file descriptor\n", 1},
      {"stdin is /dev/null", with_kind(K::path, "", "/dev/null"), Output::captured, "0\n", "", 0},
      {"stdin is an empty pipe", with_kind(K::empty_pipe), Output::captured, "0\n", "", 0},
      {"stdin is a non-blocking pipe", with_kind(K::nonblocking, "3 1 2 1\n"), Output::captured,
       "2\n", "", 0},
      {"stdin is a slow producer", with_kind(K::slow, "5 1 2 1 0 1"), Output::captured, "3\n", "",
       0},
      {"stdout is /dev/full", bytes("1 7"), Output::full, "",
       "staircase: cannot write standard output: No space left on device\n", 1},
      {"stdout is closed", bytes("1 7"), Output::closed, "",
       "staircase: cannot write standard output: Bad file descriptor\n", 1},
  };
  for (const FaultCase& c : cases) {
    const Outcome got = run_child(kProgram, c.input, c.output);
    EXPECT_EQ(got.out, c.out) << c.name;
    EXPECT_EQ(got.err, c.err) << c.name;
    EXPECT_EQ(got.exit_status, c.exit_status) << c.name;
    EXPECT_FALSE(got.timed_out) << c.name;
  }
}

// A reader that has gone: the program dies of SIGPIPE as the standard tools do, or reports
// the failure; it never claims success.
TEST(Program, BrokenPipeIsNoSuccess) {
  const Outcome got = run_child(kProgram, bytes("1 7"), Output::broken_pipe);
  EXPECT_TRUE(got.signal == SIGPIPE || got.exit_status == 1)
      << "signal " << got.signal << ", status " << got.exit_status;
}

}  // namespace
}  // namespace staircase::test
