// Counts a file as the program counts its standard input, on every core: the file is mapped into
// memory (read, where it cannot be mapped), and staircase::count_text splits its values at white
// space, reads the pieces on one thread a core and joins them in order.
//
//   count_file FILE
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string_view>

#include "arguments.hpp"
#include "staircase/pieces.hpp"
#include "whole_file.hpp"

int main(int argc, char** argv) {
  if (argc != 2) return examples::refuse("count_file", "FILE", "takes one argument, the file");
  const std::optional<WholeFile> file = WholeFile::open(argv[1]);
  if (!file) {
    (void)std::fprintf(stderr, "count_file: cannot read %s\n", argv[1]);
    return 1;
  }
  const std::string_view text = file->text();
  // 0 threads: one a core.
  const std::int64_t count = staircase::count_text(text, 0);
  std::printf("%lld\n", static_cast<long long>(count));
  return 0;
}
