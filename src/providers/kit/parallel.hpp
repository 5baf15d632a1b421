#pragma once
// Per-file work of one reader operation spread over the shared
// work-stealing pool, optionally on at most N threads, or over a pool of
// its own whose results are taken in order as they come. Results keep the
// input order; an item's failure (an error result or an exception) stays
// with that item. Fewer than two items run on the caller's thread. TBB
// stays in the .cpp.
#include <cstddef>
#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "utils/result.hpp"

namespace lorevane::providers::kit {

namespace detail {
// Calls body(i) for every i below n; max_threads 0: the pool's own width.
void run_indexed(std::size_t n, std::size_t max_threads, const std::function<void(std::size_t)>& body);
template <class R>
struct ResultOf {
  using type = Result<R>;
};
template <class U>
struct ResultOf<Result<U>> {
  using type = Result<U>;
};
}  // namespace detail

// `f(item)` for every item; `f` returns a value or a Result of one. The
// answer holds one Result per item, in input order.
template <class T, class F>
auto parallel_map(const std::vector<T>& items, F&& f, std::size_t max_threads = 0)
    -> std::vector<typename detail::ResultOf<std::invoke_result_t<F&, const T&>>::type> {
  using R = typename detail::ResultOf<std::invoke_result_t<F&, const T&>>::type;
  std::vector<std::optional<R>> slots(items.size());
  auto one = [&](std::size_t i) {
    try {
      slots[i].emplace(f(items[i]));
    } catch (const std::exception& e) {
      slots[i].emplace(Error(e.what()));
    } catch (...) {
      slots[i].emplace(Error("unknown failure"));
    }
  };
  if (items.size() < 2) {
    for (std::size_t i = 0; i < items.size(); ++i) one(i);
  } else {
    detail::run_indexed(items.size(), max_threads, one);
  }
  std::vector<R> out;
  out.reserve(items.size());
  for (auto& slot : slots) out.push_back(std::move(*slot));
  return out;
}

// `body(worker, i)` for every index below n, the indexes handed out one at
// a time from a shared counter to up to `max_threads` workers, the caller's
// thread being worker 0; so a long item holds up only its own worker, and
// the others go on with the rest. `worker` is below max(max_threads, 1):
// per-worker state needs no lock. The first exception stops the handing
// out and is thrown again on the caller's thread once every worker is done.
// When no thread can be made, the caller's thread does it all.
void for_each_shared(std::size_t n, std::size_t max_threads,
                     const std::function<void(std::size_t worker, std::size_t i)>& body);

// The values of the items that succeeded, in input order; failures dropped.
template <class U>
std::vector<U> successes(std::vector<Result<U>>&& results) {
  std::vector<U> out;
  out.reserve(results.size());
  for (auto& r : results)
    if (r) out.push_back(std::move(r).value());
  return out;
}

}  // namespace lorevane::providers::kit
