// The plan over the blocks' headers: which block holds what of a text's values, what each block
// is asked, and the count from the answers.
#include "staircase/plan.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

#include "pieces/block.hpp"
#include "pieces/plan_checks.hpp"
#include "pieces/plan_core.hpp"
#include "reading/stream_rules.hpp"

namespace staircase {
inline namespace v3 {
namespace {

[[noreturn]] void refuse(const std::string& why) {
  throw std::invalid_argument("staircase::Plan: " + why);
}

// The blocks whose values count, in order, as the walk takes them.
class Walk {
 public:
  void take(const BlockHeader& h) {
    if (h.values == 0) return;
    size_ = detail::add_sizes(size_, h.values);
    inner_ += h.inner_matches;
    zero_ = zero_ || h.zero;
    if (!stack_.empty() && h.first >= stack_.threshold()) {
      const std::int64_t low = std::max(h.minimum, stack_.threshold());
      const std::span<const Earlier> reach = stack_.reach(low, h.first);
      asks_.push_back({h.block, stack_.threshold(), {reach.begin(), reach.end()}});
    }
    stack_.push(h.block, h.minimum);
  }
  // `count` zeros after the values taken: all but the first match each other, and the first
  // can match a 0 on the staircase before it.
  void take_zeros(std::int64_t count) {
    if (count <= 0) return;
    size_ = detail::add_sizes(size_, count);
    inner_ += count - 1;
    zero_ = true;
    if (!stack_.empty() && 0 >= stack_.threshold()) {
      questions_.push_back({Plan::kPlanner, stack_.target_of(0), {0}});
    }
  }

  std::int64_t size_ = 0;
  std::int64_t inner_ = 0;
  bool zero_ = false;
  detail::MinimaStack stack_;
  std::vector<Ask> asks_;
  std::vector<Questions> questions_;
};

// The count n where a head's count read failed: the values are all 0.
std::int64_t failed_count(const BlockHeader& h) {
  const std::int64_t n = detail::count_of({h.count, h.count_status});
  return n > 0 ? 0 : n;
}

}  // namespace

Plan::Plan(std::span<const BlockHeader> headers) {
  for (std::size_t k = 0; k < headers.size(); ++k) {
    detail::check_header(headers[k], "staircase::Plan");
    if (headers[k].block != k) {
      refuse("the header at " + std::to_string(k) + " is of block " +
             std::to_string(headers[k].block));
    }
  }
  Walk walk;
  const bool text = !headers.empty() && headers[0].kind != BlockKind::values;
  if (!text) {
    for (const BlockHeader& h : headers) {
      if (h.kind != BlockKind::values) refuse("a text block among values");
      walk.take(h);
    }
  } else {
    if (headers[0].kind != BlockKind::head) refuse("a text's block 0 is read as its start");
    // The block that holds the count: the first with a number.
    std::size_t c = 0;
    const auto has_number = [](const BlockHeader& h) {
      return h.kind == BlockKind::head ? h.count_status != ReadStatus::end : h.values > 0;
    };
    while (c < headers.size() && !has_number(headers[c])) {
      if (c > 0 && headers[c].kind != BlockKind::text)
        refuse("a head after block 0 holds no number");
      ++c;
    }
    if (c == headers.size()) return;  // no number at all: the count reads as 0
    const BlockHeader& head = headers[c];
    if (head.kind != BlockKind::head) {
      reread_ = ReRead{head.block, true, 0};
      return;
    }
    if (head.count_status != ReadStatus::ok) {
      fixed_ = failed_count(head);
      return;
    }
    const std::int64_t n = head.count;
    if (n <= 0) {
      fixed_ = n;
      return;
    }
    walk.take(head);
    std::int64_t need = n - head.values;
    bool failed = head.failed;
    for (std::size_t k = c + 1; k < headers.size() && need > 0 && !failed; ++k) {
      const BlockHeader& h = headers[k];
      if (h.kind != BlockKind::text) refuse("a head after the block that holds the count");
      if (h.limit != 0 && (h.limit != need || h.values != need)) {
        refuse("block " + std::to_string(k) + " was read again to " + std::to_string(h.limit) +
               " numbers and holds " + std::to_string(h.values) + ", where " +
               std::to_string(need) + " count");
      }
      if (h.values > need) {
        reread_ = ReRead{h.block, false, need};
        return;
      }
      walk.take(h);
      need -= h.values;
      failed = h.failed;
    }
    walk.take_zeros(need);  // the text ended, or a read failed, before the n-th value
  }
  answered_ = true;
  size_ = walk.size_;
  zero_ = walk.zero_;
  inner_ = walk.inner_;
  asks_ = std::move(walk.asks_);
  questions_ = std::move(walk.questions_);
  for (const Ask& ask : asks_) {
    for (const Earlier& e : ask.earlier) asked_.emplace_back(ask.block, e.block);
  }
  for (const Questions& q : questions_) asked_.emplace_back(q.from, q.to);
  std::sort(asked_.begin(), asked_.end());
}

std::int64_t Plan::count(std::span<const Answer> answers) const {
  if (reread_) {
    throw std::logic_error("staircase::Plan::count: block " + std::to_string(reread_->block) +
                           " must be read again first");
  }
  if (!answered_) {
    if (!answers.empty()) refuse("answers where nothing was asked");
    return fixed_;
  }
  std::vector<std::pair<std::uint64_t, std::uint64_t>> pairs;
  pairs.reserve(answers.size());
  std::int64_t hits = 0;
  for (const Answer& a : answers) {
    if (!std::binary_search(asked_.begin(), asked_.end(), std::pair(a.from, a.to))) {
      refuse("an answer of block " + std::to_string(a.to) + " to block " + std::to_string(a.from) +
             ", which was not asked");
    }
    if (a.hits < 0 || a.hits > a.asked) {
      refuse("an answer of block " + std::to_string(a.to) + " to block " + std::to_string(a.from) +
             " no block can give");
    }
    hits = detail::add_sizes(hits, a.hits);
    pairs.emplace_back(a.from, a.to);
  }
  std::sort(pairs.begin(), pairs.end());
  if (std::adjacent_find(pairs.begin(), pairs.end()) != pairs.end()) refuse("an answer twice");
  if (pairs.size() != asked_.size()) {
    // Every answer was asked for and none came twice: the first asked for that is not there.
    const auto missing = std::mismatch(asked_.begin(), asked_.end(), pairs.begin(), pairs.end());
    refuse("no answer of block " + std::to_string(missing.first->second) + " to block " +
           std::to_string(missing.first->first));
  }
  const std::int64_t matches = detail::add_sizes(inner_, hits);
  if (matches > detail::zero_rule(size_, zero_)) refuse("more matches than values can have");
  return detail::zero_rule(size_, zero_) - matches;
}

}  // namespace v3
}  // namespace staircase
