// The built program, run as a user runs it.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "support/cases.hpp"
#include "support/child_process.hpp"
#include "support/text_pieces.hpp"

namespace staircase::test {
namespace {

const std::string kProgram = STAIRCASE_PROGRAM;

// The emulator that runs the program where it was built for another machine, if any.
Launch launcher() {
  Launch launch;
  std::istringstream words(STAIRCASE_LAUNCHER);
  for (std::string word; words >> word;) launch.prefix.push_back(word);
  return launch;
}

Outcome run_program(const Input& input, Output output = Output::captured) {
  return run_child(kProgram, input, output, launcher());
}

// Each case, and, where all its values are present, the same with more values after them: the
// program stops at the n-th value in the middle of a block.
TEST(Program, CaseTable) {
  for (const CountCase& c : all_count_cases()) {
    for (const std::string& text : case_texts(c)) {
      const Outcome got = run_program(bytes(text));
      EXPECT_EQ(got.out, line(c.count)) << describe(text) << ": " << c.why;
      EXPECT_EQ(got.err, "") << describe(text);
      EXPECT_EQ(got.exit_status, 0) << describe(text);
    }
  }
}

// A million values, all present: far more than a fixed store of 300,004 would hold.
TEST(Program, CountsAMillionValues) {
  constexpr int kValues = 1'000'000;
  std::string text = std::to_string(kValues) + "\n";
  // 1 2 3 1 2 3 ...: the values 1 repeat as matches, 2 and 3 never match (popped by the 1s).
  for (int i = 0; i < kValues; ++i) text += "123"[i % 3] + std::string(" ");
  const Outcome got = run_program(bytes(text));
  EXPECT_EQ(got.out, line(kValues - (kValues / 3 + 1 - 1)));
  EXPECT_EQ(got.exit_status, 0);
}

struct FaultCase {
  const char* name;
  Input input;
  Output output;
  int exit_status;
  std::string out;
  std::string err;
};

TEST(Program, InputAndOutputFaults) {
  using K = Input::Kind;
  const FaultCase cases[] = {
      {"stdin is a directory", with_kind(K::path, "", "/"), Output::captured, 1, "",
       "staircase: cannot read standard input: Is a directory\n"},
      {"stdin is closed", with_kind(K::closed), Output::captured, 1, "",
       "staircase: cannot read standard input: Bad file descriptor\n"},
      {"stdin is /dev/null", with_kind(K::path, "", "/dev/null"), Output::captured, 0, "0\n", ""},
      {"stdin is an empty pipe", with_kind(K::empty_pipe), Output::captured, 0, "0\n", ""},
      {"stdin is a non-blocking pipe", with_kind(K::nonblocking, "3 1 2 1\n"), Output::captured, 0,
       "2\n", ""},
      {"stdin is a slow producer", with_kind(K::slow, "5 1 2 1 0 1"), Output::captured, 0, "3\n",
       ""},
      {"stdout is /dev/full", bytes("1 7"), Output::full, 1, "",
       "staircase: cannot write standard output: No space left on device\n"},
      {"stdout is closed", bytes("1 7"), Output::closed, 1, "",
       "staircase: cannot write standard output: Bad file descriptor\n"},
  };
  for (const FaultCase& c : cases) {
    const Outcome got = run_program(c.input, c.output);
    EXPECT_EQ(got.out, c.out) << c.name;
    EXPECT_EQ(got.err, c.err) << c.name;
    EXPECT_EQ(got.exit_status, c.exit_status) << c.name;
    EXPECT_FALSE(got.timed_out) << c.name;
  }
}

// Arguments are ignored, and one line on standard error says so (a file name given in place of
// standard input would otherwise go unnoticed): the count, any error and the status are those of
// the same input without them, whose standard error has no such line.
TEST(Program, ArgumentsIgnoredWithOneLine) {
  using K = Input::Kind;
  const std::string notice = "staircase: reads standard input only; arguments ignored\n";
  const std::vector<std::vector<std::string>> argument_lists = {
      {"FILE"}, {"--help"}, {"-", "5 1 2 1 0 1"}, {""}};
  const Input inputs[] = {bytes("5 1 2 1 0 1"), with_kind(K::path, "", "/dev/null"),
                          with_kind(K::path, "", "/")};
  for (const Input& input : inputs) {
    const Outcome plain = run_program(input);
    EXPECT_EQ(plain.err.find("arguments"), std::string::npos) << plain.err;
    for (const std::vector<std::string>& arguments : argument_lists) {
      Launch launch = launcher();
      launch.arguments = arguments;
      const Outcome got = run_child(kProgram, input, Output::captured, launch);
      const std::string why = "arguments " + std::to_string(arguments.size()) + ", first '" +
                              arguments.front() + "', stdout " + plain.out;
      EXPECT_EQ(got.out, plain.out) << why;
      EXPECT_EQ(got.err, notice + plain.err) << why;
      EXPECT_EQ(got.exit_status, plain.exit_status) << why;
    }
  }
}

// Each byte value between two digits: white space and signs separate the numbers; a digit joins
// them; anything else ends the input's numbers there.
TEST(Program, EveryByteBetweenTwoNumbers) {
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    const bool separates = c == ' ' || (c >= '\t' && c <= '\r') || c == '+' || c == '-';
    const Outcome got = run_program(bytes(std::string("2 5") + c + "7"));
    EXPECT_EQ(got.out, separates ? "2\n" : "1\n") << "byte " << b;
    EXPECT_EQ(got.exit_status, 0) << "byte " << b;
  }
}

TEST(Program, InputCutAtTheEnd) {
  const CountCase cases[] = {
      {"2 5 -", 1, "a sign at the very end is garbage: 5 0"},
      {"2 5 +", 1, "likewise a plus sign"},
      {"2 5 12", 2, "a number at the very end is complete: 5 12"},
      {"2 5 123456789012345678901234567890", 2, "a long digit run at the end is the bound"},
      {std::string_view("3 1\0 2", 6), 1, "a NUL is garbage: 1 0 0"},
      {std::string_view("\0", 1), 0, "a NUL instead of the count"},
  };
  for (const CountCase& c : cases) {
    const Outcome got = run_program(bytes(std::string(c.input)));
    EXPECT_EQ(got.out, line(c.count)) << c.why;
    EXPECT_EQ(got.exit_status, 0) << c.why;
  }
}

// An input of `size` bytes of `fill` after `head`, produced as it is read.
Input long_input(std::string head, char fill, std::size_t size) {
  Input input;
  input.kind = Input::Kind::generated;
  input.generate = [head = std::move(head), fill, size](const auto& write) {
    if (!write(head)) return;
    const std::string block(std::size_t{1} << 20, fill);
    for (std::size_t left = size; left > 0;) {
      const std::size_t take = std::min(left, block.size());
      if (!write(std::string_view(block.data(), take))) return;
      left -= take;
    }
  };
  return input;
}

// Long inputs are read through a bounded buffer: memory stays flat however long they are.
// Left out under emulation: 300 MB through an emulator takes minutes, and the peak memory
// measured would be the emulator's.
TEST(Program, LongInputsInFlatMemory) {
  if (STAIRCASE_EMULATED) GTEST_SKIP() << "under emulation";
  constexpr std::size_t k100MB = 100'000'000;
  constexpr std::int64_t kMemoryBoundKiB = std::int64_t{64} * 1024;
  struct Case {
    const char* name;
    Input input;
    std::string out;
  };
  const Case cases[] = {
      {"a 100 MB run of digits", long_input("2 ", '9', k100MB), "1\n"},
      {"100 MB of white space", long_input("3 4", ' ', k100MB), "1\n"},
      {"a huge count, then 100 MB of zeros", long_input("9223372036854775807 ", '0', k100MB),
       "0\n"},
  };
  for (const Case& c : cases) {
    const Outcome got = run_program(c.input);
    EXPECT_EQ(got.out, c.out) << c.name;
    EXPECT_EQ(got.err, "") << c.name;
    EXPECT_EQ(got.exit_status, 0) << c.name;
    EXPECT_LT(got.peak_memory_kib, kMemoryBoundKiB) << c.name;
    std::cout << c.name << ": peak resident memory " << got.peak_memory_kib << " KiB\n";
  }
}

// A reader that has gone: the program dies of SIGPIPE as the standard tools do, or reports
// the failure; it never claims success.
TEST(Program, BrokenPipeIsNoSuccess) {
  const Outcome got = run_program(bytes("1 7"), Output::broken_pipe);
  EXPECT_TRUE(got.signal == SIGPIPE || got.exit_status == 1)
      << "signal " << got.signal << ", status " << got.exit_status;
}

}  // namespace
}  // namespace staircase::test
