/*
 * Runs three session commands against two App objects that read the same temporary project folder,
 * and compares what each App's SessionCaches holds afterwards. One lambda sends the commands and
 * checks their answers; the other reduces five caches to an array of counts. The order matters:
 * the second App is counted before its own first read, while anything in its caches could only
 * have come from the first.
 */
#include "providers/quorel/session_caches.hpp"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>

#include "lib.hpp"
#include "providers/context.hpp"
#include "test_env.hpp"
#include "test_tmpdir.hpp"

namespace lorevane::commands::session {
using namespace providers::quorel;
namespace {
namespace fs = std::filesystem;

// Both arguments are pasted into the JSON unescaped, so a quote or backslash in them would break
// the line.
std::string user_line(const std::string& uuid, const std::string& text) {
  return R"({"type":"user","uuid":")" + uuid +
         R"(","sessionId":"s1","timestamp":"2025-01-01T00:00:00.000Z","message":{"role":"user","content":")" + text +
         "\"}}\n";
}

// The commands keep what they read in their app's state: the calls of one
// App share it, and another App starts from empty caches.
TEST(SessionCachesInTheAppState, CallsOfOneAppShareThemAndAnotherAppStartsEmpty) {
  TempDir t;
  const fs::path home = fs::canonical(t.path());
  ScopedEnv home_env{"HOME", home.string()};
  ScopedEnv config{"QUOREL_CONFIG_DIR", std::nullopt};
  const fs::path project = home / ".quorel/projects/-w-app";
  t.write(".quorel/projects/-w-app/s1.jsonl", user_line("u1", "a quokka") + user_line("u2", "no match"));
  const std::string session = (project / "s1.jsonl").string();

  // Entries in the chain, page index, search, superseded and listing caches.
  auto kept = [](App& app) {
    auto& c = app.managed<providers::ProcessCaches>().get<SessionCaches>();
    // The page index is measured in bytes, so it is folded to 0 or 1 to compare with the entry
    // counts.
    return std::array<std::size_t, 5>{c.chains.size(), c.page_index.bytes() > 0 ? 1u : 0u, c.search.size(),
                                      c.superseded.size(), c.listings.size()};
  };
  auto read = [&](App& app) {
    auto page = invoke_and_wait(app, "load_session_messages_paginated",
                                Json{{"sessionPath", session}, {"offset", 0}, {"limit", 10}});
    // A failed ASSERT leaves only this lambda; the test body goes on to the cache counts.
    ASSERT_TRUE(page && page->ok()) << (page ? page->error() : "no answer");
    EXPECT_EQ((**page)["total_count"], 2);
    auto hits = invoke_and_wait(app, "search_messages",
                                Json{{"quorelPath", ""}, {"query", "quokka"}, {"filters", Json::object()}});
    ASSERT_TRUE(hits && hits->ok()) << (hits ? hits->error() : "no answer");
    // Both messages count towards the total above, but only u1's text contains the query.
    EXPECT_EQ((**hits).size(), 1u);
    auto sessions = invoke_and_wait(app, "load_project_sessions_page", Json{{"projectPath", project.string()}});
    ASSERT_TRUE(sessions && sessions->ok()) << (sessions ? sessions->error() : "no answer");
    EXPECT_EQ((**sessions)["total"], 1);
  };
  const std::array<std::size_t, 5> empty{0, 0, 0, 0, 0}, filled{1, 1, 1, 1, 1};
  App first, second;
  read(first);
  EXPECT_EQ(kept(first), filled);
  EXPECT_EQ(kept(second), empty);
  read(second);
  // Repeating the same reads must leave each count at 1, not raise it to 2.
  read(first);
  EXPECT_EQ(kept(first), filled);
  EXPECT_EQ(kept(second), filled);
}

}  // namespace
}  // namespace lorevane::commands::session
