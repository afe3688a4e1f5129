// The staircase: the distinct suffix minima of the values fed so far, in ascending order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "staircase/api.hpp"
#include "staircase/choice.hpp"

namespace staircase {
inline namespace v3 {

namespace detail {
class Feeder;
struct StaircaseKeys;
}  // namespace detail

// The scans, by the names they had before <staircase/choice.hpp> asked kernels and scans the
// same way: each of these is the choice's own question.
// supported<Scan>().
[[nodiscard]] STAIRCASE_API std::span<const Scan> supported_scans() noexcept;
// supported(scan).
[[nodiscard]] STAIRCASE_API bool scan_supported(Scan scan) noexcept;
// best<Scan>().
[[nodiscard]] STAIRCASE_API Scan best_scan() noexcept;
// name(scan).
[[nodiscard]] STAIRCASE_API const char* scan_name(Scan scan) noexcept;
// features(scan).
[[nodiscard]] STAIRCASE_API const char* scan_features(Scan scan) noexcept;

// An ordered set of distinct values that the scan only ever changes at its top, so it is kept
// as an ascending stack. After the values a_1 .. a_i have been fed it holds exactly the values
// v for which some j <= i has a_j = v and every a_k with j < k <= i is at least v; its largest
// element is a_i.
//
// A match is a value that, once every larger value has been removed, finds itself on top: a
// position whose value equals that of an earlier position with no smaller value between them.
//
// Its layout is part of the ABI (callers hold staircases by value, and scan() reads it inline);
// every other member that reads it is compiled into the library.
class STAIRCASE_API Staircase {
 public:
  Staircase() noexcept;
  Staircase(Staircase&& other) noexcept;
  Staircase& operator=(Staircase&& other) noexcept;
  Staircase(const Staircase&) = delete;
  Staircase& operator=(const Staircase&) = delete;
  ~Staircase();

  [[nodiscard]] bool empty() const noexcept;
  [[nodiscard]] std::size_t size() const noexcept;
  // The largest element, the last value fed, and the smallest, the least value fed. Both throw
  // std::out_of_range on an empty staircase (nothing fed yet: the scan never empties it).
  [[nodiscard]] std::int64_t largest() const;
  [[nodiscard]] std::int64_t smallest() const;
  // The elements, ascending: what the scan's ordered set holds.
  [[nodiscard]] std::vector<std::int64_t> elements() const;

  // One step of the scan: removes every value above `value`, then inserts it. Returns whether
  // it was a match. Throws std::bad_alloc when memory runs out.
  bool feed(std::int64_t value);
  // Feeds the values in order; returns how many were matches.
  std::int64_t feed(std::span<const std::int64_t> values);
  // Feeds `count` copies of `value` in constant time and returns how many were matches: all
  // but the first always are. Does nothing when `count` <= 0.
  std::int64_t feed_run(std::int64_t value, std::int64_t count);

  // The scan of batches of other shapes; any of supported_scans() may be chosen, also between
  // feeds. Throws std::invalid_argument, and keeps the scan it had, for a scan that this build
  // lacks or this processor cannot run (scan_supported() tells which beforehand).
  void use_scan(Scan scan);
  [[nodiscard]] Scan scan() const noexcept { return scan_; }

 private:
  // The scan's fast way of feeding, and the storage it grows: compiled into the library.
  friend class detail::Feeder;
  // The counts in pieces read a staircase's keys where they lie.
  friend struct detail::StaircaseKeys;

  std::uint64_t* base_;
  std::uint64_t* top_;
  std::uint64_t* limit_;
  Scan scan_;
};

}  // namespace v3
}  // namespace staircase
