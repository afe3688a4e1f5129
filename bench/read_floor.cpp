// The floor of reading: read() standard input through a 1 MiB buffer and count its line feeds,
// every byte looked at (32 at a time with AVX2 where the processor has it). Nothing of a count
// is computed: what the program costs beyond this is its own work.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define STAIRCASE_FLOOR_AVX2 1
#else
#define STAIRCASE_FLOOR_AVX2 0
#endif

namespace {

unsigned char buffer[std::size_t{1} << 20];

std::uint64_t count_plain(const unsigned char* p, std::size_t size) {
  std::uint64_t count = 0;
  for (std::size_t i = 0; i < size; ++i) count += static_cast<std::uint64_t>(p[i] == '\n');
  return count;
}

#if STAIRCASE_FLOOR_AVX2
__attribute__((target("avx2,popcnt"))) std::uint64_t count_avx2(const unsigned char* p,
                                                                std::size_t size) {
  std::uint64_t count = 0;
  std::size_t i = 0;
  const __m256i line_feed = _mm256_set1_epi8('\n');
  for (; i + 32 <= size; i += 32) {
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
    const auto mask =
        static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, line_feed)));
    count += static_cast<std::uint64_t>(_mm_popcnt_u32(mask));
  }
  return count + count_plain(p + i, size - i);
}
#endif

}  // namespace

int main() {
#if STAIRCASE_FLOOR_AVX2
  __builtin_cpu_init();
  const bool avx2 = __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("popcnt") != 0;
#endif
  std::uint64_t lines = 0;
  for (;;) {
    const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (got <= 0) break;
    const auto size = static_cast<std::size_t>(got);
#if STAIRCASE_FLOOR_AVX2
    lines += avx2 ? count_avx2(buffer, size) : count_plain(buffer, size);
#else
    lines += count_plain(buffer, size);
#endif
  }
  std::printf("%llu\n", static_cast<unsigned long long>(lines));
  return 0;
}
