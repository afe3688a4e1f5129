// The counts in pieces' access to a staircase's storage: its keys where they lie, room made at
// once for a stretch's values, and the pages above the top given back. Not installed.
#pragma once

#include <cstddef>
#include <span>

#include "scanning/stack_top.hpp"
#include "staircase/staircase.hpp"

namespace staircase {
inline namespace v3 {
namespace detail {

struct StaircaseKeys {
  static std::span<const Key> of(const Staircase& s) noexcept { return {s.base_, s.size()}; }
  // Room for `elements` in one block, for a staircase with no block yet or a heap block only
  // (its keys are copied over), so that a staircase that grows to millions of elements takes
  // huge pages (on Linux) rather than 4 KiB pages. Does nothing below a mapping's size, on a
  // staircase that is mapped already, or where the address space is narrow (32-bit). Throws
  // std::bad_alloc.
  static void reserve(Staircase& s, std::size_t elements);
  // Gives back the whole pages above the top of a staircase that grows no more.
  static void trim(Staircase& s) noexcept;
  // `keys` (ascending) as the elements of an empty staircase. Throws std::bad_alloc.
  static void assign(Staircase& s, std::span<const Key> keys);
  // Empties a staircase, keeping its room where that is at most `most_bytes`, giving it back
  // otherwise. The slots above the top keep keys of before: a step may read them, as any key.
  static void clear(Staircase& s, std::size_t most_bytes) noexcept;
};

}  // namespace detail
}  // namespace v3
}  // namespace staircase
