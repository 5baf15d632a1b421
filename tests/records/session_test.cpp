/*
 * Pins the JSON shape of session, project and commit records, and the rules for reading a session
 * back. Writing is checked on dumped text, so key order counts as well as values. Reading starts
 * from the JSON of one sample session, edits it, and compares the record or the exact error text.
 * The path status test uses real directories, files and links, because that key depends on the
 * disk when the record is written.
 */
#include "records/session.hpp"

#include <gtest/gtest.h>

#include "records/project.hpp"
#include "records/session_read.hpp"
#include "test_tmpdir.hpp"

namespace lorevane::records {
namespace {

// Leaves has_errors, summary, is_renamed, provider, storage_type and entrypoint at their defaults,
// so the tests can see how unset fields are written and read.
QuorelSession sample() {
  QuorelSession s;
  s.session_id = "/p/a.jsonl";
  s.actual_session_id = "sid";
  s.file_path = "/p/a.jsonl";
  s.project_name = "proj";
  s.message_count = 3;
  s.first_message_time = "2024-01-01T00:00:00Z";
  s.last_message_time = "2024-01-02T00:00:00Z";
  s.last_modified = "2024-01-02T00:00:00+00:00";
  s.has_tool_use = true;
  return s;
}

// An unset summary is written as null, but unset provider, storage_type and entrypoint leave no
// key at all.
TEST(SessionRow, JsonFormKeyOrderNullAndOmittedKeys) {
  auto s = sample();
  EXPECT_EQ(to_json(s).dump(),
            R"({"session_id":"/p/a.jsonl","actual_session_id":"sid","file_path":"/p/a.jsonl","project_name":"proj",)"
            R"("message_count":3,"first_message_time":"2024-01-01T00:00:00Z","last_message_time":"2024-01-02T00:00:00Z",)"
            R"("last_modified":"2024-01-02T00:00:00+00:00","has_tool_use":true,"has_errors":false,"summary":null,)"
            R"("is_renamed":false})");
  s.summary = "t";
  s.provider = "codex";
  s.storage_type = "jsonl";
  s.entrypoint = "cli";
  auto j = to_json(s);
  EXPECT_EQ(j["summary"], "t");
  EXPECT_EQ(j.dump().substr(j.dump().find("\"is_renamed\"")),
            R"("is_renamed":false,"provider":"codex","storage_type":"jsonl","entrypoint":"cli"})");
  EXPECT_EQ(to_json(std::vector<QuorelSession>{}).dump(), "[]");
}

// provider and storage_type stay unset, so equality also needs keys left out on writing to read
// back as unset.
TEST(SessionRow, ReadsBackWhatItWrites) {
  auto s = sample();
  s.summary = "title";
  s.entrypoint = "cli";
  EXPECT_EQ(utils::json_read::read<QuorelSession>(to_json(s)), s);
}

TEST(SessionRow, ReadRules) {
  Json base = to_json(sample());
  struct Case {
    std::string what;
    std::function<void(Json&)> edit;
    std::string error;  // empty: reads
  };
  // A missing is_renamed takes its default, but a null one is a type error; summary may be null
  // because it is optional.
  const Case cases[] = {
      {"no is_renamed reads as false", [](Json& j) { j.erase("is_renamed"); }, ""},
      {"unknown array key ignored", [](Json& j) { j["extra"] = Json::array({1, 2}); }, ""},
      {"null summary", [](Json& j) { j["summary"] = nullptr; }, ""},
      {"null is_renamed", [](Json& j) { j["is_renamed"] = nullptr; }, "invalid type: null, expected a boolean"},
      {"negative count", [](Json& j) { j["message_count"] = -1; }, "invalid value: integer `-1`, expected u64"},
      {"fractional count", [](Json& j) { j["message_count"] = 3.5; }, "invalid type: floating point `3.5`, expected u64"},
      {"string count", [](Json& j) { j["message_count"] = "3"; }, "invalid type: string \"3\", expected u64"},
      {"missing file_path", [](Json& j) { j.erase("file_path"); }, "missing field `file_path`"},
      {"camelCase key is not the key", [](Json& j) { j["sessionId"] = j["session_id"]; j.erase("session_id"); },
       "missing field `session_id`"},
      {"not an object", [](Json& j) { j = "x"; }, "invalid type: string \"x\", expected struct QuorelSession"},
      {"null row", [](Json& j) { j = nullptr; }, "invalid type: null, expected struct QuorelSession"},
  };
  for (const auto& c : cases) {
    // A fresh copy per case keeps one edit from leaking into the next.
    Json j = base;
    c.edit(j);
    try {
      auto s = utils::json_read::read<QuorelSession>(j);
      // Getting here with an error expected fails; an unexpected throw fails below, where its
      // message is compared with an empty string.
      EXPECT_TRUE(c.error.empty()) << c.what;
      EXPECT_FALSE(s.is_renamed) << c.what;
      EXPECT_FALSE(s.provider) << c.what;
    } catch (const utils::json_read::ReadError& e) {
      EXPECT_EQ(e.what(), c.error) << c.what;
    }
  }
}

TEST(SessionRow, RepeatedKeyInTextFailsTheRow) {
  std::string text = to_json(sample()).dump();
  // Index 1 is just after the opening brace, so has_errors comes first as true and again later as
  // false. The repeat is made in text because assigning the key on a Json object would replace its
  // value.
  text.insert(1, R"("has_errors":true,)");
  try {
    read_session_row(utils::json_fast::parse(text));
    ADD_FAILURE() << "read a row with a repeated key";
  } catch (const utils::json_read::ReadError& e) {
    EXPECT_STREQ(e.what(), "duplicate field `has_errors`");
  }
}

TEST(ProjectRow, OptionalKeysAndGitInfo) {
  QuorelProject p{"proj", "/q/projects/-x", "", 2, 5, "2024-01-01T00:00:00+00:00", GitInfo{WorktreeType::Main, {}},
                  {}, {}, {}};
  EXPECT_EQ(to_json(p).dump(),
            R"({"name":"proj","path":"/q/projects/-x","actual_path":"","session_count":2,"message_count":5,)"
            R"("last_modified":"2024-01-01T00:00:00+00:00","git_info":{"worktree_type":"main"}})");
  p.git_info = GitInfo{WorktreeType::Linked, "/repo"};
  p.provider = "quorel";
  p.custom_directory_label = "Work";
  auto j = to_json(p);
  EXPECT_EQ(j["git_info"].dump(), R"({"worktree_type":"linked","main_project_path":"/repo"})");
  EXPECT_EQ(j["provider"], "quorel");
  EXPECT_EQ(j["custom_directory_label"], "Work");
  EXPECT_FALSE(j.contains("storage_type"));
  p.git_info = GitInfo{};
  EXPECT_EQ(to_json(p)["git_info"]["worktree_type"], "not_git");
  EXPECT_EQ(to_json(std::vector<QuorelProject>{}).dump(), "[]");
}

TEST(ProjectRow, PathStatusFollowsTheFileSystem) {
  TempDir dir;
  auto file = dir.write("file.txt", "x");
  std::filesystem::create_directory(dir.path() / "real");
  std::filesystem::create_directory_symlink(dir.path() / "real", dir.path() / "link");
  struct Case {
    std::string actual;
    bool unavailable;
  };
  const Case cases[] = {
      {"  " + (dir.path() / "gone").string() + " \n", true},
      {file.string(), true},
      {(dir.path() / "real").string(), false},
      {" " + (dir.path() / "link").string(), false},
      {"", false},
      {"relative/dir", false},
      {"copilot://abc", false},
      {"/x://y", false},
  };
  for (const auto& c : cases) {
    QuorelProject p;
    p.actual_path = c.actual;
    auto j = to_json(p);
    EXPECT_EQ(j.contains("path_status"), c.unavailable) << c.actual;
    if (c.unavailable) EXPECT_EQ(j["path_status"], "unavailable");
  }
}

TEST(CommitRow, JsonForm) {
  // A timestamp of 0 is a real value, the epoch, and must be written.
  GitCommit c{"abc", "Ann", "1970-01-01T00:00:00+00:00", "Fix \"it\"", 0};
  EXPECT_EQ(to_json(c).dump(),
            R"({"hash":"abc","author":"Ann","date":"1970-01-01T00:00:00+00:00","message":"Fix \"it\"","timestamp":0})");
  EXPECT_EQ(to_json(std::vector<GitCommit>{}).dump(), "[]");
}

}  // namespace
}  // namespace lorevane::records
