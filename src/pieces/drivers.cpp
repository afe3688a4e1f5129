// The counts over threads: blocks summarised on threads, then the plan over their summaries.
#include <algorithm>
#include <cerrno>
#include <memory>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

#include "pieces/block.hpp"
#include "pieces/count_text_cut.hpp"
#include "pieces/piece_access.hpp"
#include "pieces/pieces_internal.hpp"
#include "staircase/count.hpp"
#include "staircase/pieces.hpp"
#include "staircase/text_pieces.hpp"

namespace staircase {
inline namespace v3 {
namespace detail {

unsigned cpus_allowed() noexcept {
#if defined(__linux__)
  // Sets of growing size, for machines with more CPUs than a cpu_set_t holds.
  for (std::size_t cpus = CPU_SETSIZE; cpus <= (std::size_t{1} << 16); cpus *= 2) {
    cpu_set_t* set = CPU_ALLOC(cpus);
    if (set == nullptr) break;
    const std::size_t bytes = CPU_ALLOC_SIZE(cpus);
    const bool got = ::sched_getaffinity(0, bytes, set) == 0;
    const int allowed = got ? CPU_COUNT_S(bytes, set) : 0;
    CPU_FREE(set);
    if (allowed > 0) return static_cast<unsigned>(allowed);
    if (!got && errno != EINVAL) break;
  }
#endif
  return std::max(1U, std::thread::hardware_concurrency());
}

unsigned threads_meant(unsigned threads, std::size_t jobs) noexcept {
  const unsigned cpus = cpus_allowed();
  const unsigned wanted = threads == 0 ? cpus : std::min(threads, cpus);
  return static_cast<unsigned>(std::max<std::size_t>(1, std::min<std::size_t>(wanted, jobs)));
}

namespace {

// Fewer values or bytes than these a block are not worth a thread: its start-up would cost a
// good part of what it saves.
constexpr std::size_t kMinPieceValues = std::size_t{1} << 16;
constexpr std::size_t kMinPieceBytes = std::size_t{1} << 18;
// Blocks a thread, where the input is large enough: threads that finish early take more.
constexpr std::size_t kPiecesPerThread = 4;

}  // namespace

std::size_t pieces_for(unsigned threads, std::size_t most) {
  return std::min(most, std::size_t{threads} * kPiecesPerThread);
}

std::int64_t count_text_cut(std::string_view text, std::span<const std::size_t> cuts,
                            unsigned threads, Kernel kernel) {
  TextBlocks blocks(text, cuts);
  std::vector<std::shared_ptr<const TextBlock>> read(blocks.size());
  run_jobs(
      blocks.size(), threads_meant(threads, blocks.size()),
      [&](std::size_t i) {
        read[i] = std::make_shared<const TextBlock>(
            read_text_block(blocks[i], i, i == 0, 0, kernel, kKeptMinima, kKeptStairs));
      },
      [](std::size_t) { return true; });
  // A block read again, its whole staircase kept: as it was read, at its place.
  const auto whole_of = [&](std::uint64_t k) {
    const TextBlock& b = *read[static_cast<std::size_t>(k)];
    return read_text_block(blocks[static_cast<std::size_t>(k)], b.index, b.head, b.limit, kernel)
        .values;
  };
  return count_text_blocks(read, &blocks, whole_of);
}

}  // namespace detail

std::int64_t count(std::span<const std::int64_t> values, Threads threads) {
  const std::size_t most = values.size() / detail::kMinPieceValues;
  const unsigned meant = detail::threads_meant(threads.get(), most);
  if (meant == 1 || most < 2) return count(values);
  const std::size_t pieces = detail::pieces_for(meant, most);
  const auto part = [&](std::size_t i) {
    const std::size_t from = values.size() * i / pieces;
    return values.subspan(from, values.size() * (i + 1) / pieces - from);
  };
  std::vector<std::shared_ptr<const detail::ValueBlock>> blocks(pieces);
  detail::run_jobs(
      pieces, meant,
      [&](std::size_t i) {
        blocks[i] = std::make_shared<const detail::ValueBlock>(
            detail::scan_block(part(i), detail::kKeptMinima, detail::kKeptStairs));
      },
      [](std::size_t) { return true; });
  std::vector<BlockHeader> headers;
  headers.reserve(pieces);
  for (std::size_t k = 0; k < pieces; ++k) {
    headers.push_back(detail::header_of(*blocks[k], BlockKind::values, k));
  }
  return detail::count_by_plan(
      Plan(headers),
      [&](std::uint64_t k) -> const detail::ValueBlock& {
        return *blocks[static_cast<std::size_t>(k)];
      },
      [&](std::uint64_t k) -> detail::MoreValues {
        // The block's values read on from where it stopped keeping prefix minima.
        const std::span<const std::int64_t> rest =
            part(static_cast<std::size_t>(k)).subspan(blocks[static_cast<std::size_t>(k)]->resume);
        return [rest, at = std::size_t{0}](std::int64_t& v) mutable {
          if (at == rest.size()) return false;
          v = rest[at++];
          return true;
        };
      },
      [&](std::uint64_t k) { return detail::scan_block(part(static_cast<std::size_t>(k))); });
}

std::int64_t count_text(std::string_view text, Threads threads) {
  const std::size_t most = text.size() / detail::kMinPieceBytes;
  const unsigned meant = detail::threads_meant(threads.get(), most);
  if (meant == 1 || most < 2) {
    // One thread needs no blocks: the count itself, as the program takes it.
    Reader reader(text);
    return count_input(reader);
  }
  const std::size_t pieces = detail::pieces_for(meant, most);
  std::vector<std::size_t> cuts;
  cuts.reserve(pieces - 1);
  for (std::size_t i = 1; i < pieces; ++i) cuts.push_back(text.size() / pieces * i);
  return detail::count_text_cut(text, cuts, meant, best_kernel());
}

}  // namespace v3
}  // namespace staircase
