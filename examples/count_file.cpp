// Counts a file as the program counts its standard input, on every core: the file is read into
// memory, and staircase::count_text splits its values at white space, reads the pieces on one
// thread a core and joins them in order.
//
//   count_file FILE
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "staircase/pieces.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: count_file FILE\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "count_file: cannot open %s\n", argv[1]);
    return 1;
  }
  std::string text;
  std::vector<char> buffer(std::size_t{1} << 20);
  while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
    text.append(buffer.data(), static_cast<std::size_t>(in.gcount()));
  }
  if (in.bad()) {
    std::fprintf(stderr, "count_file: cannot read %s\n", argv[1]);
    return 1;
  }
  // 0 threads: one a core.
  const std::int64_t count = staircase::count_text(text, 0);
  std::printf("%lld\n", static_cast<long long>(count));
  return 0;
}
