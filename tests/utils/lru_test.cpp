#include "utils/lru.hpp"

#include <gtest/gtest.h>

#include <string>

namespace lorevane::utils {
namespace {

TEST(LruCache, CountAndBytesBoundIt) {
  LruCache<int, std::string> cache(3, 100);
  EXPECT_TRUE(cache.put(1, "a", 40));
  EXPECT_TRUE(cache.put(2, "b", 40));
  EXPECT_EQ(cache.get(1), "a");        // 1 is now the most recent
  EXPECT_TRUE(cache.put(3, "c", 40));  // 120 > 100: the least recent (2) goes
  EXPECT_FALSE(cache.get(2));
  EXPECT_EQ(cache.bytes(), 80u);
  EXPECT_TRUE(cache.put(4, "d", 0));
  EXPECT_TRUE(cache.put(5, "e", 0));  // a fourth entry: 1, the least recent, goes
  EXPECT_EQ(cache.size(), 3u);
  EXPECT_FALSE(cache.get(1));
  EXPECT_EQ(cache.get(3), "c");
}

TEST(LruCache, ReplacingReweighsAndTooLargeKeepsTheOld) {
  LruCache<std::string, int> cache(8, 100);
  EXPECT_TRUE(cache.put("k", 1, 60));
  EXPECT_TRUE(cache.put("k", 2, 90));  // its own old bytes do not count against it
  EXPECT_EQ(cache.bytes(), 90u);
  EXPECT_FALSE(cache.put("k", 3, 101));
  EXPECT_EQ(cache.get("k"), 2);
  cache.update_each([](int& v) -> std::optional<std::size_t> {
    v *= 10;
    return 5;
  });
  EXPECT_EQ(cache.get("k"), 20);
  EXPECT_EQ(cache.bytes(), 5u);
  cache.erase("k");
  EXPECT_EQ(cache.size(), 0u);
  EXPECT_EQ(cache.bytes(), 0u);
  LruCache<int, int> none(0);
  EXPECT_FALSE(none.put(1, 1));  // a cache of no entries keeps none
}

}  // namespace
}  // namespace lorevane::utils
