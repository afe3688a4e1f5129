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
};

}  // namespace detail
}  // namespace v3
}  // namespace staircase
