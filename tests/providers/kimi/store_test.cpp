/*
 * Checks how the Kimi CLI store is found and read: the base folder, project and session rows, the
 * summary of one session folder, its wire times, and the paths that are refused. Tests work on a
 * copy of the fixture home or on a home built on the spot, adding odd sessions under the project
 * "tp" where the fixture has none. The last test writes the same bytes to disk and to a plain
 * reference reader, former_summary, and demands equal results. That reader parses whole records,
 * so it states the summary rules in their simplest form and has to change together with them.
 */
#include "providers/kimi/store.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "providers/kimi/kimi.hpp"
#include "providers/kit/fixture_home.hpp"
#include "providers/kit/json_files.hpp"
#include "providers/kit/json_members.hpp"
#include "providers/kit/text.hpp"
#include "providers/kit/time_text.hpp"
#include "utils/text.hpp"

namespace lorevane::providers::kimi {
namespace {
namespace fs = std::filesystem;

const fs::path kFixture = fs::path(LOREVANE_FIXTURES_DIR) / "kimi";

// A copy of the fixture home with its recorded times, so links and files can be added per test.
struct Store {
  kit::fixtures::FixtureHome home;
  // The times are applied after the copy because some expected values, such as the last_modified
  // of s2, are file times.
  Store() {
    fs::copy(kFixture / "home", home.home(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    apply_fixture_mtimes(kFixture, home.home());
  }
  // canonical resolves links above the home and throws when .kimi is missing, so the tests may
  // compare its result with paths the readers return.
  fs::path base() const { return fs::canonical(home.at(".kimi")); }
  fs::path project(const char* name) const { return base() / "sessions" / name; }
  // A session folder of its own whose context holds `records`.
  fs::path session(const std::vector<Json>& records, const char* name = "t1") const {
    // Calls with the default name write the same t1 folder again, so a later call replaces the
    // context of an earlier one while other files in the folder, such as state.json, stay.
    home.write_jsonl(fs::path(".kimi/sessions/tp") / name / "context.jsonl", records);
    return project("tp") / name;
  }
};

Json record(const char* role, Json content) { return Json{{"role", role}, {"content", std::move(content)}}; }
// Takes the record by value and returns the changed copy, so it can wrap a record() call directly.
Json with_calls(Json r, Json calls) {
  r["tool_calls"] = std::move(calls);
  return r;
}

TEST(KimiStore, BaseFolderFollowsTheVariablesThenTheHome) {
  kit::fixtures::FixtureHome h;
  h.dir(".kimi");
  h.dir("share");
  h.dir("kimi-home");
  const fs::path home = fs::canonical(h.home());
  const std::string relative = fs::relative(h.at("kimi-home"), fs::current_path()).string();
  // Guards the relative case below: with an absolute value it would pass without testing anything
  // about the current folder.
  ASSERT_FALSE(fs::path(relative).is_absolute());
  struct Case {
    const char* name;
    std::map<std::string, std::string, std::less<>> env;
    fs::path want;
  };
  // The first variable that is set decides. KIMI_SHARE_DIR naming a missing folder leads to .kimi
  // in the home even though KIMI_HOME names one that exists.
  for (const auto& c : std::vector<Case>{
           {"share dir first", {{"KIMI_SHARE_DIR", h.at("share").string()}, {"KIMI_HOME", h.at("kimi-home").string()}},
            home / "share"},
           {"a missing share dir goes to the home, not to KIMI_HOME",
            {{"KIMI_SHARE_DIR", h.at("nowhere").string()}, {"KIMI_HOME", h.at("kimi-home").string()}}, home / ".kimi"},
           {"a relative value against the current folder, canonical", {{"KIMI_HOME", relative}}, home / "kimi-home"},
           {"no variable", {}, home / ".kimi"},
       }) {
    EXPECT_EQ(get_base_path(fixture_context(h.home(), c.env)), c.want) << c.name;
  }
  // remove deletes a folder only when it is empty, as .kimi is here. With the fallback gone, a
  // missing KIMI_HOME leaves no base folder at all.
  fs::remove(h.at(".kimi"));
  EXPECT_EQ(get_base_path(fixture_context(h.home(), {{"KIMI_HOME", h.at("nowhere").string()}})), std::nullopt);
}

TEST(KimiStore, ProjectRowsOfTheFixture) {
  Store s;
  auto rows = scan_cli_projects(s.base());
  ASSERT_TRUE(rows) << rows.error();
  ASSERT_EQ(rows->size(), 2u);  // c000 holds bookkeeping only
  const auto& app = (*rows)[0];
  EXPECT_EQ(app.name, "kimi-app");
  EXPECT_EQ(app.path, "kimi://" + s.project("3f9a").string());
  EXPECT_EQ(app.actual_path, "/work/kimi-app");
  EXPECT_EQ(app.session_count, 2u);  // s3 and s4 give no session
  // The sum over the listed sessions: four messages of s1 and two of s2.
  EXPECT_EQ(app.message_count, 6u);
  EXPECT_EQ(app.last_modified, "2024-05-02T10:00:00+00:00");
  ASSERT_TRUE(app.git_info);
  EXPECT_EQ(app.provider, "kimi");
  EXPECT_EQ(app.storage_type, "jsonl");

  // The working folder of the second system prompt, the first one being relative.
  const auto& legacy = (*rows)[1];
  EXPECT_EQ(legacy.actual_path, "C:\\work\\legacy");
  // The name is the part after the last backslash, even where the file system does not treat a
  // backslash as a separator.
  EXPECT_EQ(legacy.name, "legacy");
  EXPECT_FALSE(legacy.git_info);  // not absolute here
  EXPECT_EQ(legacy.last_modified, "2024-04-29T14:13:20+00:00");
}

TEST(KimiStore, SessionRowsWithAndWithoutTheScheme) {
  Store s;
  auto bare = load_cli_sessions(s.base(), s.project("3f9a").string());
  ASSERT_TRUE(bare) << bare.error();
  ASSERT_EQ(bare->size(), 2u);
  const auto& s1 = (*bare)[0];
  // session_id is the full folder path and equals file_path; the bare folder name is kept in
  // actual_session_id.
  EXPECT_EQ(s1.session_id, (s.project("3f9a") / "s1").string());
  EXPECT_EQ(s1.file_path, s1.session_id);
  EXPECT_EQ(s1.actual_session_id, "s1");
  EXPECT_EQ(s1.project_name, "kimi-app");
  EXPECT_EQ(s1.summary, "Otter nap");
  // The wire log's string timestamp is skipped; a half second reads .500.
  EXPECT_EQ(s1.first_message_time, "2024-05-02T09:59:29.500+00:00");
  EXPECT_EQ(s1.last_message_time, "2024-05-02T10:00:00+00:00");
  EXPECT_EQ(s1.message_count, 4u);
  EXPECT_TRUE(s1.has_tool_use);
  EXPECT_FALSE(s1.has_errors);
  EXPECT_EQ(s1.provider, "kimi");
  const auto& s2 = (*bare)[1];
  EXPECT_EQ(s2.summary, "List the files");
  // Without wire times the message time stays empty instead of borrowing the file's time; only
  // last_modified falls back to that.
  EXPECT_EQ(s2.first_message_time, "");
  EXPECT_EQ(s2.last_modified, "2024-04-30T18:00:00+00:00");  // the context file's time
  EXPECT_FALSE(s2.has_tool_use);

  auto schemed = load_cli_sessions(s.base(), "kimi://" + s.project("3f9a").string());
  ASSERT_TRUE(schemed) << schemed.error();
  ASSERT_EQ(schemed->size(), bare->size());
  for (std::size_t i = 0; i < bare->size(); ++i) EXPECT_EQ((*schemed)[i].file_path, (*bare)[i].file_path);
}

TEST(KimiStore, SummaryOfOneSessionFolder) {
  Store s;
  std::string exact(200, 'x');
  struct Case {
    const char* name;
    std::vector<Json> records;
    std::optional<std::string> folder;
    std::optional<std::string> title;
    std::uint64_t count;
    bool tools;
  };
  // The folder is the text between this mark's backtick and the next one, so a prompt that ends
  // without a closing backtick names none.
  const std::string mark = "The current working directory is `";
  // The count takes user, assistant and tool records, so a "system" record followed by a "tool"
  // record gives 1. Titles are trimmed before they are measured: two spaces, 200 x and a space
  // make 203 characters, yet the title is the 200 x uncut. With 201 characters, the first 200 are
  // kept and "..." is added.
  for (const auto& c : std::vector<Case>{
           {"no closing backtick",
            {record("_system_prompt", mark + "/work/x"), record("user", "hi")}, std::nullopt, "hi", 1, false},
           {"a network share, and the first accepted prompt wins",
            {record("_system_prompt", mark + "//server/share`"), record("_system_prompt", mark + "/later`"),
             record("user", "hi")},
            "//server/share", "hi", 1, false},
           {"200 characters whole, 201 cut",
            {record("user", "  " + exact + " "), record("user", exact + "y")}, std::nullopt, exact, 2, false},
           {"a cut first text",
            {record("user", exact + "y")}, std::nullopt, exact + "...", 1, false},
           {"a user array without text leaves the title to the next user record",
            {record("user", Json::array({{{"type", "image_url"}}})), record("user", "  second  ")}, std::nullopt,
            "second", 2, false},
           {"tool calls on a record of another role, and a tool record",
            {with_calls(record("system", "x"), Json::array({{{"id", "c"}}})), record("tool", "out")}, std::nullopt,
            std::nullopt, 1, true},
           {"an empty tool call list",
            {with_calls(record("assistant", "x"), Json::array())}, std::nullopt, std::nullopt, 1, false},
       }) {
    // No state.json has been written to t1 yet, so the titles here come from user records alone.
    auto summary = read_session_summary(s.session(c.records));
    ASSERT_TRUE(summary) << c.name;
    EXPECT_EQ(summary->working_folder, c.folder) << c.name;
    EXPECT_EQ(summary->title, c.title) << c.name;
    EXPECT_EQ(summary->message_count, c.count) << c.name;
    EXPECT_EQ(summary->has_tool_use, c.tools) << c.name;
  }

  // A custom title of spaces is no title.
  fs::path folder = s.session({record("user", "first words")});
  s.home.write_json(".kimi/sessions/tp/t1/state.json", Json{{"custom_title", " \t "}});
  EXPECT_EQ(read_session_summary(folder)->title, "first words");

  // No counted record, no context, a linked folder or context: no session.
  EXPECT_FALSE(read_session_summary(s.session({record("_system_prompt", "x"), record("_usage", 1)})));
  s.home.dir(".kimi/sessions/tp/empty");
  EXPECT_FALSE(read_session_summary(s.project("tp") / "empty"));
  // Both links lead to s1, which reads well by its own path, so the refusals below come from the
  // links themselves and not from what they point at.
  s.home.link(".kimi/sessions/tp/linked", s.project("3f9a") / "s1");
  EXPECT_FALSE(read_session_summary(s.project("tp") / "linked"));
  s.home.dir(".kimi/sessions/tp/ctxlink");
  s.home.link(".kimi/sessions/tp/ctxlink/context.jsonl", s.project("3f9a") / "s1" / "context.jsonl");
  EXPECT_FALSE(read_session_summary(s.project("tp") / "ctxlink"));
  // Of all those folders only a readable session is listed; the linked one is not, though its target is.
  s.session({record("user", "x")});
  auto listed = load_cli_sessions(s.base(), s.project("tp").string());
  ASSERT_TRUE(listed) << listed.error();
  // The one session is t1. It was last left with bookkeeping records only, and the user record
  // written just above makes it readable again.
  EXPECT_EQ(listed->size(), 1u);
}

TEST(KimiStore, WireTimestamps) {
  Store s;
  fs::path folder = s.session({record("user", "hi")});
  // Blank lines, broken JSON, a string and times outside the range are skipped without ending the
  // read, and the last line counts without a line feed. The upper bound is inclusive: 4102444800
  // is kept as 2100-01-01, and 4102444801 is dropped.
  s.home.write(".kimi/sessions/tp/t1/wire.jsonl",
               "{\"timestamp\": 1714644000}\r\n\n  \nnot json\n{\"timestamp\": -1}\n{\"timestamp\": \"1714644000\"}\n"
               "{\"timestamp\": 4102444801}\n{\"timestamp\": 1714644000.25}\n{\"timestamp\": 4102444800}");
  EXPECT_EQ(read_wire_timestamps(folder),
            (std::vector<std::string>{"2024-05-02T10:00:00+00:00", "2024-05-02T10:00:00.250+00:00",
                                      "2100-01-01T00:00:00+00:00"}));
  // A missing wire log is an ordinary state and gives an empty list.
  fs::remove(folder / "wire.jsonl");
  EXPECT_TRUE(read_wire_timestamps(folder).empty());
}

TEST(KimiStore, ProjectPathsThatAreRefused) {
  Store s;
  s.home.write(".kimi/sessions/afile", "x");
  s.home.dir("elsewhere/sessions/p");
  // The target is a real folder, so "not a directory" in the table below shows that the link
  // itself is looked at before it is followed.
  s.home.link(".kimi/sessions/plink", s.home.at("elsewhere/sessions/p"));
  s.home.dir(".kimi/outside-sessions");
  struct Case {
    fs::path base;
    std::string path;
    std::string error;
  };
  const std::string b = s.base().string();
  for (const auto& c : std::vector<Case>{
           {"", b + "/sessions/3f9a", "Kimi base path must be a non-empty absolute path"},
           {"relative", b + "/sessions/3f9a", "Kimi base path must be a non-empty absolute path"},
           {s.base(), "sessions/3f9a", "Kimi project path must be absolute"},
           {s.base(), "kimi://sessions/3f9a", "Kimi project path must be absolute"},
           {s.base(), b + "/sessions/afile", "Kimi project path is not a directory"},
           {s.base(), b + "/sessions/plink", "Kimi project path is not a directory"},
           {s.base(), b + "/sessions/missing", "Kimi project path is not a directory"},
           {s.base(), b, "Kimi project path is outside Kimi sessions directory"},
           {s.base(), b + "/outside-sessions", "Kimi project path is outside Kimi sessions directory"},
           {s.base(), b + "/sessions/../../elsewhere", "Kimi project path is outside Kimi base path"},
       }) {
    auto got = load_cli_sessions(c.base, c.path);
    ASSERT_FALSE(got) << c.path;
    EXPECT_EQ(got.error(), c.error) << c.path;
  }
  EXPECT_EQ(scan_cli_projects("").error(), "Kimi base path must be a non-empty absolute path");
  // A store without its sessions folder lists nothing.
  EXPECT_TRUE(scan_cli_projects(s.home.dir("bare-kimi"))->empty());
}

// The summary as it was read before it came from the parser's elements:
// every record's whole value, the same rules.
struct FormerSummary {
  std::uint64_t message_count = 0;
  bool has_tool_use = false;
  // Each is set by the first record that yields a value, so a record without a usable one leaves
  // it open for the next.
  std::optional<std::string> working_folder, first_user;
  // Kept in file order, not sorted; the test takes the front and the back as the session's first
  // and last time.
  std::vector<std::string> wire_times;
};

// The first part with a string "text" decides. If that text is blank the record gives no title,
// even when a later part has words, and the caller goes on to the next user record.
std::optional<std::string> former_user_text(const Json* content) {
  const std::string* text = nullptr;
  if (content && content->is_array()) {
    for (const Json& part : *content)
      if ((text = kit::json_string_member(part, "text"))) break;
  } else if (content && content->is_string()) {
    text = &content->get_ref<const std::string&>();
  }
  if (!text) return std::nullopt;
  // Trimming has to come before the cut, or surrounding spaces would use up some of the 200
  // characters.
  auto trimmed = utils::trim_unicode_whitespace(*text);
  if (trimmed.empty()) return std::nullopt;
  return kit::cut_chars(trimmed, 200);
}

std::optional<std::string> former_wire_time(const Json& record) {
  const Json* ts = kit::json_member(record, "timestamp");
  if (!ts || !ts->is_number()) return std::nullopt;
  const double t = ts->get<double>();
  // Written as a negated range so that NaN, for which both comparisons are false, is refused as
  // well.
  if (!(t >= 0.0 && t <= 4102444800.0)) return std::nullopt;
  const double whole = std::trunc(t);
  // Rounding can reach a full second: 0.9999999999 gives 1000000000 nanoseconds, which the clamp
  // lowers to 999999999 instead of carrying into the seconds. An ordinary 1700000000.25 gives
  // 250000000.
  const double nanos = std::clamp(std::round((t - whole) * 1e9), 0.0, 999'999'999.0);
  return kit::instant_text(utils::Instant{static_cast<std::int64_t>(whole), static_cast<std::uint32_t>(nanos)});
}

FormerSummary former_summary(std::string_view context, std::string_view wire) {
  FormerSummary s;
  for (const Json& record : kit::json_values(context)) {
    const std::string* role = kit::json_string_member(record, "role");
    // Has to stand before the test for a leading underscore, which this role would also meet; the
    // other way round no working folder would ever be found.
    if (role && *role == "_system_prompt") {
      if (!s.working_folder)
        if (const Json* content = kit::json_member(record, "content")) s.working_folder = working_folder_of_prompt(*content);
      continue;
    }
    if (role && role->starts_with('_')) continue;
    // A tool record counts as a message and as tool use by itself, so its "tool_calls" need no
    // look.
    if (role && *role == "tool") {
      ++s.message_count;
      s.has_tool_use = true;
      continue;
    }
    // Records with another role or none are not counted but still go on to the tool call check:
    // {"role":5,"tool_calls":[1]} marks tool use and adds no message.
    if (role && (*role == "user" || *role == "assistant")) ++s.message_count;
    const Json* calls = kit::json_member(record, "tool_calls");
    // An empty list, or an object in place of a list, is no tool use.
    if (calls && calls->is_array() && !calls->empty()) s.has_tool_use = true;
    if (role && *role == "user" && !s.first_user) s.first_user = former_user_text(kit::json_member(record, "content"));
  }
  for (const Json& v : kit::json_values(wire))
    if (auto t = former_wire_time(v)) s.wire_times.push_back(std::move(*t));
  return s;
}

TEST(KimiStore, SummaryEqualsReadingEveryRecordWhole) {
  Store s;
  // These records aim at places where reading element by element could part from reading whole
  // values: repeated members, numbers beyond the usual types, deep nesting, escapes and a line
  // that breaks off. For a repeated member the last one holds, so a "tool_calls" with one entry
  // followed by an empty one is no tool use.
  const std::vector<std::string> context = {
      R"({"role":"_system_prompt","content":"x The current working directory is `/w/one` y"})",
      R"({"role":"_system_prompt","content":["The current working directory is `/w/array`"]})",
      R"({"role":"user","role":"_usage","content":"hidden by the later role"})",
      R"({"role":"user","content":[{"type":"image"},7,{"text":"first","text":"  later text wins  "}]})",
      R"({"role":"user","content":"   "})",
      R"({"role":"user","content":"caf\u00e9 \"quoted\" \ud83d\ude00 words"})",
      R"({"role":"assistant","content":12,"tool_calls":[]})",
      R"({"role":"assistant","tool_calls":{"id":1}})",
      R"({"role":"assistant","tool_calls":[{"id":"c1"}],"tool_calls":[]})",
      R"({"role":"tool","content":"out"})",
      R"({"role":5,"content":"no role","tool_calls":[1]})",
      R"(["not","a","record"])",
      R"({"role":"user","content":"big","n":1e400,"m":18446744073709551617})",
      R"({"role":"_system_prompt","content":"The current working directory is `C:\\w\\two`"})",
      std::string(300, '[') + std::string(300, ']'),
      R"({"role":"user","content":"broken)",
  };
  const std::vector<std::string> wire = {
      R"({"timestamp":1700000000})",     R"({"timestamp":1700000000.25})", R"({"timestamp":-1})",
      R"({"timestamp":5000000000})",     R"({"timestamp":"1700000001"})",  R"({"timestamp":1e400})",
      R"({"timestamp":1,"timestamp":1700000002.5})", R"({"timestamp":18446744073709551617})", R"(7)",
  };
  // Starts at line `from` and wraps round at the end, so the text holds each line once, with a
  // line feed after each.
  auto joined = [](const std::vector<std::string>& lines, std::size_t from) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) out += lines[(from + i) % lines.size()] + "\n";
    return out;
  };
  // Each rotation puts another record first (the first prompt's folder and
  // the first user text depend on the order); each record alone shows what
  // it gives by itself.
  std::vector<std::pair<std::string, std::string>> files;
  // There are 16 context records and 9 wire lines, so the wire start wraps: the rotation from 9
  // pairs with the wire log in its first order again. With the single records this makes 32 pairs
  // of files.
  for (std::size_t from = 0; from < context.size(); ++from)
    files.emplace_back(joined(context, from), joined(wire, from % wire.size()));
  for (std::size_t i = 0; i < context.size(); ++i)
    files.emplace_back(context[i] + "\n", wire[i % wire.size()] + "\n");
  for (std::size_t from = 0; from < files.size(); ++from) {
    const auto& [ctx, wir] = files[from];
    // The same folder serves each pair, so both files are written anew every round; a leftover
    // wire log would give times that belong to another pair.
    const fs::path folder = s.project("tp") / "odd";
    s.home.write(".kimi/sessions/tp/odd/context.jsonl", ctx);
    s.home.write(".kimi/sessions/tp/odd/wire.jsonl", wir);
    const FormerSummary want = former_summary(ctx, wir);
    const auto got = read_session_summary(folder);
    // A folder without a counted message is no session, whatever its tool calls or wire times say,
    // so nothing further is compared for it.
    ASSERT_EQ(got.has_value(), want.message_count > 0) << from;
    if (!got) continue;
    EXPECT_EQ(got->message_count, want.message_count) << from;
    EXPECT_EQ(got->has_tool_use, want.has_tool_use) << from;
    EXPECT_EQ(got->working_folder, want.working_folder) << from;
    // The title equals the first user text only because this folder has no state.json with a
    // custom title.
    EXPECT_EQ(got->title, want.first_user) << from;
    EXPECT_EQ(read_wire_timestamps(folder), want.wire_times) << from;
    // The first and last times go by position. With the wire log rotated by one, it opens with
    // 1700000000.25 and closes with 1700000000, so the last time is earlier than the first.
    EXPECT_EQ(got->first_time, want.wire_times.empty() ? "" : want.wire_times.front()) << from;
    EXPECT_EQ(got->last_time, want.wire_times.empty() ? "" : want.wire_times.back()) << from;
  }
}

}  // namespace
}  // namespace lorevane::providers::kimi
