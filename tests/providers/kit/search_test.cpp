#include "providers/kit/search.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <stdexcept>

namespace lorevane::providers::kit {
namespace {
using records::QuorelMessage;
using records::QuorelProject;
using records::QuorelSession;

QuorelMessage message(std::string uuid, std::optional<std::string> text) {
  std::optional<Json> content;
  if (text) content = Json::array({{{"text", *text}, {"type", "text"}}});
  QuorelMessage m = records::new_quorel_message("reader", std::move(uuid), "s", "", "user", "user",
                                                content.value_or(Json()), std::nullopt);
  if (!text) m.content.reset();
  return m;
}

std::vector<std::string> uuids(const std::vector<QuorelMessage>& hits) {
  std::vector<std::string> out;
  for (const auto& m : hits) out.push_back(m.uuid);
  return out;
}

TEST(SearchHits, KeepsContentHitsInOrderUpToTheLimit) {
  struct Case {
    std::uint64_t limit;
    ZeroLimit zero;
    std::vector<std::string> want;
    bool fills;  // the list says it is full before the messages run out
  };
  const Case cases[] = {
      {0, ZeroLimit::FirstHit, {"a"}, true},
      {0, ZeroLimit::NoHit, {}, true},
      {1, ZeroLimit::NoHit, {"a"}, true},
      {2, ZeroLimit::FirstHit, {"a", "c"}, true},
      {10, ZeroLimit::NoHit, {"a", "c", "e"}, false},
  };
  for (const auto& c : cases) {
    SearchHits hits("ÄPFEL", c.limit, c.zero);
    // Unicode case folding on both sides; a message without content is no hit.
    std::vector<QuorelMessage> offered = {message("a", "Äpfel"), message("b", "pears"), message("c", "äpfel pie"),
                                          message("d", std::nullopt), message("e", "ÄPFEL")};
    bool stopped = hits.full();
    for (auto& m : offered)
      if (!stopped) stopped = hits.offer(std::move(m), "app");
    EXPECT_EQ(stopped, c.fills) << c.limit;
    auto got = std::move(hits).take();
    EXPECT_EQ(uuids(got), c.want) << c.limit;
    for (const auto& m : got) EXPECT_EQ(m.project_name, "app");
  }
}

TEST(SearchHits, WithoutAProjectNameTheMessageKeepsItsOwn) {
  SearchHits hits("kiwi", 5, ZeroLimit::NoHit);
  auto m = message("a", "kiwi");
  m.project_name = "own";
  EXPECT_FALSE(hits.offer(std::move(m)));
  EXPECT_FALSE(hits.offer(message("b", "kiwi")));
  auto got = std::move(hits).take();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].project_name, "own");
  EXPECT_EQ(got[1].project_name, std::nullopt);
}

// A small store of two projects, each with sessions and their messages; a
// session named "broken" or a project named "bad" fails to load.
struct Store {
  std::vector<QuorelProject> projects;
  std::map<std::string, std::vector<std::string>> sessions;  // project path -> session file paths
  std::map<std::string, std::vector<std::string>> texts;     // session file path -> message texts
  std::vector<std::string> loaded;                           // the session loads, in order
  bool scan_fails = false;

  ProjectRowWalk walk() {
    return {
        .projects = [this]() -> Result<std::vector<QuorelProject>> {
          if (scan_fails) return Error("scan failed");
          return projects;
        },
        .sessions = [this](const QuorelProject& p) -> Result<std::vector<QuorelSession>> {
          if (p.name == "bad") return Error("no sessions");
          std::vector<QuorelSession> rows;
          for (const auto& path : sessions[p.path]) {
            QuorelSession s;
            s.file_path = path;
            rows.push_back(s);
          }
          return rows;
        },
        .messages = [this](const QuorelSession& s) -> Result<std::vector<QuorelMessage>> {
          loaded.push_back(s.file_path);
          if (s.file_path == "broken") return Error("unreadable");
          std::vector<QuorelMessage> out;
          for (const auto& t : texts[s.file_path]) out.push_back(message(s.file_path + ":" + t, t));
          return out;
        },
    };
  }
};

Store two_projects() {
  Store store;
  for (const char* name : {"app", "bad", "lib"}) {
    QuorelProject p;
    p.name = name;
    p.path = std::string("x://") + name;
    store.projects.push_back(p);
  }
  store.sessions["x://app"] = {"s1", "broken", "s2"};
  store.sessions["x://lib"] = {"s3"};
  store.texts["s1"] = {"heron", "gull"};
  store.texts["s2"] = {"HERON"};
  store.texts["s3"] = {"heron"};
  return store;
}

TEST(SearchProjectRows, WalksProjectsSessionsAndMessagesNamingTheProject) {
  auto store = two_projects();
  auto hits = search_project_rows(store.walk(), "Heron", 10, ZeroLimit::FirstHit,
                                  SkipUnreadable{.log_target = "test", .display_name = "Test"});
  ASSERT_TRUE(hits) << hits.error();
  EXPECT_EQ(uuids(*hits), (std::vector<std::string>{"s1:heron", "s2:HERON", "s3:heron"}));
  EXPECT_EQ((*hits)[0].project_name, "app");
  EXPECT_EQ((*hits)[2].project_name, "lib");
}

TEST(SearchProjectRows, StopsLoadingOnceTheListIsFull) {
  auto store = two_projects();
  auto hits = search_project_rows(store.walk(), "heron", 1, ZeroLimit::FirstHit);
  ASSERT_TRUE(hits) << hits.error();
  EXPECT_EQ(uuids(*hits), std::vector<std::string>{"s1:heron"});
  // Nothing after the full list is read, so its failures cannot surface.
  EXPECT_EQ(store.loaded, std::vector<std::string>{"s1"});

  store.loaded.clear();
  store.scan_fails = true;
  auto none = search_project_rows(store.walk(), "heron", 0, ZeroLimit::NoHit);
  ASSERT_TRUE(none) << none.error();
  EXPECT_TRUE(none->empty());
  EXPECT_TRUE(store.loaded.empty());
}

TEST(SearchProjectRows, UnreadableProjectsAndSessionsFailOrArePassedOver) {
  const SkipUnreadable skip{.log_target = "test", .display_name = "Test"};
  struct Case {
    bool bad_project;
    bool broken_session;
    std::string error;  // without skipping
  };
  const Case cases[] = {
      {false, true, "unreadable"},
      {true, false, "no sessions"},
  };
  for (const auto& c : cases) {
    auto store = two_projects();
    if (!c.bad_project) store.projects.erase(store.projects.begin() + 1);
    if (!c.broken_session) store.sessions["x://app"] = {"s1", "s2"};
    auto failed = search_project_rows(store.walk(), "heron", 10, ZeroLimit::FirstHit);
    ASSERT_FALSE(failed) << c.error;
    EXPECT_EQ(failed.error(), c.error);
    auto skipped = search_project_rows(store.walk(), "heron", 10, ZeroLimit::FirstHit, skip);
    ASSERT_TRUE(skipped) << skipped.error();
    EXPECT_EQ(uuids(*skipped), (std::vector<std::string>{"s1:heron", "s2:HERON", "s3:heron"})) << c.error;
  }
  // The scan's own failure is the search's, skipping or not.
  auto store = two_projects();
  store.scan_fails = true;
  auto scan = search_project_rows(store.walk(), "heron", 10, ZeroLimit::FirstHit, skip);
  ASSERT_FALSE(scan);
  EXPECT_EQ(scan.error(), "scan failed");
}

// Files converted on several threads give their hits in file and message
// order, whichever thread took them; a file that throws gives none; once
// the list is full no later round runs, so a list filled by the first files
// reads few others.
TEST(OfferFileMessages, HitsInFileOrderUpToTheLimitReadingFewFilesPastIt) {
  // File i holds "heron i.0" and, for every third file, "gull" first; file
  // 13 throws, file 20 holds no message.
  auto messages_of = [](std::size_t i) {
    if (i == 13) throw std::runtime_error("unreadable");
    std::vector<QuorelMessage> out;
    if (i == 20) return out;
    if (i % 3 == 0) out.push_back(message(std::to_string(i) + ".g", "gull"));
    out.push_back(message(std::to_string(i) + ".0", "Heron"));
    out.push_back(message(std::to_string(i) + ".1", "heron again"));
    return out;
  };
  auto expected = [&](std::uint64_t limit) {
    std::vector<std::string> want;
    for (std::size_t i = 0; i < 300 && want.size() < limit; ++i) {
      if (i == 13 || i == 20) continue;
      for (const char* k : {".0", ".1"})
        if (want.size() < limit) want.push_back(std::to_string(i) + k);
    }
    return want;
  };
  for (std::size_t threads : {1, 4}) {
    for (std::uint64_t limit : {0, 1, 3, 40, 100000}) {
      std::atomic<std::size_t> read{0};
      SearchHits hits("HERON", limit, ZeroLimit::NoHit);
      offer_file_messages(
          hits, 300,
          [&](std::size_t i) {
            ++read;
            return messages_of(i);
          },
          threads);
      EXPECT_EQ(uuids(std::move(hits).take()), expected(limit)) << threads << " threads, limit " << limit;
      // The first round is 4 files a thread, at least 8, and each round doubles.
      const std::size_t first = std::max<std::size_t>(4 * threads, 8);
      if (limit == 0) EXPECT_EQ(read.load(), 0u);
      if (limit == 1 || limit == 3) EXPECT_EQ(read.load(), first) << threads;
      if (limit == 40) EXPECT_LE(read.load(), 7 * first) << threads;
      if (limit == 100000) EXPECT_EQ(read.load(), 300u);
    }
  }
}

}  // namespace
}  // namespace lorevane::providers::kit
