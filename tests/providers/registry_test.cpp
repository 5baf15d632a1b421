/*
 * Holds the provider table to written-out expectations: the sequence of ids in its orders, the
 * rows behind them, who owns a path, the error texts, the cut of search results, base folders and
 * detection. Cases that need a different table copy the real rows, drop or replace parts in the
 * copy and pass it as an argument, so the shared table stays as it is for the other tests.
 * Contexts come from fixture_context, which is given a home and variables, and folders that must
 * exist are made in temporary directories. Most tests loop over a case table and print the case's
 * name or input on failure.
 */
#include "providers/registry.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "reader_fixture.hpp"
#include "test_env.hpp"
#include "test_tmpdir.hpp"

namespace lorevane::providers {
namespace {
namespace fs = std::filesystem;

// Cuts at single spaces, so two spaces in a row would give an empty word between them, and a
// trailing space adds nothing. The views point into the argument, whose text must outlive the
// result; the callers here pass string literals.
std::vector<std::string_view> split(std::string_view words) {
  std::vector<std::string_view> out;
  while (!words.empty()) {
    auto space = words.find(' ');
    // Without a space left, find gives npos and substr takes the rest as the last word.
    out.push_back(words.substr(0, space));
    // The npos case needs its own branch: npos + 1 wraps to 0, which would give the same text
    // again and never end the loop.
    words = space == std::string_view::npos ? "" : words.substr(space + 1);
  }
  return out;
}

// Kept by hand: an order added to the enum is checked for unknown and repeated ids only once it is
// listed here.
constexpr Order kOrders[] = {Order::detection, Order::default_active, Order::scan,           Order::search,
                              Order::classify,  Order::stats_number,   Order::stats_classify, Order::stats_summary};

// Each order is the one the product defines.
TEST(ProviderOrders, OrdersAreTheDefinedOnes) {
  struct Case {
    const char* name;
    Order order;
    // The ids as one text with single spaces. Adjacent literals are joined as they stand, so each
    // line but a case's last must end in a space, or two ids would run into one.
    std::string_view want;
  };
  for (const auto& c : std::vector<Case>{
           {"detection", Order::detection,
            "quorel codex continue pearai gemini goose grok kilo kimi forgecode opencode openinterpreter pi ompi "
            "openhands qwen zed trae cline cursor cursor-agent crush aider amazonq antigravity codebuddy kiro llm "
            "copilot vibe zcode"},
           {"default active list", Order::default_active,
            "quorel codex continue pearai copilot gemini goose grok kilo kimi forgecode opencode openinterpreter pi "
            "ompi qwen cline crush cursor cursor-agent aider amazonq antigravity codebuddy kiro llm zed openhands "
            "trae vibe zcode"},
           {"scan table", Order::scan,
            "quorel codex continue pearai gemini goose grok kilo kimi forgecode opencode openinterpreter pi ompi qwen zed "
            "openhands trae vibe cline cursor crush cursor-agent aider amazonq antigravity codebuddy kiro llm "
            "copilot zcode"},
           {"search", Order::search,
            "quorel codex continue pearai gemini goose grok kimi vibe forgecode kilo opencode openinterpreter pi ompi "
            "zcode qwen cline crush cursor cursor-agent aider amazonq antigravity codebuddy kiro llm zed openhands "
            "trae copilot"},
           {"change classification", Order::classify, "vibe kimi pi quorel codex opencode"},
           {"statistics numbering", Order::stats_number,
            "quorel aider amazonq cline codebuddy codex continue forgecode kilo opencode openhands openinterpreter "
            "pearai qwen trae vibe zed crush cursor-agent goose kiro llm grok kimi antigravity copilot ompi pi gemini "
            "cursor zcode"},
           {"global summary", Order::stats_summary,
            "quorel codebuddy codex forgecode opencode kilo grok cursor kimi antigravity copilot ompi pi gemini aider "
            "amazonq cline continue crush cursor-agent goose kiro llm openhands openinterpreter pearai qwen trae vibe "
            "zed zcode"},
       }) {
    const auto ids = order_ids(c.order);
    // Whole vectors are compared, so a missing, extra or moved id fails, and the output shows both
    // lists.
    EXPECT_EQ(std::vector<std::string_view>(ids.begin(), ids.end()), split(c.want)) << c.name;
  }
}

// An id in an order that names no row, or named twice, would be passed
// over or taken twice without a word.
TEST(ProviderOrders, EachIdIsKnownAndNamedAtMostOnce) {
  for (Order order : kOrders) {
    // Made anew for each order, since the same id is expected to appear in several orders.
    std::set<std::string_view> seen;
    for (std::string_view id : order_ids(order)) {
      // find_row gives a null pointer for an id without a row.
      EXPECT_TRUE(find_row(id)) << id << " in order " << static_cast<int>(order);
      // insert reports false in second when the id was already there, so the repeat itself is
      // named in the message.
      EXPECT_TRUE(seen.insert(id).second) << id << " twice in order " << static_cast<int>(order);
    }
  }
  // Row ids must be unique too, because a lookup by id can give only one of two rows that share
  // it.
  std::set<std::string_view> rows;
  for (const auto& r : provider_rows()) EXPECT_TRUE(rows.insert(r.id).second) << "two rows for " << r.id;
}

// A table the tests make (the real rows with some parts replaced) keeps the
// orders; one without a row leaves that provider out of each.
TEST(ProviderOrders, OrdersTakeTheRowsTheyAreGiven) {
  // A copy of the table without codex; the real one is left alone.
  std::vector<ProviderRow> rows;
  for (const auto& r : provider_rows())
    if (r.id != "codex") rows.push_back(r);
  // The search order with codex taken out and the other ids still in their sequence: continue
  // follows quorel directly.
  auto want = split("quorel continue pearai gemini goose grok kimi vibe forgecode kilo opencode openinterpreter pi "
                    "ompi zcode qwen cline crush cursor cursor-agent aider amazonq antigravity codebuddy kiro llm zed "
                    "openhands trae copilot");
  EXPECT_EQ(ids_in_order(Order::search, rows), want);
  // Places count from 0: quorel, aider, amazonq, cline and codebuddy take 0 to 4, so codex is at
  // 5.
  EXPECT_EQ(place_in_order(Order::stats_number, "codex"), 5u);
  // With its row gone the provider has no place at all, though the order still names it.
  EXPECT_EQ(place_in_order(Order::stats_number, "codex", rows), std::nullopt);
  // gemini has a row but is not among the ids of the classify order, which also gives no place.
  EXPECT_EQ(place_in_order(Order::classify, "gemini"), std::nullopt);
  EXPECT_EQ(place_in_order(Order::stats_number, "Codex"), std::nullopt);
}

// What the rows' facts are read by relies on their not overlapping: the
// statistics try schemes row by row, and resume takes the first command
// that begins the text.
TEST(ProviderFacts, NoRowsSchemeOrResumeCommandBeginsAnothersOwn) {
  struct Fact {
    const char* name;
    // A plain function pointer, which the lambdas below can fill because they capture nothing. The
    // span refers to storage of the parts, not to a copy.
    std::span<const std::string_view> (*of)(const ProviderParts&);
  };
  const Fact facts[] = {
      {"project scheme", [](const ProviderParts& p) { return p.project_schemes; }},
      {"session scheme", [](const ProviderParts& p) { return p.session_schemes; }},
  };
  for (const auto& fact : facts) {
    // Texts of all rows are gathered before comparing, so that a clash is found whichever row
    // comes first.
    std::vector<std::pair<std::string_view, std::string_view>> all;  // (text, id)
    // A row may have no parts; it then brings no texts to compare.
    for (const auto& r : provider_rows())
      if (const ProviderParts* p = r.parts_or_null())
        for (std::string_view text : fact.of(*p)) all.emplace_back(text, r.id);
    // Runs over ordered pairs, so both directions are tried. Equal texts fail as well, since a
    // text begins with itself. Two schemes of one provider may overlap, because either leads to
    // the same row.
    for (const auto& [a, a_id] : all)
      for (const auto& [b, b_id] : all)
        if (a_id != b_id) EXPECT_FALSE(b.starts_with(a)) << fact.name << ": " << a << " of " << a_id << ", " << b;
  }
  // Compared by index and not by provider id: as the first match wins, two commands of the same
  // row must not begin one another either.
  std::vector<std::string_view> prefixes;
  for (const auto& r : provider_rows())
    if (const ProviderParts* p = r.parts_or_null())
      for (const auto& c : p->resume) prefixes.push_back(c.prefix);
  for (std::size_t i = 0; i < prefixes.size(); ++i)
    for (std::size_t j = 0; j < prefixes.size(); ++j)
      if (i != j) EXPECT_FALSE(prefixes[j].starts_with(prefixes[i])) << prefixes[i] << " / " << prefixes[j];
}

// Every provider is numbered by the statistics and counted in the global
// summary, the primary one first in both (a kept part of the summary
// stands only for its start); but the fallback, each has a place among
// their path tests.
TEST(ProviderOrders, StatisticsOrdersHoldEveryRow) {
  const auto rows = provider_rows();
  for (Order order : {Order::stats_number, Order::stats_summary}) {
    // Equal sizes are enough here, because another test shows that no id is named twice in an
    // order: as many different rows as the table has means all of them.
    EXPECT_EQ(rows_in_order(order).size(), rows.size());
    EXPECT_EQ(rows_in_order(order).front()->id, kPrimaryProvider);
  }
  auto ids = ids_in_order(Order::stats_classify);
  // One fewer than the rows, and the fallback counted zero times below: with no repeats, the
  // fallback is the one left out.
  EXPECT_EQ(ids.size(), rows.size() - 1);
  EXPECT_EQ(std::count(ids.begin(), ids.end(), fallback_provider()), 0);
  // Shows that the fallback is a real row; otherwise taking one from the row count would prove
  // nothing about it.
  EXPECT_NE(find_row(fallback_provider()), nullptr);
}

// Two stores that own paths beginning with their own texts; the fallback's
// would own every path, were it asked.
bool owns_a(const ReaderContext&, std::string_view path) { return path.starts_with("/a"); }
bool owns_a_or_b(const ReaderContext&, std::string_view path) {
  return path.starts_with("/a") || path.starts_with("/b");
}
// Claims any path, so if the fallback's hook were asked it would be returned as an owner and the
// cases that expect none would fail.
bool owns_all(const ReaderContext&, std::string_view) { return true; }
// Fills the rename hook. The cases below look only at whether that hook is set.
Result<records::SessionRenameResult> renamed(const ReaderContext&, std::string_view path, std::string_view title) {
  return records::SessionRenameResult{true, "", std::string(title), std::string(path)};
}
// Puts hooks with the given owner test into a row's parts. The functions are template arguments,
// so each combination is a separate instantiation with its own static hooks, and the rows do not
// share one object.
template <bool (*Owns)(const ReaderContext&, std::string_view), bool Renames>
void owner_hooks(ProviderParts& p) {
  // Static because the parts keep only a pointer to it, which must stay valid after this function
  // returns.
  static const SessionHooks hooks{.rename = Renames ? renamed : nullptr, .owns_path = Owns};
  p.hooks = &hooks;
}
// These ids are namespace-scope constants because their addresses are used as template arguments
// below, which needs objects with static storage.
constexpr std::string_view kCodexId = "codex";
constexpr std::string_view kForgeId = "forgecode";
constexpr std::string_view kFallbackId = "quorel";

// Three rows get made-up owner tests: codex claims "/a", forgecode "/a" and "/b", the fallback
// everything. A path under "/a" thus has two claimants, and the detection order must settle it.
TEST(ProviderPathOwners, TheFirstOtherRowWhoseStoreHoldsThePath) {
  auto rows = rows_with("codex", edited_parts<&kCodexId, owner_hooks<owns_a, true>>);
  for (auto& r : rows) {
    if (r.id == "forgecode") r.parts = edited_parts<&kForgeId, owner_hooks<owns_a_or_b, false>>;
    if (r.id == fallback_provider()) r.parts = edited_parts<&kFallbackId, owner_hooks<owns_all, true>>;
  }
  // A condition on the hooks: a row that owns the path but lacks the wanted hook must be passed
  // over.
  auto renames = [](const SessionHooks& h) { return h.rename != nullptr; };
  struct Case {
    std::string_view path;
    // Null means that any owner will do.
    bool (*have)(const SessionHooks&);
    std::string_view owner;  // empty: the fallback's
  } cases[] = {
      {"/a/rollout.jsonl", nullptr, "codex"},      // codex comes first in detection order
      {"/b/rollout.jsonl", nullptr, "forgecode"},
      {"/b/rollout.jsonl", renames, ""},           // forgecode cannot rename
      {"/c/log.jsonl", nullptr, ""},               // the fallback's own test is not asked
  };
  // No home is given; the made-up owner tests ignore the context and go by the path's text alone.
  const ReaderContext ctx = fixture_context(std::nullopt);
  for (const auto& c : cases) {
    const ProviderRow* owner = other_path_owner(c.path, ctx, rows, c.have);
    // A null owner is turned into an empty view, so it can be compared with the empty text that
    // marks the fallback in the cases.
    EXPECT_EQ(owner ? owner->id : std::string_view(), c.owner) << c.path;
  }
}

// The display name and the name used in search warnings are separate facts: amazonq is shown as
// "Amazon Q CLI" but warned about as "Amazon Q", and quorel, pi and copilot have an empty warning.
TEST(ProviderOrders, NamesAndWarnings) {
  struct Case {
    std::string_view id, display_name, warning;
  };
  for (const auto& c : std::vector<Case>{{"quorel", "Quorel Code", ""},
                                         {"amazonq", "Amazon Q CLI", "Amazon Q"},
                                         {"cursor-agent", "Cursor Agent", "Cursor Agent"},
                                         {"zcode", "Z Code", "Z Code"},
                                         {"pi", "Pi", ""},
                                         {"copilot", "Copilot", ""},
                                         {"openinterpreter", "Open Interpreter", "Open Interpreter"}}) {
    const auto* row = find_row(c.id);
    // Must stop the test, since the row is dereferenced next.
    ASSERT_TRUE(row) << c.id;
    EXPECT_EQ(row->display_name, c.display_name);
    EXPECT_EQ(row->search_warning, c.warning) << c.id;
  }
  EXPECT_EQ(provider_display_name("amazonq"), "Amazon Q CLI");
}

TEST(ProviderOrders, IdsAreComparedByteForByte) {
  EXPECT_TRUE(is_known_provider("cursor-agent"));
  // Nothing is folded or trimmed: a capital, a trailing space, the empty text and an added
  // underscore each make the id unknown.
  for (std::string_view id : {"Quorel", "quorel ", "", "foo", "amazon_q"}) EXPECT_FALSE(is_known_provider(id)) << id;
}

TEST(ProviderOrders, RoutingErrors) {
  EXPECT_EQ(unroutable_provider_error("foo"), "Unknown provider: foo");
  // The id is repeated in the message as it was given, capital included.
  EXPECT_EQ(unroutable_provider_error("Quorel"), "Unknown provider: Quorel");
  // A row whose folder has no reader yet is known, but not routable.
  std::vector<ProviderRow> rows(provider_rows().begin(), provider_rows().end());
  // Null parts are what makes a row known but not routable. The id still has a row, so the message
  // differs from the one for an unknown id.
  for (auto& r : rows)
    if (r.id == "zcode") r.parts = nullptr;
  EXPECT_EQ(unroutable_provider_error("zcode", rows), "Provider reader not available in this build: zcode");
  EXPECT_EQ(unroutable_provider_error("foo", rows), "Unknown provider: foo");
}

// Guards against the primary provider needing its own branch in callers: its reader must have the
// functions checked here, and it must stand in the scan table like the rest.
TEST(ProviderReaders, PrimaryRowIsScannedAndSearchedLikeTheOthers) {
  const auto* quorel = find_reader(kPrimaryProvider);
  ASSERT_TRUE(quorel);
  EXPECT_TRUE(quorel->detect && quorel->scan_projects && quorel->load_sessions && quorel->load_messages &&
              quorel->search && quorel->scan_wsl_homes && quorel->search_wsl_homes);
  auto table = provider_scan_table();
  std::vector<std::string_view> got, want;
  for (const auto& e : table) got.push_back(e.id);
  // The expected list is built from the scan order, leaving out ids without a reader, so the test
  // holds whether or not every row has one.
  for (std::string_view id : ids_in_order(Order::scan))
    if (find_reader(id)) want.push_back(id);
  EXPECT_EQ(got, want);
  // front() on an empty table would be undefined, so the test stops here first.
  ASSERT_FALSE(table.empty());
  EXPECT_EQ(table.front().id, kPrimaryProvider);
  // Compares function pointers: the entry must carry the row's own function, not merely some
  // function.
  EXPECT_EQ(table.front().scan_wsl_homes, quorel->scan_wsl_homes);
}

// Gives three hits and ignores the limit, so that any cut seen by the test was made by the caller.
Result<std::vector<records::QuorelMessage>> three_hits(const ReaderContext&, std::string_view, std::uint64_t,
                                                      const records::SearchFilters&) {
  // Parentheses make this three default messages.
  return std::vector<records::QuorelMessage>(3);
}
// An error in place of hits, to see whether it reaches the caller unchanged.
Result<std::vector<records::QuorelMessage>> failing_search(const ReaderContext&, std::string_view, std::uint64_t,
                                                          const records::SearchFilters&) {
  return Error("Grok base path not found");
}

TEST(ProviderReaders, SearchIsCutToTheLimit) {
  const auto ctx = fixture_context(std::nullopt);
  ReaderOps greedy{.search = three_hits, .search_wsl_homes = three_hits};
  // Limits below, at and above the three hits: 0 gives 0, 1 gives 1, 3 gives 3 and 10 still gives
  // 3. Zero means no results, not no limit.
  for (std::uint64_t limit : {0u, 1u, 3u, 10u}) {
    EXPECT_EQ(search_provider(greedy, ctx, "q", limit, {})->size(), std::min<std::uint64_t>(limit, 3)) << limit;
    EXPECT_EQ(search_provider_wsl_homes(greedy, ctx, "q", limit, {})->size(), std::min<std::uint64_t>(limit, 3))
        << limit;
  }
  ReaderOps broken{.search = failing_search, .search_wsl_homes = failing_search};
  // A failed search must stay an error with its own text and not turn into an empty list.
  EXPECT_EQ(search_provider(broken, ctx, "q", 5, {}).error(), "Grok base path not found");
  EXPECT_EQ(search_provider_wsl_homes(broken, ctx, "q", 5, {}).error(), "Grok base path not found");
}

// Providers differ in when a variable counts and whether the folder under home must exist. Only
// .kimi and .vibe are made there, so the cases tell the rules apart: pi, ompi and gemini get a
// path that is not on disk, while quorel and grok get nothing.
TEST(BaseFolders, VariablesThenTheFolderUnderHome) {
  TempDir t;
  fs::create_directories(t.path() / "home/.kimi");
  fs::create_directories(t.path() / "share");
  fs::create_directories(t.path() / "home/.vibe");
  // Byte 0xff never occurs in UTF-8. The folder does exist, so only its name can be the reason it
  // is turned down below.
  fs::create_directories(t.path() / "bad\xff");
  // The temporary stream closes at the end of the statement, so the file is there before any case
  // runs.
  std::ofstream(t.path() / "file") << "x";
  const fs::path home = t.path() / "home";
  struct Case {
    const char* name;
    std::string_view id;
    std::map<std::string, std::string, std::less<>> env;
    // Empty when the provider is expected to have no base folder at all.
    std::optional<fs::path> want;
  };
  for (const auto& c : std::vector<Case>{
           {"kimi: the first variable wins", "kimi",
            {{"KIMI_SHARE_DIR", (t.path() / "share").string()}, {"KIMI_HOME", "/nowhere"}}, t.path() / "share"},
           {"kimi: a set variable that names nothing falls back to the home", "kimi", {{"KIMI_HOME", "/nowhere"}},
            home / ".kimi"},
           {"kimi: an empty variable counts as unset", "kimi", {{"KIMI_SHARE_DIR", ""}}, home / ".kimi"},
           {"vibe: under home", "vibe", {}, home / ".vibe"},
           {"vibe: a set variable that names nothing falls back to the home", "vibe", {{"VIBE_HOME", "/nowhere"}},
            home / ".vibe"},
           {"pi: formed without looking", "pi", {}, home / ".pi/agent/sessions"},
           {"ompi", "ompi", {}, home / ".omp/agent/sessions"},
           {"quorel: only when it exists", "quorel", {}, std::nullopt},
           {"grok: none without its folder", "grok", {}, std::nullopt},
           {"gemini: a variable naming a folder wins", "gemini", {{"GEMINI_HOME", (t.path() / "share").string()}},
            t.path() / "share"},
           {"gemini: a variable naming a file falls back to the home", "gemini",
            {{"GEMINI_HOME", (t.path() / "file").string()}}, home / ".gemini"},
           {"gemini: ... or nothing", "gemini", {{"GEMINI_HOME", "/nowhere"}}, home / ".gemini"},
           {"gemini: ... or a text that is not UTF-8", "gemini", {{"GEMINI_HOME", (t.path() / "bad\xff").string()}},
            home / ".gemini"},
           {"gemini: the home's folder need not exist", "gemini", {}, home / ".gemini"},
       }) {
    auto got = base_folder(c.id, fixture_context(home, c.env));
    EXPECT_EQ(got, c.want) << c.name;
  }
  // Even a path formed without looking at the disk needs a home to start from.
  EXPECT_EQ(base_folder("pi", fixture_context(std::nullopt)), std::nullopt);
}

// Editors' folders: an XDG variable counts only when absolute.
TEST(BaseFolders, ConfigAndDataHomes) {
  // Nothing is created for this test: the expected paths are formed from the home and the
  // variables alone.
  const fs::path home = "/home/u";
  struct Case {
    const char* name;
    std::map<std::string, std::string, std::less<>> env;
    std::optional<fs::path> config, data;
  };
  for (const auto& c : std::vector<Case>{
           {"unset: below the home", {}, home / ".config", home / ".local/share"},
           {"absolute variables win",
            {{"XDG_CONFIG_HOME", "/etc/cfg"}, {"XDG_DATA_HOME", "/srv/data"}},
            fs::path("/etc/cfg"),
            fs::path("/srv/data")},
           {"relative variables are ignored",
            {{"XDG_CONFIG_HOME", "cfg"}, {"XDG_DATA_HOME", "data"}},
            home / ".config",
            home / ".local/share"},
           {"empty variables count as unset",
            {{"XDG_CONFIG_HOME", ""}, {"XDG_DATA_HOME", ""}},
            home / ".config",
            home / ".local/share"},
       }) {
    auto ctx = fixture_context(home, c.env);
    EXPECT_EQ(config_home(ctx), c.config) << c.name;
    EXPECT_EQ(data_home(ctx), c.data) << c.name;
  }
  EXPECT_EQ(config_home(fixture_context(std::nullopt)), std::nullopt);
  // An absolute variable is enough by itself; the home is needed only for the default.
  EXPECT_EQ(data_home(fixture_context(std::nullopt, {{"XDG_DATA_HOME", "/srv/data"}})), fs::path("/srv/data"));
}

// Gives each test an empty temporary home and runs the whole detection, from which the tests pick
// the primary provider's entry.
class DetectionTest : public ::testing::Test {
 protected:
  TempDir home_;
  // The process's own home and variables must not leak into a context.
  ScopedEnv home_env_{"HOME", "/nonexistent-home"};

  // Gives the entry with id "quorel", or nothing when detection lists none. Wherever it is found
  // it must also be first in the list, so each test that uses this checks the position too.
  std::optional<ProviderInfo> primary_entry(const ReaderContext& ctx) {
    auto all = detect_providers(ctx);
    auto it = std::find_if(all.begin(), all.end(), [](const auto& p) { return p.id == "quorel"; });
    if (it == all.end()) return std::nullopt;
    EXPECT_EQ(it, all.begin());
    // Returned as a copy, because the list it points into ends with this function.
    return *it;
  }
};

TEST_F(DetectionTest, PrimaryProviderAvailableOnlyWithAProjectsFolder) {
  const fs::path base = home_.path() / ".quorel";
  struct Case {
    // Both the case's label and its switch: the steps below compare it with their own text, so a
    // new case needs a matching step. "nothing" matches none and leaves the home empty.
    std::string_view setup;
    bool available;
  };
  for (const auto& c : std::vector<Case>{{"nothing", false},
                                         {"base only", false},
                                         {"projects is a file", false},
                                         {"projects folder", true},
                                         {"projects link to a folder", true}}) {
    // The cases share one home, so what the last one made has to go first. The link's target is
    // removed separately, because remove_all deletes a link and not what it points to.
    fs::remove_all(base);
    fs::remove_all(home_.path() / "elsewhere");
    if (c.setup == "base only") fs::create_directories(base);
    if (c.setup == "projects is a file") home_.write(".quorel/projects", "x");
    if (c.setup == "projects folder") fs::create_directories(base / "projects");
    if (c.setup == "projects link to a folder") {
      fs::create_directories(home_.path() / "elsewhere");
      // Creating a link does not create its parent folders, so the base must be there before it.
      fs::create_directories(base);
      fs::create_directory_symlink(home_.path() / "elsewhere", base / "projects");
    }
    auto entry = primary_entry(fixture_context(home_.path()));
    ASSERT_TRUE(entry) << c.setup;
    // The entry is present in every case, with the base path even where no such folder exists;
    // only the availability changes.
    EXPECT_EQ(*entry, (ProviderInfo{"quorel", "Quorel Code", base.string(), c.available})) << c.setup;
  }
}

// The folder named by the variable holds a projects folder and the home holds none. Were the
// variable followed, the path would change and the entry would be available.
TEST_F(DetectionTest, ConfigFolderDoesNotMoveThePrimaryEntry) {
  TempDir other;
  fs::create_directories(other.path() / "projects");
  auto entry = primary_entry(fixture_context(home_.path(), {{"QUOREL_CONFIG_DIR", other.path().string()}}));
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->base_path, (home_.path() / ".quorel").string());
  EXPECT_FALSE(entry->is_available);
}

// Without a home there is no entry at all, unlike an empty home, which gives an entry marked
// unavailable.
TEST_F(DetectionTest, NoHomeNoPrimaryEntry) { EXPECT_EQ(primary_entry(fixture_context(std::nullopt)), std::nullopt); }

// Compares the written text, so the order of the keys is checked along with their values.
TEST(ProviderInfoJson, FourKeysInOrder) {
  EXPECT_EQ(to_json(ProviderInfo{"quorel", "Quorel Code", "/h/.quorel", true}).dump(),
            R"({"id":"quorel","display_name":"Quorel Code","base_path":"/h/.quorel","is_available":true})");
}

}  // namespace
}  // namespace lorevane::providers
