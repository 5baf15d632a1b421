/*
 * Checks the Qwen chat reader from finding its base folder, through listing, summaries and
 * conversion, to projects, sessions, messages and search. Small tables pin single rules. Three
 * larger tests then write generated and deliberately odd chats and compare the reader with a
 * slower reference built here: search with offering each loaded message, scan and lists with each
 * chat's full summary, and the load with the conversion in namespace dynamic. The first two
 * references call the reader's own load_messages and read_chat_summary, so they rest on the other
 * tests holding.
 */
#include "providers/qwen/qwen.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "commands/multi_provider.hpp"
#include "providers/kit/fixture_home.hpp"
#include "providers/kit/counts.hpp"
#include "providers/kit/json_files.hpp"
#include "providers/kit/json_members.hpp"
#include "providers/kit/record_elements.hpp"
#include "providers/kit/rollout_lines.hpp"
#include "providers/kit/search.hpp"
#include "providers/kit/search_answers.hpp"
#include "providers/kit/text.hpp"
#include "utils/json.hpp"

namespace lorevane::providers::qwen {
namespace {
namespace fs = std::filesystem;
using kit::fixtures::FixtureHome;
namespace mp = commands::multi_provider;

// Members of extra are set last and replace those already there, so a case can add fields or
// override the session id.
Json user(std::string text, Json extra = Json::object()) {
  Json r = {{"type", "user"}, {"sessionId", "s1"}, {"message", {{"parts", Json::array({{{"text", text}}})}}}};
  for (auto& [k, v] : extra.items()) r[k] = v;
  return r;
}

// Like user(), but with the kind and the whole parts value open, for records that are not a single
// text.
Json record(std::string type, Json parts, Json extra = Json::object()) {
  Json r = {{"type", type}, {"sessionId", "s1"}, {"message", {{"parts", std::move(parts)}}}};
  for (auto& [k, v] : extra.items()) r[k] = v;
  return r;
}

// A record as the chat reader hands it over: parsed from its written form.
std::optional<records::QuorelMessage> converted(const Json& record) {
  std::optional<records::QuorelMessage> m;
  // The check tells a record that could not be parsed from one that parsed and converts to no
  // message; both would leave m empty.
  EXPECT_TRUE(kit::with_json_element(record.dump(), [&](kit::Element e) { m = convert_record(e); }));
  return m;
}

// Conversion of the parts alone, so that the blocks can be compared without the rules for whole
// records.
std::vector<Json> converted_parts(const Json& parts) {
  std::vector<Json> blocks;
  EXPECT_TRUE(kit::with_json_element(parts.dump(), [&](kit::Element e) { blocks = convert_parts(e); }));
  return blocks;
}

// The conversion as it was on the dynamic value of each whole record: the
// oracle the load on the parser's elements is held to.
namespace dynamic {
using kit::json_member;
using kit::json_string_member;

// A string is given bare and any other value as compact JSON: "plain" stays plain without quotes,
// while a list becomes [1,2].
std::string compact_text(const Json& v) { return v.is_string() ? v.get<std::string>() : v.dump(); }

// Each count is read by itself and stays absent when it cannot be read. A meta that is no object
// therefore gives a usage with every count absent, which is not the same as having no usage.
records::TokenUsage usage_of(const Json& meta) {
  records::TokenUsage u;
  auto prompt = kit::json_low32_at(meta, "promptTokenCount");
  auto cached = kit::json_low32_at(meta, "cachedContentTokenCount");
  // The prompt count includes the cached tokens, so they are taken off: 100 with 30 cached gives
  // 70. With 130 cached the result is held at 0, because the unsigned subtraction would wrap to a
  // huge number. With a cached count alone, the input count stays absent.
  if (prompt) u.input_tokens = cached ? (*prompt > *cached ? *prompt - *cached : 0u) : *prompt;
  u.output_tokens = kit::json_low32_at(meta, "candidatesTokenCount");
  u.cache_read_input_tokens = cached;
  u.reasoning_tokens = kit::json_low32_at(meta, "thoughtsTokenCount");
  return u;
}

// Each part yields at most one block, in the order of the parts. The tests for its kind run call,
// response, text, so a part with both a functionCall and a text becomes a tool_use and its text is
// dropped. A part of no known kind adds nothing.
Json convert_parts(const Json& parts) {
  Json blocks = Json::array();
  for (const Json& part : parts) {
    if (const Json* call = json_member(part, "functionCall")) {
      const std::string* id = json_string_member(*call, "id");
      const std::string* name = json_string_member(*call, "name");
      const Json* args = json_member(*call, "args");
      blocks.push_back({{"id", id ? *id : std::string()},
                        {"input", args ? *args : Json::object()},
                        {"name", name ? *name : std::string("unknown")},
                        {"type", "tool_use"}});
    } else if (const Json* response = json_member(part, "functionResponse")) {
      const std::string* id = json_string_member(*response, "id");
      const Json* body = json_member(*response, "response");
      const Json* output = body ? json_member(*body, "output") : nullptr;
      // The content is the output member if there is one, else the whole response, else empty
      // text. So {"output":"x"} gives x, while {"error":"x"} has no output and is written whole as
      // JSON.
      blocks.push_back({{"content", output ? compact_text(*output) : body ? compact_text(*body) : std::string()},
                        {"tool_use_id", id ? *id : std::string()},
                        {"type", "tool_result"}});
    } else if (const std::string* text = json_string_member(part, "text"); text && !text->empty()) {
      const Json* thought = json_member(part, "thought");
      // Nothing but the boolean true makes a thought; with "yes" or 1 the part stays an ordinary
      // text. The type is tested first because get<bool> on another kind of value would throw.
      if (thought && thought->is_boolean() && thought->get<bool>())
        blocks.push_back({{"signature", ""}, {"thinking", *text}, {"type", "thinking"}});
      else
        blocks.push_back({{"text", *text}, {"type", "text"}});
    }
  }
  return blocks;
}

// A record is refused when its type is none of the three, when its parts are no list, or when no
// part yields a block. Wrong or absent fields beyond those never refuse it; they fall back to
// empty or absent values.
std::optional<records::QuorelMessage> convert_record(const Json& record) {
  const std::string* type = json_string_member(record, "type");
  if (!type || (*type != "user" && *type != "assistant" && *type != "tool_result")) return std::nullopt;
  // A tool_result counts as the user's side, so both type and role of its message read "user".
  const std::string kind = *type == "assistant" ? "assistant" : "user";
  const Json* message = json_member(record, "message");
  const Json* parts = message ? json_member(*message, "parts") : nullptr;
  if (!parts || !parts->is_array()) return std::nullopt;
  Json content = convert_parts(*parts);
  if (content.empty()) return std::nullopt;
  const std::string* sid = json_string_member(record, "sessionId");
  const std::string session_id = sid ? *sid : std::string();
  const std::string* uuid = json_string_member(record, "uuid");
  const std::string* ts = json_string_member(record, "timestamp");
  const std::string* model = json_string_member(record, "model");
  // An empty uuid is treated like an absent one and the session id takes its place, so several
  // such records of one chat share the same message id.
  auto m = records::new_quorel_message("qwen", uuid && !uuid->empty() ? *uuid : session_id, session_id,
                                       ts ? *ts : std::string(), kind, kind, std::move(content),
                                       model ? std::optional<std::string>(*model) : std::nullopt);
  // Unlike the uuid, an empty parent is kept as it is, and a parent that is no string leaves the
  // field unset.
  if (const auto* parent = json_string_member(record, "parentUuid")) m.parent_uuid = *parent;
  // The presence of the member decides: even a usageMetadata of the wrong kind gives a usage, with
  // its counts absent.
  if (const Json* meta = json_member(record, "usageMetadata")) m.usage = usage_of(*meta);
  return m;
}
}  // namespace dynamic

// Each test gets a home folder of its own, and ctx() points the reader at it, so a chat left in
// the real home cannot enter the results.
class QwenStore : public ::testing::Test {
 protected:
  // Spells the layout the reader walks: a project folder, chats inside it, and the chat files. The
  // name may hold a subfolder, as the listing test uses.
  fs::path chat(const std::string& project, const std::string& name, const std::vector<Json>& lines) {
    return home_.write_jsonl(".qwen/projects/" + project + "/chats/" + name, lines);
  }
  ReaderContext ctx() const { return home_.context(); }
  FixtureHome home_;
};

TEST_F(QwenStore, BaseFolderTakesTheFirstNonBlankVariable) {
  home_.dir(".qwen/projects");
  // Placed beside the home folder, so it can be found through a variable alone. The variables name
  // the folder that holds projects, hence the parent.
  const fs::path runtime = home_.dir("../runtime/projects").parent_path();
  const fs::path bare = home_.dir("../bare");
  struct Case {
    const char* name;
    std::map<std::string, std::string, std::less<>> env;
    std::optional<fs::path> want;
  };
  // The first variable that is not blank decides for good. In the last case the runtime variable
  // names a folder without projects, and the reader stays off although QWEN_HOME would lead to a
  // usable one.
  for (const auto& c : std::vector<Case>{
           {"home folder", {}, home_.at(".qwen/projects")},
           {"runtime variable trimmed", {{"QWEN_RUNTIME_DIR", "  " + runtime.string() + "\n"}}, runtime / "projects"},
           {"blank runtime variable passed over", {{"QWEN_RUNTIME_DIR", " \t"}, {"QWEN_HOME", runtime.string()}},
            runtime / "projects"},
           {"a folder without projects turns the reader off",
            {{"QWEN_RUNTIME_DIR", bare.string()}, {"QWEN_HOME", runtime.string()}}, std::nullopt},
       }) {
    EXPECT_EQ(get_base_path(fixture_context(home_.home(), c.env)), c.want) << c.name;
  }
  // With neither a home folder nor a variable there is nothing to look in, and the answer is
  // empty.
  EXPECT_EQ(get_base_path(fixture_context(std::nullopt)), std::nullopt);
}

TEST_F(QwenStore, ListingIsOneLevelWithoutLinksOrOtherExtensions) {
  const auto kept = chat("p", "a.jsonl", {user("hi")});
  // From here on each entry breaks one rule: an extension in capitals, a file one level too deep,
  // a name that is all extension, a link to a chat, a link to a project, and a chats entry that is
  // a file.
  chat("p", "B.JSONL", {user("hi")});
  chat("p", "sub/c.jsonl", {user("hi")});
  home_.write(".qwen/projects/p/chats/.jsonl", "{}\n");
  home_.link(".qwen/projects/p/chats/link.jsonl", kept);
  home_.link(".qwen/projects/linked", home_.at(".qwen/projects/p"));
  home_.write(".qwen/projects/q/chats", "not a folder");
  // The linked project would list a.jsonl a second time, and the chats entry that is no folder
  // must not end the walk, so the exact list covers both.
  EXPECT_EQ(list_chat_files(home_.at(".qwen/projects")), std::vector<fs::path>{kept});
}

TEST(QwenSummary, TitleCountsTimesAndToolUse) {
  // The longest title that is kept whole.
  const std::string eighty(80, 'a');
  struct Case {
    const char* name;
    std::vector<Json> records;
    std::optional<std::string> title;
    std::uint64_t count;
    bool tools;
  };
  Json thought_part = Json::array({{{"text", "thinking"}, {"thought", true}}});
  // The title comes from the first user text that is no thought. Blank text settles it as an empty
  // title, so "later" cannot replace it, while a thought is passed over and leaves it open. The
  // cut is at 80 characters with the ellipsis added after them. Records count by their kind even
  // when their parts are empty, and a tool_result marks the use of tools by its kind alone.
  for (const auto& c : std::vector<Case>{
           {"80 characters stay whole", {user(eighty)}, eighty, 1, false},
           {"81 characters are cut", {user(eighty + "b")}, eighty + "\u2026", 1, false},
           {"words collapsed", {user("  one \n\n two   three ")}, "one two three", 1, false},
           {"blank text fixes an empty title", {user("   "), user("later")}, "", 2, false},
           {"a thought is passed over", {record("user", thought_part), user("real")}, "real", 2, false},
           {"tool_result counts and marks tools", {record("tool_result", Json::array())}, std::nullopt, 1, true},
           {"function call marks tools",
            {record("assistant", Json::array({{{"functionCall", {{"name", "Read"}}}}}))},
            std::nullopt, 1, true},
           {"other kinds are not counted", {record("system", Json::array())}, std::nullopt, 0, false},
       }) {
    auto s = summarize_records(c.records);
    ASSERT_TRUE(s) << c.name;
    EXPECT_EQ(s->title, c.title) << c.name;
    EXPECT_EQ(s->record_count, c.count) << c.name;
    EXPECT_EQ(s->has_tool_use, c.tools) << c.name;
  }
  // The lines test what is skipped and what is padding. The carriage return and the ideographic
  // space are trimmed, the line that is no JSON and the one with trailing text are dropped, and
  // the last line counts without a line feed.
  auto s = read_chat_summary(
      "{\"type\":\"meta\",\"sessionId\":\"\",\"cwd\":\"/w/a\",\"timestamp\":\"t0\"}\r\n"
      "  \u3000{\"type\":\"user\",\"sessionId\":\"sid\",\"cwd\":\"/w/b\",\"timestamp\":\"t1\"}\n"
      "not json\n"
      "{\"type\":\"assistant\",\"timestamp\":\"t2\"} trailing\n"
      "{\"type\":\"assistant\",\"timestamp\":\"t3\"}");
  ASSERT_TRUE(s);
  // The empty id of the meta record is passed over, so the first one with text is used.
  EXPECT_EQ(s->session_id, "sid");
  // The first folder named stays, here from the meta record, although a counted record names
  // another one later.
  EXPECT_EQ(s->working_folder, "/w/a");
  // Times come from counted records: t0 belongs to the meta record and t2 to the dropped line, so
  // t1 and t3 remain.
  EXPECT_EQ(s->first_timestamp, "t1");
  EXPECT_EQ(s->last_timestamp, "t3");
  EXPECT_EQ(s->record_count, 2u);
  // A record with neither a session id nor a working folder, and of a kind that is not counted,
  // gives no summary.
  EXPECT_FALSE(read_chat_summary("{\"type\":\"meta\"}\n"));
}

TEST(QwenConversion, PartsInOrderWithTheirShapes) {
  Json parts = Json::array({
      {{"functionCall", Json::object()}},
      {{"functionCall", {{"id", "c1"}, {"name", "Bash"}, {"args", nullptr}}}, {"text", "ignored"}},
      {{"functionResponse", {{"id", "c1"}, {"response", {{"output", {{"b", 1}, {"a", 2}}}}}}}},
      {{"functionResponse", {{"response", "plain"}}}},
      {{"functionResponse", Json::object()}},
      {{"text", "why"}, {"thought", true}},
      {{"text", ""}},
      {{"text", "answer"}, {"thought", "yes"}},
      {{"other", 1}},
  });
  auto blocks = converted_parts(parts);
  // Nine parts give seven blocks, because the empty text and the part with an unknown member yield
  // none. The text beside the second call is ignored, and its null args stay null where the first
  // call's missing args became an empty object.
  std::vector<Json> want = {
      {{"id", ""}, {"input", Json::object()}, {"name", "unknown"}, {"type", "tool_use"}},
      {{"id", "c1"}, {"input", nullptr}, {"name", "Bash"}, {"type", "tool_use"}},
      {{"content", "{\"a\":2,\"b\":1}"}, {"tool_use_id", "c1"}, {"type", "tool_result"}},
      {{"content", "plain"}, {"tool_use_id", ""}, {"type", "tool_result"}},
      {{"content", ""}, {"tool_use_id", ""}, {"type", "tool_result"}},
      {{"signature", ""}, {"thinking", "why"}, {"type", "thinking"}},
      {{"text", "answer"}, {"type", "text"}},
  };
  ASSERT_EQ(blocks.size(), want.size());
  // The blocks are dumped as they come and the wanted values with sorted keys, so the order of the
  // keys in the output is checked as well. The size check before keeps the index within blocks.
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(blocks[i].dump(), sort_keys(want[i]).dump()) << i;
}

TEST(QwenConversion, RecordsBecomeMessages) {
  // Each field holds an edge value: empty ids, more cached tokens than prompt tokens, a count
  // beyond 32 bits and a negative one.
  auto m = converted(user("hi", {{"uuid", ""}, {"parentUuid", ""}, {"model", "quorel-summit-4-8"},
                                      {"usageMetadata", {{"promptTokenCount", 100}, {"cachedContentTokenCount", 130},
                                                         {"candidatesTokenCount", 4294967301ull},
                                                         {"thoughtsTokenCount", -1}}}}));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->uuid, "s1");
  EXPECT_EQ(m->timestamp, "");
  EXPECT_EQ(m->parent_uuid, "");
  EXPECT_EQ(m->model, "quorel-summit-4-8");
  EXPECT_EQ(m->provider, "qwen");
  ASSERT_TRUE(m->usage);
  // 100 less 130 is held at 0, while the cached count itself is passed on unchanged.
  EXPECT_EQ(m->usage->input_tokens, 0u);
  EXPECT_EQ(m->usage->cache_read_input_tokens, 130u);
  // 4294967301 is 2^32 + 5, and the low 32 bits are kept, which leaves 5.
  EXPECT_EQ(m->usage->output_tokens, 5u);
  // A negative count is treated as absent and is not wrapped to a large number.
  EXPECT_EQ(m->usage->reasoning_tokens, std::nullopt);

  // The result carries no response at all, yet its block with empty content is enough to make a
  // message.
  auto result = converted(record("tool_result", Json::array({{{"functionResponse", {{"id", "c"}}}}})));
  ASSERT_TRUE(result);
  EXPECT_EQ(result->type, "user");
  EXPECT_EQ(result->role, "user");
  EXPECT_FALSE(result->usage);
  // No block, a kind that is not converted, and parts that are no list: each of the three gives no
  // message.
  EXPECT_FALSE(converted(user("")));
  EXPECT_FALSE(converted(record("system", Json::array({{{"text", "x"}}}))));
  EXPECT_FALSE(converted({{"type", "user"}, {"message", {{"parts", "x"}}}}));
  // A usage of the wrong kind still makes a usage with nothing in it, where the record above
  // without the member has none.
  auto empty_usage = converted(user("x", {{"usageMetadata", "none"}}));
  ASSERT_TRUE(empty_usage && empty_usage->usage);
  EXPECT_EQ(*empty_usage->usage, records::TokenUsage{});
}

TEST_F(QwenStore, FileTimesAreWholeSecondsAndEmptyBefore1970) {
  home_.write("f", "");
  // The 0.9 seconds are dropped and not rounded up, so the text ends in 07 and not 08.
  home_.set_mtime("f", 1741064767, 900000000);
  EXPECT_EQ(file_modified_rfc3339(home_.at("f")), "2025-03-04T05:06:07+00:00");
  // A time before 1970 gives empty text, the same answer as for a file that does not exist.
  home_.set_mtime("f", -10);
  EXPECT_EQ(file_modified_rfc3339(home_.at("f")), "");
  EXPECT_EQ(file_modified_rfc3339(home_.at("missing")), "");
}

TEST_F(QwenStore, ProjectsAndSessionsThroughTheCommands) {
  const std::string eighty(80, 'x');
  // Two project folders name the same working folder. Grouping goes by that folder and not by
  // where the chat lies, so they become one project.
  chat("a", "one.jsonl", {user(eighty + "y", {{"cwd", "/w/repo"}, {"timestamp", "2025-03-01T10:00:00Z"}})});
  // The empty answer would convert to no message, but summaries count records by their kind, so
  // this chat counts 2.
  chat("b", "two.jsonl",
       {user("second", {{"cwd", "/w/repo"}, {"timestamp", "2025-03-02T10:00:00Z"}}),
        record("assistant", Json::array({{{"text", ""}}}), {{"timestamp", "2025-03-02T10:00:05Z"}})});
  // With no working folder the chat goes to "unknown", and with no timestamps its times come from
  // the file's modification time, which is therefore set to a fixed value.
  const auto bare = chat("b", "bare.jsonl", {user("no cwd"), record("assistant", Json::array({{{"text", "ok"}}}))});
  home_.set_mtime(".qwen/projects/b/chats/bare.jsonl", 1741064767);
  // Holds no counted record, so /w/other must not appear among the projects.
  chat("b", "meta.jsonl", {{{"type", "meta"}, {"cwd", "/w/other"}}});

  auto projects = scan_projects(ctx());
  ASSERT_EQ(projects.size(), 2u);
  // Projects come newest first: the file time of 4 March stands before the chats of 2 March.
  EXPECT_EQ(projects[0].path, "qwen://unknown");
  EXPECT_EQ(projects[0].last_modified, "2025-03-04T05:06:07+00:00");
  EXPECT_EQ(projects[1].name, "repo");
  EXPECT_EQ(projects[1].session_count, 2u);
  // One record from the chat in a and two from the chat in b.
  EXPECT_EQ(projects[1].message_count, 3u);
  EXPECT_EQ(projects[1].last_modified, "2025-03-02T10:00:05Z");

  // The path is accepted with and without its scheme.
  for (std::string path : {"qwen://unknown", "unknown"}) {
    auto rows = mp::load_provider_sessions(ctx(), "qwen", path, false);
    ASSERT_TRUE(rows) << rows.error();
    ASSERT_EQ(rows->size(), 1u) << path;
    EXPECT_EQ((*rows)[0].file_path, bare.string());
    EXPECT_EQ((*rows)[0].first_message_time, "2025-03-04T05:06:07+00:00");
    EXPECT_EQ((*rows)[0].last_modified, "2025-03-04T05:06:07+00:00");
  }
  // Three slashes, because the scheme is followed by an absolute path.
  auto repo = mp::load_provider_sessions(ctx(), "qwen", "qwen:///w/repo", false);
  ASSERT_TRUE(repo && repo->size() == 2u);
  // Sessions too are listed newest first, so the chat of 2 March precedes the one with the cut
  // title.
  EXPECT_EQ((*repo)[0].summary, "second");
  EXPECT_EQ((*repo)[0].actual_session_id, "s1");
  EXPECT_EQ((*repo)[0].message_count, 2u);
  EXPECT_EQ((*repo)[1].summary, eighty + "\u2026");
  EXPECT_EQ((*repo)[1].project_name, "repo");
}

TEST_F(QwenStore, MessageLoadChecksThePathInOrder) {
  // The tokens show that the command passes through the same conversion: 100 less 30 cached is 70.
  const auto file = chat("p", "c.jsonl",
                         {user("hi", {{"usageMetadata", {{"promptTokenCount", 100}, {"cachedContentTokenCount", 30}}}})});
  auto messages = mp::load_provider_messages(ctx(), "qwen", file.string());
  ASSERT_TRUE(messages) << messages.error();
  ASSERT_EQ(messages->size(), 1u);
  EXPECT_EQ((*messages)[0].usage->input_tokens, 70u);
  EXPECT_EQ((*messages)[0].usage->cache_read_input_tokens, 30u);

  // A good chat in the wrong place, so that its place is the one thing to refuse. The link below
  // likewise leads to a good chat.
  const auto outside = home_.write_jsonl("elsewhere/c.jsonl", {user("hi")});
  const auto link = home_.link(".qwen/projects/p/chats/l.jsonl", file);
  // The byte 0xFF occurs in no valid UTF-8 text, so the file fails as a whole and is not read up
  // to that line.
  home_.write(".qwen/projects/p/chats/bad.jsonl", "\xff\n");
  struct Case {
    std::string path;
    std::string error;
  };
  // The first path is both missing and outside the root and reports the missing file, which shows
  // that existence is checked before the place.
  for (const auto& c : std::vector<Case>{
           {home_.at("nope").string(), "Session file not found: " + home_.at("nope").string()},
           {outside.string(), "Path is outside the Qwen projects root: " + outside.string()},
           {link.string(), "Session file must not be a symlink"},
           {home_.at(".qwen/projects/p/chats/bad.jsonl").string(),
            "Failed to read session file: stream did not contain valid UTF-8"},
       }) {
    auto got = load_messages(ctx(), c.path);
    ASSERT_FALSE(got) << c.path;
    EXPECT_EQ(got.error(), c.error);
  }
  // The chat file exists, but this home has no projects folder, and that is reported before the
  // file is looked at.
  EXPECT_EQ(load_messages(fixture_context(home_.root()), file.string()).error(), "Qwen projects path not found");
}

TEST_F(QwenStore, SearchReadsContentOnlyAndStopsAtTheLimit) {
  // The word stands in two texts and in the arguments of a call, which are the three hits. In the
  // last record it stands in the model alone and is not found.
  chat("p", "c.jsonl",
       {user("Find the WOMBAT", {{"cwd", "C:\\w\\repo"}}), user("wombat again"),
        record("assistant", Json::array({{{"functionCall", {{"name", "Grep"}, {"args", {{"q", "wombat"}}}}}}}),
               {{"model", "wombat-model"}}),
        user("nothing", {{"model", "wombat"}})});
  auto hits = search(ctx(), "Wombat", 10);
  ASSERT_EQ(hits.size(), 3u);
  // The folder is a Windows path, and its last component is taken at the backslash.
  EXPECT_EQ(hits[0].project_name, "repo");
  EXPECT_EQ(search(ctx(), "wombat", 2).size(), 2u);
  // A limit of 0 means no hits; it does not mean no limit.
  EXPECT_TRUE(search(ctx(), "wombat", 0).empty());
  // The working folder names the project of a hit but is not searched itself.
  EXPECT_TRUE(search(ctx(), "repo", 10).empty());
}

// A chat of generated records: prompts, thoughts, answers, calls with and
// without a name, results given as text, as JSON or as a whole response,
// and records of kinds that are not counted.
std::string generated_chat(kit::fixtures::Dice& dice, int index) {
  namespace fx = kit::fixtures;
  // Each chat has an id of its own, and the uuids and call ids below are built from the index, so
  // records of different chats can be told apart in the answers.
  const std::string sid = "s" + std::to_string(index);
  std::string text;
  auto add = [&](std::string type, Json parts) {
    // The uuid uses the length of the text so far, which grows with every record, so no two
    // records of a chat share one.
    Json r = {{"type", type}, {"sessionId", sid}, {"uuid", sid + "-" + std::to_string(text.size())},
              {"timestamp", fx::time_of(dice)}, {"message", {{"parts", std::move(parts)}}}};
    if (dice.chance(30)) r["model"] = "quorel-summit-4-8";
    text += r.dump() + "\n";
  };
  Json meta = {{"type", "meta"}, {"sessionId", sid}};
  // Chats 4, 10, 16 and so on name no folder and fall under "unknown"; the others are spread over
  // four repos.
  if (index % 6 != 4) meta["cwd"] = "/w/repo-" + std::to_string(index % 4);
  text += meta.dump() + "\n";
  const int turns = 1 + static_cast<int>(dice.below(5));
  for (int t = 0; t < turns; ++t) {
    // Ties the call of this turn to the result that answers it.
    const std::string call = "call-" + std::to_string(index) + "-" + std::to_string(t);
    add("user", Json::array({{{"text", fx::words(dice)}}}));
    Json parts = Json::array();
    if (dice.chance(40)) parts.push_back({{"text", fx::words(dice)}, {"thought", true}});
    parts.push_back({{"text", fx::words(dice)}});
    Json fn = {{"id", call}, {"args", {{"command", fx::words(dice)}, {"count", t}}}};
    // Without a name the conversion writes "unknown" itself, a word that then stands in no byte of
    // that record.
    if (dice.chance(70)) fn["name"] = "Bash";
    parts.push_back({{"functionCall", fn}});
    add("assistant", parts);
    Json response;
    // The forms take different paths to the content: a bare string, an output written back as
    // JSON, and a response without output that is written whole.
    switch (dice.below(3)) {
      case 0: response = {{"output", fx::words(dice)}}; break;
      case 1: response = {{"output", {{"lines", t}, {"text", fx::words(dice)}}}}; break;
      default: response = {{"error", fx::words(dice)}}; break;
    }
    add("tool_result", Json::array({{{"functionResponse", {{"id", call}, {"response", response}}}}}));
    // A record that is neither counted nor converted; its words come from the same source as the
    // others, so a search that read it would give hits too many.
    if (dice.chance(20)) add("system", Json::array({{{"text", fx::words(dice)}}}));
  }
  return text;
}

// Records whose words stand in the bytes only as escapes: a letter as a \u
// escape, once or (inside a result that is JSON text) twice, the Kelvin sign
// and "İ" as escapes and as themselves, a Cyrillic word escaped, a line feed
// escape before letters, and results written back as JSON text (1E2 as
// 100.0, "[1, 2]" as [1,2]).
std::vector<std::string> escaped_records(int index) {
  const std::string head = R"({"type":"user","sessionId":"e)" + std::to_string(index) + R"(","message":{"parts":[)";
  // The head leaves the parts list open, and these brackets close the list, the message and the
  // record.
  auto rec = [&](std::string_view parts) { return head + std::string(parts) + "]}}"; };
  const std::vector<std::string> all = {
      rec(R"({"text":"ne\u0065dle in the build"})"),
      rec(R"({"text":"\u004e\u0045EDLE"},{"text":"\u212aelvin and \u0130D"})"),
      rec("{\"text\":\"the \xE2\x84\xAA" "elvin key, \xC4\xB0" "D given\"}"),
      rec(R"({"text":"\u041e\u0428\u0418\u0411\u041a\u0410 here","thought":true})"),
      rec(R"({"text":"line\nbuild and the line\nend"})"),
      rec(R"({"functionCall":{"id":"c-e","name":"Gr\u0065p","args":{"pattern":"tw\u0069ce"}}})"),
      rec(R"({"functionResponse":{"id":"c-e","response":{"output":"{\"found\":\"n\\u0065edle\",\"at\":\"w\\u006frd\"}"}}})"),
      rec(R"({"functionResponse":{"id":"c-f","response":{"output":{"n":1E2,"list":[1, 2],"say":"line\u000aone"}}}})"),
      rec(R"({"functionResponse":{"response":{"status":-0.5e1}}})"),
  };
  return kit::fixtures::drawn_lines(all, index);
}

TEST_F(QwenStore, SearchEqualsConvertingEveryChat) {
  // Fixed numbers for the count and the seed, so that a failure can be repeated.
  const auto texts = kit::fixtures::seeded_texts(40, 41, generated_chat, escaped_records);
  for (int i = 0; i < 40; ++i)
    home_.write(".qwen/projects/p" + std::to_string(i % 5) + "/chats/c" + std::to_string(i) + ".jsonl", texts[i]);
  // Not UTF-8: no chat, whatever its words.
  home_.write(".qwen/projects/p1/chats/bad.jsonl", R"({"type":"user","message":{"parts":[{"text":"needle"}]}})"
                                                   "\n\xff\n");
  // Taken after the files are written, and required, because the reference walks this folder.
  const auto base = get_base_path(ctx());
  ASSERT_TRUE(base);
  // Every chat of the walk loaded, in the walk's order.
  auto converting_all = [&](std::string_view query, std::uint64_t limit) {
    // The reference collects its hits under the same query, limit and rule for a limit of 0 as the
    // search is expected to follow.
    kit::SearchHits hits(query, limit, kit::ZeroLimit::NoHit);
    for (const fs::path& file : list_chat_files(*base)) {
      // This ends the walk. The break further down leaves just the loop over one chat's messages,
      // after which the test here stops before the next file is read.
      if (hits.full()) break;
      auto messages = load_messages(ctx(), file.string());
      // A chat that cannot be loaded adds nothing and does not end the search, which is what
      // happens with bad.jsonl.
      if (!messages) continue;
      // The messages do not give the working folder used here, so the bytes are read again for the
      // summary that holds it.
      std::ifstream in(file, std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      auto summary = read_chat_summary(bytes);
      std::string project;
      if (summary && summary->working_folder)
        project = kit::last_component_text(*summary->working_folder, *summary->working_folder);
      for (auto& m : *messages)
        if (hits.offer(std::move(m), project)) break;
    }
    return std::move(hits).take();
  };
  // Many queries differ between the bytes of the file and the decoded text. "nbuild" stands in the
  // bytes, where a line feed is written as a backslash and an n before "build", but not in the
  // text. "kelvin" and the Kelvin sign test letters whose lower case has another length in bytes,
  // and 1E2 is to be found as 100.0.
  const std::vector<kit::fixtures::SearchCase> cases = {
      {"needle", 20}, {"NEEDLE", 20}, {"build", 100}, {"ed", 60}, {"nbuild", 0}, {"absent-word", 0}, {"", 300},
      {"ошибка", 20}, {"\xE2\x84\xAA" "ELVIN", 20}, {"kelvin", 20}, {"\xC4\xB0" "D", 20}, {"grep", 10},
      {"twice", 10}, {"\\u0065", 10}, {"word", 0}, {"line\none", 0},
      // Texts the conversion writes itself: no chat byte spells them.
      {"tool_use", 100}, {"Thinking", 20}, {"tool_result", 100}, {"unknown", 10}, {"text", 100},
      // Results written back as JSON text.
      {"100.0", 10}, {"[1,2]", 10}, {"\"n\":100", 10}, {"-5.0", 5}, {"line\\none", 10}, {"{\"lines\":", 10},
      // A line feed spelled "\u000a", written back as "\n": its letter meets the next word.
      {"none", 10},
  };
  // Limits of 0, 1 and 7 test where the search stops, and 100000 lets it run through all chats.
  kit::fixtures::expect_same_answers(
      cases, {0, 1, 7, 100000}, [&](std::string_view query, std::uint64_t limit) { return search(ctx(), query, limit); }, converting_all);
}


// Records a scan and a list must read as every chat's full parse does:
// the working folder named late, twice or by a repeated key, nesting the
// fast parse refuses but the full one takes (and nesting neither takes),
// numbers no double holds, two records on one line, padded lines.
std::vector<std::string> odd_records(int index) {
  const std::string sid = "o" + std::to_string(index);
  // Wraps inner in the given number of lists, to set the depth exactly.
  auto nested = [&](int depth, const std::string& inner) {
    return std::string(depth, '[') + inner + std::string(depth, ']');
  };
  // 1 + index % 9 stays between 1 and 9, so the day keeps two digits: index 100 gives 2025-02-02.
  const std::string user = R"({"type":"user","sessionId":")" + sid +
                           R"(","timestamp":"2025-02-0)" + std::to_string(1 + index % 9) +
                           R"(T10:00:00Z","message":{"parts":[{"text":"  odd\tturn  "}]}})";
  // The key repeated in the first record has to be read by its last value. The call in the 300
  // deep record is seen by the full parse alone, as is its folder. 18446744073709551617 is 2^64 +
  // 1, beyond any 64-bit integer. The padding is an ideographic space before and a no-break space
  // after, and the last line breaks off inside a string.
  const std::vector<std::string> all = {
      R"({"type":"meta","cwd":"/w/late","cwd":"/w/repeated"})",
      R"({"type":"assistant","cwd":"/w/second","deep":)" + nested(300, "1") +
          R"(,"message":{"parts":[{"functionCall":{"name":"Bash"}}]}})",
      R"({"type":"user","cwd":"/w/too-deep","deep":)" + nested(700, "1") + "}",
      R"({"type":"tool_result","timestamp":1e400,"n":18446744073709551617,"sessionId":")" + sid + R"("})",
      user + user,
      "\xE3\x80\x80" + user + "\xC2\xA0",
      R"({"type":"user","message":{"parts":[{"text":"hidden","thought":true},{"text":""},{"text":"shown"}]}})",
      R"({"type":"assistant","message":{"parts":"not a list"},"timestamp":"2025-02-09T11:00:00Z"})",
      "[1,2]",
      R"({"type":"user","message":{"parts":[{"text":"cut)",
  };
  return kit::fixtures::drawn_lines(all, index);
}

TEST_F(QwenStore, ScanAndListsEqualEveryChatsFullSummary) {
  // The odd records come before the generated ones, so a folder they name is met ahead of that of
  // the meta record and decides where the chat belongs.
  auto odd_first = [](kit::fixtures::Dice& dice, int index) {
    std::string text;
    for (const auto& line : odd_records(index + 100)) text += line + "\n";
    return text + generated_chat(dice, index);
  };
  const auto plain = kit::fixtures::seeded_texts(30, 7, generated_chat, odd_records);
  // No extra lines are mixed in, since each of these chats already starts with its odd records.
  const auto odd = kit::fixtures::seeded_texts(18, 8, odd_first, [](int) { return std::vector<std::string>{}; });
  for (int i = 0; i < 30; ++i)
    home_.write(".qwen/projects/p" + std::to_string(i % 4) + "/chats/c" + std::to_string(i) + ".jsonl", plain[i]);
  for (int i = 0; i < 18; ++i)
    home_.write(".qwen/projects/q" + std::to_string(i % 3) + "/chats/d" + std::to_string(i) + ".jsonl", odd[i]);
  // Names a folder that other chats use, so wrongly counting it would change that project's sums
  // and not just add a project.
  home_.write(".qwen/projects/p1/chats/bad.jsonl", R"({"type":"user","cwd":"/w/repo-1"})" "\n\xff\n");
  // Readable, but without a counted record; it must not add a session to its folder.
  home_.write(".qwen/projects/p2/chats/none.jsonl", R"({"type":"meta","cwd":"/w/repo-2"})" "\n");
  const auto base = get_base_path(ctx());
  ASSERT_TRUE(base);

  // Each counted chat's full summary, in the walk's order.
  std::vector<std::pair<fs::path, QwenChatSummary>> chats;
  for (const fs::path& file : list_chat_files(*base)) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Checked here because the summary is given plain bytes, while the reader leaves out a chat
    // that is not UTF-8.
    if (!kit::valid_utf8(bytes)) continue;
    auto summary = read_chat_summary(bytes);
    if (summary && summary->record_count > 0) chats.emplace_back(file, std::move(*summary));
  }
  auto key_of = [](const QwenChatSummary& s) { return s.working_folder.value_or("unknown"); };
  // An absent time falls back to the file's, the rule the reader follows for first and last times
  // alike.
  auto time_of = [](const fs::path& file, const std::optional<std::string>& t) {
    return t.value_or(file_modified_rfc3339(file));
  };

  std::map<std::string, std::vector<std::string>> expected_sessions;
  std::map<std::string, std::string> expected_projects;
  {
    // Each row is kept with its last time for sorting, and the row itself is one text that holds
    // every field compared below, so a mismatch shows the whole session.
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> timed;
    std::map<std::string, std::tuple<std::uint64_t, std::uint64_t, std::string>> sums;
    for (const auto& [file, s] : chats) {
      const std::string last = time_of(file, s.last_timestamp);
      timed[key_of(s)].emplace_back(last, file.string() + "|" + s.session_id + "|" + std::to_string(s.record_count) +
                                              "|" + time_of(file, s.first_timestamp) + "|" + last + "|" +
                                              std::to_string(s.has_tool_use) + "|" + s.title.value_or("(none)"));
      // A new key starts with zero counts and an empty time, and any time is greater than that as
      // text.
      auto& [sessions, messages, latest] = sums[key_of(s)];
      ++sessions;
      messages += s.record_count;
      latest = std::max(latest, last);
    }
    for (auto& [key, rows] : timed) {
      // Newest first. The sort is stable, so sessions with equal times keep the order of the walk,
      // and the reader has to do the same.
      std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
      for (auto& row : rows) expected_sessions[key].push_back(row.second);
    }
    for (const auto& [key, sum] : sums)
      expected_projects[key] = std::to_string(std::get<0>(sum)) + "|" + std::to_string(std::get<1>(sum)) + "|" +
                               std::get<2>(sum);
  }
  // Guards the comparison itself: with too few projects the store would no longer cover the cases
  // it was made for.
  ASSERT_GE(expected_projects.size(), 6u);
  // The store holds the shapes: the last of a repeated key, a folder named
  // only inside nesting the fast parse refuses; none named only too deep.
  EXPECT_TRUE(expected_projects.contains("/w/repeated") && expected_projects.contains("/w/second"));
  EXPECT_FALSE(expected_projects.contains("/w/late") || expected_projects.contains("/w/too-deep"));

  std::map<std::string, std::string> projects;
  for (const auto& p : scan_projects(ctx())) {
    EXPECT_EQ(p.path, "qwen://" + p.actual_path);
    projects[p.actual_path] =
        std::to_string(p.session_count) + "|" + std::to_string(p.message_count) + "|" + p.last_modified;
  }
  // Compared as maps, so a project that is missing or too many fails, while the order of the scan
  // is left to the smaller test above.
  EXPECT_EQ(projects, expected_projects);

  // The subscript alone inserts the key with no rows: a folder that no chat names has to list
  // nothing.
  expected_sessions["/w/elsewhere"];
  for (const auto& [key, rows] : expected_sessions) {
    std::vector<std::string> listed;
    for (const auto& s : load_sessions(ctx(), "qwen://" + key))
      listed.push_back(s.file_path + "|" + s.actual_session_id + "|" + std::to_string(s.message_count) + "|" +
                       s.first_message_time + "|" + s.last_message_time + "|" + std::to_string(s.has_tool_use) +
                       "|" + s.summary.value_or("(none)"));
    // Lists are compared in order, which covers the sorting and the ties.
    EXPECT_EQ(listed, rows) << key;
  }
}

// Records whose conversion reads odd shapes: fields of the wrong kind,
// repeated keys, calls and results that are no objects, results of every
// kind of value, counts no 32 bits hold, messages without parts, non-ASCII
// and escaped texts, arguments nested deeper than the fast parse takes.
std::vector<std::string> odd_conversions(int index) {
  // This is the whole member with its key, not just the id, so it can be placed between two
  // commas.
  const std::string sid = R"("sessionId":"c)" + std::to_string(index) + R"(")";
  // parts goes inside the message, while extra follows it and lands on the record, where uuid and
  // usageMetadata are read. It has to begin with a comma.
  auto rec = [&](std::string_view type, std::string_view parts, std::string_view extra = "") {
    return R"({"type":")" + std::string(type) + R"(",)" + sid + R"(,"message":{"parts":[)" + std::string(parts) +
           "]}" + std::string(extra) + "}";
  };
  // 300 lists around one string, placed in the arguments of a call, where they must come out in
  // full.
  const std::string deep = std::string(300, '[') + "\"d\"" + std::string(300, ']');
  // Several numbers sit on a limit: 18446744073709551615 is the largest unsigned 64-bit value,
  // -9223372036854775808 the smallest signed one, and -0.0 has to keep its sign and its fraction.
  // Counts come as 2.0 and as the string "7" to test what is read as a number. "User" with a
  // capital is another kind and is not converted.
  const std::vector<std::string> all = {
      R"({"type":"user","sessionId":7,"uuid":null,"timestamp":["t"],"model":false,"parentUuid":3,)"
      R"("message":{"parts":[{"text":"wrong kinds"}]}})",
      R"({"type":"assistant","uuid":"u1","uuid":"u2","sessionId":"a","sessionId":"b",)"
      R"("message":{"parts":[{"text":"first","text":"second"}]},"model":"quorel-summit-4-8"})",
      rec("assistant", R"({"functionCall":5},{"functionCall":null},{"functionCall":{"id":3,"name":["x"],"args":[1,{"b":2,"a":1}]}})"),
      rec("assistant", R"({"functionCall":{"id":"c1","name":"Bash","args":"ls"}},{"functionCall":{"args":1E2}})"),
      rec("assistant", R"({"functionCall":{"id":"c2","name":"Gr\u0065p","args":{"deep":)" + deep + R"(}}})"),
      rec("tool_result", R"({"functionResponse":{"id":"r","response":{"output":null}}},{"functionResponse":{"response":[1,2]}})"),
      rec("tool_result", R"({"functionResponse":{"response":{"output":-0.0}}},{"functionResponse":{"response":{"output":18446744073709551615}}})"),
      rec("tool_result", R"({"functionResponse":{"response":{"output":{"min":-9223372036854775808,"big":1.5e300,"s":"\u00e9\ud83d\ude00"}}}})"),
      rec("tool_result", R"({"functionResponse":7},{"functionResponse":{"id":["r"],"response":"plain \"quoted\""}})"),
      rec("user", R"({"text":"","thought":true},{"text":"a","thought":1},{"text":5},{"other":1})"),
      rec("user", R"({"text":"日志 ошибка café \t tab"})",
          R"(,"usageMetadata":{"promptTokenCount":5,"cachedContentTokenCount":9,"candidatesTokenCount":4294967301,"thoughtsTokenCount":-1})"),
      rec("assistant", R"({"text":"counts"})",
          R"(,"usageMetadata":{"promptTokenCount":2.0,"candidatesTokenCount":"7","thoughtsTokenCount":18446744073709551615})"),
      rec("assistant", R"({"text":"no usage"})", R"(,"usageMetadata":null)"),
      rec("assistant", R"({"text":"usage list"})", R"(,"usageMetadata":[],"uuid":"","parentUuid":null)"),
      rec("assistant", R"({"text":"cached only"})", R"(,"usageMetadata":{"cachedContentTokenCount":4})"),
      rec("user", "", R"(,"uuid":"empty-parts")"),
      rec("user", R"({"text":""})"),
      rec("User", R"({"text":"not counted"})"),
      R"({"type":"user","message":"no parts"})",
      R"({"type":"user","message":{"parts":{"text":"parts no list"}}})",
      R"({"message":{"parts":[{"text":"no type"}]}})",
      R"({"type":"user","message":{"parts":[{"text":"no session or uuid"}]}})",
  };
  return kit::fixtures::drawn_lines(all, index);
}

// The load reads each record from the parser's elements; its messages are
// those of converting each record's whole dynamic value, over chats of
// generated, escaped and odd records.
TEST_F(QwenStore, LoadEqualsConvertingEveryRecordsWholeValue) {
  // Joins all three sets of lines, so escapes, broken lines and fields of the wrong kind can meet
  // in one chat.
  auto odd = [](int index) {
    auto lines = odd_conversions(index);
    for (auto& line : escaped_records(index)) lines.push_back(std::move(line));
    for (auto& line : odd_records(index)) lines.push_back(std::move(line));
    return lines;
  };
  const auto texts = kit::fixtures::seeded_texts(30, 43, generated_chat, odd);
  // The reference has to take the same lines as the load. Without the Unicode trimming, the record
  // padded with an ideographic space would be lost to it and the two would differ.
  const kit::JsonlOptions lines{.require_utf8 = true, .trim_unicode_space = true};
  std::size_t compared = 0;
  for (int i = 0; i < 30; ++i) {
    const fs::path file = home_.write(".qwen/projects/p/chats/c" + std::to_string(i) + ".jsonl", texts[i]);
    auto records = kit::read_jsonl_values(file, {}, lines);
    ASSERT_TRUE(records) << records.error();
    std::vector<records::QuorelMessage> want;
    // Records that convert to nothing leave no gap, so the lists line up when both sides drop the
    // same ones.
    for (const Json& record : *records)
      if (auto m = dynamic::convert_record(record)) want.push_back(std::move(*m));
    auto got = load_messages(ctx(), file.string());
    ASSERT_TRUE(got) << got.error();
    // Compared as texts in file order, so a message that is missing, added or moved fails along
    // with a changed field.
    EXPECT_EQ(kit::fixtures::answer_texts(*got), kit::fixtures::answer_texts(want)) << i;
    compared += want.size();
  }
  // Two empty lists would be equal as well; this makes sure that a good number of messages was
  // compared.
  EXPECT_GT(compared, 300u);
}

}  // namespace
}  // namespace lorevane::providers::qwen
