// Names every kernel and every scan in turn, as a caller may, and counts with each one taken:
// prints a line for each, "taken" with the count or "refused" with the reason, and exits 1 when a
// count is wrong or a choice fails otherwise. Run on emulated processors, where a kernel taken
// that the processor lacks would end it by SIGILL instead.
#include <cstdint>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "staircase/count.hpp"
#include "staircase/kernel.hpp"
#include "staircase/reader.hpp"
#include "staircase/staircase.hpp"

namespace {

// Numbers that take every kernel's blocks (single digits, short and long numbers) and, in
// memory, every scan (wide values in batches of no shorter way); the count of each is known.
std::string text_of(const std::vector<std::int64_t>& values) {
  std::string text = std::to_string(values.size());
  for (const std::int64_t v : values) text += " " + std::to_string(v);
  return text;
}

std::vector<std::int64_t> values_of() {
  std::vector<std::int64_t> values;
  std::uint64_t x = 7;
  for (int i = 0; i < 4000; ++i) {
    x = x * 6364136223846793005U + 1442695040888963407U;
    const auto value = static_cast<std::int64_t>(x >> 1);
    values.push_back(i % 3 == 0 ? value % 10 : (i % 3 == 1 ? value % 100000 : value));
  }
  return values;
}

}  // namespace

int main() {
  const std::vector<std::int64_t> values = values_of();
  const std::string text = text_of(values);
  bool ok = true;
  std::int64_t expected = 0;
  try {
    staircase::Reader reader(text);
    reader.use_kernel(staircase::Kernel::one_by_one);
    expected = staircase::count_input(reader);
  } catch (const std::exception& e) {
    std::printf("the count one by one failed: %s\n", e.what());
    return 1;
  }
  for (unsigned k = 0; k <= static_cast<unsigned>(staircase::Kernel::avx512); ++k) {
    const auto kernel = static_cast<staircase::Kernel>(k);
    try {
      staircase::Reader reader(text);
      reader.use_kernel(kernel);
      const std::int64_t got = staircase::count_input(reader);
      std::printf("kernel %s: taken, count %lld\n", staircase::kernel_name(kernel),
                  static_cast<long long>(got));
      ok = ok && got == expected;
    } catch (const std::invalid_argument& e) {
      std::printf("kernel %s: refused: %s\n", staircase::kernel_name(kernel), e.what());
    }
  }
  for (const staircase::Scan scan : {staircase::Scan::halves, staircase::Scan::window}) {
    try {
      const std::int64_t got = staircase::count(values, scan);
      std::printf("scan %s: taken, count %lld\n", staircase::scan_name(scan),
                  static_cast<long long>(got));
      ok = ok && got == expected;
    } catch (const std::invalid_argument& e) {
      std::printf("scan %s: refused: %s\n", staircase::scan_name(scan), e.what());
    }
  }
  std::printf("expected count %lld: %s\n", static_cast<long long>(expected),
              ok ? "every choice taken counted it" : "a choice taken counted otherwise");
  return ok ? 0 : 1;
}
