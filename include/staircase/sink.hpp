// Reader::read_into and Reader::read_each: bulk reads into a sink or a callable of the caller's.
// An opt-in header: include it to call them; nothing else of the library includes it.
//
// Its ABI rule. These are the library's only templates that a caller's code instantiates, so
// they are compiled into the caller's binary, not into the library. Each is a thin adapter: it
// passes the sink to Reader::read_batches, an exported function of the library, as a context
// pointer with a plain function that hands each batch on, and the library's reading loops call
// that function once a batch (a value read alone is a batch of one). So they depend on nothing
// of the library but read_batches' signature and the meaning of its batches, and within a major
// version both stay as they are: a program built against this header runs on any library of the
// same SOVERSION. Changing either breaks the ABI, which needs a new major version.
//
// Speed: one indirect call a batch, of up to Reader::kMaxBatch values, and one a value in
// stretches that blocks do not suit; the library's own counts take the same loops with their
// sinks inlined.
#pragma once

#include <concepts>
#include <cstdint>
#include <span>
#include <type_traits>

#include "staircase/reader.hpp"

namespace staircase {
inline namespace v3 {

namespace detail {

// The address of `object` (whatever its operator&) as read_batches' context.
template <class T>
void* context_of(T& object) noexcept {
  return const_cast<void*>(static_cast<const volatile void*>(__builtin_addressof(object)));
}

}  // namespace detail

template <ValueSink Sink>
auto Reader::read_into(std::int64_t limit, Sink& sink) {
  const TakeBatch take = [](void* context, std::span<const std::int64_t> batch) {
    Sink& into = *static_cast<Sink*>(context);
    if (batch.size() == 1) {
      into.value(batch[0]);
    } else {
      into.values(batch);
    }
  };
  return read_batches(limit, take, detail::context_of(sink));
}

template <std::invocable<std::int64_t> Consume>
auto Reader::read_each(std::int64_t limit, Consume&& consume) {
  using Callable = std::remove_reference_t<Consume>;
  const TakeBatch take = [](void* context, std::span<const std::int64_t> batch) {
    Callable& each = *static_cast<Callable*>(context);
    for (const std::int64_t value : batch) each(value);
  };
  return read_batches(limit, take, detail::context_of(consume));
}

}  // namespace v3
}  // namespace staircase
