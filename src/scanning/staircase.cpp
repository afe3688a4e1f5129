#include "staircase/staircase.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "scanning/feeder.hpp"
#include "scanning/staircase_keys.hpp"
#include "scanning/window_avx512.hpp"

namespace staircase {
inline namespace v3 {
namespace {

constexpr std::size_t kSlotBytes = sizeof(std::uint64_t);
// The first block: 512 bytes from the heap, so that a staircase of a few values (a small piece,
// a short input) costs no mapping. Blocks double; from kMappedBytes on they are mapped.
constexpr std::size_t kFirstBlockBytes = std::size_t{1} << 9;
constexpr std::size_t kMappedBytes = std::size_t{1} << 16;
static_assert(kFirstBlockBytes > 16 * kSlotBytes && kMappedBytes % kFirstBlockBytes == 0);

// Heap blocks, zeroed as they grow.
void* allocate_heap(std::size_t bytes) { return std::calloc(bytes, 1); }
void* resize_heap(void* block, std::size_t old_bytes, std::size_t new_bytes) {
  void* grown = std::realloc(block, new_bytes);
  if (grown != nullptr)
    std::memset(static_cast<char*>(grown) + old_bytes, 0, new_bytes - old_bytes);
  return grown;
}

// Large blocks. On Linux a private mapping grown with mremap, which moves page tables rather
// than bytes: no copy, and no moment where the old and the new block are both resident, so a
// staircase of k values costs 8k bytes of memory and a few pages. Either way new memory is
// zeroed: the guards are key 0, and every slot holds some key. The mapping asks for
// transparent huge pages: a staircase that grows to millions of elements then takes a page
// fault every 2 MiB rather than every 4 KiB (docs/performance.md has the figures). Only what
// is touched is resident either way; the advice is ignored where unsupported.
#if defined(__linux__)
void* allocate_mapped(std::size_t bytes) {
  void* block = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) return nullptr;
  (void)::madvise(block, bytes, MADV_HUGEPAGE);
  return block;
}
void* resize_mapped(void* block, std::size_t old_bytes, std::size_t new_bytes) {
  void* moved = ::mremap(block, old_bytes, new_bytes, MREMAP_MAYMOVE);
  return moved == MAP_FAILED ? nullptr : moved;
}
void free_mapped(void* block, std::size_t bytes) { ::munmap(block, bytes); }
#else
void* allocate_mapped(std::size_t bytes) { return allocate_heap(bytes); }
void* resize_mapped(void* block, std::size_t old_bytes, std::size_t new_bytes) {
  return resize_heap(block, old_bytes, new_bytes);
}
void free_mapped(void* block, std::size_t /*bytes*/) { std::free(block); }
#endif

void* allocate_block(std::size_t bytes) {
  return bytes < kMappedBytes ? allocate_heap(bytes) : allocate_mapped(bytes);
}
// The heap block grows on the heap up to kMappedBytes, and is then copied into a mapping, once.
void* resize_block(void* block, std::size_t old_bytes, std::size_t new_bytes) {
  if (new_bytes < kMappedBytes) return resize_heap(block, old_bytes, new_bytes);
  if (old_bytes >= kMappedBytes) return resize_mapped(block, old_bytes, new_bytes);
  void* mapped = allocate_mapped(new_bytes);
  if (mapped == nullptr) return nullptr;
  std::memcpy(mapped, block, old_bytes);
  std::free(block);
  return mapped;
}
void free_block(void* block, std::size_t bytes) {
  if (bytes < kMappedBytes) {
    std::free(block);
  } else {
    free_mapped(block, bytes);
  }
}

using detail::Feeder;
using detail::Key;
constexpr std::ptrdiff_t kGuard = Feeder::kGuard;

// What an empty staircase points into before its first block: guards alone. Never written: a
// step makes room before it stores.
Key empty_guards[kGuard] = {};

// The scans of this build this processor runs, the one a new staircase uses first: found once.
std::span<const Scan> find_supported_scans() noexcept {
  static std::array<Scan, 2> supported{};
  std::size_t count = 0;
  if (detail::window_avx512::processor_runs()) supported[count++] = Scan::window;
  supported[count++] = Scan::halves;
  return {supported.data(), count};
}

}  // namespace

template <>
std::span<const Scan> supported<Scan>() noexcept {
  static const std::span<const Scan> scans = find_supported_scans();
  return scans;
}

bool supported(Scan scan) noexcept {
  const std::span<const Scan> scans = supported<Scan>();
  return std::find(scans.begin(), scans.end(), scan) != scans.end();
}

const char* name(Scan scan) noexcept {
  switch (scan) {
    case Scan::halves:
      return "halves";
    case Scan::window:
      return detail::window_avx512::kName;
  }
  return "unknown";
}

const char* features(Scan scan) noexcept {
  return scan == Scan::window ? detail::window_avx512::kFeatures : "";
}

std::span<const Scan> supported_scans() noexcept { return supported<Scan>(); }
bool scan_supported(Scan scan) noexcept { return supported(scan); }
Scan best_scan() noexcept { return best<Scan>(); }
const char* scan_name(Scan scan) noexcept { return name(scan); }
const char* scan_features(Scan scan) noexcept { return features(scan); }

Staircase::Staircase() noexcept
    : base_(empty_guards + kGuard), top_(base_ - 1), limit_(base_), scan_(best_scan()) {}

Staircase::Staircase(Staircase&& other) noexcept : Staircase() { *this = std::move(other); }

Staircase& Staircase::operator=(Staircase&& other) noexcept {
  std::swap(base_, other.base_);
  std::swap(top_, other.top_);
  std::swap(limit_, other.limit_);
  std::swap(scan_, other.scan_);
  return *this;
}

Staircase::~Staircase() { Feeder::release(*this); }

bool Staircase::empty() const noexcept { return top_ < base_; }

std::size_t Staircase::size() const noexcept { return static_cast<std::size_t>(top_ + 1 - base_); }

std::int64_t Staircase::largest() const {
  if (empty()) throw std::out_of_range("staircase::Staircase::largest: the staircase is empty");
  return detail::unkey(*top_);
}

std::int64_t Staircase::smallest() const {
  if (empty()) throw std::out_of_range("staircase::Staircase::smallest: the staircase is empty");
  return detail::unkey(*base_);
}

std::vector<std::int64_t> Staircase::elements() const {
  std::vector<std::int64_t> values;
  values.reserve(size());
  for (const Key* at = base_; at <= top_; ++at) values.push_back(detail::unkey(*at));
  return values;
}

bool Staircase::feed(std::int64_t value) { return Feeder(*this)(value); }

std::int64_t Staircase::feed(std::span<const std::int64_t> values) {
  return detail::feed_in_batches(*this, values);
}

std::int64_t Staircase::feed_run(std::int64_t value, std::int64_t count) {
  if (count <= 0) return 0;
  return (count - 1) + static_cast<std::int64_t>(feed(value));
}

void Staircase::use_scan(Scan scan) {
  if (!scan_supported(scan)) {
    throw std::invalid_argument(std::string("staircase::Staircase::use_scan: the scan ") +
                                scan_name(scan) + " does not run here (it needs" +
                                scan_features(scan) + ")");
  }
  scan_ = scan;
}

namespace detail {

void Feeder::release(Staircase& s) noexcept {
  if (s.limit_ == s.base_) return;  // never allocated
  Key* block = s.base_ - kGuard;
  free_block(block, static_cast<std::size_t>(s.limit_ - block) * kSlotBytes);
}

Key* Feeder::grow_from(Staircase& s, Key* top) {
  s.top_ = top;
  grow(s);
  return s.top_;
}

void Feeder::grow(Staircase& s) {
  const std::size_t count = s.size();
  Key* old_block = s.base_ - kGuard;
  const std::size_t old_bytes =
      s.limit_ == s.base_ ? 0 : static_cast<std::size_t>(s.limit_ - old_block) * kSlotBytes;
  const std::size_t new_bytes = old_bytes == 0 ? kFirstBlockBytes : 2 * old_bytes;

  void* const block =
      old_bytes == 0 ? allocate_block(new_bytes) : resize_block(old_block, old_bytes, new_bytes);
  if (block == nullptr) throw std::bad_alloc();
  auto* slots = static_cast<Key*>(block);
  s.base_ = slots + kGuard;
  s.top_ = s.base_ + static_cast<std::ptrdiff_t>(count) - 1;
  s.limit_ = slots + new_bytes / kSlotBytes;
}

}  // namespace detail

void detail::StaircaseKeys::reserve(Staircase& s, std::size_t elements) {
  Key* const old_block = s.base_ - kGuard;
  const std::size_t old_bytes =
      s.limit_ == s.base_ ? 0 : static_cast<std::size_t>(s.limit_ - old_block) * kSlotBytes;
  if (sizeof(void*) < 8 || old_bytes >= kMappedBytes) return;
  const std::size_t slots = elements + static_cast<std::size_t>(kGuard) + detail::kMaxBatch + 64;
  if (slots > SIZE_MAX / kSlotBytes / 2) return;
  constexpr std::size_t kPage = 4096;
  const std::size_t bytes = (slots * kSlotBytes + kPage - 1) & ~(kPage - 1);
  if (bytes < kMappedBytes) return;
  const std::size_t count = s.size();
#if defined(__linux__)
  // The block starts 512 KiB before a 2 MiB boundary: a staircase that stays small touches 4 KiB
  // pages only, where a huge page at its start would be zeroed whole for a few elements; one
  // that grows takes huge pages beyond.
  constexpr std::uintptr_t kHuge = std::uintptr_t{1} << 21;
  constexpr std::uintptr_t kHead = std::uintptr_t{1} << 19;
  void* const raw =
      ::mmap(nullptr, bytes + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
  const auto from = reinterpret_cast<std::uintptr_t>(raw);
  // Below kHuge: the head given back; the rest of the extra kHuge is the tail given back.
  const std::size_t head = (((from + kHead + kHuge - 1) & ~(kHuge - 1)) - kHead) - from;
  char* const start = static_cast<char*>(raw) + head;
  if (head != 0) ::munmap(raw, head);
  ::munmap(start + bytes, kHuge - head);
  void* const block = start;
  (void)::madvise(block, bytes, MADV_HUGEPAGE);
#else
  void* const block = allocate_block(bytes);
  if (block == nullptr) throw std::bad_alloc();
#endif
  // The heap block's keys and guards, copied once; above them the mapping reads as zeros.
  if (old_bytes != 0) {
    std::memcpy(block, old_block, old_bytes);
    std::free(old_block);
  }
  auto* at = static_cast<Key*>(block);
  s.base_ = at + kGuard;
  s.top_ = s.base_ + static_cast<std::ptrdiff_t>(count) - 1;
  s.limit_ = at + bytes / kSlotBytes;
}

void detail::StaircaseKeys::trim(Staircase& s) noexcept {
#if defined(__linux__)
  if (s.limit_ == s.base_) return;
  Key* const block = s.base_ - kGuard;
  const auto bytes = static_cast<std::size_t>(s.limit_ - block) * kSlotBytes;
  if (bytes < kMappedBytes) return;
  // From the first whole page above the slot after the top: that slot must read as a key.
  constexpr std::uintptr_t kPage = 4096;
  char* const first = reinterpret_cast<char*>(block);  // page-aligned: a mapping
  const auto used = static_cast<std::uintptr_t>(reinterpret_cast<char*>(s.top_ + 2) - first);
  const std::uintptr_t from = (used + kPage - 1) & ~(kPage - 1);
  if (bytes > from) {
    // The pages read as zeros again, were they touched: keys of guards, as new memory is.
    (void)::madvise(first + from, bytes - from, MADV_DONTNEED);
  }
#else
  (void)s;
#endif
}

void detail::StaircaseKeys::assign(Staircase& s, std::span<const Key> keys) {
  // Room for the keys and a slot above them.
  while (s.limit_ - s.base_ <= static_cast<std::ptrdiff_t>(keys.size())) Feeder::grow(s);
  if (!keys.empty()) std::memcpy(s.base_, keys.data(), keys.size() * sizeof(Key));
  s.top_ = s.base_ + static_cast<std::ptrdiff_t>(keys.size()) - 1;
}

void detail::StaircaseKeys::clear(Staircase& s, std::size_t most_bytes) noexcept {
  const auto bytes = static_cast<std::size_t>(s.limit_ - (s.base_ - kGuard)) * kSlotBytes;
  if (s.limit_ != s.base_ && bytes > most_bytes) {
    Staircase empty;
    std::swap(s.base_, empty.base_);
    std::swap(s.top_, empty.top_);
    std::swap(s.limit_, empty.limit_);
    return;  // `empty` gives the room back
  }
  s.top_ = s.base_ - 1;
}

}  // namespace v3
}  // namespace staircase
