// The examples' command lines: a bad argument is refused with a message and status 2, before
// anything is read or started.
#pragma once

#include <charconv>
#include <cstdio>
#include <optional>
#include <string_view>
#include <system_error>

namespace examples {

// The status of a command line refused.
inline constexpr int kBadArguments = 2;

// Writes "NAME: PROBLEM" and "usage: NAME USAGE" to standard error; returns kBadArguments.
inline int refuse(const char* name, const char* usage, std::string_view problem) {
  (void)std::fprintf(stderr, "%s: %.*s\nusage: %s %s\n", name, static_cast<int>(problem.size()),
                     problem.data(), name, usage);
  return kBadArguments;
}

// `text` as a whole number from 1 to `most`; empty for anything else: "0", "-1", "x", "3x",
// "", " 3", or more than `most`.
inline std::optional<unsigned> count_from(std::string_view text, unsigned most) {
  unsigned value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || stop != end || value < 1 || value > most) return std::nullopt;
  return value;
}

}  // namespace examples
