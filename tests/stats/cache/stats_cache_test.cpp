/*
 * Checks when a cache of per-file statistics has to run its pass again: for an empty slot, for a
 * changed file stamp, and for a file that a full cache did not store. The pass given to the cache
 * is a wrapper that bumps a shared counter, so a hit shows as an unchanged count and as the same
 * returned pointer. The fixture clears the counter before a test, writes session files into a
 * temporary directory and can set a modification time to the nanosecond. The last test uses the
 * paired caches with their own passes, so it compares results instead of counts.
 */
#include "stats/cache/stats_cache.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <tbb/parallel_for.h>

#include <atomic>
#include <fstream>

#include "stats/cache/passes.hpp"
#include "test_tmpdir.hpp"

namespace lorevane::stats::cache {
namespace {

namespace fs = std::filesystem;

// Atomic because the parallel test can run the pass on several threads at once.
std::atomic<int> g_passes{0};

std::optional<FileStats> counted_pass(const fs::path& path, StatsMode mode) {
  ++g_passes;
  return scan_session_file_stats(path, mode);
}

constexpr StatsMode kBilling = StatsMode::billing_total;
constexpr StatsMode kConversation = StatsMode::conversation_only;

class StatsCacheTest : public ::testing::Test {
 protected:
  void SetUp() override { g_passes = 0; }
  fs::path file(const std::string& name, std::string_view text) { return t_.write(name, text); }
  static void set_mtime(const fs::path& p, std::int64_t sec, long nsec) {
    // The first element is the access time, which UTIME_OMIT leaves alone; the second is the
    // modification time.
    struct timespec times[2] = {{0, UTIME_OMIT}, {sec, nsec}};
    // A failed ASSERT_EQ returns from this helper only, so the calling test still runs on.
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
  }
  static std::string user(char c) {
    // The argument is the last digit of the seconds, so lines have equal length and fall on the
    // same day. The rewrite with an unchanged size depends on that.
    return std::string(R"({"type":"user","sessionId":"s","timestamp":"2025-01-01T00:00:0)") + c + R"(Z"})" + "\n";
  }
  TempDir t_;
};

TEST_F(StatsCacheTest, HitsNeedTheSameStampAndAFilledSlot) {
  StatsCache cache(&counted_pass);
  const fs::path p = file("a.jsonl", user('1'));
  set_mtime(p, 1700000000, 5);
  auto first = cache.get(p, kBilling);
  ASSERT_TRUE(first);
  EXPECT_EQ(cache.get(p, kBilling), first);  // the very same result
  EXPECT_EQ(g_passes, 1);
  auto other = cache.get(p, kConversation);  // the other slot: one more pass
  EXPECT_EQ(g_passes, 2);
  EXPECT_EQ(cache.get(p, kConversation), other);
  EXPECT_EQ(cache.get(p, kBilling), first);
  EXPECT_EQ(g_passes, 2);

  // Only the nanoseconds of the modification time change: both slots go.
  set_mtime(p, 1700000000, 6);
  auto touched = cache.get(p, kBilling);
  // The old results are still held here, so a new one cannot reuse their address and compare equal
  // by chance.
  EXPECT_NE(touched, first);
  EXPECT_EQ(g_passes, 3);
  EXPECT_NE(cache.get(p, kConversation), other);
  EXPECT_EQ(g_passes, 4);

  // A file that grew.
  std::ofstream(p, std::ios::app) << user('2');
  auto grown = cache.get(p, kBilling);
  EXPECT_EQ(grown->dated.at("2025-01-01").message_count, 2u);
  EXPECT_EQ(g_passes, 5);
  EXPECT_EQ(first->dated.at("2025-01-01").message_count, 1u);  // a held result stays alive and unchanged

  // Rewritten with the same size and time: the stored result is served.
  struct stat st {};
  ASSERT_EQ(::stat(p.c_str(), &st), 0);
  // Two lines replace two lines, so the size stays the same, and the next step puts the old time
  // back.
  std::ofstream(p, std::ios::trunc) << user('3') << user('4');
  set_mtime(p, st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  EXPECT_EQ(cache.get(p, kBilling), grown);
  EXPECT_EQ(g_passes, 5);
}

TEST_F(StatsCacheTest, OneEntryPerCanonicalFile) {
  StatsCache cache(&counted_pass);
  // The directory is resolved first because PathForm::canonical below is passed a path that must
  // already be in that form.
  const fs::path dir = fs::canonical(t_.path());
  const fs::path p = file("sub/a.jsonl", user('1'));
  fs::create_symlink(dir / "sub/a.jsonl", dir / "link.jsonl");
  auto direct = cache.get(dir / "sub/a.jsonl", kBilling);
  EXPECT_EQ(cache.get(dir / "link.jsonl", kBilling), direct);
  EXPECT_EQ(cache.get(dir / "sub/../sub/./a.jsonl", kBilling), direct);
  EXPECT_EQ(cache.get(dir / "sub/a.jsonl", kBilling, PathForm::canonical), direct);
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_EQ(g_passes, 1);

  EXPECT_FALSE(cache.get(dir / "missing.jsonl", kBilling));
  EXPECT_EQ(cache.size(), 1u);
  fs::create_directory(dir / "folder.jsonl");
  EXPECT_FALSE(cache.get(dir / "folder.jsonl", kBilling));
  EXPECT_EQ(cache.size(), 1u);
}

TEST_F(StatsCacheTest, AFullCacheComputesNewFilesWithoutStoringThem) {
  StatsCache cache(&counted_pass, 2);
  const fs::path a = file("a.jsonl", user('1'));
  const fs::path b = file("b.jsonl", user('2'));
  const fs::path c = file("c.jsonl", user('3'));
  cache.get(a, kBilling);
  cache.get(b, kBilling);
  cache.get(c, kBilling);
  cache.get(c, kBilling);
  // One pass for a, one for b and two for c, which found no room.
  EXPECT_EQ(g_passes, 4);
  EXPECT_EQ(cache.size(), 2u);
  // Stored files are still served and refreshed.
  cache.get(a, kBilling);
  EXPECT_EQ(g_passes, 4);
  std::ofstream(a, std::ios::app) << user('4');
  EXPECT_EQ(cache.get(a, kBilling)->dated.at("2025-01-01").message_count, 2u);
  EXPECT_EQ(cache.get(a, kBilling)->dated.at("2025-01-01").message_count, 2u);
  // The grown file costs one pass, and the second read is served from the refreshed entry.
  EXPECT_EQ(g_passes, 5);
}

TEST_F(StatsCacheTest, ParallelCallersGetWholeResults) {
  StatsCache cache(&counted_pass);
  std::vector<fs::path> files;
  for (char c = '1'; c <= '8'; ++c) files.push_back(file(std::string("p") + c + ".jsonl", user(c) + user(c)));
  std::atomic<int> wrong{0};
  tbb::parallel_for(0, 800, [&](int i) {
    // 3 and 8 share no factor, so the loop asks for all files in both modes: file 0 gets
    // conversation at i = 0 and billing at i = 8.
    auto r = cache.get(files[static_cast<std::size_t>(i) % files.size()], i % 3 ? kBilling : kConversation);
    if (!r || r->dated.at("2025-01-01").message_count != 2) ++wrong;
  });
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(cache.size(), files.size());
  const int passes = g_passes;
  EXPECT_GE(passes, 16);  // each file once per mode at least; racing misses may add more
  for (const auto& f : files) cache.get(f, kBilling);
  EXPECT_EQ(g_passes, passes);
}

TEST_F(StatsCacheTest, TheTwoCachesAreApart) {
  const fs::path p = file("a.jsonl", user('1'));
  StatsCaches caches;
  auto full = caches.sessions.get(p, kBilling);
  auto light = caches.global_rows.get(p, kBilling);
  ASSERT_TRUE(full && light);
  EXPECT_NE(static_cast<const void*>(full.get()), static_cast<const void*>(light.get()));
  EXPECT_EQ(caches.sessions.size(), 1u);
  EXPECT_EQ(caches.global_rows.size(), 1u);
  EXPECT_EQ(caches.global_rows.get(p, kBilling), light);
}

}  // namespace
}  // namespace lorevane::stats::cache
