// Pieces that tests build texts from, and how a failure message shows bytes.
#pragma once

#include <string>
#include <string_view>

namespace staircase::test {

// The bytes, quoted, with those that do not print as \xNN: for failure messages.
inline std::string describe(std::string_view bytes) {
  std::string out = "\"";
  for (const char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u < 0x7f) {
      out += c;
    } else {
      constexpr char kHex[] = "0123456789abcdef";
      out += "\\x";
      out += kHex[u >> 4];
      out += kHex[u & 15];
    }
  }
  return out + '"';
}

// White space as tests put it between numbers: each byte of the classic locale's white space,
// two spaces, and a CR LF.
inline constexpr std::string_view kSpaceRuns[] = {" ", "\t", "\n", "\v", "\f", "\r", "  ", "\r\n"};

// The bytes at the edges of what a block kernel tells apart: white space and its neighbours,
// '-', the digits and their neighbours, '+', DEL, high bytes (some of them white space in other
// locales or encodings) and NUL.
inline constexpr std::string_view kEdgeBytes(
    " \t\n\v\f\r-0123456789\x08\x0e\x1f!,./:+\x7f\x80\x89\x8d\xa0\xb0\xb5\xb9\xad\xff\0", 37);

}  // namespace staircase::test
