#include "staircase/staircase.hpp"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace staircase {
namespace {

constexpr std::int64_t kMinValue = INT64_MIN;
constexpr std::size_t kSlotBytes = sizeof(std::int64_t);
// The first block: 64 KiB. Later blocks double.
constexpr std::size_t kFirstBlockBytes = std::size_t{1} << 16;

// What an empty staircase points into before its first insertion. Never written: feed() and
// insert() make room before they store.
std::int64_t kEmptyGuards[8] = {kMinValue, kMinValue, kMinValue, kMinValue,
                                kMinValue, kMinValue, kMinValue, kMinValue};

// Storage grows by doubling. On Linux the block is a private mapping grown with mremap, which
// moves page tables rather than bytes: no copy, and no moment where the old and the new block
// are both resident, so a staircase of k values costs 8k bytes of memory and a few pages.
#if defined(__linux__)
void* allocate_block(std::size_t bytes) {
  void* block = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return block == MAP_FAILED ? nullptr : block;
}
void* resize_block(void* block, std::size_t old_bytes, std::size_t new_bytes) {
  void* moved = ::mremap(block, old_bytes, new_bytes, MREMAP_MAYMOVE);
  return moved == MAP_FAILED ? nullptr : moved;
}
void free_block(void* block, std::size_t bytes) { ::munmap(block, bytes); }
#else
void* allocate_block(std::size_t bytes) { return std::malloc(bytes); }
void* resize_block(void* block, std::size_t /*old_bytes*/, std::size_t new_bytes) {
  return std::realloc(block, new_bytes);
}
void free_block(void* block, std::size_t /*bytes*/) { std::free(block); }
#endif

}  // namespace

Staircase::Staircase() noexcept : base_(kEmptyGuards + kGuard), top_(base_ - 1), limit_(base_) {}

Staircase::Staircase(Staircase&& other) noexcept : Staircase() { *this = std::move(other); }

Staircase& Staircase::operator=(Staircase&& other) noexcept {
  std::swap(base_, other.base_);
  std::swap(top_, other.top_);
  std::swap(limit_, other.limit_);
  return *this;
}

Staircase::~Staircase() { release(); }

void Staircase::release() noexcept {
  if (limit_ == base_) return;  // never allocated
  std::int64_t* block = base_ - kGuard;
  free_block(block, static_cast<std::size_t>(limit_ - block) * kSlotBytes);
}

std::int64_t* Staircase::grow_from(std::int64_t* top) {
  top_ = top;
  reserve(1);
  return top_;
}

void Staircase::reserve(std::size_t more) {
  const std::size_t count = size();
  const std::size_t needed = (kGuard + count + more) * kSlotBytes;
  std::int64_t* old_block = base_ - kGuard;
  const std::size_t old_bytes =
      limit_ == base_ ? 0 : static_cast<std::size_t>(limit_ - old_block) * kSlotBytes;
  if (needed <= old_bytes) return;
  std::size_t new_bytes = old_bytes == 0 ? kFirstBlockBytes : old_bytes;
  while (new_bytes < needed) new_bytes *= 2;

  void* block;
  if (old_bytes == 0) {
    block = allocate_block(new_bytes);
    if (block != nullptr) std::fill_n(static_cast<std::int64_t*>(block), kGuard, kMinValue);
  } else {
    block = resize_block(old_block, old_bytes, new_bytes);
  }
  if (block == nullptr) throw std::bad_alloc();
  auto* slots = static_cast<std::int64_t*>(block);
  base_ = slots + kGuard;
  top_ = base_ + static_cast<std::ptrdiff_t>(count) - 1;
  limit_ = slots + new_bytes / kSlotBytes;
}

}  // namespace staircase
