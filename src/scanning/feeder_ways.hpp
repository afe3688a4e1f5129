// Every way a Feeder can scan a batch, each of which can be forced, so that tests reach every
// way with any batch it takes. Not included by the library: only tests and fuzz targets use it.
#pragma once

#include <cassert>
#include <cstdint>
#include <span>

#include "scanning/feeder.hpp"

namespace staircase {
inline namespace v3 {
namespace detail {

struct FeederWays {
  // `chosen` is the way Feeder::operator() picks by the batch's shape; each other is one of its
  // ways. A new way goes into kWays too, at its end: the scan's fuzz inputs pick a way by its
  // place there.
  enum class Way : std::uint8_t {
    chosen,
    by_value,
    all_equal,
    rising,
    within_stretch,
    halves,
    window,
    falling
  };
  static constexpr Way kWays[] = {Way::chosen,   Way::all_equal, Way::rising, Way::within_stretch,
                                  Way::by_value, Way::halves,    Way::window, Way::falling};

  // Whether this build has `way` and this processor runs it: all but the window scan, which
  // needs AVX-512 (scanning/window_avx512.hpp), always do.
  static bool offered(Way way) noexcept {
    return way != Way::window || window_avx512::processor_runs();
  }

  // Whether `way` takes the non-empty batch `values`: by the feeder's own shape rules for the
  // short ways; the others take any batch.
  static bool takes(Way way, std::span<const std::int64_t> values) noexcept {
    const Feeder::BatchShape shape = Feeder::shape_of(values);
    switch (way) {
      case Way::all_equal:
        return Feeder::takes(Feeder::ShortWay::all_equal, values, shape);
      case Way::rising:
        return Feeder::takes(Feeder::ShortWay::rising, values, shape);
      case Way::within_stretch:
        return Feeder::takes(Feeder::ShortWay::within_stretch, values, shape);
      case Way::falling:
        return Feeder::takes(Feeder::ShortWay::falling, values, shape);
      case Way::chosen:
      case Way::by_value:
      case Way::halves:
      case Way::window:
        break;
    }
    return true;
  }

  // Feeds the non-empty batch `values` through `feed` the way given, which must take it and be
  // offered; returns how many were matches.
  static std::int64_t feed_as(Feeder& feed, Way way, std::span<const std::int64_t> values) {
    assert(!values.empty() && takes(way, values) && offered(way));
    switch (way) {
      case Way::by_value:
        return feed.feed_by_value(values);
      case Way::all_equal:
        return feed.feed_all_equal(values);
      case Way::rising:
        return feed.feed_rising(values);
      case Way::within_stretch:
        return feed.feed_within_stretch(values);
      case Way::falling:
        return feed.feed_falling(values);
      case Way::halves:
        return feed.feed_halving_each_piece(values);
      case Way::window:
        return feed.feed_in_windows(values);
      case Way::chosen:
        break;
    }
    return feed(values);
  }
};

}  // namespace detail
}  // namespace v3
}  // namespace staircase
