/*
 * Replays event logs through parse_event_log and checks the messages left once undo, compaction,
 * clear, unfinished calls and usage have been applied. Some logs are stored fixtures, others are
 * assembled from small record builders and written to a fixture home by Log. Most checks reduce
 * the result to short strings with shape, so a whole context is compared in order; times, usage
 * and ids are checked on the messages themselves. Order within a log matters, since a record acts
 * on the state left by those before it.
 */
#include "providers/kimi/code/replay.hpp"

#include <gtest/gtest.h>

#include "providers/kit/fixture_home.hpp"

namespace lorevane::providers::kimi::code {
namespace {
namespace fs = std::filesystem;

const fs::path kReplay = fs::path(LOREVANE_FIXTURES_DIR) / "kimi-code/home/.kimi-code/sessions/wd_replay";

// The case name doubles as session id, so uuids read "<name>-<position>"; "start" is the fallback
// time.
std::vector<records::QuorelMessage> replay_case(const std::string& name) {
  return parse_event_log(kReplay / ("session_" + name) / "agents/main/wire.jsonl", std::nullopt, name, "start");
}

// Each message as "type:first block text-ish", to compare whole contexts at once.
std::vector<std::string> shape(const std::vector<records::QuorelMessage>& messages) {
  // Only the first block is looked at, so an assistant message with text and a call shows just the
  // text. Every message needs at least one block, as at(0) throws on an empty list.
  std::vector<std::string> out;
  for (const auto& m : messages) {
    const Json& b = m.content->at(0);
    // Blocks with neither text nor name, such as images and thoughts, leave this empty and show up
    // as "assistant:".
    std::string what = b.value("text", b.value("name", ""));
    // Tool results keep their text under content; anything but a string there is shown as "null".
    if (b.value("type", "") == "tool_result") what = b["content"].is_string() ? b["content"].get<std::string>() : "null";
    out.push_back(m.type + ":" + what);
  }
  return out;
}

TEST(KimiCodeReplay, FixtureLogsGiveTheFinalContext) {
  struct Case {
    std::string name;
    std::vector<std::string> expected;
  };
  const std::string interrupted(kInterruptedResult);
  // In held_while_pending the queued user messages come after the tool result, so a call and its
  // answer stay next to each other.
  const Case cases[] = {
      {"undo_after_compaction", {"user:[Compacted context summary]\n\nEarlier work on the parser"}},
      {"interrupted_late_result", {"user:run the tests", "assistant:Shell", "tool:" + interrupted}},
      {"held_while_pending",
       {"user:read the file", "assistant:ReadFile", "tool:file text", "user:queued first", "user:queued second"}},
      {"usage_sum", {"user:hello", "assistant:hi"}},
      {"blank_compaction", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(shape(replay_case(c.name)), c.expected) << c.name;
}

TEST(KimiCodeReplay, InterruptedResultIsAnErrorAndUsageAddsUp) {
  auto interrupted = replay_case("interrupted_late_result");
  ASSERT_EQ(interrupted.size(), 3u);
  EXPECT_EQ(interrupted[2].content->dump(),
            R"([{"content":")" + std::string(kInterruptedResult) + R"(","is_error":true,"tool_use_id":"c1","type":"tool_result"}])");
  // Positions in the final list; the tool record was made at step.end (line 4).
  EXPECT_EQ(interrupted[2].uuid, "interrupted_late_result-2");
  EXPECT_EQ(interrupted[2].timestamp, "2024-05-01T10:00:03+00:00");

  auto usage = replay_case("usage_sum");
  ASSERT_EQ(usage.size(), 2u);
  ASSERT_TRUE(usage[1].usage);
  EXPECT_EQ(usage[1].usage->output_tokens, 15u);
  EXPECT_EQ(usage[1].usage->input_tokens, 3u);
  // A counter that was not recorded stays unset, which is different from zero.
  EXPECT_FALSE(usage[1].usage->cache_read_input_tokens);
  EXPECT_EQ(usage[1].model, "quorel-summit-4-8");
}

struct Log {
  kit::fixtures::FixtureHome home;
  std::vector<records::QuorelMessage> run(const std::vector<Json>& lines, std::optional<fs::path> blobs = {}) {
    return parse_event_log(home.write_jsonl("wire.jsonl", lines), blobs, "s", "start");
  }
};

// Extra keys go into the inner message, beside role and content, and not into the outer record; id
// and origin are looked for there.
Json message(const std::string& role, Json content, Json extra = Json::object()) {
  Json m = {{"role", role}, {"content", std::move(content)}};
  for (auto& [k, v] : extra.items()) m[k] = v;
  return {{"type", "context.append_message"}, {"message", m}};
}
Json event(Json e) { return {{"type", "context.append_loop_event"}, {"event", std::move(e)}}; }
Json step_begin() { return event({{"type", "step.begin"}}); }
Json part(Json p) { return event({{"type", "content.part"}, {"part", std::move(p)}}); }
Json tool_call(const std::string& id) { return event({{"type", "tool.call"}, {"toolCallId", id}, {"name", "Shell"}}); }
Json tool_result(const std::string& id) {
  return event({{"type", "tool.result"}, {"toolCallId", id}, {"result", {{"output", "ok"}}}});
}

// A log of `lines` and the shape of the messages it must give.
struct LogCase {
  const char* what;
  std::vector<Json> lines;
  std::vector<std::string> expected;
};

// Taking the array by reference lets N be deduced, so a braced list of cases can be passed without
// its length.
template <std::size_t N>
void run_cases(const LogCase (&cases)[N]) {
  for (const auto& c : cases) {
    // A new Log for each case gives it its own fixture home, so no case sees another's files.
    Log log;
    EXPECT_EQ(shape(log.run(c.lines)), c.expected) << c.what;
  }
}

TEST(KimiCodeReplay, UndoCountsUserTurnsSinceTheLastCompaction) {
  Json compaction = {{"type", "context.apply_compaction"}, {"summary", "S"}};
  // Asks for two turns where the first two cases hold only one, to show what happens when the
  // count is too large.
  Json undo2 = {{"type", "context.undo"}, {"count", 2}};
  // With a compaction before it, an undo that asks for too many turns removes nothing; without
  // one, it removes what there is. An undo with no count takes one turn. The injection owned by
  // "p1" goes with turn "p1" although it stands before it, while the one owned by "p9" stays. An
  // "auto" skill activation is no turn, so undoing one turn reaches back to "a" and takes both.
  const LogCase cases[] = {
      {"one turn after a compaction: nothing goes",
       {compaction, message("user", "a"), undo2},
       {"user:[Compacted context summary]\n\nS", "user:a"}},
      {"one turn in the whole log: it goes", {message("user", "a"), step_begin(), part({{"type", "text"}, {"text", "x"}}), undo2}, {}},
      {"injections naming the turn go with it, others stay",
       {message("user", "keep", {{"id", "p0"}}),
        message("user", "other", {{"origin", {{"kind", "injection"}, {"ownerPromptId", "p9"}}}}),
        message("user", "mine", {{"origin", {{"kind", "injection"}, {"ownerPromptId", "p1"}}}}),
        message("user", "turn", {{"id", "p1"}}), Json{{"type", "context.undo"}}},
       {"user:keep", "user:other"}},
      {"a skill activation counts only from a user slash",
       {message("user", "a"), message("user", "skill", {{"origin", {{"kind", "skill_activation"}, {"trigger", "auto"}}}}),
        Json{{"type", "context.undo"}}},
       {}},
      {"a slash skill activation is its own turn",
       {message("user", "a"),
        message("user", "skill", {{"origin", {{"kind", "skill_activation"}, {"trigger", "user-slash"}}}}),
        Json{{"type", "context.undo"}}},
       {"user:a"}},
  };
  run_cases(cases);
}

TEST(KimiCodeReplay, StepsToolCallsAndTimes) {
  // Steps without a step.end still give their message. In the shared id case one result settles
  // both calls, and the second result finds nothing left to answer. After a clear, the late result
  // for "c1" has no call to belong to and adds nothing.
  const LogCase cases[] = {
      {"a blank step disappears",
       {message("user", "q"), step_begin(), part({{"type", "text"}, {"text", "  "}}),
        part({{"type", "think"}, {"think", "\n"}}), event({{"type", "step.end"}})},
       {"user:q"}},
      {"an encrypted thought keeps its step",
       {step_begin(), part({{"type", "think"}, {"think", ""}, {"encrypted", "e"}})},
       {"assistant:"}},
      {"an image keeps its step",
       {step_begin(), part({{"type", "image_url"}, {"imageUrl", {{"url", "https://example.org/a.png"}}}})},
       {"assistant:"}},
      {"content outside a step is lost, its call still interrupted",
       {message("user", "q"), part({{"type", "text"}, {"text", "lost"}}), tool_call("c9"), step_begin()},
       {"user:q", "tool:" + std::string(kInterruptedResult)}},
      {"one result answers every call that shares its id",
       {step_begin(), tool_call(""), tool_call(""), tool_result(""), tool_result("")},
       {"assistant:Shell", "tool:ok"}},
      {"clear drops the pending call and the held message",
       {step_begin(), tool_call("c1"), message("user", "held"), Json{{"type", "context.clear"}}, tool_result("c1")},
       {}},
  };
  run_cases(cases);

  Log log;
  // "a" comes before any time in the log and takes the fallback. The odd times, 1.5 and -1, do not
  // stop the read, and "b" uses its own milliseconds, whose last three digits give .123.
  auto times = log.run({message("user", "a"), Json{{"time", 1.5}, {"type", "x"}}, Json{{"time", -1}, {"type", "x"}},
                        Json{{"time", 1714557600123}, {"type", "context.append_message"},
                             {"message", {{"role", "user"}, {"content", "b"}}}}});
  ASSERT_EQ(times.size(), 2u);
  EXPECT_EQ(times[0].timestamp, "start");
  EXPECT_EQ(times[1].timestamp, "2024-05-01T10:00:00.123+00:00");
}

TEST(KimiCodeReplay, UsageSaturatesAndNeedsAnAssistant) {
  // Two of these after the assistant text add up to 8589934000, above the 32-bit limit of
  // 4294967295, so the count must stop there; a wrapped sum would be 4294966704. The one before
  // the step has no assistant message to go to and creates none.
  Json big = {{"type", "usage.record"}, {"usage", {{"output", 4294967000ull}}}};
  Log log;
  auto m = log.run({big, step_begin(), part({{"type", "text"}, {"text", "x"}}), big, big});
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].usage->output_tokens, 4294967295u);
}

TEST(KimiCodeReplay, UnreadableLogsGiveNothingAndBadBytesEndTheRead) {
  Log log;
  // The line that is not JSON and the empty one are skipped, and a carriage return before the line
  // feed does no harm. The byte 0xFF cannot occur in UTF-8 and ends the read, so "c" is never
  // reached.
  fs::path real = log.home.write("real.jsonl", R"({"type":"context.append_message","message":{"role":"user","content":"a"}})"
                                               "\r\nnot json\n\n"
                                               "{\"type\":\"context.append_message\",\"message\":{\"role\":\"user\",\"content\":\"b\"}}\n"
                                               "\xff\n"
                                               R"({"type":"context.append_message","message":{"role":"user","content":"c"}})");
  EXPECT_EQ(shape(parse_event_log(real, std::nullopt, "s", "t")), (std::vector<std::string>{"user:a", "user:b"}));
  // The link points at the log just read successfully, so it is refused for being a link.
  fs::path link = log.home.link("link.jsonl", real);
  EXPECT_TRUE(parse_event_log(link, std::nullopt, "s", "t").empty());
  EXPECT_TRUE(parse_event_log(log.home.at("missing.jsonl"), std::nullopt, "s", "t").empty());
}

TEST(KimiCodeReplay, RecordsRunTogetherOnALineAreEachApplied) {
  // The 40 characters kept of the cut record end inside its "message" key, leaving a string open
  // when the whole record starts. That record must still be found, and "c" must appear once.
  Log log;
  const std::string a = R"({"type":"context.append_message","message":{"role":"user","content":"a"}})";
  const std::string b = R"({"type":"context.append_message","message":{"role":"user","content":"b"}})";
  const std::string c = R"({"type":"context.append_message","message":{"role":"user","content":"c"}})";
  // Two records without the line feed between them, then one cut off
  // part way with a whole one written after the cut.
  fs::path log_file = log.home.write("run.jsonl", a + b + "\n" + c.substr(0, 40) + c + "\n");
  EXPECT_EQ(shape(parse_event_log(log_file, std::nullopt, "s", "t")), (std::vector<std::string>{"user:a", "user:b", "user:c"}));
}

}  // namespace
}  // namespace lorevane::providers::kimi::code
