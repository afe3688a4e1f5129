// Counts a file as the program counts its standard input, on every core, scheduled by oneTBB:
// the text is cut into blocks at white space (staircase::next_cut), tbb::parallel_reduce
// summarises the blocks on its worker threads (staircase::summarize_text) and joins the
// summaries in order (the join is associative, not commutative, which parallel_reduce allows).
// The count is read from the joined whole, which reads again the one block that holds the n-th
// value strictly inside (staircase::TextBlocks hands it over). Copies of a summary share its
// blocks: the accumulated value oneTBB copies at every call costs a pointer a block.
//
//   tbb_count FILE
#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_reduce.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string_view>
#include <utility>

#include "arguments.hpp"
#include "staircase/text_pieces.hpp"
#include "whole_file.hpp"

int main(int argc, char** argv) {
  if (argc != 2) return examples::refuse("tbb_count", "FILE", "takes one argument, the file");
  const std::optional<WholeFile> file = WholeFile::open(argv[1]);
  if (!file) {
    (void)std::fprintf(stderr, "tbb_count: cannot read %s\n", argv[1]);
    return 1;
  }
  const std::string_view text = file->text();

  // Blocks of about 1 MiB, 64 KiB for smaller files, each ending at white space.
  const std::size_t size = std::max<std::size_t>(
      std::size_t{1} << 16, std::min<std::size_t>(std::size_t{1} << 20, text.size() / 64));
  staircase::TextBlocks blocks(text, size);

  const staircase::TextPiece whole = oneapi::tbb::parallel_reduce(
      oneapi::tbb::blocked_range<std::size_t>(0, blocks.size()), staircase::TextPiece{},
      [&](const oneapi::tbb::blocked_range<std::size_t>& range, staircase::TextPiece joined) {
        for (std::size_t i = range.begin(); i != range.end(); ++i) {
          joined = staircase::join(std::move(joined), staircase::summarize_text(blocks[i], i));
        }
        return joined;
      },
      [](staircase::TextPiece left, const staircase::TextPiece& right) {
        return staircase::join(std::move(left), right);
      });
  std::printf("%lld\n", static_cast<long long>(whole.count(blocks)));
  return 0;
}
