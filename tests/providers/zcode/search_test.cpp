/*
 * Checks what a search over stored messages finds, in which order and up to which limit. Most
 * cases share one store, built anew for each test by the fixture and queried through its found
 * helper. The last two tests build their own store or none.
 */
#include <gtest/gtest.h>

#include "zcode_fixture.hpp"

namespace lorevane::providers::zcode {
namespace {
using kit::fixtures::FixtureHome;
using testing::SessionSpec;
using testing::StoreBuilder;
using testing::uuids;

// The texts come in near pairs, such as "50%" beside "500" and "a_b" beside "axb", because % and _
// are wildcards in SQL's LIKE and must count as plain letters here. The sub-agent and the archived
// session also contain "otter" and must stay out of the hits.
class ZcodeSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    StoreBuilder()
        .session({.id = "s1", .directory = "C:\\work\\app"})
        .said("s1", "pct", 1, "Half is 50% of it")
        .said("s1", "num", 2, "Half is 500 of it")
        .said("s1", "axb", 3, "an axb here")
        .said("s1", "ab", 4, "an a_b here")
        .said("s1", "quote", 5, R"(the word "é" in quotes)")
        .said("s1", "tab", 6, "a\ttab and a back\\slash")
        .said("s1", "upper", 7, "the ÉCOLE and the otter")
        .said("s1", "blanks", 8, "two  blanks")
        .message("s1", "model", 9, Json{{"role", "assistant"}, {"modelID", "quorel-summit-4-8"}},
                 {Json{{"type", "text"}, {"text", "no name here"}}})
        .session({.id = "s2", .directory = "/"})
        .said("s2", "r1", 10, "otter one")
        .said("s2", "r2", 11, "otter two")
        .session({.id = "sub", .task_type = "subagent_child", .parent = "s1"})
        .said("sub", "hidden1", 12, "otter of a sub-agent")
        .session({.id = "arch", .archived = 5})
        .said("arch", "hidden2", 13, "otter of an archived session")
        .write(home_);
  }
  // An error is recorded as a failure and then returned as no hits, so a test that expects none
  // still fails. The default limit lies above the 13 stored messages.
  std::vector<std::string> found(std::string_view query, std::uint64_t limit = 50) {
    auto hits = search(home_.context(), query, limit);
    EXPECT_TRUE(hits) << hits.error();
    return hits ? uuids(*hits) : std::vector<std::string>{};
  }
  FixtureHome home_;
};

TEST_F(ZcodeSearch, QueriesAndWhatTheyFind) {
  struct Case {
    std::string_view query;
    std::vector<std::string> want;
  };
  // Quotes, tabs and backslashes are escaped in the stored JSON, yet must match as typed. Case is
  // ignored beyond ASCII, so "École" finds "ÉCOLE". Blanks are not trimmed from a query, but an
  // empty one finds nothing.
  const Case cases[] = {
      {"50%", {"pct"}},
      {"a_b", {"ab"}},
      {"\"é\"", {"quote"}},
      {"é", {"quote", "upper"}},
      {"École", {"upper"}},
      {"\t", {"tab"}},
      {"back\\slash", {"tab"}},
      {"HALF", {"pct", "num"}},
      {"  ", {"blanks"}},
      {"otter", {"upper", "r1", "r2"}},
      // Only the content is searched, not the message's own fields.
      {"summit", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(found(c.query), c.want) << c.query;
}

TEST_F(ZcodeSearch, LimitStopsTheWalkAndHitsNameTheirProject) {
  // The limit counts across sessions: one hit from s1, one from s2, and r2 is cut off.
  EXPECT_EQ(found("otter", 2), (std::vector<std::string>{"upper", "r1"}));
  EXPECT_TRUE(found("otter", 0).empty());
  auto hits = search(home_.context(), "otter", 10).value();
  ASSERT_EQ(hits.size(), 3u);
  EXPECT_EQ(hits[0].project_name, "app");
  // A directory without a last component names itself.
  EXPECT_EQ(hits[1].project_name, "/");
  EXPECT_EQ(hits[1].provider, "zcode");
}

TEST(ZcodeSearchStore, FirstThreeRecordsOfTheFirstSession) {
  FixtureHome h;
  StoreBuilder b;
  b.session({.id = "s1"});
  for (int i = 1; i <= 5; ++i) b.said("s1", "m" + std::to_string(i), i, "otter");
  b.session({.id = "s2"}).said("s2", "later", 9, "otter").write(h);
  auto hits = search(h.context(), "otter", 3);
  ASSERT_TRUE(hits) << hits.error();
  EXPECT_EQ(uuids(*hits), (std::vector<std::string>{"m1", "m2", "m3"}));
}

// A missing store gives an empty result, not an error.
TEST(ZcodeSearchStore, WithoutAStoreNothingIsFound) {
  FixtureHome h;
  EXPECT_TRUE(search(h.context(), "otter", 3)->empty());
}

}  // namespace
}  // namespace lorevane::providers::zcode
