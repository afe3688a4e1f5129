// The plan's steps against the brute force. Each byte is a value (its low bits, over a small
// alphabet around 0 that both ends of the range join) or, with its top bit, the end of a block;
// every step crosses through its byte form, as between processes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "models/brute_force.hpp"
#include "staircase/pieces.hpp"
#include "staircase/plan.hpp"

namespace {

template <class T>
T travelled(const T& x) {
  return T::from_bytes(x.to_bytes());
}

std::int64_t value_of(std::uint8_t b) {
  switch (b & 0x1f) {
    case 0x1f:
      return INT64_MAX;
    case 0x1e:
      return INT64_MIN;
    default:
      return static_cast<std::int64_t>(b & 0x1f) - 15;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::int64_t> values;
  std::vector<staircase::Piece> blocks;
  std::size_t from = 0;
  for (std::size_t i = 0; i < size; ++i) {
    if ((data[i] & 0x80) != 0 && values.size() > from) {
      blocks.push_back(staircase::summarize(std::span(values).subspan(from)));
      from = values.size();
    }
    values.push_back(value_of(data[i]));
  }
  if (values.size() > from) blocks.push_back(staircase::summarize(std::span(values).subspan(from)));

  std::vector<staircase::BlockHeader> headers;
  headers.reserve(blocks.size());
  staircase::Piece whole;
  for (std::size_t k = 0; k < blocks.size(); ++k) {
    headers.push_back(travelled(blocks[k].header(k)));
    whole.append(blocks[k]);
  }
  const staircase::Plan plan(headers);
  std::vector<staircase::Questions> questions = plan.questions();
  for (const staircase::Ask& ask : plan.asks()) {
    for (const staircase::Questions& q :
         blocks.at(static_cast<std::size_t>(ask.block)).questions(travelled(ask))) {
      questions.push_back(travelled(q));
    }
  }
  std::vector<staircase::Answer> answers;
  answers.reserve(questions.size());
  for (const staircase::Questions& q : questions) {
    answers.push_back(travelled(blocks.at(static_cast<std::size_t>(q.to)).answer(q)));
  }
  const std::int64_t expected = staircase::test::brute_force_count(values);
  if (plan.count(answers) != expected || whole.count() != expected) std::abort();
  if (travelled(whole).count() != expected) std::abort();
  return 0;
}
