// The library's face: the version it was built as, the checked choices of kernel and scan, the
// empty staircase, the opt-in sink header's bulk reads and the reader's moves, all through the
// one header that brings the whole library.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "staircase.hpp"

#include "models/brute_force.hpp"
#include "models/stream_model.hpp"
#include "support/chunked_source.hpp"

namespace staircase {
inline namespace v3 {
namespace {

// The header says the version of project(VERSION), and the library was built as the same.
TEST(Version, HeaderAndLibrarySayTheProjectVersion) {
  EXPECT_EQ(STAIRCASE_VERSION_MAJOR, STAIRCASE_PROJECT_VERSION_MAJOR);
  EXPECT_EQ(STAIRCASE_VERSION_MINOR, STAIRCASE_PROJECT_VERSION_MINOR);
  EXPECT_EQ(STAIRCASE_VERSION_PATCH, STAIRCASE_PROJECT_VERSION_PATCH);
  EXPECT_STREQ(STAIRCASE_VERSION_STRING, STAIRCASE_PROJECT_VERSION);
  EXPECT_STREQ(version(), STAIRCASE_VERSION_STRING);
}

// Every value of the enumeration and one beyond it.
std::vector<Kernel> every_kernel() {
  std::vector<Kernel> kernels;
  for (unsigned k = 0; k <= static_cast<unsigned>(Kernel::avx512) + 1; ++k) {
    kernels.push_back(static_cast<Kernel>(k));
  }
  return kernels;
}

// A kernel is taken exactly when the processor runs it; a refused one leaves the reader with
// its kernel, reading as the stream does.
TEST(KernelChoice, RefusesWhatDoesNotRunAndKeepsReading) {
  const std::string text = "7 1 -2 33 444 5555 66666 777777 " + std::string(300, '8');
  for (const Kernel kernel : every_kernel()) {
    const std::span<const Kernel> supported = supported_kernels();
    const bool runs = std::find(supported.begin(), supported.end(), kernel) != supported.end();
    EXPECT_EQ(kernel_supported(kernel), runs) << kernel_name(kernel);
    Reader reader(text);
    const Kernel before = reader.kernel();
    if (runs) {
      reader.use_kernel(kernel);
      EXPECT_EQ(reader.kernel(), kernel);
    } else {
      EXPECT_THROW(reader.use_kernel(kernel), std::invalid_argument) << kernel_name(kernel);
      EXPECT_EQ(reader.kernel(), before) << kernel_name(kernel);
    }
    EXPECT_EQ(test::bulk_mismatch(reader, text, 4), "") << kernel_name(kernel);
  }
}

std::vector<Scan> every_scan() {
  return {Scan::halves, Scan::window, static_cast<Scan>(static_cast<unsigned>(Scan::window) + 1)};
}

// The choice asks kernels and scans alike: for every value of each kind (and one beyond), it is
// supported exactly when it is among supported<W>(), whose first is best<W>() and whose values
// come once each; names are those the kind's own functions give, "unknown" beyond the last
// value, and differ; features are empty where the value runs on every processor of the target.
template <class W, class OwnNames>
void expect_choice_of(const std::vector<W>& every, std::span<const W> own_supported, W own_best,
                      OwnNames own) {
  const std::span<const W> offered = supported<W>();
  ASSERT_FALSE(offered.empty());
  EXPECT_TRUE(
      std::equal(offered.begin(), offered.end(), own_supported.begin(), own_supported.end()));
  EXPECT_EQ(best<W>(), offered[0]);
  EXPECT_EQ(best<W>(), own_best);
  std::vector<std::string> names;
  for (const W w : every) {
    const auto times = std::count(offered.begin(), offered.end(), w);
    EXPECT_LE(times, 1) << name(w);
    EXPECT_EQ(supported(w), times == 1) << name(w);
    EXPECT_STREQ(name(w), own.name(w));
    EXPECT_STREQ(features(w), own.features(w)) << name(w);
    names.emplace_back(name(w));
  }
  EXPECT_EQ(names.back(), "unknown");
  // What a build leaves out (32-bit x86 has no AVX-512 kernel) is "unknown" too: the others
  // have names of their own.
  std::erase(names, std::string("unknown"));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(std::unique(names.begin(), names.end()), names.end());
}

TEST(Choice, AsksKernelsAndScansAlike) {
  struct KernelNames {
    static const char* name(Kernel k) { return kernel_name(k); }
    static const char* features(Kernel k) { return kernel_features(k); }
  };
  struct ScanNames {
    static const char* name(Scan s) { return scan_name(s); }
    static const char* features(Scan s) { return scan_features(s); }
  };
  expect_choice_of(every_kernel(), supported_kernels(), best_kernel(), KernelNames{});
  expect_choice_of(every_scan(), supported_scans(), best_scan(), ScanNames{});
  // What every processor of the target runs needs nothing beyond it.
  EXPECT_STREQ(features(Kernel::one_by_one), "");
  EXPECT_STREQ(features(Scan::halves), "");
  EXPECT_TRUE(supported(Kernel::one_by_one));
  EXPECT_TRUE(supported(Scan::halves));
}

// Each scan the processor runs counts as the definition does, on batches that take it (wide
// values, no shorter way); one it does not run is refused by the staircase and by both counts,
// before anything is read.
TEST(ScanChoice, EveryScanCountsAndTheOthersAreRefused) {
  std::mt19937_64 rng(35);
  std::vector<std::int64_t> values(3000);
  for (auto& v : values) v = static_cast<std::int64_t>(rng() % 200) - 100;
  for (std::size_t i = 0; i < values.size(); i += 7) values[i] = static_cast<std::int64_t>(rng());
  std::string text = std::to_string(values.size());
  for (const std::int64_t v : values) text += " " + std::to_string(v);
  const std::int64_t expected = test::brute_force_count(values);

  EXPECT_EQ(best_scan(), supported_scans()[0]);
  for (const Scan scan : every_scan()) {
    const std::span<const Scan> supported = supported_scans();
    const bool runs = std::find(supported.begin(), supported.end(), scan) != supported.end();
    EXPECT_EQ(scan_supported(scan), runs) << scan_name(scan);
    Staircase s;
    Reader reader(text);
    if (runs) {
      s.use_scan(scan);
      EXPECT_EQ(s.scan(), scan);
      EXPECT_EQ(
          static_cast<std::int64_t>(values.size()) - s.feed(values) -
              static_cast<std::int64_t>(std::find(values.begin(), values.end(), 0) != values.end()),
          expected)
          << scan_name(scan);
      EXPECT_EQ(count(values, scan), expected) << scan_name(scan);
      EXPECT_EQ(count_input(reader, scan), expected) << scan_name(scan);
    } else {
      const Scan before = s.scan();
      EXPECT_THROW(s.use_scan(scan), std::invalid_argument) << scan_name(scan);
      EXPECT_EQ(s.scan(), before);
      EXPECT_THROW((void)count(values, scan), std::invalid_argument) << scan_name(scan);
      EXPECT_THROW((void)count_input(reader, scan), std::invalid_argument) << scan_name(scan);
      EXPECT_EQ(reader.consumed(), 0u) << scan_name(scan);
    }
  }
}

// Nothing fed: both ends throw, the same way, on a new staircase and on one moved from.
TEST(Staircase, EmptyEndsThrowOutOfRange) {
  Staircase fresh;
  Staircase full;
  for (const std::int64_t v : {5, 3, 8}) (void)full.feed(v);
  Staircase moved(std::move(full));
  // A staircase moved from is empty: the move leaves it as new.
  for (const Staircase* s : {&fresh, &full}) {  // NOLINT(bugprone-use-after-move)
    EXPECT_THROW((void)s->smallest(), std::out_of_range);
    EXPECT_THROW((void)s->largest(), std::out_of_range);
  }
  EXPECT_EQ(moved.smallest(), 3);
  EXPECT_EQ(moved.largest(), 8);
  Staircase run;
  (void)run.feed_run(4, 0);  // feeds nothing
  EXPECT_THROW((void)run.smallest(), std::out_of_range);
  (void)run.feed_run(INT64_MIN, 3);
  EXPECT_EQ(run.smallest(), INT64_MIN);
  EXPECT_EQ(run.largest(), INT64_MIN);
}

// What read_into hands over: values alone and in batches, in order.
struct Collect {
  std::vector<std::int64_t> got;
  void value(std::int64_t v) { got.push_back(v); }
  void values(std::span<const std::int64_t> vs) { got.insert(got.end(), vs.begin(), vs.end()); }
};

// Texts whose values come in blocks, one by one and mixed, with reads that end or fail.
const char* const kTexts[] = {
    "",      "1 2 3", "-9223372036854775808 9223372036854775807 x 5", "1 2 99999999999999999999 4",
    "1 2 +",
};

std::string dense_text(std::size_t count, unsigned digits) {
  std::mt19937_64 rng(digits);
  std::string text;
  std::uint64_t low = 1;
  for (unsigned d = 1; d < digits; ++d) low *= 10;
  for (std::size_t i = 0; i < count; ++i) {
    text += (rng() % 3 == 0 ? "-" : "") + std::to_string(low + rng() % (9 * low)) + " ";
  }
  return text;
}

// read_into and read_each of the opt-in header, with every kernel and limit, read what the
// stream reads and stop where it stops.
TEST(SinkHeader, ReadIntoAndReadEachReadAsTheStream) {
  std::vector<std::string> texts(std::begin(kTexts), std::end(kTexts));
  for (const unsigned digits : {1U, 3U, 12U, 19U}) texts.push_back(dense_text(2000, digits));
  texts.push_back(dense_text(700, 1) + "garbage " + dense_text(50, 2));
  for (const std::string& text : texts) {
    const test::StreamReads expected = test::stream_reads(text);
    for (const Kernel kernel : supported_kernels()) {
      for (const std::int64_t limit : {std::int64_t{0}, std::int64_t{1}, std::int64_t{1000000}}) {
        const auto wanted = static_cast<std::size_t>(
            std::min<std::int64_t>(limit, static_cast<std::int64_t>(expected.values.size())));
        const std::vector<std::int64_t> first(
            expected.values.begin(), expected.values.begin() + static_cast<std::ptrdiff_t>(wanted));
        Reader into(text);
        into.use_kernel(kernel);
        Collect sink;
        EXPECT_EQ(into.read_into(limit, sink), static_cast<std::int64_t>(wanted));
        EXPECT_EQ(sink.got, first) << kernel_name(kernel) << " " << text.substr(0, 40);
        Reader each(text);
        each.use_kernel(kernel);
        std::vector<std::int64_t> got;
        EXPECT_EQ(each.read_each(limit, [&](std::int64_t v) { got.push_back(v); }),
                  static_cast<std::int64_t>(wanted));
        EXPECT_EQ(got, first) << kernel_name(kernel) << " " << text.substr(0, 40);
        if (static_cast<std::int64_t>(wanted) < limit) {
          EXPECT_EQ(into.failure().status, expected.stop.status) << kernel_name(kernel);
        }
      }
    }
  }
}

// A sink that throws ends the read: the reader stands after the values it was handed, the batch
// that threw among them, and reads on from there, nothing twice.
TEST(SinkHeader, ASinkThatThrowsLeavesTheReaderAfterWhatItWasHanded) {
  const std::string text = dense_text(5000, 2) + dense_text(300, 18) + dense_text(3000, 1);
  const std::vector<std::int64_t> expected = test::stream_reads(text).values;
  struct Throwing {
    std::size_t handed = 0;
    std::size_t limit;
    void value(std::int64_t /*v*/) { take(1); }
    void values(std::span<const std::int64_t> vs) { take(vs.size()); }
    void take(std::size_t count) {
      handed += count;
      if (handed >= limit) throw std::runtime_error("enough");
    }
  };
  for (const Kernel kernel : supported_kernels()) {
    for (const std::size_t limit : {1UL, 1000UL, 5100UL, 5500UL}) {
      Reader reader(text);
      reader.use_kernel(kernel);
      Throwing sink{0, limit};
      EXPECT_THROW((void)reader.read_into(1000000, sink), std::runtime_error);
      std::vector<std::int64_t> rest;
      (void)reader.read_each(1000000, [&](std::int64_t v) { rest.push_back(v); });
      ASSERT_LE(sink.handed, expected.size());
      EXPECT_EQ(rest,
                std::vector<std::int64_t>(
                    expected.begin() + static_cast<std::ptrdiff_t>(sink.handed), expected.end()))
          << kernel_name(kernel) << ", thrown at " << limit << " values";
    }
  }
}

// The umbrella header brings every public header: a name of each.
TEST(Umbrella, BringsEveryHeader) {
  const std::vector<std::int64_t> values = {1, 2, 1, 0, 1};
  EXPECT_EQ(count(values), 3);                             // count.hpp
  EXPECT_TRUE(kernel_supported(best_kernel()));            // kernel.hpp
  EXPECT_EQ(summarize(values).count(), 3);                 // pieces.hpp
  EXPECT_EQ(next_cut("5 1 2", 1), 1U);                     // text_pieces.hpp
  EXPECT_TRUE(scan_supported(best_scan()));                // staircase.hpp
  EXPECT_STREQ(version(), STAIRCASE_VERSION_STRING);       // version.hpp
  Reader reader("1 2");                                    // reader.hpp
  EXPECT_EQ(reader.read_each(2, [](std::int64_t) {}), 2);  // sink.hpp
}

// A reader made by move assignment from `from`, over a reader that had read something else.
Reader assigned_from(Reader&& from) {
  Reader reader("4 4 4");
  EXPECT_EQ(reader.next().value, 4);
  reader = std::move(from);
  return reader;
}

// What a reader moved from and a reader moved to read, by construction and by assignment, after
// some reads or none, over a text and over a source refilled in small chunks: the one moved to
// goes on exactly where the other stood (values, the failure, bytes consumed, kernel), and the
// one moved from reads as a reader of an empty text.
TEST(ReaderMove, TheReaderMovedToGoesOnWhereTheOtherStood) {
  static_assert(std::is_nothrow_move_constructible_v<Reader>);
  static_assert(std::is_nothrow_move_assignable_v<Reader>);
  static_assert(!std::is_copy_constructible_v<Reader>);
  const std::string text = "9 1 -2 33 444 5555 12x 7 8 9";
  const test::StreamReads expected = test::stream_reads(text);
  const Kernel kernel = supported_kernels().back();
  for (const bool from_source : {false, true}) {
    for (const bool by_assignment : {false, true}) {
      for (std::size_t before = 0; before <= expected.values.size(); ++before) {
        SCOPED_TRACE(testing::Message() << "source " << from_source << ", assigned "
                                        << by_assignment << ", after " << before << " reads");
        test::ChunkedSource source(text, 3);
        std::vector<char> buffer(5);
        Reader first = from_source ? Reader(source, buffer) : Reader(text);
        first.use_kernel(kernel);
        std::vector<std::int64_t> values;
        for (std::size_t i = 0; i < before; ++i) values.push_back(first.next().value);
        const std::uint64_t consumed = first.consumed();

        Reader second = by_assignment ? assigned_from(std::move(first)) : Reader(std::move(first));
        EXPECT_EQ(second.consumed(), consumed);
        EXPECT_EQ(second.kernel(), kernel);
        ReadResult read = second.next();
        for (; read.status == ReadStatus::ok; read = second.next()) values.push_back(read.value);
        EXPECT_EQ(values, expected.values);
        EXPECT_EQ(read.status, expected.stop.status);
        EXPECT_EQ(read.value, expected.stop.value);
        EXPECT_TRUE(second.failed());
        EXPECT_EQ(second.next().status, ReadStatus::end);

        // NOLINTBEGIN(bugprone-use-after-move,clang-analyzer-cplusplus.Move): what it reads now
        EXPECT_EQ(first.consumed(), 0U);
        EXPECT_EQ(first.kernel(), kernel);
        EXPECT_FALSE(first.failed());
        EXPECT_EQ(first.next().status, ReadStatus::end);
        // NOLINTEND(bugprone-use-after-move,clang-analyzer-cplusplus.Move)
      }
    }
  }
}

}  // namespace
}  // namespace v3
}  // namespace staircase
