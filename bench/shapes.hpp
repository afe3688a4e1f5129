// The shapes of benchmark input, generated in one place for bench/run (through
// staircase-bench-generate) and for the micro-benchmarks.
//   wide    uniform over the whole signed 64-bit range (about 20 bytes a value)
//   small   0 to 9
//   mixed   1 to 18 digits, random sign
//   rising  strictly increasing: the staircase grows to the count
//   equal   one value repeated
//   ones    the value 1 repeated: the shortest tokens
//   falling strictly decreasing: each value empties the staircase
//   sawtooth rising runs of 1 to 128 values that each start again from one of 16 far-apart
//           values, in random steps of 1 to 2^20: the staircase keeps a few runs' worth
//   thousand -500 to 499: a staircase of a few hundred values, three- and four-byte tokens
#pragma once

#include <array>
#include <charconv>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>

namespace staircase::bench {

enum class Shape { wide, small, mixed, rising, equal, ones, falling, sawtooth, thousand };

inline constexpr std::array<std::string_view, 9> kShapeNames = {
    "wide", "small", "mixed", "rising", "equal", "ones", "falling", "sawtooth", "thousand"};

inline std::string_view shape_name(Shape shape) {
  return kShapeNames[static_cast<std::size_t>(shape)];
}

inline std::optional<Shape> shape_named(std::string_view name) {
  for (std::size_t i = 0; i < kShapeNames.size(); ++i) {
    if (kShapeNames[i] == name) return static_cast<Shape>(i);
  }
  return std::nullopt;
}

// The values of a shape, one after the other, from a seed.
class ShapeValues {
 public:
  ShapeValues(Shape shape, std::int64_t count, std::uint64_t seed)
      : shape_(shape), rng_(seed), rising_(-count / 2), falling_(count / 2) {}

  std::int64_t next() {
    switch (shape_) {
      case Shape::wide:
        return static_cast<std::int64_t>(rng_());
      case Shape::small:
        return static_cast<std::int64_t>(rng_() % 10);
      case Shape::mixed:
        return mixed();
      case Shape::rising: {
        const std::int64_t value = rising_;
        rising_ += 3;
        return value;
      }
      case Shape::equal:
        return 424242;
      case Shape::ones:
        return 1;
      case Shape::falling: {
        const std::int64_t value = falling_;
        falling_ -= 3;
        return value;
      }
      case Shape::sawtooth:
        return sawtooth();
      case Shape::thousand:
        return static_cast<std::int64_t>(rng_() % 1000) - 500;
    }
    return 0;
  }

 private:
  std::int64_t mixed() {
    std::int64_t low = 1;  // 10^(digits - 1)
    const unsigned digits = 1 + static_cast<unsigned>(rng_() % 18);
    for (unsigned d = 1; d < digits; ++d) low *= 10;
    const std::int64_t from = digits == 1 ? 0 : low;
    const auto span = static_cast<std::uint64_t>(10 * low - from);
    const std::int64_t value = from + static_cast<std::int64_t>(rng_() % span);
    return rng_() % 2 == 0 ? value : -value;
  }

  std::int64_t sawtooth() {
    if (tooth_left_ == 0) {
      tooth_left_ = 1 + static_cast<int>(rng_() % 128);
      tooth_ = static_cast<std::int64_t>(rng_() % 16 - 8) * (std::int64_t{1} << 59);
    }
    --tooth_left_;
    tooth_ += 1 + static_cast<std::int64_t>(rng_() % (1U << 20));
    return tooth_;
  }

  Shape shape_;
  std::mt19937_64 rng_;
  std::int64_t rising_;
  std::int64_t falling_;
  std::int64_t tooth_ = 0;
  int tooth_left_ = 0;
};

// A whole input of the shape: the count, then the values, each on a line of its own. `put`
// takes the text a piece at a time.
template <class Put>
void write_input(Shape shape, std::int64_t count, std::uint64_t seed, Put&& put) {
  char line[24];
  const auto put_line = [&](std::int64_t value) {
    char* const end = std::to_chars(line, line + 23, value).ptr;
    *end = '\n';
    put(std::string_view(line, static_cast<std::size_t>(end + 1 - line)));
  };
  put_line(count);
  ShapeValues values(shape, count, seed);
  for (std::int64_t i = 0; i < count; ++i) put_line(values.next());
}

inline std::string input_text(Shape shape, std::int64_t count, std::uint64_t seed) {
  std::string text;
  write_input(shape, count, seed, [&](std::string_view piece) { text += piece; });
  return text;
}

}  // namespace staircase::bench
