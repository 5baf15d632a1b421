/*
 * Checks how the chats of three sources (CLI, desktop and VS Code) come out as one Copilot
 * provider. The first tests give hand-built rows to merge_projects and decode the resulting path
 * back into its list of sources. The later ones write session files into a fixture home and go
 * through detection, scanning, loading and searching. The path a scan returns is what
 * load_sessions takes, so several tests scan first and pass the row's path on. Within one
 * CopilotHome test all contexts share the same caches, so a second scan runs with whatever the
 * first one left there.
 */
#include "providers/copilot/copilot.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "providers/kit/fixture_home.hpp"
#include "providers/registry.hpp"
#include "utils/base64.hpp"
#include "utils/json.hpp"

namespace lorevane::providers::copilot {
namespace {
namespace fs = std::filesystem;
using kit::fixtures::FixtureHome;
using records::QuorelProject;
using records::QuorelSession;

// Relative to the fixture home. cli_session builds the same folder from its default base, so the
// two must stay in step.
constexpr const char* kStore = ".copilot/session-state";
constexpr const char* kStorage = ".config/Code/User/workspaceStorage";

// --- The merge ------------------------------------------------------------------

TaggedRow tagged(SourceKind kind, std::string actual, std::string path, std::string last, std::uint64_t sessions = 1,
                 std::optional<std::string> label = std::nullopt) {
  // The name differs from the folder's last component, which shows whether a merged row was named
  // after its folder or kept a member's name. Ten messages per session make both sums checkable.
  QuorelProject row;
  row.name = "member of " + actual;
  row.path = std::move(path);
  row.actual_path = std::move(actual);
  row.session_count = sessions;
  row.message_count = sessions * 10;
  row.last_modified = std::move(last);
  row.custom_directory_label = std::move(label);
  return {kind, std::move(row)};
}

// A path that does not decode records a failure and yields an empty reference, so the caller can
// go on without reading an absent value.
ProjectRef decoded(const QuorelProject& row) {
  auto ref = decode_project_ref(row.path);
  EXPECT_TRUE(ref) << row.path;
  return ref.value_or(ProjectRef{});
}

TEST(CopilotMerge, KeysDropTheFileSchemeAndTrailingSlashesOnly) {
  const std::pair<std::string, std::string> cases[] = {
      {"/w/app", "/w/app"},       {"/w/app///", "/w/app"},   {"file:///w/app/", "/w/app"},
      {"file://", ""},            {"file:/", "file:"},        {"FILE:///w/app", "FILE:///w/app"},
      {"C:\\w\\app\\", "C:\\w\\app\\"}, {"/", ""},           {"file://file:///x/", "file:///x"},
  };
  for (const auto& [actual, key] : cases) EXPECT_EQ(merge_key(actual), key) << actual;
}

TEST(CopilotMerge, OneRowPerFolderWithTheSourcesNewestFirst) {
  auto rows = merge_projects({
      tagged(SourceKind::Cli, "/w/app", "copilot-cli:///w/app", "2025-03-01T00:00:00Z", 2),
      tagged(SourceKind::Cli, "/w/lib", "copilot-cli:///w/lib", "2025-01-01T00:00:00Z"),
      tagged(SourceKind::Desktop, "/w/app", "copilot-desktop:///w/app", "2025-02-01T00:00:00Z", 1),
      tagged(SourceKind::VsCode, "file:///w/app/", "vscode:///s/1", "2025-04-01T00:00:00Z", 3, "VS Code Insiders"),
      tagged(SourceKind::VsCode, "file:///w/only-vs/", "vscode:///s/2", "2025-05-01T00:00:00Z"),
  });
  // Five members make three folders, ordered by their newest member: only-vs (May), app (April,
  // through its VS Code member) and lib (January).
  ASSERT_EQ(rows.size(), 3u);

  // Only VS Code knows it: its own text stays, named by its last component.
  EXPECT_EQ(rows[0].actual_path, "file:///w/only-vs/");
  EXPECT_EQ(rows[0].name, "only-vs");

  const QuorelProject& app = rows[1];
  EXPECT_EQ(app.actual_path, "/w/app");  // a plain folder beats the newer "file://" one
  EXPECT_EQ(app.name, "app");
  // The sums run over all three members: 2 + 1 + 3 sessions, and ten times as many messages.
  EXPECT_EQ(app.session_count, 6u);
  EXPECT_EQ(app.message_count, 60u);
  EXPECT_EQ(app.last_modified, "2025-04-01T00:00:00Z");
  EXPECT_EQ(app.custom_directory_label, "VS Code Insiders");  // the newest member's
  EXPECT_EQ(app.provider, "copilot");
  EXPECT_FALSE(app.storage_type);
  EXPECT_EQ(app.path.find_first_of("=+/", 10), std::string::npos) << app.path;
  // The sources stand newest first (April, March, February) and not in the order they were given.
  // Each keeps its own reader's path unchanged, since load_sessions later hands that path back to
  // the reader.
  EXPECT_EQ(decoded(app), (ProjectRef{"/w/app",
                                      {{SourceKind::VsCode, "vscode:///s/1"},
                                       {SourceKind::Cli, "copilot-cli:///w/app"},
                                       {SourceKind::Desktop, "copilot-desktop:///w/app"}}}));
  EXPECT_EQ(rows[2].actual_path, "/w/lib");
  EXPECT_EQ(rows[2].name, "lib");
}

TEST(CopilotMerge, EqualTimesKeepTheSourceOrderAndBackslashesStay) {
  const std::string t = "2025-01-01T00:00:00Z";
  auto rows = merge_projects({
      tagged(SourceKind::Cli, "C:\\w\\app", "copilot-cli://C:\\w\\app", t),
      tagged(SourceKind::Desktop, "C:\\w\\app\\", "copilot-desktop://C:\\w\\app\\", t),
      tagged(SourceKind::Desktop, "/w/x/", "copilot-desktop:///w/x/", t),
      tagged(SourceKind::VsCode, "file:///w/x", "vscode:///s/x", t),
      tagged(SourceKind::Cli, "/", "copilot-cli:///", t),
      tagged(SourceKind::VsCode, "file:///", "vscode:///s/root", t),
  });
  ASSERT_EQ(rows.size(), 4u);
  std::map<std::string, ProjectRef> by_actual;
  for (const auto& r : rows) by_actual[r.actual_path] = decoded(r);
  // On equal times the desktop member stays ahead of the VS Code one, as it was given. The row
  // shows "/w/x/" with its slash, because the trimmed key serves for grouping and not for display.
  EXPECT_EQ(by_actual.at("/w/x/").sources,
            (std::vector<SourceRef>{{SourceKind::Desktop, "copilot-desktop:///w/x/"},
                                             {SourceKind::VsCode, "vscode:///s/x"}}));
  EXPECT_EQ(by_actual.at("C:\\w\\app").sources.size(), 1u);
  EXPECT_EQ(by_actual.at("C:\\w\\app\\").sources.size(), 1u);
  // A folder with no last component keeps the primary member's name.
  EXPECT_EQ(by_actual.at("/").sources.size(), 2u);
  // All rows share one time, so the root row is looked up by its folder and not by a position.
  auto root = std::find_if(rows.begin(), rows.end(), [](const auto& r) { return r.actual_path == "/"; });
  ASSERT_NE(root, rows.end());
  EXPECT_EQ(root->name, "member of /");
}

// --- A store of all three sources ---------------------------------------------------

Json event(std::string type, Json data, std::string ts) {
  // The timestamp is plain text and not checked here, which lets a test write one that cannot be
  // parsed, such as "not a time".
  return {{"type", std::move(type)}, {"data", std::move(data)}, {"timestamp", std::move(ts)}};
}

// Each test gets a fresh home and fresh caches. ctx() builds a new context on each call, so files
// written between two calls are there for the second, while the caches carry over.
class CopilotHome : public ::testing::Test {
 protected:
  // A session-state session of `cwd` with one user message.
  void cli_session(const std::string& folder, const std::string& cwd, const std::string& text, const std::string& ts,
                   bool desktop = false, const std::string& base = ".copilot") {
    // The folder name doubles as the session id, so a test can name the sessions it expects by the
    // short names it gave. Another base puts the whole store elsewhere, as the tests of foreign
    // stores and WSL homes do.
    const std::string dir = base + "/session-state/" + folder;
    home_.write_jsonl(dir + "/events.jsonl",
                      {event("session.start", {{"sessionId", folder}, {"context", {{"cwd", cwd}}}}, ts),
                       event("user.message", {{"content", text}}, ts)});
    // CLI and desktop sessions lie side by side in one session-state folder. The client name in
    // workspace.yaml is what marks a session as desktop; without this file it reads as a CLI
    // session.
    if (desktop) home_.write(dir + "/workspace.yaml", "client_name: github/autopilot\n");
  }
  // A VS Code workspace of `folder` with one chat of one request.
  fs::path chat(const std::string& storage, const std::string& id, const std::string& folder, const std::string& text,
                std::uint64_t ms) {
    home_.write_json(storage + "/" + id + "/workspace.json", {{"folder", folder}});
    // The id serves as workspace folder, file name and session id alike. All time fields get the
    // same value, so no fallback between them can change the order. The response is empty, which
    // leaves the user's text as the one hit a search can find.
    home_.write_json(storage + "/" + id + "/chatSessions/" + id + ".json",
                     {{"sessionId", id},
                      {"creationDate", ms},
                      {"lastMessageDate", ms},
                      {"requests", {{{"timestamp", ms}, {"message", {{"text", text}}}, {"response", Json::array()}}}}});
    return home_.at(storage + "/" + id);
  }
  ReaderContext ctx() { return home_.context(&caches_); }
  std::vector<std::string> ids(const std::vector<QuorelSession>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.actual_session_id);
    return out;
  }

  FixtureHome home_;
  ProcessCaches caches_;
};

TEST_F(CopilotHome, DetectionTakesTheFirstSourceThatReports) {
  EXPECT_FALSE(find_reader("copilot")->detect(ctx()));
  // The User folder alone is enough for the editor to be reported, but without workspaceStorage
  // below it the provider is not available.
  home_.dir(".config/Code/User");
  auto vs_only = find_reader("copilot")->detect(ctx());
  ASSERT_TRUE(vs_only);
  EXPECT_EQ(vs_only->display_name, "Copilot");
  EXPECT_EQ(vs_only->base_path, home_.at(".config/Code/User").string());
  EXPECT_FALSE(vs_only->is_available);
  home_.dir(kStorage);
  home_.dir(".copilot");  // found, but holding no session-state
  auto both = find_reader("copilot")->detect(ctx());
  // The Copilot home comes before the editor's folder, so the base path moves there although the
  // editor is still found.
  EXPECT_EQ(both->base_path, home_.at(".copilot").string());
  EXPECT_TRUE(both->is_available);
  EXPECT_EQ(both->id, "copilot");
}

TEST_F(CopilotHome, PathsOfOneFolderFindTheSameSessions) {
  cli_session("c1", "/w/app", "cli heron", "2025-03-03T00:00:00.000Z");
  cli_session("d1", "/w/app", "desktop heron", "2025-03-02T00:00:00.000Z", true);
  chat(kStorage, "v1", "file:///w/app/", "vs heron", 1740873600000);  // 2025-03-02T00:00:00Z
  // "/w/apple" starts with the text "/w/app", so matching folders by prefix would wrongly pull c2
  // in. Its time is the newest, which puts its row first and app at rows[1].
  cli_session("c2", "/w/apple", "other folder", "2025-03-04T00:00:00.000Z");

  auto rows = scan_projects(ctx());
  ASSERT_EQ(rows.size(), 2u);
  const QuorelProject& app = rows[1];
  ASSERT_EQ(app.actual_path, "/w/app");
  // c1 is a day newer than the others. d1 and v1 fall on the same instant, so their order comes
  // from the tie rule: desktop before VS Code.
  const std::vector<std::string> three = {"c1", "d1", "v1"};
  EXPECT_EQ(ids(load_sessions(ctx(), app.path, false)), three);
  for (const std::string& plain : {"/w/app", "/w/app/", "file:///w/app/", "copilot:///w/app", "copilot://file:///w/app//"})
    EXPECT_EQ(ids(load_sessions(ctx(), plain, false)), three) << plain;

  // Padding, a changed character or a folder of another name find nothing.
  std::string padded = app.path + "=";
  while ((padded.size() - 10) % 4 != 0) padded += '=';
  // The last character becomes A, or B if it was A, so the text differs whatever the encoding
  // ended in.
  std::string changed = app.path;
  changed.back() = changed.back() == 'A' ? 'B' : 'A';
  for (const std::string& none : {padded, changed, std::string("/w"), std::string("/w/ap")})
    EXPECT_TRUE(load_sessions(ctx(), none, false).empty()) << none;

  // Sessions merged into one list can still be told apart by source through their entrypoint.
  auto entry = [](const QuorelSession& s) { return s.entrypoint.value_or(""); };
  auto sessions = load_sessions(ctx(), app.path, false);
  EXPECT_EQ(entry(sessions[0]), "copilot-cli");
  EXPECT_EQ(entry(sessions[1]), "copilot-desktop");
  EXPECT_EQ(entry(sessions[2]), "copilot-vscode");
}

// The merged rows of a repeated scan follow a change of either source.
TEST_F(CopilotHome, RepeatedScansFollowEitherSource) {
  cli_session("c1", "/w/app", "cli heron", "2025-03-03T00:00:00.000Z");
  chat(kStorage, "v1", "file:///w/app/", "vs heron", 1740873600000);  // 2025-03-02T00:00:00Z
  // Returns 0 when no row came back, so a failed scan shows as a wrong count and does not read
  // past the end of the list.
  auto sessions_of_app = [&] {
    auto rows = scan_projects(ctx());
    EXPECT_EQ(rows.size(), 1u);
    return rows.empty() ? 0 : rows[0].session_count;
  };
  EXPECT_EQ(sessions_of_app(), 2u);
  // Nothing changed since the first scan, so the count must be the same: reused results may
  // neither lose sessions nor count them twice.
  EXPECT_EQ(sessions_of_app(), 2u);
  cli_session("c2", "/w/app", "another", "2025-03-04T00:00:00.000Z");
  EXPECT_EQ(sessions_of_app(), 3u);
  chat(kStorage, "v2", "file:///w/app/", "vs again", 1740960000000);
  EXPECT_EQ(sessions_of_app(), 4u);
  // Sources count members, not sessions. The two CLI sessions share one source, while v1 and v2
  // are two workspaces of the same folder: 1 + 2 = 3, against four sessions.
  EXPECT_EQ(decoded(scan_projects(ctx())[0]).sources.size(), 3u);
}

// A path from the page names its sources: each passes its reader's checks
// or is left out, while the others still load.
TEST_F(CopilotHome, DecodedSourcesPassTheirReadersChecks) {
  cli_session("c1", "/w/app", "cli", "2025-03-03T00:00:00.000Z");
  // This session names the same folder but lies in a store outside the home's own, so only a check
  // of the store's place can keep it out.
  cli_session("x1", "/w/app", "elsewhere", "2025-03-03T00:00:00.000Z", false, "other/.copilot");
  const fs::path vs = chat(kStorage, "v1", "file:///w/app", "vs", 1);
  const fs::path outside = chat("outside/workspaceStorage", "o1", "file:///w/app", "outside", 1);
  const std::string foreign = home_.at("other/.copilot").string();
  const std::string own = home_.at(".copilot").string();
  // Encodes whatever JSON it is given, so a test can build references that a scan would not write.
  auto path_of = [](const Json& ref) { return "copilot://" + utils::base64url_encode(ref.dump()); };

  // Two of the five sources load. The first two point at stores outside this home, and the last
  // has a path whose JSON breaks off after the brace. The order of the result is by time: c1 is
  // from 2025 and v1 from the first millisecond of 1970.
  const Json mixed = {{"actual", "/w/app"},
                      {"sources",
                       {{{"kind", "cli"}, {"path", "copilot-cli://{\"basePath\":\"" + foreign + "\",\"cwd\":\"/w/app\"}"}},
                        {{"kind", "vs_code"}, {"path", "vscode://" + outside.string()}},
                        {{"kind", "cli"}, {"path", "copilot-cli://{\"basePath\":\"" + own + "\",\"cwd\":\"/w/app\"}"}},
                        {{"kind", "vs_code"}, {"path", vs.string()}},
                        {{"kind", "desktop"}, {"path", "copilot-cli://{"}}}}};
  EXPECT_EQ(ids(load_sessions(ctx(), path_of(mixed), false)), (std::vector<std::string>{"c1", "v1"}));

  // The array forms read as the objects do.
  const Json arrays = Json::array({"/w/app", Json::array({Json::array({"vs_code", vs.string()})})});
  EXPECT_EQ(ids(load_sessions(ctx(), path_of(arrays), false)), (std::vector<std::string>{"v1"}));
  // A reference can decode well and still name no source. The result is then empty: the reader
  // does not fall back to looking up "/w/app", which would have found c1 and v1.
  const Json no_sources = {{"actual", "/w/app"}, {"sources", Json::array()}};
  EXPECT_TRUE(load_sessions(ctx(), path_of(no_sources), false).empty());
}

TEST_F(CopilotHome, MessagesGoToTheReaderThePathShows) {
  cli_session("c1", "/w/app", "cli", "2025-03-03T00:00:00.000Z");
  const fs::path vs = chat(kStorage, "v1", "file:///w/app", "vs", 1);
  struct Case {
    std::string path;
    std::string want;  // the first message's text, else the error
  };
  // The VS Code reader gets a path that holds both workspaceStorage and chatSessions, each with
  // the same kind of slash on its two sides, though the two names may differ in kind.
  // "/workspaceStorage\ab" mixes them around one name, so that path goes to the CLI reader, which
  // reports the missing file. workspace.json has no chatSessions before it and goes there too; as
  // the file exists, it fails on its name.
  const Case cases[] = {
      {home_.at(std::string(kStore) + "/c1/events.jsonl").string(), "cli"},
      {(vs / "chatSessions/v1.json").string(), "vs"},
      {(vs / "workspace.json").string(),
       "Copilot CLI session path must end with events.jsonl: " + (vs / "workspace.json").string()},
      {"/x/workspaceStorage/ab\\chatSessions\\s.json", "VS Code session path must be inside a chatSessions directory"},
      {"/x/workspaceStorage\\ab/chatSessions/s.json", "Session file not found: /x/workspaceStorage\\ab/chatSessions/s.json"},
      {"C:\\x\\workspaceStorage\\ab/chatSessions/s.txt", "VS Code session path must be absolute"},
  };
  for (const auto& c : cases) {
    auto got = load_messages(ctx(), c.path);
    EXPECT_EQ(got ? got->at(0).content->at(0).at("text").get<std::string>() : got.error(), c.want) << c.path;
  }
}

std::vector<std::string> texts(const std::vector<records::QuorelMessage>& hits) {
  std::vector<std::string> out;
  // The first content part stands for the whole hit, so this suits only messages that begin with a
  // text part.
  for (const auto& h : hits) out.push_back(h.content->at(0).at("text").get<std::string>());
  return out;
}

TEST_F(CopilotHome, SearchCutsEachSourceAndRanksNewestFirst) {
  cli_session("c1", "/w/a", "heron one", "2025-03-01T22:00:00.000Z");
  cli_session("c2", "/w/a", "heron two", "not a time");
  cli_session("d1", "/w/a", "heron three", "2025-03-05T00:00:00.000Z", true);
  cli_session("d2", "/w/a", "heron four", "2025-03-02T01:00:00+04:00", true);  // earlier than c1 as an instant
  chat(kStorage, "v1", "file:///w/a", "heron five", 1740787200000);           // 2025-03-01T00:00:00Z
  chat(kStorage, "v2", "file:///w/a", "heron six", 1741132800000);            // 2025-03-05T00:00:00Z

  // Times are compared as instants: 01:00 at +04:00 is 21:00Z of the day before, an hour earlier
  // than c1, although its text would sort later. d1 and v2 share an instant and keep desktop
  // before VS Code. The time that cannot be parsed ranks last.
  EXPECT_EQ(texts(search(ctx(), "HERON", 100)),
            (std::vector<std::string>{"heron three", "heron six", "heron one", "heron four", "heron five", "heron two"}));
  // The limit holds for the merged list: three sources with two hits each still give two in total.
  // A limit of zero means no hits, not an unlimited search.
  EXPECT_EQ(texts(search(ctx(), "heron", 2)), (std::vector<std::string>{"heron three", "heron six"}));
  EXPECT_EQ(search(ctx(), "heron", 1).size(), 1u);
  EXPECT_TRUE(search(ctx(), "heron", 0).empty());
}

TEST_F(CopilotHome, WithoutACopilotHomeTheEditorChatsStillCount) {
  chat(kStorage, "v1", "file:///w/app/", "heron", 1000);
  auto rows = scan_projects(ctx());
  ASSERT_EQ(rows.size(), 1u);
  // The VS Code reader has already turned the URI into a path, and the merge leaves its trailing
  // slash in place. Loading by "/w/app" works all the same, because both spellings share one key.
  EXPECT_EQ(rows[0].actual_path, "/w/app/");
  EXPECT_EQ(rows[0].name, "app");
  EXPECT_EQ(ids(load_sessions(ctx(), rows[0].path, false)), std::vector<std::string>{"v1"});
  EXPECT_EQ(ids(load_sessions(ctx(), "/w/app", false)), std::vector<std::string>{"v1"});
  EXPECT_EQ(search(ctx(), "heron", 5).size(), 1u);
}

// Distributions' folders as this machine would reach them: a fake list of
// homes, each Linux path mapped below the fixture's "wsl/<distro>".
TEST_F(CopilotHome, WslHomesPairTheCopilotHomeWithOneServerFolder) {
  // Ubuntu has a Copilot home and two server editions, Debian two server editions without a
  // Copilot home, and Alpine a home with no store at all, which must add no row.
  const std::string ubuntu = "wsl/Ubuntu/home/u";
  const std::string debian = "wsl/Debian/home/d";
  cli_session("c1", "/w/app", "heron in the distribution", "2025-03-03T00:00:00.000Z", false, ubuntu + "/.copilot");
  chat(ubuntu + "/.vscode-server-insiders/data/User/workspaceStorage", "i1", "file:///w/app", "heron", 2000);
  chat(ubuntu + "/.vscodium-server/data/User/workspaceStorage", "m1", "file:///w/app", "heron", 3000);
  chat(debian + "/.vscode-server-insiders/data/User/workspaceStorage", "s2", "file:///w/deb2", "heron", 4000);
  chat(debian + "/.vscode-server/data/User/workspaceStorage", "s1", "file:///w/deb", "heron", 5000);
  home_.dir("wsl/Alpine/home/a");

  ReaderContext in_wsl = ctx();
  in_wsl.roots.wsl_homes = {{"Ubuntu", "/home/u"}, {"Debian", "/home/d"}, {"Alpine", "/home/a"}};
  const fs::path root = home_.at("wsl");
  // Maps "Ubuntu" and "/home/u" to "wsl/Ubuntu/home/u" in the fixture. relative_path() takes off
  // the leading slash; joining an absolute path would discard the root before it. A path that does
  // not exist gives no value.
  WslPathMap map = [root](std::string_view distro, std::string_view linux_path) -> std::optional<std::string> {
    fs::path p = root / std::string(distro) / fs::path(std::string(linux_path)).relative_path();
    if (!fs::exists(p)) return std::nullopt;
    return p.string();
  };

  std::vector<std::tuple<std::string, std::string, std::uint64_t>> got;
  auto rows = scan_wsl_homes(in_wsl, map);
  for (const auto& r : rows) got.emplace_back(r.actual_path, r.custom_directory_label.value_or(""), r.session_count);
  // Sorted by folder, label and count, so the check does not depend on the order the scan gives.
  std::sort(got.begin(), got.end());
  // Ubuntu's Copilot home joins just one server folder, Insiders, for 1 + 1 = 2 sessions under
  // that folder's label. The VSCodium server keeps a row of its own although it holds the same
  // "/w/app". The label of Debian's plain server names no edition.
  EXPECT_EQ(got, (std::vector<std::tuple<std::string, std::string, std::uint64_t>>{
                     {"/w/app", "WSL: Ubuntu (VS Code Insiders Server)", 2},
                     {"/w/app", "WSL: Ubuntu (VSCodium Server)", 1},
                     {"/w/deb", "WSL: Debian", 1},
                     {"/w/deb2", "WSL: Debian (VS Code Insiders Server)", 1},
                 }));
  // Their sources lie outside this machine's own stores, which are all a
  // path from the page may open.
  for (const auto& r : rows) EXPECT_TRUE(load_sessions(in_wsl, r.path, false).empty()) << r.actual_path;

  // One hit for each of the five sessions c1, i1, m1, s1 and s2; the limit again holds across all
  // distributions together.
  EXPECT_EQ(search_wsl_homes(in_wsl, map, "heron", 10).size(), 5u);
  EXPECT_EQ(search_wsl_homes(in_wsl, map, "heron", 2).size(), 2u);
  EXPECT_TRUE(search_wsl_homes(in_wsl, map, "heron", 0).empty());

  // Here no distribution's share exists: the row's hooks find nothing.
  const ReaderOps* reader = find_reader("copilot");
  ASSERT_TRUE(reader->scan_wsl_homes && reader->search_wsl_homes);
  EXPECT_TRUE(reader->scan_wsl_homes(in_wsl)->empty());
  EXPECT_TRUE(reader->search_wsl_homes(in_wsl, "heron", 10, {})->empty());
}

}  // namespace
}  // namespace lorevane::providers::copilot
