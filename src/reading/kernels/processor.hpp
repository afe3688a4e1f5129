// Whether the operating system saves a register file at a switch: the processor's extended
// control register XCR0, read where the processor says the system enabled it (OSXSAVE). The
// wider instructions fault without it, whatever the processor's feature bits say.
#pragma once

#include <cstdint>

namespace staircase {
inline namespace v3 {
namespace detail {

enum class Registers : std::uint32_t {
  ymm = 0x6,   // the SSE and AVX state: AVX2
  zmm = 0xE6,  // that, the mask registers and the upper 256 bits and 16 more registers: AVX-512
};

// Always false where the target is not x86-64.
[[nodiscard]] bool system_saves(Registers registers) noexcept;

}  // namespace detail
}  // namespace v3
}  // namespace staircase
