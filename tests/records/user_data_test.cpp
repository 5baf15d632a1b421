/*
 * Pins how user metadata and settings are read from JSON and written back. File text goes through
 * parse_user_metadata and parse_user_settings, whose errors carry a line and column, while the
 * from_value functions take an already parsed Json value and report errors without a position.
 * Both routes give the same records, which the tests compare directly or through their written
 * JSON. A repeated record field is refused in file text, but in a parsed value the later one has
 * already won.
 */
#include "records/user_data.hpp"

#include <gtest/gtest.h>

namespace lorevane::records {
namespace {

// Empty maps stay on one line as {} and no newline follows the last brace, which makes six lines.
constexpr std::string_view kDefaultFile = "{\n  \"version\": 1,\n  \"sessions\": {},\n  \"projects\": {},\n  \"settings\": {}\n}";

// A non-void function cannot use the ASSERT macros, so a failed parse is recorded with EXPECT and
// the caller goes on with a default record.
UserMetadata parse_ok(std::string_view text) {
  auto r = parse_user_metadata(text);
  EXPECT_TRUE(r.ok()) << text << " -> " << (r.ok() ? "" : r.error());
  return r.ok() ? r.value() : UserMetadata{};
}

TEST(UserDataFile, EmptyObjectIsTheDefaultAndWritesTheSixLineFile) {
  // Whitespace around the object, CRLF included, is allowed.
  auto m = parse_ok(" {}\r\n\t ");
  EXPECT_EQ(m, default_user_metadata());
  EXPECT_EQ(serialize_user_metadata_pretty(m), kDefaultFile);
  EXPECT_EQ(serialize_user_metadata(m), R"({"version":1,"sessions":{},"projects":{},"settings":{}})");
}

TEST(UserDataFile, PrettyLayoutOfNestedRecords) {
  UserMetadata m;
  m.version = 7;
  // Quotes, newlines, tabs and the control character 0x1f must be escaped, while the slash and the
  // UTF-8 letter are written as they are.
  m.sessions["s1"] = SessionMetadata{"Näme \"x\"", false, {"a/b", "c"}, "line1\nline2\x1f\t", std::nullopt};
  m.sessions["s2"] = SessionMetadata{};
  m.projects["/p"] = ProjectMetadata{true, std::nullopt, "/parent"};
  m.settings.wsl = WslSettings{};
  m.settings.custom_quorel_paths = {{"/data", std::nullopt}};
  m.settings.resume_cli_args = {{"quorel", "--x"}};
  // Fields come out in the record's order, not in the order set above: customQuorelPaths precedes
  // wsl. Unset fields are left out, so s2 becomes {}, yet a default wsl still writes enabled.
  const std::string expected =
      "{\n"
      "  \"version\": 7,\n"
      "  \"sessions\": {\n"
      "    \"s1\": {\n"
      "      \"customName\": \"Näme \\\"x\\\"\",\n"
      "      \"starred\": false,\n"
      "      \"tags\": [\n"
      "        \"a/b\",\n"
      "        \"c\"\n"
      "      ],\n"
      "      \"notes\": \"line1\\nline2\\u001f\\t\"\n"
      "    },\n"
      "    \"s2\": {}\n"
      "  },\n"
      "  \"projects\": {\n"
      "    \"/p\": {\n"
      "      \"hidden\": true,\n"
      "      \"parentProject\": \"/parent\"\n"
      "    }\n"
      "  },\n"
      "  \"settings\": {\n"
      "    \"customQuorelPaths\": [\n"
      "      {\n"
      "        \"path\": \"/data\"\n"
      "      }\n"
      "    ],\n"
      "    \"wsl\": {\n"
      "      \"enabled\": false\n"
      "    },\n"
      "    \"resumeCliArgs\": {\n"
      "      \"quorel\": \"--x\"\n"
      "    }\n"
      "  }\n"
      "}";
  EXPECT_EQ(serialize_user_metadata_pretty(m), expected);
  // What was written reads back as the same record.
  EXPECT_EQ(parse_ok(expected), m);
}

TEST(UserDataFile, WhatIsKeptAndWhatIsDropped) {
  // The second b replaces the first instead of merging with it, so customName is gone. Null
  // fields, empty tags and unknown keys, the capitalised Tags among them, are not written back,
  // but false and the empty notes are, since they are set values. 4294967295 is the largest
  // version that fits in 32 bits.
  auto m = parse_ok(R"({
    "version": 4294967295,
    "extra": [1, {"deep": null}],
    "sessions": {
      "a": {"customName": null, "starred": false, "tags": [], "notes": "", "Tags": ["x"]},
      "b": {"customName": "first"},
      "b": {"starred": true},
      "c": {"unknown": 1}
    },
    "projects": {"/p": {"hidden": false, "alias": null}}
  })");
  EXPECT_EQ(m.version, 4294967295u);
  EXPECT_EQ(serialize_user_metadata(m),
            R"({"version":4294967295,"sessions":{"a":{"starred":false,"notes":""},"b":{"starred":true},)"
            R"("c":{}},"projects":{"/p":{"hidden":false}},"settings":{}})");
}

struct ErrorCase {
  std::string text;
  // Empty where the text should read.
  std::string error;
};

TEST(UserDataFile, ReadingFaultsNameTheFaultAndWhereReadingStopped) {
  // Columns count from 1 and give the last character read when the fault was found. In the first
  // case the minus is column 13 and the 1 is column 14; a repeated field is reported at the
  // closing quote of its second name. A record may also be given as an array, filled by position,
  // and [] reads because the parts of the file all have defaults.
  const ErrorCase cases[] = {
      {R"({"version": -1})", "invalid value: integer `-1`, expected u32 at line 1 column 14"},
      {R"({"version": 4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 22"},
      {R"({"version": 1.5})", "invalid type: floating point `1.5`, expected u32 at line 1 column 15"},
      {R"({"version": "1"})", "invalid type: string \"1\", expected u32 at line 1 column 15"},
      {R"({"version": null})", "invalid type: null, expected u32 at line 1 column 16"},
      {R"({"sessions": null})", "invalid type: null, expected a map at line 1 column 17"},
      {R"({"projects": []})", "invalid type: sequence, expected a map at line 1 column 15"},
      {R"({"sessions": {"s": null}})", "invalid type: null, expected struct SessionMetadata at line 1 column 23"},
      {"{\"sessions\": {\"s\": {\"tags\": [\"a\",\n 2]}}}",
       "invalid type: integer `2`, expected a string at line 2 column 2"},
      {R"({"sessions": {"s": {"tags": null}}})", "invalid type: null, expected a sequence at line 1 column 32"},
      {R"({"sessions": {"s": {"notes": "a", "notes": "a"}}})", "duplicate field `notes` at line 1 column 41"},
      {R"({"version": 1, "version": 1})", "duplicate field `version` at line 1 column 24"},
      {R"({"sessions": {"s": [null, null, []]}})",
       "invalid length 3, expected struct SessionMetadata with 4 elements at line 1 column 35"},
      {R"({"projects": {"p": [null]}})",
       "invalid length 1, expected struct ProjectMetadata with 3 elements at line 1 column 25"},
      {R"([1, {}, {}, {}, 5])", "invalid length 5, expected fewer elements in array at line 1 column 18"},
      {"[]", ""},
      {"\"x\"", "invalid type: string \"x\", expected struct UserMetadata at line 1 column 3"},
  };
  for (const auto& c : cases) {
    auto r = parse_user_metadata(c.text);
    if (c.error.empty()) {
      EXPECT_TRUE(r.ok()) << c.text;
      continue;
    }
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error(), c.error) << c.text;
  }
}

TEST(UserDataFile, OnlyPlainJsonIsRead) {
  // Refused are empty text, content after the object, trailing commas, comments and a byte order
  // mark. The loop checks that a position is given, not the wording.
  for (std::string text : {"", "{} x", "{}{}", "{\"version\": 1,}", "{} // c", "\xEF\xBB\xBF{}", "[1,]"}) {
    auto r = parse_user_metadata(text);
    ASSERT_FALSE(r.ok()) << text;
    EXPECT_NE(r.error().find(" at line 1 column "), std::string::npos) << r.error();
  }
  EXPECT_NE(parse_user_metadata("").error().find("end of input"), std::string::npos);
}

TEST(UserDataFile, DeepNestingIsRefusedNotCrashed) {
  // The nesting sits under an unknown key, so the limit must also hold for values that are
  // skipped. Without one, a recursive reader could run out of stack at 100000 levels.
  std::string deep = "{\"x\": " + std::string(100000, '[') + std::string(100000, ']') + "}";
  auto r = parse_user_metadata(deep);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().starts_with("recursion limit exceeded")) << r.error();
}

TEST(UserDataPositional, ArraysReadLikeObjects) {
  // Elements fill version, sessions, projects and settings in that order, and those missing at the
  // end take defaults. The four session elements are name, starred, tags and notes; the record's
  // fifth field stays unset.
  auto m = parse_ok(R"([3, {"s": ["n", true, ["t"], null]}])");
  EXPECT_EQ(m.version, 3u);
  EXPECT_EQ(m.sessions.at("s"), (SessionMetadata{"n", true, {"t"}, std::nullopt, std::nullopt}));
  EXPECT_TRUE(m.projects.empty());
  EXPECT_EQ(m.settings, UserSettings{});
  auto p = project_metadata_from_value(Json::parse(R"([null, "al", "/pp"])"));
  ASSERT_TRUE(p.ok()) << p.error();
  EXPECT_EQ(*p, (ProjectMetadata{std::nullopt, "al", "/pp"}));
}

TEST(UserDataArguments, DynamicValuesHaveNoPositionAndRepeatedKeysAreNotSeen) {
  // The argument parser keeps the later of two equal keys.
  auto s = session_metadata_from_value(Json::parse(R"({"starred": false, "starred": true, "Other": 1})"));
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_EQ(s->starred, std::optional<bool>(true));
  EXPECT_EQ(session_metadata_from_value(Json::parse(R"({"tags": [1]})")).error(),
            "invalid type: integer `1`, expected a string");
  EXPECT_EQ(project_metadata_from_value(Json::parse("5")).error(),
            "invalid type: integer `5`, expected struct ProjectMetadata");
  EXPECT_EQ(user_metadata_from_value(Json::parse(R"({"settings": {"hiddenPatterns": null}})")).error(),
            "invalid type: null, expected a sequence");
}

TEST(UserDataSessions, RenameFlagSurvivesAndCountsAsContent) {
  auto s = session_metadata_from_value(Json::parse(R"({"hasQuorelCodeName": true})"));
  ASSERT_TRUE(s.ok());
  EXPECT_FALSE(s->empty());
  EXPECT_EQ(to_json(*s).dump(), R"({"hasQuorelCodeName":true})");
  // empty() asks whether a field is set, not whether its value says anything: an empty customName
  // or a false hidden counts as content, while an empty tag list, a null or an unknown key does
  // not.
  EXPECT_TRUE(session_metadata_from_value(Json::parse(R"({"tags": [], "x": 1})"))->empty());
  EXPECT_FALSE(session_metadata_from_value(Json::parse(R"({"customName": ""})"))->empty());
  EXPECT_TRUE(project_metadata_from_value(Json::parse(R"({"alias": null})"))->empty());
  EXPECT_FALSE(project_metadata_from_value(Json::parse(R"({"hidden": false})"))->empty());
}

TEST(UserSettingsRecord, ReadAndWriteRules) {
  struct Case {
    std::string in;
    std::string out;  // compact form written back
  };
  // A null wsl is dropped, but an empty wsl object becomes a record with enabled false. A repeated
  // key inside resumeCliArgs is a map entry, so the later value wins where a repeated field would
  // be refused. The last case gives six of eight elements by position; the two left out,
  // discoveredProviderIds and resumeCliArgs, fall back to empty.
  const Case cases[] = {
      {"{}", "{}"},
      {R"({"wsl": null})", "{}"},
      {R"({"wsl": {}})", R"({"wsl":{"enabled":false}})"},
      {R"({"wsl": [true, ["u"]]})", R"({"wsl":{"enabled":true,"excludedDistros":["u"]}})"},
      {R"({"worktreeGrouping": false, "groupingMode": ""})", R"({"worktreeGrouping":false,"groupingMode":""})"},
      {R"({"groupingMode": "anything", "junk": {"a": [1]}})", R"({"groupingMode":"anything"})"},
      {R"({"customQuorelPaths": [{"path": "/a", "label": null}, ["/b", "B"]]})",
       R"({"customQuorelPaths":[{"path":"/a"},{"path":"/b","label":"B"}]})"},
      {R"({"resumeCliArgs": {"q": "1", "q": "2"}, "discoveredProviderIds": ["quorel"]})",
       R"({"discoveredProviderIds":["quorel"],"resumeCliArgs":{"q":"2"}})"},
      {R"([["p"], null, true, "none", [], null])", R"({"hiddenPatterns":["p"],"worktreeGroupingUserSet":true,"groupingMode":"none"})"},
  };
  for (const auto& c : cases) {
    auto r = parse_user_settings(c.in);
    ASSERT_TRUE(r.ok()) << c.in << " -> " << r.error();
    EXPECT_EQ(to_json(*r).dump(), c.out) << c.in;
    // Written records read back unchanged.
    EXPECT_EQ(parse_user_settings(c.out).value(), *r) << c.in;
  }
}

TEST(UserSettingsRecord, Faults) {
  // For an array that is too short, the length named is the index of the first missing element
  // that has no default. [] gives 1 because element 0, hiddenPatterns, has a default and element 1
  // does not; five elements fail at index 5, wsl, which must be present even if null. For one that
  // is too long it is the full count, 9 for eight fields.
  const ErrorCase cases[] = {
      {R"({"hiddenPatterns": null})", "invalid type: null, expected a sequence at line 1 column 23"},
      {R"({"resumeCliArgs": null})", "invalid type: null, expected a map at line 1 column 22"},
      {R"({"resumeCliArgs": {"q": null}})", "invalid type: null, expected a string at line 1 column 28"},
      {R"({"worktreeGrouping": 1})", "invalid type: integer `1`, expected a boolean at line 1 column 22"},
      {R"({"customQuorelPaths": [{"label": "x"}]})", "missing field `path` at line 1 column 37"},
      {R"({"customQuorelPaths": [[]]})",
       "invalid length 0, expected struct CustomQuorelPath with 2 elements at line 1 column 25"},
      {R"({"wsl": 1})", "invalid type: integer `1`, expected struct WslSettings at line 1 column 9"},
      {R"({"hiddenPatterns": [], "hiddenPatterns": []})", "duplicate field `hiddenPatterns` at line 1 column 39"},
      {R"([[], null, null, null, []])",
       "invalid length 5, expected struct UserSettings with 8 elements at line 1 column 26"},
      {R"([])", "invalid length 1, expected struct UserSettings with 8 elements at line 1 column 2"},
      {R"([[], null, null])", "invalid length 3, expected struct UserSettings with 8 elements at line 1 column 16"},
      {R"([[], null, null, null, [], null, [], {}, 1])",
       "invalid length 9, expected fewer elements in array at line 1 column 43"},
  };
  for (const auto& c : cases) {
    auto r = parse_user_settings(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error(), c.error) << c.text;
  }
  // In an argument the later of two equal keys is taken.
  auto v = utils::json_read::read<UserSettings>(Json::parse(R"({"hiddenPatterns": ["a"], "hiddenPatterns": ["b"]})"));
  EXPECT_EQ(v.hidden_patterns, std::vector<std::string>{"b"});
}

}  // namespace
}  // namespace lorevane::records
