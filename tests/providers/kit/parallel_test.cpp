/*
 * Checks running work over many items on several threads, and sorting rows newest first. The
 * mapping tests look at result order, at failures kept to their own item and at the number of
 * threads; the test of shared indexes looks at how items are handed to workers and how an
 * exception gets back to the caller. Counters touched by several threads are atomic, while each
 * worker's own list needs no lock. The sorting tests tag each row with its input position and
 * compare the resulting order of tags.
 */
#include "providers/kit/parallel.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include "providers/kit/sort.hpp"

namespace lorevane::providers::kit {
namespace {

TEST(ParallelMap, ResultsInInputOrderWithPerItemFailures) {
  std::vector<int> items(200);
  for (int i = 0; i < 200; ++i) items[i] = i;
  auto results = parallel_map(items, [](int i) -> Result<std::string> {
    if (i % 7 == 0) return Error("seven " + std::to_string(i));
    // 100 % 7 is 2, so this item gets past the check above. The exception becomes the error of
    // this one result, with its text kept, and the other items still finish.
    if (i == 100) throw std::runtime_error("thrown at 100");
    return std::to_string(i * 2);
  });
  ASSERT_EQ(results.size(), items.size());
  for (int i = 0; i < 200; ++i) {
    if (i % 7 == 0) {
      EXPECT_EQ(results[i].error(), "seven " + std::to_string(i));
    } else if (i == 100) {
      EXPECT_EQ(results[i].error(), "thrown at 100");
    } else {
      ASSERT_TRUE(results[i]) << i;
      EXPECT_EQ(*results[i], std::to_string(i * 2));
    }
  }
  // Plain values are wrapped; failures are dropped by `successes`.
  auto plain = parallel_map(std::vector<int>{3, 1, 2}, [](int i) { return i * 10; });
  EXPECT_EQ(successes(std::move(plain)), (std::vector<int>{30, 10, 20}));
  EXPECT_TRUE(parallel_map(std::vector<int>{}, [](int i) { return i; }).empty());
}

TEST(ParallelMap, AtMostNThreadsAndSerialForOneItem) {
  std::vector<int> items(64, 0);
  std::atomic<int> running{0}, peak{0};
  auto results = parallel_map(
      items,
      [&](int) {
        int now = ++running;
        // Raises the peak to now unless another thread has already set it as high. A failed
        // exchange reloads seen, so the loop either tries again or ends once now is no longer
        // greater.
        for (int seen = peak.load(); now > seen && !peak.compare_exchange_weak(seen, now);) {
        }
        // The pause makes calls overlap, so that a third thread would very likely show in the
        // peak.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        --running;
        return 0;
      },
      2);
  EXPECT_EQ(results.size(), items.size());
  EXPECT_LE(peak.load(), 2);

  const auto caller = std::this_thread::get_id();
  auto one = parallel_map(std::vector<int>{1}, [&](int) { return std::this_thread::get_id() == caller; });
  // The dereference matters: the result itself is true for any success, while the value inside
  // says whether the caller's thread ran the item.
  EXPECT_TRUE(*one[0]);
}

TEST(SortNewestFirst, BytewiseStableOrByInstant) {
  struct Row {
    std::string time;
    int listed;
  };
  std::vector<Row> rows = {{"2025-01-01T00:00:00Z", 0},
                           {"2025-03-01T00:00:00+00:00", 1},
                           {"2025-01-01T00:00:00Z", 2},
                           {"", 3},
                           {"2025-02-01T00:00:00.500+00:00", 4}};
  auto by_text = rows;
  sort_newest_first_by_text(by_text, [](const Row& r) -> const std::string& { return r.time; });
  std::vector<int> order;
  for (const auto& r : by_text) order.push_back(r.listed);
  // March, then February, then the two equal January rows in input order, 0 before 2; the empty
  // text sorts last.
  EXPECT_EQ(order, (std::vector<int>{1, 4, 0, 2, 3}));

  // "+01:00" puts the first row an hour earlier than its text says; texts
  // that name no instant come last.
  std::vector<Row> mixed = {{"2025-01-01T00:30:00+01:00", 0}, {"not a time", 1}, {"2025-01-01T00:00:00Z", 2},
                            {"zzz", 3}};
  sort_newest_first_by_instant(mixed, [](const Row& r) -> const std::string& { return r.time; });
  order.clear();
  for (const auto& r : mixed) order.push_back(r.listed);
  // Row 0 is really 23:30 UTC on the day before, so it follows row 2. The two without an instant
  // come in descending text order, "zzz" before "not a time".
  EXPECT_EQ(order, (std::vector<int>{2, 0, 3, 1}));
}

TEST(ForEachShared, EveryIndexOnceAndALongItemHoldsUpOnlyItsWorker) {
  for (std::size_t threads : {1, 4}) {
    constexpr std::size_t n = 200;
    std::vector<std::atomic<int>> seen(n);
    std::vector<std::vector<std::size_t>> by_worker(threads);
    std::atomic<std::size_t> others_done{0};
    // A plain bool is enough: only the worker with item 0 writes it, and it is read after the call
    // has returned.
    bool others_finished_first = false;
    for_each_shared(n, threads, [&](std::size_t worker, std::size_t i) {
      ASSERT_LT(worker, threads);
      ++seen[i];
      by_worker[worker].push_back(i);  // each worker's own: no lock
      // A single worker is left out, as it would wait for items that it has yet to run itself.
      if (i == 0 && threads > 1) {
        // The other workers take every later item meanwhile.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Item 0 holds its worker until the other 199 are done. Had the items been split
        // beforehand into four blocks of 50, items 1 to 49 would be stuck behind it and the count
        // would stop at 150. The time limit turns that into a failed check instead of a hang.
        while (others_done.load() < n - 1 && std::chrono::steady_clock::now() < until)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        others_finished_first = others_done.load() == n - 1;
      } else if (i != 0) {
        ++others_done;
      }
    });
    for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(seen[i].load(), 1) << i;
    std::size_t total = 0;
    for (const auto& mine : by_worker) {
      total += mine.size();
      EXPECT_TRUE(std::is_sorted(mine.begin(), mine.end()));  // handed out in order
    }
    EXPECT_EQ(total, n);
    if (threads > 1) EXPECT_TRUE(others_finished_first);
  }

  // The first exception reaches the caller after the workers stop.
  EXPECT_THROW(for_each_shared(1000, 4,
                               [&](std::size_t, std::size_t i) {
                                 if (i == 10) throw std::runtime_error("thrown at 10");
                               }),
               std::runtime_error);
  const auto caller = std::this_thread::get_id();
  // One item needs no extra thread even when eight are allowed: it runs on the caller's thread as
  // worker 0.
  for_each_shared(1, 8, [&](std::size_t worker, std::size_t) {
    EXPECT_EQ(worker, 0u);
    EXPECT_EQ(std::this_thread::get_id(), caller);
  });
}

}  // namespace
}  // namespace lorevane::providers::kit
