// The command-line client's session store and how it joins the provider.
#include "providers/cline/cli.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cline_fixture.hpp"

namespace lorevane::providers::cline {
namespace {
namespace fs = std::filesystem;
using records::QuorelMessage;

constexpr const char* kSessions = ".cline/data/sessions";

class ClineCli : public ::testing::Test {
 protected:
  fs::path sessions() const { return home_.at(kSessions); }
  // Writes both files of a session under a folder that repeats the id. A null transcript leaves
  // the second file out, which is how a session without messages is set up.
  void session(const std::string& id, const Json& meta, const Json& transcript) {
    const std::string dir = std::string(kSessions) + "/" + id + "/" + id;
    home_.write_json(dir + ".json", meta);
    if (!transcript.is_null()) home_.write_json(dir + ".messages.json", transcript);
  }
  ClineHome home_;
};

TEST_F(ClineCli, TheFirstSetVariableChoosesTheOnlyCandidate) {
  home_.dir("d/sessions");
  home_.dir("e/data/sessions");
  home_.dir(kSessions);
  home_.dir("real");
  home_.link("linked", home_.at("real"));
  struct Case {
    std::map<std::string, std::string> env;
    std::optional<fs::path> want;
  };
  // A blank value counts as unset, so the first variable case falls through to CLINE_DATA_DIR, and
  // padding around a path is trimmed. CLINE_SESSION_DATA_DIR is taken as the store itself,
  // CLINE_DATA_DIR gets "sessions" added and CLINE_DIR gets "data/sessions". The folder called
  // "missing" is not created and "linked" is a symlink to a real folder; both must be refused
  // although the home store exists.
  for (const auto& c : std::vector<Case>{
           {{}, home_.at(kSessions)},
           {{{"CLINE_SESSION_DATA_DIR", "  \t"}, {"CLINE_DATA_DIR", home_.at("d").string()}}, home_.at("d/sessions")},
           {{{"CLINE_DIR", " " + home_.at("e").string() + " "}}, home_.at("e/data/sessions")},
           {{{"CLINE_SESSION_DATA_DIR", home_.at("d/sessions").string()}, {"CLINE_DIR", home_.at("e").string()}},
            home_.at("d/sessions")},
           // A chosen folder that fails gives none: the later rules are not tried.
           {{{"CLINE_DATA_DIR", home_.at("missing").string()}}, std::nullopt},
           {{{"CLINE_SESSION_DATA_DIR", home_.at("linked").string()}}, std::nullopt},
       }) {
    auto ctx = fixture_context(home_.home(), {c.env.begin(), c.env.end()});
    // The label is the first variable in key order; an empty map has no first element to read, so
    // it gets a label of its own.
    EXPECT_EQ(get_base_path(ctx), c.want) << (c.env.empty() ? "home" : c.env.begin()->first);
  }
}

// Eight entries are put in the store and two may come back. The others each break one rule: a dot
// or a non-ASCII letter in the name, metadata that does not parse, no metadata, a plain file, and
// a link to a good session.
TEST_F(ClineCli, OnlyWellNamedRealFoldersWithMetadataAreListed) {
  const Json transcript = {{"messages", Json::array()}};
  session("s-1_A", {{"cwd", "  "}, {"workspace_root", " /w/root "}}, transcript);
  session("s2", {{"metadata", {{"title", " Named "}}}, {"started_at", " 2025 "}, {"ended_at", ""}}, transcript);
  session("a.b", {{"cwd", "/w"}}, transcript);
  session("caf\u00e9", {{"cwd", "/w"}}, transcript);
  home_.write(std::string(kSessions) + "/broken/broken.json", "{");
  home_.dir(std::string(kSessions) + "/bare");
  home_.write(std::string(kSessions) + "/file", "x");
  home_.link(std::string(kSessions) + "/alias", sessions() / "s2");
  auto listed = list_cli_sessions(sessions());
  std::map<std::string, ClineSessionMeta> by_id;
  for (auto& m : listed) by_id[m.id] = m;
  // The size is asserted first because the lookups below use operator[], which would quietly add
  // an empty record for an id that was not listed.
  ASSERT_EQ(by_id.size(), 2u);
  // A blank cwd does not count, so the trimmed workspace_root is used; with neither member the
  // project is "unknown".
  EXPECT_EQ(by_id["s-1_A"].cwd, "/w/root");
  EXPECT_EQ(by_id["s2"].cwd, "unknown");
  EXPECT_EQ(by_id["s2"].title, "Named");
  EXPECT_EQ(by_id["s2"].started_at, "2025");
  EXPECT_EQ(by_id["s2"].ended_at, std::nullopt);
}

TEST_F(ClineCli, EntriesToMessages) {
  const std::vector<Json> entries = {
      {{"role", "user"}, {"content", "hello"}},
      {{"role", "system"}, {"content", "rules"}},
      {{"role", "User"}, {"content", "shout"}},
      {{"role", "assistant"}, {"id", ""}, {"ts", 1735689600000}, {"content", 5}, {"modelInfo", {{"id", "quorel-summit-4-8"}}},
       {"metrics", {{"inputTokens", 5}, {"outputTokens", 5000000000ll}, {"cacheReadTokens", -1},
                    {"cacheWriteTokens", 1.5}, {"cost", 1}}}},
      {{"role", "user"}, {"ts", 1.5}, {"content", Json::array({{{"type", "text"}, {"text", "x"}}, 7})},
       {"metrics", nullptr}},
  };
  // The system entry and the one with the role "User" are dropped, since roles match by exact
  // case. Dropped entries still use up their index: the last message is s1-4 although it is third
  // in the result.
  auto got = convert_cli_transcript(entries, "s1", "start");
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].uuid, "s1-0");
  EXPECT_EQ(got[0].timestamp, "start");
  EXPECT_EQ(*got[0].content, Json::array({{{"text", "hello"}, {"type", "text"}}}));
  EXPECT_FALSE(got[0].usage);
  // An id that is present but empty is kept as it is; the made-up form with the index is for
  // entries that have no id.
  EXPECT_EQ(got[1].uuid, "");
  EXPECT_EQ(got[1].timestamp, "2025-01-01T00:00:00.000Z");
  EXPECT_EQ(*got[1].content, Json::array());
  EXPECT_EQ(got[1].model, "quorel-summit-4-8");
  // Counts are held in 32 bits, so 5000000000 is clamped to 4294967295, and the negative and the
  // fractional count stay at their defaults.
  EXPECT_EQ(got[1].usage, (records::TokenUsage{.input_tokens = 5, .output_tokens = 4294967295u}));
  EXPECT_EQ(got[1].cost_usd, 1.0);
  EXPECT_EQ(got[2].uuid, "s1-4");
  EXPECT_EQ(got[2].timestamp, "2025-01-01T00:00:00.000Z");  // carried forward
  // A null metrics member still gives a usage with default counts, unlike the first entry, which
  // has no metrics and so no usage.
  EXPECT_EQ(got[2].usage, records::TokenUsage{});
  EXPECT_EQ(got[2].cost_usd, std::nullopt);
  // The bare 7 is kept as an element of the array, whereas a content that is itself a number
  // became an empty array above.
  EXPECT_EQ(got[2].content->size(), 2u);
}

TEST_F(ClineCli, RowsCountEveryEntryAndNameTheirProject) {
  session("s1", {{"cwd", " /w/app "}, {"metadata", {{"title", "  "}}}, {"started_at", "2025-01-01T00:00:00Z"}},
          {{"messages",
            {{{"role", "user"}, {"content", Json::array({{{"type", "text"}, {"text", "  "}},
                                                         {{"type", "text"}, {"text", std::string(120, 'h')}}})}},
             {{"role", "system"}},
             {{"role", "assistant"},
              {"content", Json::array({{{"type", "tool_use"}}, {{"type", "tool_result"}, {"is_error", true}}})}}}}});
  session("s2", {{"cwd", "/w/app"}, {"ended_at", "2024-06-01T00:00:00Z"}},
          {{"messages", Json::array({{{"role", "user"}}})}});
  session("s3", {{"cwd", "/w/app"}, {"started_at", "2025-02-01T00:00:00Z"}}, nullptr);  // no transcript
  auto rows = load_cli_sessions(sessions(), "/w/app");
  // Newest first, with s2 placed by its end time because it has no start: February 2025, January
  // 2025, June 2024.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].actual_session_id, "s3");
  EXPECT_EQ(rows[0].message_count, 0u);
  EXPECT_EQ(rows[1].session_id, "cline://sdk:s1");
  EXPECT_EQ(rows[1].file_path, "cline://sdk:s1");
  EXPECT_EQ(rows[1].project_name, "app");
  // The row counts the system entry too, though converting the transcript would leave it out.
  EXPECT_EQ(rows[1].message_count, 3u);
  // The first text block is blank and is passed over; the next one has 120 characters and is cut
  // to 100 before the dots.
  EXPECT_EQ(rows[1].summary, std::string(100, 'h') + "...");
  EXPECT_TRUE(rows[1].has_tool_use);
  EXPECT_TRUE(rows[1].has_errors);
  EXPECT_EQ(rows[1].first_message_time, "2025-01-01T00:00:00Z");
  EXPECT_EQ(rows[2].last_modified, "2024-06-01T00:00:00Z");
  EXPECT_EQ(rows[2].first_message_time, "");

  auto projects = scan_cli_projects(sessions());
  // All three sessions share one cwd and fold into one project: 0 + 3 + 1 messages, and the latest
  // of the three times.
  ASSERT_EQ(projects.size(), 1u);
  EXPECT_EQ(records::to_json(projects[0]).dump(), records::to_json(records::QuorelProject{.name = "app", .path = "cline://sdk:/w/app", .actual_path = "/w/app",
                                                 .session_count = 3, .message_count = 4,
                                                 .last_modified = "2025-02-01T00:00:00Z", .provider = "cline",
                                                 .storage_type = "json", .custom_directory_label = "Cline"}).dump());
}

TEST(ClineCliNames, LastComponentOrTheWholeText) {
  // Both kinds of slash separate, and trailing ones are ignored, so "C:\\" gives "C:". Where
  // nothing but separators is left, as in "//", the whole text is the name.
  for (const auto& [cwd, name] : std::vector<std::pair<std::string, std::string>>{
           {"C:\\work\\app\\", "app"}, {"/w/app", "app"}, {"unknown", "unknown"}, {"/", "/"}, {"", ""},
           {"C:\\", "C:"}, {"//", "//"}})
    EXPECT_EQ(cli_project_name(cwd), name) << cwd;
}

TEST_F(ClineCli, TranscriptFailuresHaveTheirTexts) {
  session("ok", {{"cwd", "/w"}}, {{"messages", {{"a", 1}}}});
  session("objmsgs", {{"cwd", "/w"}}, {{"messages", {{"a", 1}}}});
  // Raw text replaces the file written just before, which fixes the shape on disk: messages is an
  // object, not an array.
  home_.write(std::string(kSessions) + "/objmsgs/objmsgs.messages.json", R"({"messages":{"a":1}})");
  home_.write(std::string(kSessions) + "/broken/broken.messages.json", "{");
  home_.dir(std::string(kSessions) + "/none");
  // Over the 64 MiB cap; sparse, so it costs no disk.
  home_.write(std::string(kSessions) + "/huge/huge.messages.json", "{");
  fs::resize_file(sessions() / "huge" / "huge.messages.json", 64ull * 1024 * 1024 + 1);
  home_.write("elsewhere/linked.messages.json", R"({"messages":[]})");
  // The target is a valid transcript, so only the link can be the reason for the failure.
  home_.link(std::string(kSessions) + "/linked/linked.messages.json", home_.at("elsewhere/linked.messages.json"));
  for (const auto& [id, error] : std::vector<std::pair<std::string, std::string>>{
           {"a.b", "Invalid Cline session id: a.b"},
           {"", "Invalid Cline session id: "},
           {"none", "Cline transcript not found for session none"},
           {"linked", "Cline transcript not found for session linked"},
           {"broken", "Failed to parse Cline transcript: "},
           {"huge", "Failed to read Cline transcript: file is larger than"},
       }) {
    // The id is checked before the disk is looked at: a.b has no folder here, yet the error speaks
    // of the id.
    auto got = load_cli_messages(sessions(), id);
    ASSERT_FALSE(got) << id;
    EXPECT_TRUE(got.error().starts_with(error)) << id << ": " << got.error();
  }
  // Parsable JSON whose messages member is no array is not an error; it loads as an empty list.
  auto empty = load_cli_messages(sessions(), "objmsgs");
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_TRUE(empty->empty());
}

TEST_F(ClineCli, JoinsTheProviderOperations) {
  session("s1", {{"cwd", "/w/app"}, {"started_at", "2025-01-01T00:00:00Z"}},
          {{"messages", {{{"role", "user"}, {"content", "heron one"}}, {{"role", "user"}, {"content", "heron two"}}}}});
  home_.history(Json::array({{{"id", "t1"}, {"workspace", "/w/a"}}}));
  home_.task("t1", Json::array({{{"type", "say"}, {"say", "text"}, {"text", "heron"}}}));
  const auto ctx = home_.context();

  auto projects = scan_projects(ctx);
  // One project comes from the extension's history and one from the session store.
  ASSERT_EQ(projects.size(), 2u);
  EXPECT_EQ(projects.back().path, "cline://sdk:/w/app");  // after the extension projects
  auto rows = load_sessions(ctx, "cline://sdk:/w/app");
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 1u);
  auto messages = load_messages(ctx, "cline://sdk:s1");
  ASSERT_TRUE(messages) << messages.error();
  EXPECT_EQ(messages->size(), 2u);
  auto bad = load_messages(ctx, "cline://sdk:a.b");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "Invalid Cline session id: a.b");

  std::vector<std::string> hits;
  for (const auto& m : search(ctx, "HERON", 2)) hits.push_back(m.session_id + " " + *m.project_name);
  // Three messages match, one in t1 and two in s1. The limit of 2 is shared between both sources,
  // so t1 takes one place and only the first message of s1 gets the other.
  EXPECT_EQ(hits, (std::vector<std::string>{"t1 a", "s1 app"}));
  EXPECT_EQ(search(ctx, "heron", 1).front().session_id, "t1");  // full before the store is read
  auto info = detect(ctx);
  // While the extension folder exists it is the reported base path, even with a session store
  // present.
  EXPECT_EQ(info->base_path, home_.ext().string());

  // Removing the editor's folder leaves the session store as the only source, and detection must
  // then report that one.
  fs::remove_all(home_.at(".config"));
  info = detect(ctx);
  EXPECT_TRUE(info->is_available);
  EXPECT_EQ(info->base_path, sessions().string());
  fs::remove_all(sessions());
  EXPECT_EQ(load_messages(ctx, "cline://sdk:s1").error(), "Cline session store not found");
}

}  // namespace
}  // namespace lorevane::providers::cline
