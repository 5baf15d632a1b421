// What every provider reader must do, run over every row that has one and
// over a stand-in reader. A reader joins by adding its fixture store under
// tests/fixtures/<id>/: a home folder (`home/`) and `conformance.json`, which
// names the folders of an empty store (and the schemas of its empty
// databases, for a store kept in one), the project and session to open (by
// its path below the home, and by `session_path` where the store names
// sessions by a virtual path, where "{home}" stands for the home folder),
// the counts to expect, a query with its number of hits, and a session path
// outside the store ("unknown_session_loads_empty": true for a store that
// loads an unknown session id as no messages). A generator
// scripts/fixtures/<id> writes both, and mtimes.json beside them when file
// times matter.
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "commands/multi_provider_search.hpp"
#include "commands/session/delete.hpp"
#include "commands/session/rename_commands.hpp"
#include "commands/session/resume.hpp"
#include "commands/stats/classify.hpp"
#include "commands/stats/token_commands.hpp"
#include "providers/registry.hpp"
#include "reader_fixture.hpp"
#include "stand_in/reader.hpp"
#include "stats/requests.hpp"
#include "test_tmpdir.hpp"
#include "utils/json.hpp"

namespace lorevane::providers {
namespace {
namespace fs = std::filesystem;

const fs::path kFixtures = LOREVANE_FIXTURES_DIR;

struct Fixture {
  std::string id;
  fs::path dir;                   // holds home/ and conformance.json
  std::vector<ProviderRow> rows;  // the table the reader sits in
};

void PrintTo(const Fixture& f, std::ostream* os) { *os << f.dir.filename().string(); }

std::vector<Fixture> fixtures() {
  std::vector<Fixture> out;
  for (const ProviderRow* row : rows_with_readers())
    out.push_back({std::string(row->id), kFixtures / row->id, {provider_rows().begin(), provider_rows().end()}});
  out.push_back({std::string(stand_in::kId), kFixtures / "stand-in", rows_with(stand_in::kId, stand_in::parts)});
  return out;
}

std::string case_name(const testing::TestParamInfo<Fixture>& info) {
  std::string name = info.param.dir.filename().string();
  std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
  return name;
}

class ReaderConformance : public testing::TestWithParam<Fixture> {
 protected:
  void SetUp() override {
    const auto& f = GetParam();
    std::ifstream in(f.dir / "conformance.json");
    ASSERT_TRUE(in) << "every reader brings tests/fixtures/" << f.id << "/conformance.json";
    manifest_ = Json::parse(in);
    reader_ = find_reader(f.id, f.rows);
    ASSERT_TRUE(reader_);
    // A reader joins with detection, the scan and the message load; its
    // session list and search may follow, and are checked once present.
    ASSERT_TRUE(reader_->detect && reader_->scan_projects && reader_->load_messages);
  }

  // The fixture's home copied, so that what a reader writes beside its
  // store (caches) stays out of the source tree.
  fs::path copy_store() {
    fs::copy(GetParam().dir / "home", home_.path(), fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    apply_fixture_mtimes(GetParam().dir, home_.path());
    return home_.path();
  }
  ReaderContext context() { return fixture_context(home_.path(), {}, &caches_); }

  TempDir home_;
  ProcessCaches caches_;
  Json manifest_;
  const ReaderOps* reader_ = nullptr;
};

TEST_P(ReaderConformance, NothingOnAnEmptyHome) {
  auto ctx = context();
  auto info = reader_->detect(ctx);
  if (info) {
    EXPECT_EQ(info->id, GetParam().id);
    EXPECT_FALSE(info->is_available);
  }
  auto missing = reader_->scan_projects(ctx);
  if (missing) EXPECT_TRUE(missing->empty());
  if (reader_->search) {
    auto hits = reader_->search(ctx, manifest_.at("query").get<std::string>(), 10, {});
    if (hits) EXPECT_TRUE(hits->empty());
  }

  for (const auto& folder : manifest_.at("empty_store")) fs::create_directories(home_.path() / folder.get<std::string>());
  // A store kept in a database is empty when its tables are.
  if (manifest_.contains("empty_databases"))
    for (const auto& [rel, schema] : manifest_.at("empty_databases").items()) {
      SQLite::Database db((home_.path() / rel).string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
      db.exec(schema.get<std::string>());
    }
  auto empty = reader_->scan_projects(ctx);
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_TRUE(empty->empty());
}

TEST_P(ReaderConformance, ProjectsSessionsAndMessagesOfTheFixtureStore) {
  const fs::path home = copy_store();
  auto ctx = context();
  auto info = reader_->detect(ctx);
  ASSERT_TRUE(info);
  EXPECT_TRUE(info->is_available);

  auto projects = reader_->scan_projects(ctx);
  ASSERT_TRUE(projects) << projects.error();
  ASSERT_EQ(projects->size(), manifest_.at("projects").get<std::size_t>());
  auto project = std::find_if(projects->begin(), projects->end(),
                              [&](const auto& p) { return p.name == manifest_.at("project").get<std::string>(); });
  ASSERT_NE(project, projects->end());
  EXPECT_EQ(project->provider, GetParam().id);

  // Stores whose sessions are not files name them by a virtual path, which
  // may hold the home folder as "{home}".
  std::string wanted = manifest_.contains("session_path")
                           ? manifest_.at("session_path").get<std::string>()
                           : (home / manifest_.at("session").get<std::string>()).string();
  if (auto at = wanted.find("{home}"); at != std::string::npos) wanted.replace(at, 6, home.string());
  if (reader_->load_sessions) {
    auto sessions = reader_->load_sessions(ctx, project->path, false);
    ASSERT_TRUE(sessions) << sessions.error();
    ASSERT_EQ(sessions->size(), manifest_.at("sessions").get<std::size_t>());
    auto session =
        std::find_if(sessions->begin(), sessions->end(), [&](const auto& s) { return s.file_path == wanted; });
    ASSERT_NE(session, sessions->end()) << wanted;
  }

  auto messages = reader_->load_messages(ctx, wanted);
  ASSERT_TRUE(messages) << messages.error();
  ASSERT_EQ(messages->size(), manifest_.at("messages").get<std::size_t>());
  EXPECT_TRUE(std::is_sorted(messages->begin(), messages->end(),
                             [](const auto& a, const auto& b) { return a.timestamp < b.timestamp; }));
  for (const auto& m : *messages) EXPECT_EQ(m.provider, GetParam().id);
}

TEST_P(ReaderConformance, SearchIsCutToTheLimit) {
  if (!reader_->search) GTEST_SKIP() << GetParam().id << " has no search yet";
  copy_store();
  auto ctx = context();
  const auto query = manifest_.at("query").get<std::string>();
  const auto hits = manifest_.at("hits").get<std::size_t>();
  ASSERT_GE(hits, 2u) << "the fixture's query must find more than one hit";
  auto all = search_provider(*reader_, ctx, query, 100, {});
  ASSERT_TRUE(all) << all.error();
  EXPECT_EQ(all->size(), hits);
  EXPECT_EQ(search_provider(*reader_, ctx, query, 1, {})->size(), 1u);
  EXPECT_TRUE(search_provider(*reader_, ctx, query, 0, {})->empty());
}

TEST_P(ReaderConformance, SessionPathOutsideTheStoreIsRefused) {
  const fs::path home = copy_store();
  auto ctx = context();
  const fs::path outside = home / manifest_.at("outside_session").get<std::string>();
  ASSERT_TRUE(fs::exists(outside));
  // A store that keys its sessions by id takes any path as an id: one it
  // does not hold loads no message, which is all a path outside may give.
  const bool keyed = manifest_.value("unknown_session_loads_empty", false);
  for (const std::string& path :
       {outside.string(), (home / manifest_.at("session").get<std::string>()).string() + "/../../x"}) {
    auto loaded = reader_->load_messages(ctx, path);
    if (!keyed) {
      EXPECT_FALSE(loaded) << path;
      continue;
    }
    ASSERT_TRUE(loaded) << path << ": " << loaded.error();
    EXPECT_TRUE(loaded->empty()) << path;
  }
  if (reader_->load_messages_page) EXPECT_FALSE(reader_->load_messages_page(ctx, outside.string(), 0, 10, false));
  if (reader_->message_offset) EXPECT_FALSE(reader_->message_offset(ctx, outside.string(), "u", false));
  const ProviderParts* parts = find_row(GetParam().id, GetParam().rows)->parts_or_null();
  if (parts->hooks && parts->hooks->owns_path) {
    EXPECT_FALSE(parts->hooks->owns_path(ctx, outside.string()));
    EXPECT_TRUE(parts->hooks->owns_path(ctx, (home / manifest_.at("session").get<std::string>()).string()));
  }
}

INSTANTIATE_TEST_SUITE_P(EveryReader, ReaderConformance, testing::ValuesIn(fixtures()), case_name);

// The stand-in sits in the table by its row alone: detection, the scan
// table, the search order and the routing of the commands all find it.
TEST(StandInReader, JoinsEveryOrderThroughItsRow) {
  const auto rows = rows_with(stand_in::kId, stand_in::parts);
  TempDir home;
  fs::copy(kFixtures / "stand-in/home", home.path(), fs::copy_options::recursive);
  const auto ctx = fixture_context(home.path());

  auto detected = detect_providers(ctx, rows);
  EXPECT_TRUE(std::any_of(detected.begin(), detected.end(),
                          [](const auto& p) { return p.id == stand_in::kId && p.is_available; }));
  auto table = provider_scan_table(rows);
  EXPECT_TRUE(std::any_of(table.begin(), table.end(), [](const auto& e) { return e.id == stand_in::kId; }));
  EXPECT_NE(find_reader(stand_in::kId), find_reader(stand_in::kId, rows));  // the real table is untouched
  EXPECT_EQ(base_folder(*find_row(stand_in::kId, rows), ctx), fs::canonical(home.path() / ".stand-in"));
}

// Each way a command finds a provider, on the stand-in's row and nothing
// else: the real table, which has no such reader, answers otherwise.
class StandInRow : public testing::Test {
 protected:
  void SetUp() override {
    fs::copy(kFixtures / "stand-in/home", home_.path(), fs::copy_options::recursive);
    stand_in::store_log().clear();
  }
  fs::path store() const { return fs::canonical(home_.path() / ".stand-in"); }
  std::string session() const { return (store() / "repo/second.jsonl").string(); }

  const std::vector<ProviderRow> rows_ = rows_with(stand_in::kId, stand_in::parts);
  TempDir home_;
  ProcessCaches caches_;
  const ReaderContext ctx_ = fixture_context(home_.path(), {}, &caches_);
};

TEST_F(StandInRow, SearchFindsItsHitsOnlyWhenActive) {
  commands::multi_provider::SearchAllRequest request;
  request.query = "wombat";
  request.active_providers = std::vector<std::string>{std::string(stand_in::kId)};
  auto hits = commands::multi_provider::search_all_providers(ctx_, request, rows_);
  ASSERT_TRUE(hits) << hits.error();
  EXPECT_EQ(hits->size(), 3u);
  for (const auto& h : *hits) EXPECT_EQ(h.provider, stand_in::kId);
  auto real = commands::multi_provider::search_all_providers(ctx_, request);
  ASSERT_TRUE(real) << real.error();
  EXPECT_TRUE(real->empty());
}

TEST_F(StandInRow, StatisticsClassifyItsPaths) {
  using commands::stats::classify_project_provider;
  using commands::stats::classify_session_provider;
  EXPECT_EQ(classify_session_provider(session(), ctx_, rows_), stand_in::kId);
  EXPECT_EQ(classify_session_provider("llm://repo/1", ctx_, rows_), stand_in::kId);
  EXPECT_EQ(classify_project_provider((store() / "repo").string(), ctx_, rows_), stand_in::kId);
  // Beside its store, and in the real table, the fallback holds.
  EXPECT_EQ(classify_session_provider((home_.path() / "outside/stand-in.jsonl").string(), ctx_, rows_),
            kPrimaryProvider);
  EXPECT_EQ(classify_session_provider(session(), ctx_), kPrimaryProvider);
}

TEST_F(StandInRow, SessionStatisticsComeFromItsReader) {
  const commands::stats::ProviderAccess access{ctx_, rows_};
  auto stats = commands::stats::session_token_stats(session(), commands::stats::StatsMode::billing_total, {}, access);
  ASSERT_TRUE(stats) << stats.error();
  EXPECT_EQ(stats->message_count, 3u);
  EXPECT_EQ(stats->project_name, "repo");  // the project that lists it
  EXPECT_EQ(stats->first_message_time, "2025-03-02T10:00:00Z");

  auto summary = commands::stats::project_stats_summary({.project_path = (store() / "repo").string()}, access);
  ASSERT_TRUE(summary) << summary.error();
  EXPECT_EQ(summary->total_sessions, 2u);
}

// The stand-in's parts with one more fact of its row set.
template <void (*Edit)(ProviderParts&)>
const ProviderParts& stand_in_with() {
  static const ProviderParts parts = [] {
    ProviderParts p = stand_in::parts();
    Edit(p);
    return p;
  }();
  return parts;
}
Result<std::vector<records::QuorelMessage>> replies_only(const ReaderContext& ctx, std::string_view path) {
  auto messages = stand_in::load_messages(ctx, path);
  if (messages) std::erase_if(*messages, [](const records::QuorelMessage& m) { return m.type != "assistant"; });
  return messages;
}
Result<std::vector<records::QuorelMessage>> locked_store(const ReaderContext&, std::string_view) {
  return Error("Stand-in store is locked");
}
void own_loader(ProviderParts& p) {
  static const StatsHooks stats{.load_messages = replies_only};
  p.stats = &stats;
}
void failing_loader(ProviderParts& p) {
  static const StatsHooks stats{.load_messages = locked_store};
  p.stats = &stats;
}
void bare_users_uncounted(ProviderParts& p) { p.stats_skip_bare_user_messages = true; }
// A project's sessions read at once, each with its replies only; one
// session's statistics still come from the reader.
Result<std::vector<stats::SessionMessages>> replies_of_project(const ReaderContext& ctx, std::string_view project) {
  LRV_TRY_ASSIGN(auto rows, stand_in::load_sessions(ctx, project, false));
  std::vector<stats::SessionMessages> out;
  for (auto& row : rows) {
    LRV_TRY_ASSIGN(auto messages, replies_only(ctx, row.file_path));
    out.push_back({std::move(row), std::move(messages)});
  }
  return out;
}
void project_read_once(ProviderParts& p) {
  static const StatsHooks stats{.project_sessions = replies_of_project};
  p.stats = &stats;
}

TEST_F(StandInRow, StatisticsCountWhatItsRowSays) {
  struct Case {
    const char* name;
    const ProviderParts& (*parts)();
    std::uint64_t messages;  // of one session; 0: the answer fails
    std::uint64_t project_messages;
  };
  const Case cases[] = {
      {"its reader's messages", stand_in::parts, 3, 5},
      {"its own statistics loader", stand_in_with<own_loader>, 1, 2},
      {"user lines without usage left out", stand_in_with<bare_users_uncounted>, 1, 2},
      {"a project's sessions read at once", stand_in_with<project_read_once>, 3, 2},
      {"a failing loader fails the answer", stand_in_with<failing_loader>, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto rows = rows_with(stand_in::kId, c.parts);
    const commands::stats::ProviderAccess access{ctx_, rows};
    auto stats = commands::stats::session_token_stats(session(), commands::stats::StatsMode::billing_total, {}, access);
    if (c.messages == 0) {
      ASSERT_FALSE(stats);
      EXPECT_EQ(stats.error(), "Stand-in store is locked");
      continue;
    }
    ASSERT_TRUE(stats) << stats.error();
    EXPECT_EQ(stats->message_count, c.messages);
    auto summary = commands::stats::project_stats_summary({.project_path = (store() / "repo").string()}, access);
    ASSERT_TRUE(summary) << summary.error();
    EXPECT_EQ(summary->total_sessions, 2u);
    EXPECT_EQ(summary->total_messages, c.project_messages);
  }
}

TEST_F(StandInRow, RenameAndDeleteReachItsHooks) {
  namespace mgmt = commands::session;
  auto renamed = mgmt::rename_native_title(session(), "Burrows", ctx_, rows_);
  ASSERT_TRUE(renamed) << renamed.error();
  EXPECT_EQ(renamed->new_title, "Burrows");
  // A path of its scheme goes to it before any test of the path as a file.
  ASSERT_TRUE(mgmt::rename_native_title("llm://repo/9", "Dens", ctx_, rows_));
  ASSERT_TRUE(mgmt::delete_session("llm://repo/9", {}, nullptr, ctx_, rows_));

  static std::vector<fs::path> trashed;
  trashed.clear();
  auto to_trash = [](const fs::path& p) -> Result<void> {
    trashed.push_back(p);
    return ok();
  };
  // No session root holds it: the row's store does.
  ASSERT_TRUE(mgmt::delete_session(session(), {}, to_trash, ctx_, rows_));
  EXPECT_EQ(trashed, std::vector<fs::path>{fs::path(session())});
  EXPECT_EQ(stand_in::store_log(),
            (std::vector<std::string>{"rename " + session() + " Burrows", "rename llm://repo/9 Dens",
                                      "remove llm://repo/9", "remove " + session()}));
  EXPECT_EQ(mgmt::delete_session(session(), {}, to_trash, ctx_).error(),
            "Session path is outside the known session folders");
}

TEST_F(StandInRow, ResumeTakesItsCommand) {
  namespace mgmt = commands::session;
  EXPECT_TRUE(mgmt::validate_resume_command("llm resume s-1", rows_));
  EXPECT_EQ(mgmt::resume_argv("llm resume s-1", {"--x"}, rows_).value(),
            (std::vector<std::string>{"llm", "--x", "resume", "s-1"}));
  EXPECT_EQ(mgmt::validate_resume_command("llm resume s-1").error(), "Not a recognized resume command");
}

}  // namespace
}  // namespace lorevane::providers
