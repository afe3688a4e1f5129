// Counts a file in worker processes that send their pieces through pipes: what a count spread
// over machines does, on one. The parent reads the count and cuts the values' text at white
// space; each worker summarizes its piece and writes the piece's bytes (Piece::to_bytes) to its
// pipe; the parent reads them back (Piece::from_bytes) and joins them in order.
//
// The workers read their pieces to the end, so this suits a file that holds its count and then
// that many values. Where it does not (a read failed, or there are more or fewer values), the
// parent says so and counts the text with staircase::count_text, which takes every input the way
// the program does.
//
//   fork_pieces FILE [WORKERS]
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "arguments.hpp"
#include "staircase/pieces.hpp"
#include "staircase/reader.hpp"
#include "whole_file.hpp"

namespace {

// No more worker processes than this, whatever WORKERS asks.
constexpr unsigned kMostWorkers = 1024;

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Where each piece of `text` from `start` begins, at white space, then the end.
std::vector<std::size_t> cut(std::string_view text, std::size_t start, std::size_t pieces) {
  std::vector<std::size_t> bounds = {start};
  for (std::size_t i = 1; i < pieces; ++i) {
    std::size_t at = std::max(bounds.back(), start + (text.size() - start) / pieces * i);
    while (at < text.size() && !is_space(text[at])) ++at;
    if (at > bounds.back() && at < text.size()) bounds.push_back(at);
  }
  bounds.push_back(text.size());
  return bounds;
}

// The summary of the values in `text`, read a batch at a time, and whether every read
// succeeded up to the end of the text.
staircase::Piece summarize_text(std::string_view text, bool& clean) {
  staircase::Reader reader(text);
  std::vector<std::int64_t> batch(std::size_t{1} << 16);
  staircase::Piece piece;
  for (;;) {
    const std::size_t got = reader.read(batch);
    piece.append(staircase::summarize(std::span(batch.data(), got)));
    if (got < batch.size()) break;
  }
  clean = reader.failure().status == staircase::ReadStatus::end;
  return piece;
}

bool write_all(int fd, std::span<const std::byte> bytes) {
  while (!bytes.empty()) {
    const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    bytes = bytes.subspan(static_cast<std::size_t>(wrote));
  }
  return true;
}

bool read_all(int fd, std::vector<std::byte>& bytes) {
  std::byte buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    bytes.insert(bytes.end(), buffer, buffer + got);
  }
}

// A worker: summarizes its piece and writes its bytes; its exit status says whether its
// reads were clean.
[[noreturn]] void work(std::string_view piece_text, int fd) {
  bool clean = false;
  const staircase::Piece piece = summarize_text(piece_text, clean);
  const bool sent = write_all(fd, piece.to_bytes());
  ::_exit(sent && clean ? 0 : 1);
}

}  // namespace

int main(int argc, char** argv) {
  constexpr const char* kUsage = "FILE [WORKERS]";
  if (argc < 2 || argc > 3) {
    return examples::refuse("fork_pieces", kUsage, "takes a file and, optionally, the workers");
  }
  const std::optional<unsigned> workers =
      argc == 3 ? examples::count_from(argv[2], kMostWorkers)
                : std::max(1U, std::min(kMostWorkers, std::thread::hardware_concurrency()));
  if (!workers) {
    return examples::refuse("fork_pieces", kUsage,
                            "WORKERS must be a whole number from 1 to " +
                                std::to_string(kMostWorkers) + ", not '" + argv[2] + "'");
  }
  const std::optional<WholeFile> file = WholeFile::open(argv[1]);
  if (!file) {
    (void)std::fprintf(stderr, "fork_pieces: cannot read %s\n", argv[1]);
    return 1;
  }
  const std::string_view text = file->text();

  staircase::Reader head(text);
  const staircase::ReadResult first = head.next();
  const std::int64_t n = first.status == staircase::ReadStatus::ok ? first.value : 0;
  const std::vector<std::size_t> bounds =
      cut(text, static_cast<std::size_t>(head.consumed()), *workers);

  std::vector<int> pipes;
  std::vector<pid_t> children;
  for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
    int fds[2];
    if (::pipe(fds) != 0) {
      std::perror("fork_pieces: pipe");
      return 1;
    }
    const pid_t child = ::fork();
    if (child < 0) {
      std::perror("fork_pieces: fork");
      return 1;
    }
    if (child == 0) {
      ::close(fds[0]);
      work(text.substr(bounds[i], bounds[i + 1] - bounds[i]), fds[1]);
    }
    ::close(fds[1]);
    pipes.push_back(fds[0]);
    children.push_back(child);
  }

  // The pieces in order, each as bytes from its pipe.
  staircase::Piece whole;
  bool clean = true;
  for (std::size_t i = 0; i < pipes.size(); ++i) {
    std::vector<std::byte> bytes;
    clean = read_all(pipes[i], bytes) && clean;
    ::close(pipes[i]);
    int status = 0;
    clean = ::waitpid(children[i], &status, 0) == children[i] && WIFEXITED(status) &&
            WEXITSTATUS(status) == 0 && clean;
    if (clean) whole.append(staircase::Piece::from_bytes(bytes));
  }

  std::int64_t count = 0;
  if (first.status == staircase::ReadStatus::ok && n > 0 && clean && whole.size() == n) {
    count = whole.count();
  } else {
    if (n > 0) {
      (void)std::fprintf(
          stderr,
          "fork_pieces: the file does not hold its count and that many values; counted "
          "with count_text\n");
    }
    count = staircase::count_text(text, 1);
  }
  std::printf("%lld\n", static_cast<long long>(count));
  return 0;
}
