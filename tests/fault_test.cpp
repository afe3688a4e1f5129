// The program under injected faults. Each system call the program makes is failed in turn, at
// every place the input reaches it, through the preload library of faults/inject.cpp; and the
// address space is limited below what the staircase needs. Each run must end in one of two
// ways: the exact count with status 0, or no count, one line "staircase: ..." on standard
// error and status 1. Never a wrong count, a signal or a hang.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/child_process.hpp"

namespace staircase::test {
namespace {

const std::string kProgram = STAIRCASE_PLAIN_PROGRAM;
const std::string kInject = STAIRCASE_FAULT_LIBRARY;
constexpr std::chrono::seconds kLimit(30);

enum class Expect {
  count,    // the exact count and status 0: the fault is retried or waited out
  failure,  // no count, one line on standard error, status 1
  either,   // a call whose failure the program may ignore
};

// Checks one run against what it must do.
void expect_clean_end(const Outcome& got, const std::string& count, Expect expect,
                      const std::string& what) {
  SCOPED_TRACE(what);
  ASSERT_FALSE(got.timed_out);
  ASSERT_EQ(got.signal, 0);
  const bool counted = got.exit_status == 0 && got.out == count && got.err.empty();
  const bool failed = got.exit_status == 1 && got.out.empty() &&
                      got.err.rfind("staircase: ", 0) == 0 &&
                      got.err.find('\n') == got.err.size() - 1;
  if (expect == Expect::count) {
    EXPECT_TRUE(counted) << "status " << got.exit_status << ", out '" << got.out << "', err '"
                         << got.err << "'";
  } else if (expect == Expect::failure) {
    EXPECT_TRUE(failed) << "status " << got.exit_status << ", out '" << got.out << "', err '"
                        << got.err << "'";
  } else {
    EXPECT_TRUE(counted || failed)
        << "status " << got.exit_status << ", out '" << got.out << "', err '" << got.err << "'";
  }
}

struct Subject {
  const char* name;
  Input input;
  std::string count;
};

// A temporary folder for the inputs and the call counts, removed at the end of the test.
class FaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "staircase-faults-XXXXXX");
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  [[nodiscard]] Launch with_faults(const std::string& faults) const {
    Launch launch;
    launch.environment = {"LD_PRELOAD=" + kInject, "STAIRCASE_FAULTS=" + faults,
                          "STAIRCASE_FAULT_COUNTS=" + (folder_ / "counts").string()};
    return launch;
  }

  // How often a clean run makes each call.
  [[nodiscard]] std::map<std::string, unsigned long> count_calls(const Input& input) const {
    const Outcome clean = run_child(kProgram, input, Output::captured, with_faults(""), kLimit);
    EXPECT_EQ(clean.exit_status, 0) << clean.err;
    std::map<std::string, unsigned long> counts;
    std::ifstream in(folder_ / "counts");
    std::string call;
    for (unsigned long count = 0; in >> call >> count;) counts[call] = count;
    EXPECT_FALSE(counts.empty()) << "the preload library counted nothing";
    return counts;
  }

  // Runs the program on `subject` under the faults of `plan` and checks how it ended.
  void expect_under(const Subject& subject, const std::string& plan, Expect expect) const {
    const Outcome got =
        run_child(kProgram, subject.input, Output::captured, with_faults(plan), kLimit);
    expect_clean_end(got, subject.count, expect, std::string(subject.name) + ", " + plan);
  }

  // Inputs that reach every call: a short one through a pipe, and a file that takes several
  // reads and whose staircase grows through several blocks (written once a test).
  const std::vector<Subject>& subjects() {
    if (subjects_.empty()) {
      std::string text = "300000\n";
      for (int i = 0; i < 300'000; ++i) text += std::to_string(3 * i - 300'000 + 1) + "\n";  // no 0
      subjects_ = {{"the worked example through a pipe", bytes("5 1 2 1 0 1"), line(3)},
                   {"a rising file of 300000 values",
                    with_kind(Input::Kind::path, "", write_file("rising", text)), line(300'000)}};
    }
    return subjects_;
  }

  [[nodiscard]] std::string write_file(const std::string& name, const std::string& text) const {
    const std::filesystem::path path = folder_ / name;
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }

  std::filesystem::path folder_;
  std::vector<Subject> subjects_;
};

struct CallFault {
  const char* call;
  const char* error;
  Expect expect;
};

// What each failure of each call must lead to.
constexpr CallFault kCallFaults[] = {
    {"read", "EINTR", Expect::count},      {"read", "EAGAIN", Expect::count},
    {"read", "EIO", Expect::failure},      {"write", "EINTR", Expect::count},
    {"write", "EAGAIN", Expect::count},    {"write", "EIO", Expect::failure},
    {"write", "ENOSPC", Expect::failure},  {"mmap", "ENOMEM", Expect::failure},
    {"mremap", "ENOMEM", Expect::failure}, {"munmap", "EINVAL", Expect::either},
    {"madvise", "EINVAL", Expect::count},  {"fcntl", "EPERM", Expect::either},
};

std::string fault(const std::string& call, unsigned long k, const std::string& error) {
  return call + ":" + std::to_string(k) + ":" + error;
}

// Every call, failed at every place the input reaches it, with each realistic errno.
TEST_F(FaultTest, EveryCallFailedInTurn) {
  for (const Subject& subject : subjects()) {
    const std::map<std::string, unsigned long> counts = count_calls(subject.input);
    for (const CallFault& f : kCallFaults) {
      const auto found = counts.find(f.call);
      const unsigned long reached = found == counts.end() ? 0 : found->second;
      for (unsigned long k = 1; k <= reached; ++k) {
        expect_under(subject, fault(f.call, k, f.error), f.expect);
      }
    }
    std::cout << subject.name << ": calls";
    for (const auto& [call, count] : counts) std::cout << " " << call << " " << count;
    std::cout << "\n";
  }
}

// A read or a write that does less than asked, one byte or half, at every place the input
// reaches it: the program must go on until all is read and the whole line is written.
TEST_F(FaultTest, EveryShortReadAndWrite) {
  for (const Subject& subject : subjects()) {
    const std::map<std::string, unsigned long> counts = count_calls(subject.input);
    for (const char* call : {"read", "write"}) {
      for (unsigned long k = 1; k <= counts.at(call); ++k) {
        for (const char* how : {"ONE", "HALF"}) {
          expect_under(subject, fault(call, k, how), Expect::count);
        }
      }
    }
    // Every write one byte: the line goes out a byte at a time.
    std::string plan;
    for (unsigned long k = 1; k <= 8; ++k) plan += fault("write", k, "ONE") + ",";
    plan.pop_back();
    expect_under(subject, plan, Expect::count);
  }
}

// poll is reached only when a read or a write would block: make the first k reads (or the
// write) say EAGAIN, then fail the k-th poll. The preload library ends the program at once if
// a poll waits for anything but the call that said EAGAIN, so a wait on the wrong event fails
// here without waiting for the time limit.
TEST_F(FaultTest, EveryPollFailedInTurn) {
  for (const Subject& subject : subjects()) {
    const unsigned long reads = count_calls(subject.input).at("read");
    for (unsigned long k = 1; k <= reads; ++k) {
      std::string blocked;
      for (unsigned long i = 1; i <= k; ++i) blocked += fault("read", i, "EAGAIN") + ",";
      for (const auto& [error, expect] :
           {std::pair{"EINTR", Expect::count}, std::pair{"ENOMEM", Expect::failure}}) {
        expect_under(subject, blocked + fault("poll", k, error), expect);
      }
    }
    for (const auto& [error, expect] :
         {std::pair{"EINTR", Expect::count}, std::pair{"ENOMEM", Expect::failure}}) {
      expect_under(subject, fault("write", 1, "EAGAIN") + "," + fault("poll", 1, error), expect);
    }
  }
}

// When standard error fails too, the status alone tells: 1, and still no count.
TEST_F(FaultTest, FailingStandardErrorStillFails) {
  const Outcome got = run_child(kProgram, bytes("5 1 2 1 0 1"), Output::captured,
                                with_faults("write:1:EIO,write:2:EIO"), kLimit);
  EXPECT_EQ(got.exit_status, 1);
  EXPECT_EQ(got.out, "");
  EXPECT_EQ(got.err, "");
  EXPECT_EQ(got.signal, 0);
}

// The smallest address space, to a page, in which the program counts `input`.
std::uint64_t smallest_address_space(const Input& input, const std::string& count) {
  constexpr std::uint64_t kPage = 4096;
  std::uint64_t fails = kPage * 16;
  std::uint64_t works = std::uint64_t{1} << 30;  // within a 32-bit rlim_t too
  Launch launch;
  launch.address_space = works;
  EXPECT_EQ(run_child(kProgram, input, Output::captured, launch, kLimit).out, count);
  while (works - fails > kPage) {
    launch.address_space = (fails + (works - fails) / 2) / kPage * kPage;
    const Outcome got = run_child(kProgram, input, Output::captured, launch, kLimit);
    (got.out == count ? works : fails) = launch.address_space;
  }
  return works;
}

constexpr const char* kCannotHold =
    "staircase: cannot hold the staircase: Cannot allocate memory\n";

// One page less than the program needs for a one-value input: all that is missing is the
// staircase's first block, and the program says so.
TEST_F(FaultTest, FirstBlockBeyondTheAddressSpace) {
  const Input input = bytes("1 5");
  const std::uint64_t needed = smallest_address_space(input, line(1));
  Launch launch;
  launch.address_space = needed - 4096;
  const Outcome got = run_child(kProgram, input, Output::captured, launch, kLimit);
  EXPECT_EQ(got.out, "");
  EXPECT_EQ(got.err, kCannotHold);
  EXPECT_EQ(got.exit_status, 1);
  std::cout << "a one-value input needs " << needed / 1024 << " KiB of address space\n";
}

// A rising input whose staircase outgrows the address space, 16 MiB more than a one-value
// input needs: 4,000,000 values would take 32 MiB.
TEST_F(FaultTest, StaircaseOutgrowsTheAddressSpace) {
  Launch launch;
  launch.address_space = smallest_address_space(bytes("1 5"), line(1)) + (std::uint64_t{16} << 20);
  Input rising;
  rising.kind = Input::Kind::generated;
  rising.generate = [](const auto& write) {
    constexpr int kCount = 4'000'000;
    if (!write(std::to_string(kCount) + "\n")) return;
    std::string chunk;
    for (int i = 0; i < kCount; ++i) {
      chunk += std::to_string(i) + "\n";
      if (chunk.size() > (1 << 16)) {
        if (!write(chunk)) return;
        chunk.clear();
      }
    }
    (void)write(chunk);
  };
  const Outcome got = run_child(kProgram, rising, Output::captured, launch, kLimit);
  EXPECT_EQ(got.out, "");
  EXPECT_EQ(got.err, kCannotHold);
  EXPECT_EQ(got.exit_status, 1);
}

}  // namespace
}  // namespace staircase::test
