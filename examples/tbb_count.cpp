// Counts a file as the program counts its standard input, on every core, scheduled by oneTBB:
// the text is cut into blocks at white space (staircase::next_cut), tbb::parallel_reduce
// summarises the blocks on its worker threads (staircase::summarize_text) and joins the
// summaries in order (the join is associative, not commutative, which parallel_reduce allows).
// Where the whole holds the n-th value strictly inside a block, it asks for a second look at
// that block, which is summarised again up to the n-th value.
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
#include <vector>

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
  std::vector<std::size_t> bounds = {0};
  while (bounds.back() < text.size())
    bounds.push_back(staircase::next_cut(text, bounds.back() + size));
  if (bounds.size() == 1) bounds.push_back(0);  // an empty file: one empty block
  const auto block = [&](std::size_t i) {
    return text.substr(bounds[i], bounds[i + 1] - bounds[i]);
  };

  staircase::TextPiece whole = oneapi::tbb::parallel_reduce(
      oneapi::tbb::blocked_range<std::size_t>(0, bounds.size() - 1), staircase::TextPiece{},
      [&](const oneapi::tbb::blocked_range<std::size_t>& range, staircase::TextPiece joined) {
        for (std::size_t i = range.begin(); i != range.end(); ++i) {
          joined = staircase::join(std::move(joined), staircase::summarize_text(block(i), i));
        }
        return joined;
      },
      [](staircase::TextPiece left, staircase::TextPiece right) {
        return staircase::join(std::move(left), std::move(right));
      });
  while (const std::optional<staircase::SecondLook> look = whole.second_look()) {
    whole.append(staircase::summarize_text(block(static_cast<std::size_t>(look->block)),
                                           look->block, look->limit));
  }
  std::printf("%lld\n", static_cast<long long>(whole.count()));
  return 0;
}
