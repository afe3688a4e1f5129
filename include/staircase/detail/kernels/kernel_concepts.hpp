// What a kernel is: a description that the dispatch, the names and the tests read, and, for a
// block kernel, the functions the block tiers call.
#pragma once

#include <concepts>
#include <cstdint>

#include "staircase/detail/block_masks.hpp"
#include "staircase/kernel.hpp"

namespace staircase::detail {

// Every kernel says which it is, its name, the instructions it needs beyond the build's target
// (" avx2 bmi ...", empty when none), and whether this processor has them. A block kernel also
// has `run(loop)`, which calls `loop()` inside code compiled for its instructions (read_into
// runs its reading loop so; BaselineTarget gives it to a kernel of the build's instructions);
// the concepts do not check it.
template <class K>
concept KernelDescription = requires {
  { K::kKernel } -> std::convertible_to<Kernel>;
  { K::kName } -> std::convertible_to<const char*>;
  { K::kFeatures } -> std::convertible_to<const char*>;
  { K::processor_runs() } -> std::same_as<bool>;
};

// A kernel that converts whole numbers: the value of the `length` (1 to 19; a longer run gives
// some number) digits that end just before `end`, reading the kBlockBehind bytes before it. The
// block tiers list such numbers over several blocks (take_listed_numbers).
template <class K>
concept ListingKernel = KernelDescription<K> && requires(const char* end, unsigned length) {
  { K::value_of_number(end, length) } -> std::same_as<std::uint64_t>;
};

// Two values at once, as a PairingKernel converts them.
struct NumberPair {
  std::uint64_t first;
  std::uint64_t second;
};

// A listing kernel that also converts two numbers of 1 to 16 digits at once, each given by its
// end and length as for value_of_number, reading the 16 bytes before each end: the listed tier
// takes blocks of such numbers that way.
template <class K>
concept PairingKernel = ListingKernel<K> && requires(const char* end, unsigned length) {
  { K::values_of_short_pair(end, length, end, length) } -> std::same_as<NumberPair>;
};

// A kernel of 64-byte blocks: the masks of the block at `p`, and, unless it converts whole
// numbers, the value of a number's last digits, 1 to 16 of them, that end just before `end`
// (reading the 16 bytes before it), and whether it takes blocks with runs of 9 digits or more
// (kTakesLongRuns) or leaves them to the reads one by one, where its tiers for them are slower.
template <class K>
concept BlockKernel = KernelDescription<K> && requires(const char* p) {
  { K::masks(p) } -> std::same_as<BlockMasks>;
} &&(ListingKernel<K> || requires(const char* end, unsigned length) {
  { K::value_of_last_digits(end, length) } -> std::same_as<std::uint64_t>;
  { K::kTakesLongRuns } -> std::convertible_to<bool>;
});

// What a kernel of the build's own instructions runs its reading loop in: the caller's code.
struct BaselineTarget {
  static constexpr const char* kFeatures = "";
  static bool processor_runs() noexcept { return true; }
  template <class Loop>
  static auto run(Loop loop) {
    return loop();
  }
};

}  // namespace staircase::detail
