// Every byte form read from arbitrary bytes: the first byte picks the form. What is accepted
// writes bytes that read back to the same, and counts, plans and asks (reading blocks on from
// a fixed text) without undefined behaviour; what is refused is refused with
// std::invalid_argument.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "staircase/pieces.hpp"
#include "staircase/plan.hpp"
#include "staircase/text_pieces.hpp"

namespace {

template <class T>
void round_trip(std::span<const std::byte> bytes) {
  T x;
  try {
    x = T::from_bytes(bytes);
  } catch (const std::invalid_argument&) {
    return;
  }
  const std::vector<std::byte> again = x.to_bytes();
  if (!(T::from_bytes(again) == x)) std::abort();
  if (T::from_bytes(again).to_bytes() != again) std::abort();
}

void use(const staircase::Piece& p) {
  (void)p.count();
  (void)p.header(0);
}

// Every block's text, for the counts that read blocks again or on: the text that the corpus's
// summaries of blocks kept in part were made from (those of block 0 read it as the input's
// start), so that the checks on where a block resumes and the reads on past it are fuzzed.
class FixedTexts final : public staircase::BlockTexts {
 public:
  std::string_view block(std::uint64_t index) override {
    return index == 0 ? "27 9 8 7 6 5 4 3 2 1" : " 9 8 7 6 5 4 3 2 1";
  }
};

void use(const staircase::TextPiece& p) {
  FixedTexts texts;
  try {
    const staircase::Plan plan(p.headers());
    if (!plan.reread()) {
      for (const staircase::Ask& ask : plan.asks()) (void)p.questions(ask, texts);
    }
    if (p.holds_count()) (void)p.count(texts);
    if (p.holds_count()) (void)p.count();
  } catch (const std::logic_error&) {
    // Refused: headers out of place, a block to read again or on, or a text of another length.
  } catch (const std::overflow_error&) {
  }
}

template <class T>
void read_and_use(std::span<const std::byte> bytes) {
  round_trip<T>(bytes);
  try {
    use(T::from_bytes(bytes));
  } catch (const std::invalid_argument&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const auto bytes = std::as_bytes(std::span(data + 1, size - 1));
  switch (data[0] % 6) {
    case 0:
      read_and_use<staircase::Piece>(bytes);
      break;
    case 1:
      read_and_use<staircase::TextPiece>(bytes);
      break;
    case 2:
      round_trip<staircase::BlockHeader>(bytes);
      break;
    case 3:
      round_trip<staircase::Ask>(bytes);
      break;
    case 4:
      round_trip<staircase::Questions>(bytes);
      break;
    default:
      round_trip<staircase::Answer>(bytes);
      break;
  }
  return 0;
}
