// The scan and the search across providers take every row in its place of
// their order, the primary one included, and hand the folders a request
// names to the readers through the context: shown on the stand-in reader,
// which joins by its row alone, among stand-in scans and searches of other
// rows, every source giving rows and hits that tie, so only the order of
// the sources decides.
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../providers/reader_fixture.hpp"
#include "../providers/stand_in/reader.hpp"
#include "../test_tmpdir.hpp"
#include "commands/multi_provider.hpp"
#include "commands/multi_provider_search.hpp"

namespace lorevane::commands::multi_provider {
namespace {
namespace fs = std::filesystem;
using records::QuorelMessage;
using records::QuorelProject;

constexpr std::string_view kTime = "2025-03-02T10:01:00Z";  // the stand-in's project time
// Midnight UTC on 1 January 2025 is 1735689600; 60 days add 5184000 and 10:01 adds 36060, which
// makes 1740909660. It has to move together with kTime: Homes stamps it on the files, the fixed
// rows carry kTime, and the wanted orders hold only while the two tie.
constexpr std::int64_t kSeconds = 1740909660;                // the same instant

// provider is moved from last, since the names are built from it first. One session keeps the row
// in the result, because the scan drops projects with none.
QuorelProject project_of(std::string provider) {
  QuorelProject p;
  p.name = p.path = p.actual_path = provider + "-project";
  p.session_count = 1;
  p.last_modified = std::string(kTime);
  p.provider = std::move(provider);
  return p;
}
// The query itself becomes the content, so the hit counts as a text match whatever is searched
// for. Type and time are the same for every source, which leaves only the order of the rows to
// decide.
QuorelMessage hit_of(std::string provider, std::string_view query) {
  auto m = records::new_quorel_message(provider, provider + "-hit", "s", std::string(kTime), "user", "user",
                                       std::string(query), std::nullopt);
  m.provider = std::move(provider);
  return m;
}

// One stand-in source for each of two rows around the stand-in's places:
// codex comes before it in both orders, copilot after it.
template <const char* Id>
const providers::ProviderParts& other_source() {
  // Each Id has its own pair of statics. They have to outlive the call, because parts points at
  // reader and the caller gets a reference to parts. Id is a template argument, so the lambdas use
  // it without capturing anything.
  static const providers::ReaderOps reader{
      .scan_projects = [](const providers::ReaderContext&) -> Result<std::vector<QuorelProject>> {
        return std::vector<QuorelProject>{project_of(Id)};
      },
      .search = [](const providers::ReaderContext&, std::string_view query, std::uint64_t,
                   const records::SearchFilters&) -> Result<std::vector<QuorelMessage>> {
        return std::vector<QuorelMessage>{hit_of(Id, query)};
      }};
  static const providers::ProviderParts parts{.reader = &reader};
  return parts;
}
constexpr char kCodex[] = "codex";
constexpr char kCopilot[] = "copilot";

std::vector<providers::ProviderRow> rows() {
  auto out = providers::rows_with(providers::stand_in::kId, providers::stand_in::parts);
  for (auto& r : out) {
    if (r.id == kCodex) r.parts = other_source<kCodex>;
    if (r.id == kCopilot) r.parts = other_source<kCopilot>;
  }
  return out;
}

// The uuid is put into the JSON unescaped, so it must hold no quote or backslash.
std::string primary_line(const std::string& uuid) {
  return R"({"type":"user","uuid":")" + uuid + R"(","sessionId":"s","timestamp":")" + std::string(kTime) +
         R"(","message":{"role":"user","content":"the wombat"}})" + "\n";
}
std::string stand_in_line(const std::string& uuid) {
  return R"({"uuid":")" + uuid + R"(","type":"user","text":"the wombat","timestamp":")" + std::string(kTime) +
         "\"}\n";
}

// A home with a primary project, a stand-in project, an extra primary
// folder and a WSL home holding a stand-in store, every file of the same
// time.
struct Homes {
  TempDir home, extra, wsl;
  // One entry for each call of the finder, holding the exclusion list it was handed.
  std::vector<std::vector<std::string>> finder_calls;

  Homes() {
    write(home, ".quorel/projects/-w-main/s.jsonl", primary_line("primary-main"));
    write(extra, "projects/-w-extra/s.jsonl", primary_line("primary-extra"));
    write(home, ".stand-in/repo/a.jsonl", stand_in_line("stand-in-local"));
    write(wsl, ".stand-in/wsl-repo/b.jsonl", stand_in_line("stand-in-wsl"));
  }
  // ASSERT_EQ returns from the function around it, which a void function allows and a constructor
  // does not, so the check sits here and a failure ends only this helper.
  static void write(TempDir& dir, const fs::path& rel, const std::string& text) {
    const auto file = dir.write(rel, text);
    const struct timespec times[2] = {{kSeconds, 0}, {kSeconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  }
  providers::ReaderContext context() const { return providers::fixture_context(home.path()); }
  WslHomeFinder finder() {
    // The lambda keeps this, so the Homes object must outlive the request. It answers the same
    // home whatever is excluded: the tests check that the list arrives, not that it filters.
    return [this](const std::vector<std::string>& excluded) {
      finder_calls.push_back(excluded);
      return std::vector<wsl::WslHome>{{"Ubuntu", wsl.path().string()}};
    };
  }
};

std::vector<std::string> sources(const std::vector<QuorelProject>& projects) {
  std::vector<std::string> out;
  for (const auto& p : projects)
    out.push_back(p.provider.value_or("-") + (p.custom_directory_label ? "/" + *p.custom_directory_label : ""));
  return out;
}

TEST(SourcesInRowOrder, ScanTakesEveryRowInItsPlaceAndTheWslHomesLast) {
  const auto table_rows = rows();
  const auto table = providers::provider_scan_table(table_rows);
  const std::string stand_in(providers::stand_in::kId);
  struct Case {
    const char* name;
    std::vector<std::string> active;
    bool wsl;
    std::vector<std::string> want;
    std::size_t finder_calls;
  };
  const Case cases[] = {
      {"every source, listed out of order",
       {"copilot", stand_in, "codex", "quorel"},
       true,
       {"quorel", "quorel/Extra", "codex", stand_in, "copilot", stand_in + "/WSL: Ubuntu"},
       1},
      {"WSL off", {"copilot", stand_in, "codex", "quorel"}, false, {"quorel", "quorel/Extra", "codex", stand_in, "copilot"}, 0},
      {"no active row reads WSL homes", {"copilot", "codex"}, true, {"codex", "copilot"}, 0},
      {"the stand-in alone", {stand_in}, true, {stand_in, stand_in + "/WSL: Ubuntu"}, 1},
  };
  for (const auto& c : cases) {
    Homes homes;
    ScanAllRequest request;
    request.active_providers = c.active;
    request.custom_paths = {{homes.extra.path().string(), "Extra"}};
    request.wsl_enabled = c.wsl;
    request.wsl_excluded_distros = {"Debian"};
    request.find_wsl_homes = homes.finder();
    // Each scan runs at once on the calling thread here, so no thread timing can affect the order.
    auto got = scan_all_projects(homes.context(), request, table, [](std::function<void()> work) { work(); });
    EXPECT_EQ(sources(got), c.want) << c.name;
    ASSERT_EQ(homes.finder_calls.size(), c.finder_calls) << c.name;
    for (const auto& excluded : homes.finder_calls) EXPECT_EQ(excluded, std::vector<std::string>{"Debian"}) << c.name;
  }
}

TEST(SourcesInRowOrder, SearchTakesEveryRowInItsPlaceAndTheWslHomesLast) {
  const auto table_rows = rows();
  const std::string stand_in(providers::stand_in::kId);
  struct Case {
    const char* name;
    std::optional<std::vector<std::string>> wsl_providers;
    std::vector<std::string> want;
    std::size_t finder_calls;
  };
  const std::vector<std::string> local = {"primary-main", "primary-extra", "codex-hit", "stand-in-local",
                                          "copilot-hit"};
  auto with_wsl = local;
  with_wsl.push_back("stand-in-wsl");
  const Case cases[] = {
      {"WSL homes of every active row", std::nullopt, with_wsl, 1},
      {"of the stand-in", std::vector<std::string>{stand_in}, with_wsl, 1},
      {"of the primary row only", std::vector<std::string>{"quorel"}, local, 1},
      {"of none", std::vector<std::string>{}, local, 0},
  };
  for (const auto& c : cases) {
    Homes homes;
    SearchAllRequest request;
    request.query = "Wombat";
    request.active_providers = std::vector<std::string>{"copilot", stand_in, "codex", "quorel"};
    request.custom_paths = {{homes.extra.path().string(), "Extra"}};
    request.wsl_enabled = true;
    request.wsl_providers = c.wsl_providers;
    request.find_wsl_homes = homes.finder();
    auto hits = search_all_providers(homes.context(), request, table_rows);
    ASSERT_TRUE(hits.ok()) << hits.error();
    std::vector<std::string> got;
    for (const auto& h : *hits) got.push_back(h.uuid);
    EXPECT_EQ(got, c.want) << c.name;
    EXPECT_EQ(homes.finder_calls.size(), c.finder_calls) << c.name;
  }
}

// The primary row keeps the best hits of its folders by the order of the
// whole search, so the limit cuts the same hits as when every folder's
// hits reached the ranking.
TEST(SourcesInRowOrder, PrimaryFoldersTogetherKeepTheBestHits) {
  Homes homes;
  Homes::write(homes.home, ".quorel/projects/-w-main/t.jsonl",
               R"({"type":"assistant","uuid":"main-older-assistant","sessionId":"t","timestamp":"2025-01-01T00:00:00Z","message":{"role":"assistant","content":"a wombat"}})"
               "\n");
  // This hit is the newest of the four, but wombat stands only in a tool input, so it ranks below
  // every text hit. Ranking by time alone would put it first at limit 1, where primary-main is
  // wanted. The ranked list below has three entries, so the limits must not go past 3.
  Homes::write(homes.extra, "projects/-w-extra/t.jsonl",
               R"({"type":"assistant","uuid":"extra-newest-tool","sessionId":"t","timestamp":"2026-01-01T00:00:00Z","message":{"role":"assistant","content":[{"type":"tool_use","id":"t","name":"Grep","input":{"pattern":"wombat"}}]}})"
               "\n");
  const auto table_rows = rows();
  for (std::uint64_t limit : {1u, 2u, 3u}) {
    SearchAllRequest request;
    request.query = "wombat";
    request.active_providers = std::vector<std::string>{"quorel"};
    request.custom_paths = {{homes.extra.path().string(), std::nullopt}};
    request.limit = limit;
    auto hits = search_all_providers(homes.context(), request, table_rows);
    ASSERT_TRUE(hits.ok()) << hits.error();
    std::vector<std::string> got;
    for (const auto& h : *hits) got.push_back(h.uuid);
    const std::vector<std::string> ranked = {"primary-main", "primary-extra", "main-older-assistant"};
    EXPECT_EQ(got, std::vector<std::string>(ranked.begin(), ranked.begin() + limit)) << limit;
  }
}

}  // namespace
}  // namespace lorevane::commands::multi_provider
