// Runs a program with chosen standard descriptors and collects what it did: its output, its
// error output, how it ended and its peak memory.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace staircase::test {

// What the child's standard input is.
struct Input {
  enum class Kind {
    bytes,        // a pipe fed with `bytes`, then closed
    generated,    // a pipe fed by `generate`, then closed
    path,         // the file or directory at `path`, opened for reading
    closed,       // no descriptor 0 at all
    empty_pipe,   // a pipe whose writer closes at once
    nonblocking,  // a non-blocking pipe fed with `bytes` one byte at a time, with pauses
    slow,         // a blocking pipe fed with `bytes` one byte at a time, with pauses
  };
  Kind kind = Kind::bytes;
  std::string bytes;
  std::string path;
  // Writes the input through `write`, which returns false once the reader has gone.
  std::function<void(const std::function<bool(std::string_view)>& write)> generate;
};

// What the child's standard output is.
enum class Output { captured, closed, full, broken_pipe };

struct Outcome {
  std::string out;
  std::string err;
  int exit_status = -1;  // -1 unless the child exited
  int signal = 0;        // the signal that ended the child, or 0
  std::int64_t peak_memory_kib = 0;
  bool timed_out = false;
};

// How the child is started, beyond its descriptors.
struct Launch {
  std::vector<std::string> prefix;       // words before the program: an emulator and its options
  std::vector<std::string> arguments;    // words after the program: its arguments
  std::vector<std::string> environment;  // NAME=VALUE entries added to the child's environment
  std::uint64_t address_space = 0;       // the child's RLIMIT_AS in bytes, or 0 for none
};

// Standard input fed with `text` through a pipe.
inline Input bytes(std::string text) {
  Input input;
  input.bytes = std::move(text);
  return input;
}

// Standard input of another kind, with the bytes or the path that kind uses.
inline Input with_kind(Input::Kind kind, std::string text = {}, std::string path = {}) {
  Input input;
  input.kind = kind;
  input.bytes = std::move(text);
  input.path = std::move(path);
  return input;
}

// What the program prints for `count`.
inline std::string line(std::int64_t count) { return std::to_string(count) + "\n"; }

Outcome run_child(const std::string& program, const Input& input, Output output = Output::captured,
                  const Launch& launch = {},
                  std::chrono::seconds limit = std::chrono::seconds(120));

}  // namespace staircase::test
