/*
 * Checks how one session folder is read. load_messages_at converts the lines of chat_history.jsonl
 * and adds times from summary.json and token data from signals.json, while read_session_summary
 * gathers what a session list needs. The tests work on a private copy of the fixture home. Table
 * cases mostly rewrite the same folder, sessions/tp/t1, so a case has to overwrite the files it
 * depends on.
 */
#include "providers/grok/store.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "providers/kit/fixture_home.hpp"

namespace lorevane::providers::grok {
namespace {
namespace fs = std::filesystem;

const fs::path kFixture = fs::path(LOREVANE_FIXTURES_DIR) / "grok";

// Gives each test a fresh copy of the fixture home, so files and links added by one test are not
// seen by another.
struct Store {
  kit::fixtures::FixtureHome home;
  Store() { fs::copy(kFixture / "home", home.home(), fs::copy_options::recursive); }
  // Canonical, so that session paths built from it lie below the base in the same spelling;
  // `.grok` must exist for this to succeed.
  fs::path base() const { return fs::canonical(home.at(".grok")); }
  std::string b() const { return base().string(); }
  fs::path app(const char* session) const { return base() / "sessions/%2Fwork%2Fgrok-app" / session; }
  // A session folder of its own; `summary` null: none written.
  fs::path session(const Json& summary, const std::string& history, const char* name = "t1") const {
    // Files are written by a path relative to the home, but the returned folder is built on the
    // canonical base, ready to pass to load_messages_at.
    const fs::path rel = fs::path(".grok/sessions/tp") / name;
    // A null summary writes nothing and also removes nothing: a summary.json left under the same
    // name by an earlier call stays in force.
    if (!summary.is_null()) home.write_json(rel / "summary.json", summary);
    home.write(rel / "chat_history.jsonl", history);
    return base() / "sessions/tp" / name;
  }
};

std::vector<std::string> uuids_of(const std::vector<records::QuorelMessage>& messages) {
  std::vector<std::string> out;
  for (const auto& m : messages) out.push_back(m.uuid);
  return out;
}

// An entry without an id of its own is named after the session folder and its place among the
// typed entries. "progress" takes place 2 without giving a message, so the next one is s1-3;
// counting only messages would make it s1-2.
TEST(GrokStore, MessagesCountEveryTypedLine) {
  Store s;
  auto messages = load_messages_at(s.b(), s.app("s1").string());
  ASSERT_TRUE(messages) << messages.error();
  // CRLF ends, a blank, a broken and an untyped line; "progress" counts but gives nothing.
  EXPECT_EQ(uuids_of(*messages), (std::vector<std::string>{"s1-1", "s1-3"}));
  for (const auto& m : *messages) {
    // The folder's name, not the id g-1 that the summary of this session gives.
    EXPECT_EQ(m.session_id, "s1");
    EXPECT_EQ(m.type, "user");
    // `updated_at` is null, so the end time is the start text and `last_active_at` is not read.
    EXPECT_EQ(m.timestamp, "2025-04-01T09:00:00Z");
  }
}

TEST(GrokStore, MessagesOfEveryEntryKind) {
  Store s;
  auto messages = load_messages_at(s.b(), s.app("s2").string());
  ASSERT_TRUE(messages) << messages.error();
  ASSERT_EQ(messages->size(), 6u);  // the blank system entry is skipped
  // The expected fields of one message; no model means the message must not carry one.
  struct Want {
    const char* uuid;
    const char* type;
    const char* content;
    std::optional<std::string> model;
  };
  // Content is compared as dumped text, where object keys stand in alphabetical order whatever
  // their order in the history. The first message keeps its own id u1 but still takes up place 2,
  // so the next is s2-3. The web search call has no id, so the message's id s2-6 also serves as
  // the id inside its content.
  const Want want[] = {
      {"u1", "user", R"([{"text":"Fix the heron counter","type":"text"}])", std::nullopt},
      {"s2-3", "assistant", R"([{"thinking":"Read it\nthen fix","type":"thinking"}])", "quorel-summit-4-8"},
      {"s2-4", "assistant",
       R"([{"text":"Reading.","type":"text"},{"id":"call-1","input":{"path":"heron.py"},"name":"ReadFile","type":"tool_use"}])",
       "quorel-summit-4-8"},
      {"s2-5", "user", R"([{"content":"def count_herons(): ...","tool_use_id":"call-1","type":"tool_result"}])",
       std::nullopt},
      {"s2-6", "assistant", R"([{"id":"s2-6","input":{"query":"heron"},"name":"web_search","type":"tool_use"}])",
       std::nullopt},
      {"s2-7", "assistant", R"([{"text":"Fixed the heron counter.","type":"text"}])", "quorel-summit-4-8"},
  };
  // The last message differs from the others in two ways: it has the session's end time instead of
  // its start time, and it carries the usage.
  for (std::size_t i = 0; i < messages->size(); ++i) {
    const auto& m = (*messages)[i];
    EXPECT_EQ(m.uuid, want[i].uuid);
    EXPECT_EQ(m.type, want[i].type) << m.uuid;
    EXPECT_EQ(m.role, want[i].type) << m.uuid;
    EXPECT_EQ(m.content->dump(), want[i].content) << m.uuid;
    EXPECT_EQ(m.model, want[i].model) << m.uuid;
    EXPECT_EQ(m.provider, "grok");
    EXPECT_EQ(m.timestamp, i + 1 == messages->size() ? "2025-04-02T10:10:00Z" : "2025-04-02T10:00:00Z") << m.uuid;
    // Only the last assistant message carries the context tokens, held to 32 bits.
    EXPECT_EQ(m.usage.has_value(), i + 1 == messages->size()) << m.uuid;
  }
  // The largest value 32 bits can hold, 2^32 - 1. A count that wrapped round would show up here as
  // some smaller number.
  EXPECT_EQ(messages->back().usage->input_tokens, 4294967295u);
  // The signals give only the tokens in the context, so the output count stays unset rather than
  // 0.
  EXPECT_FALSE(messages->back().usage->output_tokens);

  // Without a summary the session still opens, with empty times.
  auto unlisted = load_messages_at(s.b(), s.app("s3").string());
  ASSERT_TRUE(unlisted) << unlisted.error();
  ASSERT_EQ(unlisted->size(), 1u);
  EXPECT_EQ(unlisted->front().timestamp, "");
}

TEST(GrokStore, EntryConversions) {
  Store s;
  struct Case {
    const char* name;
    Json entry;
    const char* content;  // nullptr: no message
  };
  for (const auto& c : std::vector<Case>{
           {"a system number", Json{{"type", "system"}, {"content", 5}}, R"([{"text":"5","type":"text"}])"},
           {"a system empty array", Json{{"type", "system"}, {"content", Json::array()}}, nullptr},
           {"an array passes unchanged", Json{{"type", "user"}, {"content", Json::array({{{"type", "image"}}})}},
            R"([{"type":"image"}])"},
           {"user without content", Json{{"type", "user"}}, "[]"},
           {"reasoning of blank content", Json{{"type", "reasoning"}, {"content", "  "}, {"thinking", "t"}}, nullptr},
           {"reasoning thinking kept untrimmed", Json{{"type", "reasoning"}, {"thinking", " t "}},
            R"([{"thinking":" t ","type":"thinking"}])"},
           {"a backend call with a string kind", Json{{"type", "backend_tool_call"}, {"id", "k"}, {"kind", "search"}},
            R"([{"id":"k","input":"search","name":"backend_tool","type":"tool_use"}])"},
           {"a backend call without kind", Json{{"type", "backend_tool_call"}}, nullptr},
           {"a tool result without content", Json{{"type", "tool_result"}},
            R"([{"content":null,"tool_use_id":"","type":"tool_result"}])"},
           {"a call with neither function nor name, no arguments",
            Json{{"type", "assistant"}, {"tool_calls", Json::array({{{"id", "c"}}})}},
            R"([{"id":"c","input":null,"name":"tool","type":"tool_use"}])"},
       }) {
    // One entry makes up the whole history, and no summary is written, since a session opens
    // without one.
    fs::path folder = s.session(Json(), c.entry.dump() + "\n");
    auto messages = load_messages_at(s.b(), folder.string());
    ASSERT_TRUE(messages) << c.name << ": " << messages.error();
    // An entry that converts to nothing is not a failure: loading has to succeed with an empty
    // list.
    if (!c.content) {
      EXPECT_TRUE(messages->empty()) << c.name;
      continue;
    }
    ASSERT_EQ(messages->size(), 1u) << c.name;
    EXPECT_EQ(messages->front().content->dump(), c.content) << c.name;
  }
}

TEST(GrokStore, SignalsChangeTheLastAssistantOnly) {
  Store s;
  // The last assistant message is the second of three, with a user message after it, so "last
  // assistant" and "last message" are different here.
  const std::string history = R"({"type":"assistant","content":"a","model_id":"m1"})"
                              "\n"
                              R"({"type":"assistant","content":"b"})"
                              "\n"
                              R"({"type":"user","content":"c"})"
                              "\n";
  struct Case {
    Json signals;
    std::optional<std::uint32_t> tokens;
    std::optional<std::string> model;
  };
  // The token count decides whether the signals are used at all. With 1200 both the tokens and the
  // model are set; with 0 the model "p" is ignored as well; the text "1200" is not a number and
  // counts as no value.
  for (const auto& c : std::vector<Case>{
           {Json{{"contextTokensUsed", 1200}, {"primaryModelId", "p"}}, 1200, "p"},
           {Json{{"contextTokensUsed", 0}, {"primaryModelId", "p"}}, std::nullopt, std::nullopt},
           {Json{{"contextTokensUsed", "1200"}}, std::nullopt, std::nullopt},
       }) {
    fs::path folder = s.session(Json(), history);
    s.home.write_json(".grok/sessions/tp/t1/signals.json", c.signals);
    auto messages = load_messages_at(s.b(), folder.string());
    ASSERT_TRUE(messages) << messages.error();
    // The message "b" names no model itself, so a model found here can only have come from the
    // signals.
    const auto& b = (*messages)[1];
    EXPECT_EQ(b.usage ? b.usage->input_tokens : std::nullopt, c.tokens) << c.signals.dump();
    EXPECT_EQ(b.model, c.model) << c.signals.dump();
    // The earlier assistant message must stay without usage, or the session's context tokens would
    // be counted more than once.
    EXPECT_FALSE((*messages)[0].usage);
  }
  // No assistant message: nothing to change.
  fs::path users = s.session(Json(), R"({"type":"user","content":"c"})"
                                     "\n");
  s.home.write_json(".grok/sessions/tp/t1/signals.json", Json{{"contextTokensUsed", 5}});
  EXPECT_FALSE(load_messages_at(s.b(), users.string())->front().usage);
}

TEST(GrokStore, SummaryOfASessionFolder) {
  Store s;
  auto s1 = read_session_summary(s.app("s1"));
  ASSERT_TRUE(s1);
  EXPECT_EQ(s1->id, "g-1");
  EXPECT_EQ(s1->working_folder, "/work/grok-app");
  EXPECT_EQ(s1->title, "Heron survey");
  EXPECT_EQ(s1->message_count, 2u);  // counted from the history
  EXPECT_EQ(s1->updated_at, "2025-04-01T09:00:00Z");
  EXPECT_FALSE(s1->has_tool_use);
  auto s2 = read_session_summary(s.app("s2"));
  ASSERT_TRUE(s2);
  EXPECT_EQ(s2->message_count, 12u);  // the summary's count wins
  EXPECT_EQ(s2->title, "Fix the heron counter");
  EXPECT_TRUE(s2->has_tool_use);
  EXPECT_FALSE(read_session_summary(s.app("s3")));  // no summary.json

  const std::string tool_line = R"({"type":"tool_result","content":"x"})"
                                "\n";
  const std::string user_line = R"({"type":"user","content":"x"})"
                                "\n";
  // One summary and one history, with the values expected from the two together. A summary given
  // as a JSON string is written to the file as raw text.
  struct Case {
    const char* name;
    Json summary;
    std::string history;
    std::optional<std::uint64_t> count;  // none: not listed
    bool tools;
    const char* id;
  };
  // The first count key that is present decides, even if its value is unusable: "12" is a string,
  // so the 4 in num_messages is passed over and the two user lines are counted instead. Tool use
  // is looked for in the history even when the summary has the count, and is found where two
  // objects share one line.
  for (const auto& c : std::vector<Case>{
           {"a count and a streamed tool entry", Json{{"num_chat_messages", 3}}, user_line + tool_line, 3, true, "t1"},
           {"num_messages when the first key is absent", Json{{"num_messages", 4}}, user_line, 4, false, "t1"},
           {"a present first key that is no count counts 0", Json{{"num_chat_messages", "12"}, {"num_messages", 4}},
            user_line + user_line, 2, false, "t1"},
           {"a string count and no chat entry", Json{{"num_chat_messages", "12"}},
            R"({"type":"progress"})"
            "\n",
            std::nullopt, false, "t1"},
           {"an empty id is kept", Json{{"info", {{"id", ""}}}, {"num_messages", 1}}, user_line, 1, false, ""},
           {"a tool entry run together with the one before", Json{{"num_chat_messages", 2}},
            R"({"type":"user","content":"x"}{"type":"tool_result","content":"x"})"
            "\n",
            2, true, "t1"},
           {"a summary that is no JSON", Json("{"), user_line, std::nullopt, false, ""},
       }) {
    fs::path folder = s.session(Json(), c.history);
    // write_json would put the text in quotes and so make it valid JSON; writing it raw leaves a
    // lone brace that cannot be parsed.
    if (c.summary.is_string())
      s.home.write(".grok/sessions/tp/t1/summary.json", c.summary.get<std::string>());
    else
      s.home.write_json(".grok/sessions/tp/t1/summary.json", c.summary);
    auto got = read_session_summary(folder);
    ASSERT_EQ(got.has_value(), c.count.has_value()) << c.name;
    // For a session that is not listed there is no summary to compare, so the remaining fields of
    // the case are unused.
    if (!got) continue;
    EXPECT_EQ(got->message_count, *c.count) << c.name;
    EXPECT_EQ(got->has_tool_use, c.tools) << c.name;
    EXPECT_EQ(got->id, c.id) << c.name;
  }

  // The end time: the first present key decides; without any, the start text.
  struct Times {
    Json summary;
    const char* end;
  };
  // Presence decides here too: an updated_at of 5 is no text, but it still keeps last_active_at
  // from being read, so the end falls back to the start text "c".
  for (const auto& t : std::vector<Times>{
           {Json{{"created_at", "c"}, {"updated_at", "u"}, {"last_active_at", "l"}}, "u"},
           {Json{{"created_at", "c"}, {"updated_at", 5}, {"last_active_at", "l"}}, "c"},
           {Json{{"created_at", "c"}, {"last_active_at", "l"}}, "l"},
           {Json{{"created_at", "c"}}, "c"},
       }) {
    Json summary = t.summary;
    // Gives the session a count, as the time cases themselves have none; the times are then the
    // only thing that varies.
    summary["num_messages"] = 1;
    fs::path folder = s.session(summary, user_line);
    EXPECT_EQ(read_session_summary(folder)->updated_at, t.end) << t.summary.dump();
  }
  // No end time: last_modified is the summary file's time.
  fs::path folder = s.session(Json{{"num_messages", 1}}, user_line);
  // Set after the summary is written, because writing would replace the time. 1743500000 seconds
  // is 09:33:20 UTC on 2025-04-01, and the 500000000 nanoseconds become the .500 below.
  s.home.set_mtime(".grok/sessions/tp/t1/summary.json", 1743500000, 500000000);
  EXPECT_EQ(read_session_summary(folder)->last_modified, "2025-04-01T09:33:20.500+00:00");
}

TEST(GrokStore, PathsThatAreRefused) {
  Store s;
  s.home.write(".grok/sessions/tp/afile", "x");
  // Points to a real session inside the base, so being a link is the only reason left to refuse
  // it.
  s.home.link(".grok/sessions/tp/inlink", s.app("s2"));
  s.home.link(".grok/sessions/tp/outlink", s.home.at("outside/grok/s9"));
  s.home.dir(".grok/sessions/tp/ctxlink");
  // Here the folder is real and only the history in it is a link. Its target is a readable history
  // inside the base, and it must still be refused.
  s.home.link(".grok/sessions/tp/ctxlink/chat_history.jsonl", s.app("s2") / "chat_history.jsonl");
  s.home.dir(".grok/sessions/tp/nohistory");
  struct Case {
    std::string base;
    std::string path;
    std::string error;
  };
  const std::string t = s.b() + "/sessions/tp/";
  // A link leading out of the base is reported as outside, while one that stays inside is reported
  // as not a directory. For project paths it is different: there an outward link also counts as
  // not a directory. A relative path is refused as outside the base, and only a missing path below
  // the base gets the system's own error text.
  for (const auto& c : std::vector<Case>{
           {" ", s.app("s2").string(), "Grok base path must be a non-empty absolute path"},
           {"rel", s.app("s2").string(), "Grok base path must be a non-empty absolute path"},
           {s.b() + "/missing", s.app("s2").string(),
            "Failed to resolve Grok base path: No such file or directory (os error 2)"},
           {s.b(), "sessions/x/s2", "Grok session path is outside Grok base path"},
           {s.b(), s.home.at("outside/grok/s9").string(), "Grok session path is outside Grok base path"},
           {s.b(), t + "outlink", "Grok session path is outside Grok base path"},
           {s.b(), t + "inlink", "Grok session path is not a directory"},
           {s.b(), t + "afile", "Grok session path is not a directory"},
           {s.b(), t + "missing", "Failed to resolve path: No such file or directory (os error 2)"},
           {s.b(), t + "ctxlink", "Refusing to read symlinked Grok JSONL file"},
           {s.b(), t + "nohistory", "Failed to read JSONL file: No such file or directory (os error 2)"},
       }) {
    auto got = load_messages_at(c.base, c.path);
    ASSERT_FALSE(got) << c.path;
    EXPECT_EQ(got.error(), c.error) << c.path;
  }
  s.home.write(".grok/broken.json", "{");
  // The target is a valid summary, so the refusal comes from the link and not from the content.
  s.home.link(".grok/linked.json", s.app("s2") / "summary.json");
  EXPECT_EQ(read_json_file(s.base() / "linked.json").error(), "Refusing to read symlinked Grok JSON file");
  // Only the start is compared, since the rest of the message is detail from the parser or the
  // system.
  EXPECT_TRUE(read_json_file(s.base() / "broken.json").error().starts_with("Failed to parse JSON file: "));
  EXPECT_TRUE(read_json_file(s.base() / "none.json").error().starts_with("Failed to read JSON file: "));
}

}  // namespace
}  // namespace lorevane::providers::grok
