/*
 * Checks search_all_providers, which asks several sources, ranks their hits together and cuts them
 * to a limit, and compare_search_hits, which orders two hits. Three rows of kRows get their own
 * searches: codex answers fixed hits, gemini fails, and the primary one searches real files in a
 * temporary home. These searches are plain functions, so they report through globals: two call
 * counters and Recorder::current. A test therefore makes its Home and Recorder and sets the
 * counters it checks to zero before it searches, then compares the uuids, counts and folders.
 */
#include "commands/multi_provider_search.hpp"

#include <gtest/gtest.h>

#include <string>

#include "../test_env.hpp"
#include "../test_tmpdir.hpp"
#include "../providers/reader_fixture.hpp"
#include "providers/quorel/request_folders.hpp"
#include "providers/quorel/search.hpp"
#include "providers/quorel/session_caches.hpp"

namespace lorevane::commands::multi_provider {
namespace {
using providers::fixture_context;
using records::QuorelMessage;

QuorelMessage hit(std::string provider, std::string uuid, std::string type, Json content, std::string timestamp) {
  QuorelMessage m;
  m.uuid = std::move(uuid);
  m.session_id = "s";
  m.type = std::move(type);
  m.timestamp = std::move(timestamp);
  m.content = std::move(content);
  m.provider = std::move(provider);
  return m;
}

int codex_calls = 0, gemini_calls = 0;
// The limit and the filters are ignored, so whatever is filtered or cut from these hits in the
// tests is the work of the caller. The order is not the ranked one: c-tool is newest but holds the
// query in no text, and the last two have times that cannot be read.
Result<std::vector<QuorelMessage>> codex_search(const providers::ReaderContext&, std::string_view query, std::uint64_t,
                                                const records::SearchFilters&) {
  ++codex_calls;
  return std::vector<QuorelMessage>{
      hit("codex", "c-tool", "assistant", Json::parse(R"([{"type":"tool_use","input":{"q":"x"}}])"),
          "2025-05-01T00:00:00Z"),
      hit("codex", "c-late", "user", std::string(query), "2025-04-01T00:00:00Z"),
      hit("codex", "c-bad-a", "user", std::string(query), "not a time a"),
      hit("codex", "c-bad-b", "user", std::string(query), "not a time b"),
  };
}
Result<std::vector<QuorelMessage>> gemini_search(const providers::ReaderContext&, std::string_view, std::uint64_t,
                                                 const records::SearchFilters&) {
  ++gemini_calls;
  return Error{"database is locked"};
}
// The folders the primary row's roots give, each searched for real with
// the recorder's caches; one recorder at a time.
struct Recorder {
  std::vector<std::string> folders;
  providers::quorel::SessionCaches caches;
  // The searches in the row table are functions without captures, so the primary one finds its
  // recorder here. The destructor sets null rather than an earlier recorder, which is why two must
  // not overlap.
  static inline Recorder* current = nullptr;
  Recorder() { current = this; }
  ~Recorder() { current = nullptr; }
};
Result<std::vector<QuorelMessage>> recorded_primary_search(const providers::ReaderContext& ctx, std::string_view query,
                                                           std::uint64_t limit, const records::SearchFilters& filters) {
  // A Recorder must be alive whenever the primary row is searched, as the pointer is followed
  // straight away.
  Recorder& rec = *Recorder::current;
  return providers::quorel::search_request_folders(
      ctx,
      [&](const std::string& folder) {
        // The folder is noted before it is searched, so it counts even when its search fails.
        rec.folders.push_back(folder);
        return providers::quorel::search_quorel_sessions(rec.caches, folder, query, filters, limit);
      },
      query, limit);
}

template <auto Search>
const providers::ProviderParts& searching_parts() {
  static const providers::ReaderOps reader{.search = Search};
  static const providers::ProviderParts parts{.reader = &reader};
  return parts;
}
const std::vector<providers::ProviderRow> kRows = [] {
  auto rows = providers::rows_with("codex", searching_parts<codex_search>);
  for (auto& r : rows) {
    if (r.id == "gemini") r.parts = searching_parts<gemini_search>;
    if (r.id == "quorel") r.parts = searching_parts<recorded_primary_search>;
  }
  return rows;
}();

std::vector<std::string> uuids(const std::vector<QuorelMessage>& hits) {
  std::vector<std::string> out;
  for (const auto& h : hits) out.push_back(h.uuid);
  return out;
}

// content is pasted in as raw JSON, so a plain text has to bring its own quotes; type serves as
// the role too.
std::string line(const std::string& type, const std::string& uuid, const std::string& ts, const std::string& content) {
  return R"({"type":")" + type + R"(","uuid":")" + uuid + R"(","sessionId":"s","timestamp":")" + ts +
         R"(","message":{"role":")" + type + R"(","content":)" + content + "}}\n";
}

// A primary folder whose hits for "Wombat" are a user text, an assistant
// text and a tool input, the tool input newest and the user text oldest.
struct Home {
  TempDir dir;
  // dir has to be declared first, because this initializer reads its path.
  ScopedEnv home{"HOME", dir.path().native()};
  Home() {
    dir.write(".quorel/projects/-home-u-zoo/s.jsonl",
              line("user", "user-text", "2025-01-01T00:00:00Z", R"("where is the WOMBAT")") +
                  line("assistant", "assistant-text", "2025-01-02T00:00:00Z",
                       R"([{"type":"text","text":"the wombat sleeps"}])") +
                  line("assistant", "tool-input", "2025-01-03T00:00:00Z",
                       R"([{"type":"tool_use","id":"t","name":"Grep","input":{"pattern":"wombat"}}])"));
  }
};

TEST(SearchAllProviders, RanksTextHitsByTypeBeforeTime) {
  Home home;
  Recorder rec;
  SearchAllRequest request;
  request.query = "Wombat";
  request.active_providers = std::vector<std::string>{"quorel"};
  auto hits = search_all_providers(fixture_context(home.dir.path()), request, kRows);
  ASSERT_TRUE(hits.ok()) << hits.error();
  EXPECT_EQ(uuids(*hits), (std::vector<std::string>{"user-text", "assistant-text", "tool-input"}));
  for (const auto& h : *hits) {
    EXPECT_EQ(h.provider, "quorel");
    EXPECT_EQ(h.project_name, "-home-u-zoo");
  }
  EXPECT_EQ(rec.folders, std::vector<std::string>{(home.dir.path() / ".quorel").native()});
}

TEST(SearchAllProviders, SourcesFollowTheActiveList) {
  Home home;
  TempDir custom;
  custom.write("projects/-home-u-extra/e.jsonl", line("user", "extra", "2025-01-04T00:00:00Z", R"("wombat too")"));
  struct Case {
    const char* name;
    std::optional<std::vector<std::string>> active;
    std::vector<std::string> hits;
    int codex, gemini;
    std::size_t folders;
  };
  // The default list shows the whole ranking. User texts come first: c-late of April, extra of 4
  // January, user-text of 1 January, then the two unreadable times, the greater text first. The
  // assistant text follows, and the hits without matching text close the list, c-tool of May
  // before tool-input of January. An unknown id is passed over, a repeated one is searched once,
  // and a missing extra folder never reaches the recorder, so two folders are counted: .quorel and
  // custom.
  const Case cases[] = {
      {"empty list", std::vector<std::string>{}, {}, 0, 0, 0},
      {"no primary", std::vector<std::string>{"codex", "nobody", "codex"},
       {"c-late", "c-bad-b", "c-bad-a", "c-tool"}, 1, 0, 0},
      {"a failing provider is skipped", std::vector<std::string>{"gemini", "quorel"},
       {"extra", "user-text", "assistant-text", "tool-input"}, 0, 1, 2},
      {"default list", std::nullopt,
       {"c-late", "extra", "user-text", "c-bad-b", "c-bad-a", "assistant-text", "c-tool", "tool-input"}, 1, 1, 2},
  };
  for (const auto& c : cases) {
    codex_calls = gemini_calls = 0;
    Recorder rec;
    SearchAllRequest request;
    request.query = "wombat";
    request.active_providers = c.active;
    request.wsl_enabled = true;
    request.wsl_providers = std::vector<std::string>{"quorel"};
    request.custom_paths = {{(home.dir.path() / "missing").native(), std::nullopt}, {custom.path().native(), "x"}};
    auto hits = search_all_providers(fixture_context(home.dir.path()), request, kRows);
    ASSERT_TRUE(hits.ok()) << c.name;
    EXPECT_EQ(uuids(*hits), c.hits) << c.name;
    EXPECT_EQ(codex_calls, c.codex) << c.name;
    EXPECT_EQ(gemini_calls, c.gemini) << c.name;
    EXPECT_EQ(rec.folders.size(), c.folders) << c.name;
  }
}

TEST(SearchAllProviders, FiltersAndLimitApplyToEverySource) {
  Home home;
  struct Case {
    const char* filters;
    std::uint64_t limit;
    std::vector<std::string> hits;
  };
  // At limit 2 codex keeps its first two hits, c-tool and c-late, and the primary row its newest
  // two, tool-input and assistant-text. Ranking these four gives c-late and assistant-text;
  // user-text would rank above assistant-text but was cut before.
  const Case cases[] = {
      {R"({"messageType":"assistant"})", 10, {"assistant-text", "c-tool", "tool-input"}},
      {R"({"hasToolCalls":true})", 10, {"c-tool", "tool-input"}},
      // Each source keeps its own newest (or first) two before the ranking.
      {"null", 2, {"c-late", "assistant-text"}},
      {"{}", 0, {}},
  };
  for (const auto& c : cases) {
    codex_calls = 0;
    Recorder rec;
    SearchAllRequest request;
    request.query = "wombat";
    request.active_providers = std::vector<std::string>{"quorel", "codex"};
    request.filters = Json::parse(c.filters);
    request.limit = c.limit;
    auto hits = search_all_providers(fixture_context(home.dir.path()), request, kRows);
    ASSERT_TRUE(hits.ok()) << c.filters;
    EXPECT_EQ(uuids(*hits), c.hits) << c.filters;
    EXPECT_EQ(codex_calls, 1) << c.filters;  // limit 0 still runs every source
    EXPECT_EQ(rec.folders.size(), 1u) << c.filters;
  }
}

TEST(SearchAllProviders, BadDateRangeStopsBeforeAnySource) {
  Home home;
  codex_calls = 0;
  Recorder rec;
  SearchAllRequest request;
  request.query = "wombat";
  // Three items where two are expected make the whole search fail, unlike a failing source, which
  // is skipped.
  request.filters = Json::parse(R"({"dateRange":["2025-01-01T00:00:00Z","2025-01-02T00:00:00Z","x"]})");
  auto hits = search_all_providers(fixture_context(home.dir.path()), request, kRows);
  ASSERT_FALSE(hits.ok());
  EXPECT_EQ(hits.error(), "Invalid dateRange filter: expected [start, end], got 3 item(s)");
  EXPECT_EQ(codex_calls, 0);
  EXPECT_TRUE(rec.folders.empty());
}

TEST(SearchAllProviders, HitOrder) {
  const std::string q = "wombat";
  struct Case {
    QuorelMessage a, b;
    bool a_first;
  };
  // A system hit comes after an assistant one even when it is newer. In the third pair 01:00 at
  // +02:00 is 23:00Z of the day before, so it is older than 00:00Z although its text is greater.
  // An unreadable time comes after a readable one, and two unreadable ones go by text, the greater
  // first, so b comes before a.
  const Case cases[] = {
      {hit("x", "a", "assistant", "WOMBAT", "2020-01-01T00:00:00Z"), hit("x", "b", "user", "x", "2030-01-01T00:00:00Z"),
       true},  // text hit of any type before a non-text hit
      {hit("x", "a", "system", "wombat", "2020-01-01T00:00:00Z"), hit("x", "b", "assistant", "wombat", "2019-01-01T00:00:00Z"),
       false},
      {hit("x", "a", "user", "wombat", "2025-01-01T01:00:00+02:00"), hit("x", "b", "user", "wombat", "2025-01-01T00:00:00Z"),
       false},  // instants, not texts
      {hit("x", "a", "user", "wombat", "zzz"), hit("x", "b", "user", "wombat", "2025-01-01T00:00:00Z"), false},
      {hit("x", "a", "user", "wombat", "b"), hit("x", "b", "user", "wombat", "a"), true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compare_search_hits(c.a, c.b, q), c.a_first) << c.a.timestamp << " / " << c.b.timestamp;
    // A hit never comes before itself, as std::sort requires of its comparison.
    EXPECT_FALSE(compare_search_hits(c.a, c.a, q));
  }
}

}  // namespace
}  // namespace lorevane::commands::multi_provider
