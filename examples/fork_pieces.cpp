// Counts a file in worker processes that keep their blocks' summaries: what a count spread over
// machines does, on one. The parent cuts the text into blocks at white space (one a worker);
// each worker summarizes its block and keeps the summary; only the plan's steps cross the
// pipes: each block's header to the parent, the parent's ask to each block that may match an
// earlier one, that block's questions, routed by the parent to the blocks asked, and their
// answers. A block that holds the n-th value strictly inside is read again where it lies, and
// a block's questions are read on from its text there where its summary keeps too few. Where a
// block's candidates outnumber the staircase of a block it asks (the headers carry both sizes),
// the cheaper side travels: that staircase goes to the asking block, which answers those of its
// questions itself.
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
#include <utility>
#include <vector>

#include "arguments.hpp"
#include "staircase/pieces.hpp"
#include "staircase/plan.hpp"
#include "staircase/text_pieces.hpp"
#include "whole_file.hpp"

namespace {

// No more worker processes than this, whatever WORKERS asks.
constexpr unsigned kMostWorkers = 1024;

bool write_all(int fd, std::span<const std::byte> bytes) {
  while (!bytes.empty()) {
    const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    bytes = bytes.subspan(static_cast<std::size_t>(wrote));
  }
  return true;
}

bool read_exactly(int fd, std::span<std::byte> into) {
  while (!into.empty()) {
    const ssize_t got = ::read(fd, into.data(), into.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    into = into.subspan(static_cast<std::size_t>(got));
  }
  return true;
}

// A message: a kind byte, a 64-bit length in the machine's order (both ends are this machine),
// and the bytes.
enum class Kind : char {
  header = 'H',
  reread = 'R',
  ask = 'A',
  questions = 'Q',
  answer = 'N',
  staircase = 'S',  // a block's staircase, as the Piece of its elements in rising order
  done = 'E'
};

bool send(int fd, Kind kind, std::span<const std::byte> bytes) {
  const std::uint64_t length = bytes.size();
  const std::byte k{static_cast<unsigned char>(kind)};
  return write_all(fd, std::span(&k, 1)) && write_all(fd, std::as_bytes(std::span(&length, 1))) &&
         write_all(fd, bytes);
}

bool receive(int fd, Kind& kind, std::vector<std::byte>& bytes) {
  std::byte k{};
  std::uint64_t length = 0;
  if (!read_exactly(fd, std::span(&k, 1)) ||
      !read_exactly(fd, std::as_writable_bytes(std::span(&length, 1)))) {
    return false;
  }
  kind = static_cast<Kind>(static_cast<char>(k));
  bytes.resize(static_cast<std::size_t>(length));
  return read_exactly(fd, bytes);
}

// A staircase message: the block it is of (64-bit, the machine's order), then the byte form of
// the Piece of its elements in rising order, whose staircase they all are: it answers questions
// as that block does.
std::vector<std::byte> staircase_message(std::uint64_t block, const staircase::Piece& stairs) {
  std::vector<std::byte> bytes(sizeof block);
  std::copy_n(reinterpret_cast<const std::byte*>(&block), sizeof block, bytes.begin());
  const std::vector<std::byte> piece = stairs.to_bytes();
  bytes.insert(bytes.end(), piece.begin(), piece.end());
  return bytes;
}

// A worker: summarizes block `index` and keeps it, then does what the parent asks.
[[noreturn]] void work(std::string_view block, std::uint64_t index, int in, int out) {
  staircase::TextPiece summary = staircase::summarize_text(block, index);
  bool ok = send(out, Kind::header, summary.headers().front().to_bytes());
  Kind kind{};
  std::vector<std::byte> bytes;
  std::vector<std::pair<std::uint64_t, staircase::Piece>> sent;  // staircases of blocks it asks
  while (ok && receive(in, kind, bytes) && kind != Kind::done) {
    if (kind == Kind::reread) {
      staircase::ReRead again;
      again.block = index;
      again.head = bytes.at(0) != std::byte{0};
      if (bytes.size() != 1 + sizeof again.limit) break;
      std::copy_n(bytes.begin() + 1, sizeof again.limit,
                  reinterpret_cast<std::byte*>(&again.limit));
      summary = staircase::summarize_text(block, again);
      ok = send(out, Kind::header, summary.headers().front().to_bytes());
    } else if (kind == Kind::staircase && bytes.empty()) {
      // Asked for its own staircase.
      ok = send(out, Kind::staircase,
                staircase_message(index, staircase::summarize(summary.staircase(index, SIZE_MAX))));
    } else if (kind == Kind::staircase && bytes.size() > sizeof(std::uint64_t)) {
      std::uint64_t of = 0;
      std::copy_n(bytes.begin(), sizeof of, reinterpret_cast<std::byte*>(&of));
      sent.emplace_back(of, staircase::Piece::from_bytes(std::span(bytes).subspan(sizeof of)));
    } else if (kind == Kind::ask) {
      // Its questions: answered here where the staircase they ask was sent, sent back otherwise.
      const std::vector<staircase::Questions> questions =
          summary.questions(staircase::Ask::from_bytes(bytes), block);
      const std::uint64_t count = questions.size();
      ok = send(out, Kind::questions, std::as_bytes(std::span(&count, 1)));
      for (const staircase::Questions& q : questions) {
        const auto stairs =
            std::find_if(sent.begin(), sent.end(), [&](const auto& s) { return s.first == q.to; });
        ok = ok &&
             (stairs == sent.end() ? send(out, Kind::questions, q.to_bytes())
                                   : send(out, Kind::answer, stairs->second.answer(q).to_bytes()));
      }
      sent.clear();
    } else if (kind == Kind::questions) {
      ok = send(out, Kind::answer,
                summary.answer(staircase::Questions::from_bytes(bytes)).to_bytes());
    }
  }
  ::_exit(ok ? 0 : 1);
}

struct Worker {
  pid_t pid;
  int to;    // the parent writes
  int from;  // the parent reads
};

[[noreturn]] void broken() {
  (void)std::fprintf(stderr, "fork_pieces: a worker did not answer\n");
  std::exit(1);
}

std::vector<std::byte> expect(const Worker& w, Kind wanted) {
  Kind kind{};
  std::vector<std::byte> bytes;
  if (!receive(w.from, kind, bytes) || kind != wanted) broken();
  return bytes;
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
  const staircase::TextBlocks blocks(text, text.size() / *workers + 1);

  std::vector<Worker> pool;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    int down[2];
    int up[2];
    if (::pipe(down) != 0 || ::pipe(up) != 0) {
      std::perror("fork_pieces: pipe");
      return 1;
    }
    const pid_t child = ::fork();
    if (child < 0) {
      std::perror("fork_pieces: fork");
      return 1;
    }
    if (child == 0) {
      ::close(down[1]);
      ::close(up[0]);
      for (const Worker& w : pool) {
        ::close(w.to);
        ::close(w.from);
      }
      work(blocks[i], i, down[0], up[1]);
    }
    ::close(down[0]);
    ::close(up[1]);
    pool.push_back({child, down[1], up[0]});
  }

  // The headers, then the plan, with the blocks it asks for read again where they lie.
  std::vector<staircase::BlockHeader> headers;
  headers.reserve(pool.size());
  for (const Worker& w : pool)
    headers.push_back(staircase::BlockHeader::from_bytes(expect(w, Kind::header)));
  std::optional<staircase::Plan> plan;
  for (plan.emplace(headers); plan->reread(); plan.emplace(headers)) {
    const staircase::ReRead& again = *plan->reread();
    std::vector<std::byte> bytes(1 + sizeof again.limit);
    bytes[0] = std::byte{again.head ? std::uint8_t{1} : std::uint8_t{0}};
    std::copy_n(reinterpret_cast<const std::byte*>(&again.limit), sizeof again.limit,
                bytes.begin() + 1);
    const Worker& w = pool.at(static_cast<std::size_t>(again.block));
    if (!send(w.to, Kind::reread, bytes)) broken();
    headers[static_cast<std::size_t>(again.block)] =
        staircase::BlockHeader::from_bytes(expect(w, Kind::header));
  }

  // Each ask to its block, after the staircases of the blocks it asks that are smaller than its
  // candidates can be; the questions it returns to the blocks they ask; their answers.
  std::vector<staircase::Questions> questions = plan->questions();
  std::vector<staircase::Answer> answers;
  std::vector<std::optional<std::vector<std::byte>>> staircases(pool.size());
  for (const staircase::Ask& ask : plan->asks()) {
    const Worker& w = pool.at(static_cast<std::size_t>(ask.block));
    const std::uint64_t candidates = headers[static_cast<std::size_t>(ask.block)].prefix_minima;
    for (const staircase::Earlier& e : ask.earlier) {
      const auto to = static_cast<std::size_t>(e.block);
      if (headers[to].staircase >= candidates) continue;  // the questions are the cheaper side
      if (!staircases[to]) {
        if (!send(pool[to].to, Kind::staircase, {})) broken();
        staircases[to] = expect(pool[to], Kind::staircase);
      }
      if (!send(w.to, Kind::staircase, *staircases[to])) broken();
    }
    if (!send(w.to, Kind::ask, ask.to_bytes())) broken();
    std::uint64_t count = 0;
    const std::vector<std::byte> head = expect(w, Kind::questions);
    if (head.size() != sizeof count) broken();
    std::copy(head.begin(), head.end(), reinterpret_cast<std::byte*>(&count));
    for (std::uint64_t k = 0; k < count; ++k) {
      Kind kind{};
      std::vector<std::byte> bytes;
      if (!receive(w.from, kind, bytes)) broken();
      if (kind == Kind::answer) {
        answers.push_back(staircase::Answer::from_bytes(bytes));
      } else if (kind == Kind::questions) {
        questions.push_back(staircase::Questions::from_bytes(bytes));
      } else {
        broken();
      }
    }
  }
  answers.reserve(answers.size() + questions.size());
  for (const staircase::Questions& q : questions) {
    const Worker& w = pool.at(static_cast<std::size_t>(q.to));
    if (!send(w.to, Kind::questions, q.to_bytes())) broken();
    answers.push_back(staircase::Answer::from_bytes(expect(w, Kind::answer)));
  }
  const std::int64_t count = plan->count(answers);

  for (const Worker& w : pool) {
    (void)send(w.to, Kind::done, {});
    ::close(w.to);
    ::close(w.from);
    int status = 0;
    (void)::waitpid(w.pid, &status, 0);
  }
  std::printf("%lld\n", static_cast<long long>(count));
  return 0;
}
