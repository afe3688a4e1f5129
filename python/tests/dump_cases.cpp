// Writes the shared case table (tests/support/cases.hpp) for the Python tests: one line a text,
// the input in hexadecimal, a space, and the count it must give.
#include <cstdio>
#include <string>

#include "support/cases.hpp"

int main() {
  for (const staircase::test::CountCase& c : staircase::test::all_count_cases()) {
    for (const std::string& text : staircase::test::case_texts(c)) {
      std::string hex;
      for (const char byte : text) {
        constexpr char kDigits[] = "0123456789abcdef";
        const auto u = static_cast<unsigned char>(byte);
        hex += kDigits[u >> 4];
        hex += kDigits[u & 15];
      }
      std::printf("%s %lld\n", hex.c_str(), static_cast<long long>(c.count));
    }
  }
  return 0;
}
