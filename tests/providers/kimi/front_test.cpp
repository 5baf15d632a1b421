/*
 * Exercises the calls that put the Kimi CLI store (.kimi) and the Kimi Code store (.kimi-code)
 * behind one provider, "kimi". The tests fill a home folder, hand its ReaderContext to detection,
 * listing, loading or search, and compare the answers with known fixture values. Paths flow from
 * one call to the next: the scheme of a project path names its store, and the file_path of a
 * listed session is what load_messages takes. Expected paths are made canonical first, so that a
 * link above the home does not make equal places look different.
 */
#include "providers/kimi/kimi.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "providers/kit/fixture_home.hpp"

namespace lorevane::providers::kimi {
namespace {
namespace fs = std::filesystem;

const fs::path kFixtures = LOREVANE_FIXTURES_DIR;

// A home holding the fixture stores named, with their recorded times.
struct Home {
  kit::fixtures::FixtureHome home;
  // The stores are laid over each other in one home, so the copy has to accept folders that exist
  // already. Times are set after the copy, which need not keep them, because the expected
  // last_modified values rest on the recorded ones.
  explicit Home(std::vector<const char*> stores) {
    for (const char* id : stores) {
      fs::copy(kFixtures / id / "home", home.home(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
      apply_fixture_mtimes(kFixtures / id, home.home());
    }
  }
  ReaderContext ctx() const { return home.context(); }
  // canonical throws when the folder does not exist, so cli() and code() need a home that holds
  // their store.
  fs::path cli(const char* rel = "") const { return fs::canonical(home.at(".kimi")) / rel; }
  fs::path code(const char* rel = "") const { return fs::canonical(home.at(".kimi-code")) / rel; }
};

TEST(KimiFront, DetectionPrefersAKimiCliSession) {
  struct Case {
    const char* name;
    std::vector<const char*> stores;
    bool empty_cli_sessions;
    std::optional<std::string> base;  // ".kimi" or ".kimi-code"
  };
  for (const auto& c : std::vector<Case>{
           {"both stores", {"kimi", "kimi-code"}, false, ".kimi"},
           {"Kimi Code only", {"kimi-code"}, false, ".kimi-code"},
           {"an empty Kimi CLI store beside Kimi Code sessions", {"kimi-code"}, true, ".kimi-code"},
           {"an empty Kimi CLI store alone", {}, true, ".kimi"},
           {"neither", {}, false, std::nullopt},
       }) {
    Home h(c.stores);
    // The session folder gets no context file, so .kimi exists here without a session that could
    // be read.
    if (c.empty_cli_sessions) h.home.dir(".kimi/sessions/p/s");
    auto info = detect(h.ctx());
    // Has to end the test on a mismatch, since *c.base is read below once info holds a value.
    ASSERT_EQ(info.has_value(), c.base.has_value()) << c.name;
    if (!info) continue;
    EXPECT_EQ(info->id, "kimi");
    EXPECT_EQ(info->display_name, "Kimi");
    EXPECT_TRUE(info->is_available) << c.name;
    EXPECT_EQ(info->base_path, fs::canonical(h.home.at(*c.base)).string()) << c.name;
  }
}

TEST(KimiFront, ScanMergesBothStoresWithKimiCliFirstOnTies) {
  Home both({"kimi", "kimi-code"});
  auto rows = scan_projects(both.ctx());
  ASSERT_TRUE(rows) << rows.error();
  std::vector<std::string> paths;
  for (const auto& p : *rows) paths.push_back(p.path + " " + p.last_modified);
  ASSERT_GE(rows->size(), 4u);
  // The two newest projects end at the same second.
  EXPECT_EQ(paths[0], "kimi://" + both.cli("sessions/3f9a").string() + " 2024-05-02T10:00:00+00:00");
  EXPECT_EQ(paths[1], "kimi-code://" + both.code("sessions/wd_app").string() + " 2024-05-02T10:00:00+00:00");
  // Text order equals time order for these times with one offset; a fraction sorts right too,
  // since '.' comes after '+'.
  for (std::size_t i = 1; i < rows->size(); ++i) EXPECT_GE((*rows)[i - 1].last_modified, (*rows)[i].last_modified);
  for (const auto& p : *rows) EXPECT_EQ(p.provider, "kimi");

  Home code_only({"kimi-code"});
  auto code_rows = scan_projects(code_only.ctx());
  ASSERT_TRUE(code_rows) << code_rows.error();
  // The two rows fewer are the projects of the Kimi CLI fixture.
  EXPECT_EQ(code_rows->size(), rows->size() - 2);
}

TEST(KimiFront, SessionsAndMessagesGoToTheStoreThePathNames) {
  Home both({"kimi", "kimi-code"});
  auto ctx = both.ctx();
  auto code = load_sessions(ctx, "kimi-code://" + both.code("sessions/wd_app").string());
  ASSERT_TRUE(code) << code.error();
  ASSERT_EQ(code->size(), 2u);
  EXPECT_EQ((*code)[0].session_id, "session_b");

  // A path without a scheme is placed by its folder, and both forms must list the same sessions in
  // the same order.
  auto bare = load_sessions(ctx, both.cli("sessions/3f9a").string());
  auto schemed = load_sessions(ctx, "kimi://" + both.cli("sessions/3f9a").string());
  ASSERT_TRUE(bare) << bare.error();
  ASSERT_TRUE(schemed) << schemed.error();
  ASSERT_EQ(bare->size(), 2u);
  EXPECT_EQ((*schemed)[0].file_path, (*bare)[0].file_path);
  EXPECT_EQ((*schemed)[1].file_path, (*bare)[1].file_path);

  auto cli_messages = load_messages(ctx, (*bare)[0].file_path);
  ASSERT_TRUE(cli_messages) << cli_messages.error();
  EXPECT_EQ(cli_messages->front().uuid, "s1-1");
  auto code_messages = load_messages(ctx, (*code)[1].file_path);
  ASSERT_TRUE(code_messages) << code_messages.error();
  EXPECT_EQ(code_messages->front().session_id, "session_a");

  // Without a Kimi CLI folder, whatever Kimi Code refuses has nowhere to go.
  Home code_only({"kimi-code"});
  auto c2 = code_only.ctx();
  EXPECT_EQ(load_sessions(c2, "kimi:///somewhere").error(), "Kimi base path not found");
  EXPECT_EQ(load_messages(c2, code_only.home.at("elsewhere").string()).error(), "Kimi base path not found");
  EXPECT_TRUE(load_messages(c2, code_only.code("sessions/wd_app/session_a").string()));
}

TEST(KimiFront, SearchMergesTheNewestHitsOfBothStores) {
  kit::fixtures::FixtureHome h;
  std::vector<Json> context, events;
  for (int i = 0; i < 8; ++i) {
    context.push_back(Json{{"role", "user"}, {"content", "heron " + std::to_string(i)}});
    events.push_back(Json{{"type", "context.append_message"},
                          {"time", 1714557600000 + 1000 * i},
                          {"message", {{"role", "user"}, {"content", "heron " + std::to_string(i)}}}});
  }
  h.write_jsonl(".kimi/sessions/p/s/context.jsonl", context);
  // Kimi CLI messages share the first wire time, given in seconds, so all eight land at
  // 10:00:04.5. The Kimi Code events carry their own times in milliseconds, from 10:00:00 to
  // 10:00:07.
  h.write_jsonl(".kimi/sessions/p/s/wire.jsonl", {Json{{"timestamp", 1714557604.5}}});
  h.write_jsonl(".kimi-code/sessions/wd_a/session_a/agents/main/wire.jsonl", events);

  auto hits = search(h.context(), "HERON", 10);
  ASSERT_TRUE(hits) << hits.error();
  std::vector<std::string> got;
  for (const auto& m : *hits) got.push_back(m.timestamp);
  // Kimi Code's three later hits, then seven of the eight Kimi CLI hits of 04.5.
  std::vector<std::string> want{"2024-05-01T10:00:07+00:00", "2024-05-01T10:00:06+00:00",
                                "2024-05-01T10:00:05+00:00"};
  want.resize(10, "2024-05-01T10:00:04.500+00:00");
  EXPECT_EQ(got, want);
  EXPECT_EQ((*hits)[3].uuid, "s-1");  // the Kimi CLI order stays among equal times
  // The merged search answers limit 0 with nothing, whereas search_cli answers it with the first
  // hit.
  EXPECT_TRUE(search(h.context(), "heron", 0)->empty());
}

}  // namespace
}  // namespace lorevane::providers::kimi
