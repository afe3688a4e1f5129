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

#include "staircase/choice.hpp"
#include "staircase/count.hpp"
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

// The count taken with a kernel or a scan, as a caller takes either.
std::int64_t count_with(staircase::Kernel kernel, const std::string& text,
                        const std::vector<std::int64_t>& /*values*/) {
  staircase::Reader reader(text);
  reader.use_kernel(kernel);
  return staircase::count_input(reader);
}
std::int64_t count_with(staircase::Scan scan, const std::string& /*text*/,
                        const std::vector<std::int64_t>& values) {
  return staircase::count(values, scan);
}

// Names every value of the kind W up to `last`, the choice asked of each the same way: taken,
// it must count `expected`, and be what supported(w) said; refused, supported(w) must have said
// so. Prints a line for each; false when any of it fails.
template <staircase::Choice W>
bool each_choice(const char* kind, W last, const std::string& text,
                 const std::vector<std::int64_t>& values, std::int64_t expected) {
  bool ok = true;
  for (unsigned v = 0; v <= static_cast<unsigned>(last); ++v) {
    const auto way = static_cast<W>(v);
    try {
      const std::int64_t got = count_with(way, text, values);
      std::printf("%s %s: taken, count %lld\n", kind, staircase::name(way),
                  static_cast<long long>(got));
      ok = ok && got == expected && staircase::supported(way);
    } catch (const std::invalid_argument& e) {
      std::printf("%s %s: refused: %s\n", kind, staircase::name(way), e.what());
      ok = ok && !staircase::supported(way);
    }
  }
  return ok;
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
  ok = each_choice("kernel", staircase::Kernel::avx512, text, values, expected) && ok;
  ok = each_choice("scan", staircase::Scan::window, text, values, expected) && ok;
  std::printf("expected count %lld: %s\n", static_cast<long long>(expected),
              ok ? "every choice taken counted it" : "a choice taken counted otherwise");
  return ok ? 0 : 1;
}
