// What a kernel is: a description that the dispatch, the names and the tests read, and, for a
// block kernel, what it can do, as a ladder: it classifies blocks; it converts long runs, or
// whole numbers; it pairs whole numbers. A kernel's header shows which steps it takes, and the
// block tiers choose by them (take_block), never by a flag.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>

#include "reading/block_masks.hpp"
#include "staircase/kernel.hpp"

namespace staircase {
inline namespace v3 {
namespace detail {

// A reading loop as a kernel runs it: what KernelDescription requires run() to take.
struct LoopOfTheReader {
  int operator()() const noexcept { return 0; }
};

// Every kernel says which it is, its name, the instructions it needs beyond the build's target
// (" avx2 bmi ...", empty when none), whether this processor has them, and how its reading loop
// runs: `run(loop)` calls `loop()` inside code compiled for the kernel's instructions.
template <class K>
concept KernelDescription = requires(LoopOfTheReader loop) {
  { K::kKernel } -> std::convertible_to<Kernel>;
  { K::kName } -> std::convertible_to<const char*>;
  { K::kFeatures } -> std::convertible_to<const char*>;
  { K::processor_runs() } -> std::same_as<bool>;
  { K::run(loop) } -> std::same_as<int>;
};

// The first step: a kernel of 64-byte blocks, which classifies every byte of the block at `p`
// (its masks). Blocks of numbers of up to 8 digits it takes; longer runs of digits it leaves to
// the reads one by one.
template <class K>
concept BlockKernel = KernelDescription<K> && requires(const char* p) {
  { K::masks(p) } -> std::same_as<BlockMasks>;
};

// A block kernel that converts long runs: the value of the `length` (1 to 16) digits that end
// just before `end`, reading the 16 bytes before it. It takes blocks of numbers of up to 19
// digits, each within the block (take_block).
template <class K>
concept LongRunKernel = BlockKernel<K> && requires(const char* end, unsigned length) {
  { K::value_of_last_digits(end, length) } -> std::same_as<std::uint64_t>;
};

// A block kernel that converts whole numbers: the step above converting long runs, which such a
// kernel then has no use for. value_of_number(end, length) is the value of the `length` (1 to 19; a
// longer run gives some number) digits that end just before `end`, without a branch on the length,
// reading the kBlockBehind bytes before `end`. It takes numbers of 9 to 19 digits listed over
// several blocks (take_listed_numbers).
template <class K>
concept WholeNumberKernel = BlockKernel<K> && requires(const char* end, unsigned length) {
  { K::value_of_number(end, length) } -> std::same_as<std::uint64_t>;
};

// Two values at once, as a PairingKernel converts them.
struct NumberPair {
  std::uint64_t first;
  std::uint64_t second;
};

// A kernel that converts whole numbers and also two numbers of 1 to 16 digits at once, each
// given by its end and length as for value_of_number, reading the 16 bytes before each end:
// the listed tier takes such numbers two at a time (take_short_pairs).
template <class K>
concept PairingKernel = WholeNumberKernel<K> && requires(const char* end, unsigned length) {
  { K::values_of_short_pair(end, length, end, length) } -> std::same_as<NumberPair>;
};

// Beside the ladder, a block kernel may take a whole block of short numbers itself, where the block
// tiers would take them a token at a time: a block of single digits without signs (as
// take_single_digits does), and one of numbers of at most 8 digits (as take_short_numbers<1, true>
// does).
template <class K>
concept ShortBlockKernel = BlockKernel<K> &&
    requires(const char* p, std::uint64_t bits, std::int64_t* out) {
  { K::take_single_digits(p, bits, out) } -> std::same_as<BlockTake>;
  { K::take_short_numbers(p, bits, bits, out) } -> std::same_as<BlockTake>;
};

// Beside the ladder, a block kernel may list the offsets of a mask's set bits itself, where the
// listed tier would take them a bit at a time (EdgeList::append).
template <class K>
concept EdgeListingKernel = BlockKernel<K> &&
    requires(std::uint64_t bits, std::uint32_t base, std::uint32_t* out) {
  { K::list_offsets(bits, base, out) } -> std::same_as<std::size_t>;
};

// Beside the ladder, a kernel that converts whole numbers may convert the listed tokens itself,
// several at a time, where the listed tier would convert them one at a time: the values of the
// first `count` tokens listed by their offsets from `p`, and whether every one is of 1 to 19
// digits and in range.
template <class K>
concept ListConvertingKernel = WholeNumberKernel<K> &&
    requires(const char* p, const std::uint32_t* offsets, std::size_t count, std::int64_t* out) {
  { K::values_of_listed(p, offsets, count, out) } -> std::same_as<bool>;
};

// What a kernel of the build's own instructions runs its reading loop in: the caller's code.
struct BaselineTarget {
  static constexpr const char* kFeatures = "";
  static bool processor_runs() noexcept { return true; }
  template <class Loop>
  static auto run(Loop loop) {
    return loop();
  }
};

}  // namespace detail
}  // namespace v3
}  // namespace staircase
