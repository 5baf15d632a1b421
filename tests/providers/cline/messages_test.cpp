// ui_messages entries to messages, loading one task, and the search.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cline_fixture.hpp"
#include "providers/kit/json_files.hpp"
#include "providers/kit/json_members.hpp"
#include "providers/kit/rollout_lines.hpp"
#include "providers/kit/search.hpp"
#include "providers/kit/search_answers.hpp"

namespace lorevane::providers::cline {
namespace {
namespace fs = std::filesystem;
using records::QuorelMessage;

// The fixed ts is 2025-01-01 in milliseconds, which the timestamp checks rely on. Entries made by
// the ask helper carry no ts.
Json say(const std::string& kind, const std::string& text) {
  return {{"type", "say"}, {"say", kind}, {"text", text}, {"ts", 1735689600000}};
}
Json ask(const std::string& kind, const std::string& text) { return {{"type", "ask"}, {"ask", kind}, {"text", text}}; }
Json text_block(const std::string& text) { return {{"text", text}, {"type", "text"}}; }
Json tool_use(const std::string& id, const std::string& name, const Json& input) {
  return {{"id", id}, {"input", input}, {"name", name}, {"type", "tool_use"}};
}
// The tool's object is dumped into the text member, so it is JSON inside a JSON string and has to
// be parsed a second time.
Json tool_text(const Json& tool) { return say("tool", tool.dump()); }

struct Shown {
  std::string type;
  std::optional<std::string> role;
  Json content;
};

TEST(ClineConvert, EachKindOfEntry) {
  // One character over the limit of 2000, so the expected output is 2000 characters plus the mark.
  // The last case holds exactly 2000 and must come back without the mark.
  const std::string over(2001, 'r');
  struct Case {
    const char* name;
    Json entry;
    std::optional<Shown> want;  // as entry number 1
  };
  // Some rules the table fixes: a reasoning member wins over the text even when it is empty, so
  // that case shows nothing instead of falling back. A say kind that is not specially handled, or
  // is missing, shows its text to the assistant's side, but an ask without a kind shows nothing.
  // Tool names are mapped where known, editedExistingFile to Write for example, and otherwise
  // kept; a tool text that is empty gives the name "unknown". The diff becomes a fenced text
  // block, while content becomes a tool result tied to the call's id.
  const std::vector<Case> cases = {
      {"say text", say("text", "hello"), Shown{"assistant", "assistant", {text_block("hello")}}},
      {"completion", say("completion_result", "done"), Shown{"assistant", "assistant", {text_block("done")}}},
      {"empty text", say("text", ""), std::nullopt},
      {"feedback", say("user_feedback", "more"), Shown{"user", "user", {text_block("more")}}},
      {"feedback diff", say("user_feedback_diff", "-a"), Shown{"user", "user", {text_block("-a")}}},
      {"command", say("command", "ls -la"),
       Shown{"assistant", "assistant", {tool_use("cline_cmd_cline-1", "Bash", {{"command", "ls -la"}})}}},
      {"command output", say("command_output", "a\nb"), Shown{"assistant", "assistant", {text_block("```\na\nb\n```")}}},
      {"reasoning from text", say("reasoning", "think"),
       Shown{"assistant", "assistant", {{{"thinking", "think"}, {"type", "thinking"}}}}},
      {"reasoning member wins", [] { auto e = say("reasoning", "t"); e["reasoning"] = "r"; return e; }(),
       Shown{"assistant", "assistant", {{{"thinking", "r"}, {"type", "thinking"}}}}},
      {"empty reasoning member", [] { auto e = say("reasoning", "t"); e["reasoning"] = ""; return e; }(), std::nullopt},
      {"bookkeeping", say("api_req_started", "{}"), std::nullopt},
      {"warning", say("shell_integration_warning_with_suggestion", "x"), std::nullopt},
      {"unlisted kind", say("browser_action", "clicked"), Shown{"assistant", "assistant", {text_block("clicked")}}},
      {"no say kind", Json{{"type", "say"}, {"text", "bare"}}, Shown{"assistant", "assistant", {text_block("bare")}}},
      {"text no string", Json{{"type", "say"}, {"say", "text"}, {"text", 5}}, std::nullopt},
      {"followup", ask("followup", "q?"), Shown{"user", "user", {text_block("q?")}}},
      {"plan", ask("plan_mode_respond", "plan"), Shown{"user", "user", {text_block("plan")}}},
      {"act", ask("act_mode_respond", "act"), Shown{"user", "user", {text_block("act")}}},
      {"ask command", ask("command", "run?"), std::nullopt},
      {"asked output alone", ask("command_output", "a"), Shown{"assistant", "assistant", {text_block("```\na\n```")}}},
      {"ask without kind", Json{{"type", "ask"}, {"text", "x"}}, std::nullopt},
      {"other type", Json{{"type", "note"}, {"say", "text"}, {"text", "x"}}, std::nullopt},
      {"read tool", tool_text({{"tool", "readFile"}, {"path", "/w/a.txt"}, {"content", "abc"}}),
       Shown{"assistant", "assistant",
             {tool_use("cline_tool_cline-1", "Read", {{"path", "/w/a.txt"}}),
              {{"content", "abc"}, {"tool_use_id", "cline_tool_cline-1"}, {"type", "tool_result"}}}}},
      {"tool of empty text", say("tool", ""),
       Shown{"assistant", "assistant", {tool_use("cline_tool_cline-1", "unknown", {{"path", ""}})}}},
      {"edit with diff", tool_text({{"tool", "editedExistingFile"}, {"path", "p"}, {"diff", "-a\n+b"}}),
       Shown{"assistant", "assistant",
             {tool_use("cline_tool_cline-1", "Write", {{"path", "p"}}), text_block("```diff\n-a\n+b\n```")}}},
      {"unmapped tool and long output", tool_text({{"tool", "browser"}, {"content", over}}),
       Shown{"assistant", "assistant",
             {tool_use("cline_tool_cline-1", "browser", {{"path", ""}}),
              {{"content", std::string(2000, 'r') + "...(truncated)"},
               {"tool_use_id", "cline_tool_cline-1"},
               {"type", "tool_result"}}}}},
      {"output at the limit", tool_text({{"tool", "searchFiles"}, {"content", std::string(2000, 'r')}}),
       Shown{"assistant", "assistant",
             {tool_use("cline_tool_cline-1", "Grep", {{"path", ""}}),
              {{"content", std::string(2000, 'r')}, {"tool_use_id", "cline_tool_cline-1"}, {"type", "tool_result"}}}}},
  };
  for (const auto& c : cases) {
    // A fresh counter for each case makes every entry number 1, which is why the expected ids all
    // end in cline-1.
    std::uint64_t counter = 0;
    auto got = convert_ui_messages(c.entry, "task-1", counter);
    // Entries that show nothing still take a number, so the count is checked before looking at the
    // result.
    EXPECT_EQ(counter, 1u) << c.name;
    // Both sides must agree on whether there is a message; the wanted value is dereferenced below
    // without another check.
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.name;
    if (!got) continue;
    EXPECT_EQ(got->uuid, "cline-1") << c.name;
    EXPECT_EQ(got->session_id, "task-1") << c.name;
    EXPECT_EQ(got->provider, "cline") << c.name;
    EXPECT_EQ(got->type, c.want->type) << c.name;
    EXPECT_EQ(got->role, c.want->role) << c.name;
    EXPECT_EQ(*got->content, c.want->content) << c.name;
    EXPECT_FALSE(got->subtype) << c.name;
  }
}

TEST(ClineConvert, ErrorsAreSystemMessagesWithoutRole) {
  std::uint64_t counter = 0;
  auto got = convert_ui_messages(say("error", "boom"), "t", counter);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->type, "system");
  EXPECT_EQ(got->role, std::nullopt);
  EXPECT_EQ(got->subtype, "error");
  EXPECT_EQ(got->level, "error");
  EXPECT_EQ(got->timestamp, "2025-01-01T00:00:00.000Z");
  // An error without text gives no message at all, not an empty system message.
  EXPECT_FALSE(convert_ui_messages(say("error", ""), "t", counter));
}

TEST(ClineConvert, OnlyEntriesWithATypeTakeANumber) {
  std::uint64_t counter = 0;
  // An entry without a type, or one that is no object, leaves the counter alone. This keeps the
  // later ids from shifting.
  EXPECT_FALSE(convert_ui_messages(Json{{"say", "text"}, {"text", "untyped"}}, "t", counter));
  EXPECT_FALSE(convert_ui_messages("not an object", "t", counter));
  EXPECT_EQ(counter, 0u);
  // This one has a type, so it takes number 1 without showing anything, and the text after it
  // becomes cline-2.
  EXPECT_FALSE(convert_ui_messages(say("api_req_started", ""), "t", counter));
  auto second = convert_ui_messages(say("text", "x"), "t", counter);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->uuid, "cline-2");
}

// The expected block for a command's or a tool's output. The id must be that of the tool_use block
// it answers.
Json tool_result(const std::string& id, const std::string& content) {
  return {{"content", content}, {"tool_use_id", id}, {"type", "tool_result"}};
}

// What a task's entries show as a whole: the task's prompt is the user's,
// and output the extension asked about is the result of the command before it.
TEST(ClineTask, PromptAndCommandOutputAcrossEntries) {
  // Compared with the entry's exact text: the case with a full stop at the end must stay the
  // assistant's.
  const std::optional<std::string> prompt = "List the files";
  struct Want {
    std::string uuid, type;
    Json content;
  };
  struct Case {
    const char* name;
    Json entries;
    std::optional<std::string> prompt;
    std::vector<Want> want;
  };
  // The call's id is built from the uuid of the entry that ran the command, so it also shows which
  // command an output was joined to.
  const auto cmd = [](const std::string& uuid, const std::string& command) {
    return tool_use("cline_cmd_" + uuid, "Bash", {{"command", command}});
  };
  // The prompt is matched once: a second identical text is the assistant's, but feedback with the
  // same words does not use up the match. Asked output is appended to the latest command's message
  // and yields no message of its own, while its number is still spent: command 1, bookkeeping 2,
  // output 3, so the next text is cline-4. Several outputs give several results in one message.
  // Without an earlier command the output stands alone as fenced text, and output that was said,
  // not asked, is never joined.
  const std::vector<Case> cases = {
      {"the prompt is the user's",
       Json::array({say("text", "List the files"), say("api_req_started", "{}"), say("text", "Listing.")}), prompt,
       {{"cline-1", "user", {text_block("List the files")}}, {"cline-3", "assistant", {text_block("Listing.")}}}},
      {"only its first saying",
       Json::array({say("text", "List the files"), say("text", "List the files")}), prompt,
       {{"cline-1", "user", {text_block("List the files")}}, {"cline-2", "assistant", {text_block("List the files")}}}},
      {"a text that differs", Json::array({say("text", "List the files.")}), prompt,
       {{"cline-1", "assistant", {text_block("List the files.")}}}},
      {"no prompt in the index", Json::array({say("text", "List the files")}), std::nullopt,
       {{"cline-1", "assistant", {text_block("List the files")}}}},
      {"feedback that says it", Json::array({say("user_feedback", "List the files"), say("text", "List the files")}),
       prompt, {{"cline-1", "user", {text_block("List the files")}}, {"cline-2", "user", {text_block("List the files")}}}},
      {"asked output is the call's result",
       Json::array({say("command", "ls"), say("api_req_started", "{}"), ask("command_output", "a.txt\nb.txt"),
                    say("text", "Two files.")}),
       prompt,
       {{"cline-1", "assistant", {cmd("cline-1", "ls"), tool_result("cline_cmd_cline-1", "a.txt\nb.txt")}},
        {"cline-4", "assistant", {text_block("Two files.")}}}},
      {"output in parts",
       Json::array({say("command", "ls"), ask("command_output", "a"), ask("command_output", "b")}), prompt,
       {{"cline-1", "assistant",
         {cmd("cline-1", "ls"), tool_result("cline_cmd_cline-1", "a"), tool_result("cline_cmd_cline-1", "b")}}}},
      {"each command its own output",
       Json::array({say("command", "ls"), ask("command_output", "a"), say("command", "pwd"),
                    ask("command_output", "/w")}),
       prompt,
       {{"cline-1", "assistant", {cmd("cline-1", "ls"), tool_result("cline_cmd_cline-1", "a")}},
        {"cline-3", "assistant", {cmd("cline-3", "pwd"), tool_result("cline_cmd_cline-3", "/w")}}}},
      {"output without a call before it", Json::array({ask("command_output", "a"), say("command", "ls")}), prompt,
       {{"cline-1", "assistant", {text_block("```\na\n```")}}, {"cline-2", "assistant", {cmd("cline-2", "ls")}}}},
      {"empty output", Json::array({say("command", "ls"), ask("command_output", "")}), prompt,
       {{"cline-1", "assistant", {cmd("cline-1", "ls")}}}},
      {"said output stays its own",
       Json::array({say("command", "ls"), say("command_output", "a")}), prompt,
       {{"cline-1", "assistant", {cmd("cline-1", "ls")}}, {"cline-2", "assistant", {text_block("```\na\n```")}}}},
  };
  for (const auto& c : cases) {
    // Unlike converting entries one at a time, this sees the whole array, which the joining of
    // output and the single use of the prompt both need.
    const auto got = convert_task(c.entries, "t", c.prompt);
    // Asserted before the loop, which indexes the wanted list by the position in the result.
    ASSERT_EQ(got.size(), c.want.size()) << c.name;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].uuid, c.want[i].uuid) << c.name;
      EXPECT_EQ(got[i].type, c.want[i].type) << c.name;
      // The same wanted value serves for type and role because none of these cases holds an error,
      // the kind of message that has no role.
      EXPECT_EQ(got[i].role, c.want[i].type) << c.name;
      EXPECT_EQ(*got[i].content, c.want[i].content) << c.name << " " << i;
    }
  }
}

// A task of the shape the extension writes: the prompt as the first text,
// a command run with its output asked about, then the completion.
TEST(ClineTask, LoadAndSearchShowTheTaskAsTheExtensionDid) {
  ClineHome home;
  // The index item supplies both the prompt, from task, and the project name, from the last
  // component of the working folder.
  home.history(Json::array({{{"id", "t4"}, {"task", "List the files"}, {"cwdOnTaskInitialization", "/w/b"}}}));
  home.task("t4", Json::array({say("text", "List the files"), say("api_req_started", "{}"),
                               say("command", "ls"), ask("command_output", "birds.txt"),
                               say("completion_result", "One file.")}));
  auto got = load_messages(home.context(), home.path_of("t4"));
  ASSERT_TRUE(got) << got.error();
  // Five entries become three messages: the bookkeeping shows nothing and the output is folded
  // into the command before it.
  ASSERT_EQ(got->size(), 3u);
  EXPECT_EQ((*got)[0].type, "user");
  // The command is the third entry, hence cline-3, and the joined result comes last in its
  // content, after the call.
  EXPECT_EQ((*got)[1].content->back(), tool_result("cline_cmd_cline-3", "birds.txt"));
  auto hits = search(home.context(), "birds.txt", 10);
  ASSERT_EQ(hits.size(), 1u);
  // A word that occurs only in the output finds the command's message, since that is where the
  // output was put.
  EXPECT_EQ(hits[0].uuid, "cline-3");
  EXPECT_EQ(hits[0].project_name, "b");
  // Search must apply the prompt rule as loading does, or this text would come back as the
  // assistant's.
  EXPECT_EQ(search(home.context(), "list the files", 10).front().type, "user");
}

class ClineLoad : public ::testing::Test {
 protected:
  // The task opens with an entry that shows nothing, so positions and numbers differ: the first
  // message loaded is cline-2. The history item has no task member, so "hi" is not taken for a
  // prompt and stays the assistant's.
  void SetUp() override {
    home_.history(Json::array({{{"id", "t1"}, {"workspace", "/w/a"}}}));
    home_.task("t1", Json::array({say("api_req_started", "{}"), say("text", "hi"), ask("followup", "q?")}));
  }
  // Takes what follows the colon of the virtual path, so tests can pass a plain task id or a
  // malformed one.
  Result<std::vector<QuorelMessage>> load(const std::string& rest) {
    return load_messages(home_.context(), home_.path_of(rest));
  }
  ClineHome home_;
};

TEST_F(ClineLoad, MessagesInFileOrderWithTheirNumbers) {
  auto got = load("t1");
  ASSERT_TRUE(got) << got.error();
  ASSERT_EQ(got->size(), 2u);
  EXPECT_EQ((*got)[0].uuid, "cline-2");
  EXPECT_EQ((*got)[0].type, "assistant");
  EXPECT_EQ((*got)[1].uuid, "cline-3");
  EXPECT_EQ((*got)[1].role, "user");
}

TEST_F(ClineLoad, EachStepFailsWithItsOwnText) {
  // Each of these folders goes wrong in one way only, so that the error can be traced to a single
  // step. The first is valid JSON of the wrong kind.
  home_.write(home_.ext_rel() + "/tasks/obj/ui_messages.json", R"({"a":1})");
  home_.write(home_.ext_rel() + "/tasks/broken/ui_messages.json", "[1,");
  // The lone byte E9 starts a multi-byte sequence that never continues, so the text is not UTF-8
  // although the brackets and quotes balance.
  home_.write(home_.ext_rel() + "/tasks/latin/ui_messages.json", "[\"\xe9\"]");
  home_.dir(home_.ext_rel() + "/tasks/dir/ui_messages.json");
  // Both links lead to the good task t1: they fail for being links, not for what they point at,
  // whether the link is the task folder or the file.
  home_.link(home_.ext_rel() + "/tasks/linked-task", home_.ext() / "tasks" / "t1");
  home_.link(home_.ext_rel() + "/tasks/linked-file/ui_messages.json", home_.ext() / "tasks" / "t1" / "ui_messages.json");
  // Over the 64 MiB cap; sparse, so it costs no disk.
  home_.write(home_.ext_rel() + "/tasks/huge/ui_messages.json", "[");
  fs::resize_file(home_.ext() / "tasks" / "huge" / "ui_messages.json", 64ull * 1024 * 1024 + 1);

  struct Case {
    std::string session;
    std::string error;  // a prefix for the system's and the parser's texts
  };
  // The order of the checks shows in the cases. An sdk path goes to the session store, which this
  // home does not have. A path without a colon after the prefix is malformed, and the base folder
  // must be absolute. The NUL case gives its length so that the text does not end at "t1", which
  // would be a valid id. A folder below a discovered one is still outside, because the base has to
  // be a discovered folder itself. Only after these does the file matter: present, within size,
  // UTF-8, parsable, an array.
  for (const auto& c : std::vector<Case>{
           {"cline://sdk:s1", "Cline session store not found"},
           {"cline:///nothing-here", "Invalid Cline path: cline:///nothing-here"},
           {"cline://relative/cline.quorel-dev:t1", "Cline base path must be absolute"},
           {home_.path_of(".."), "Invalid task ID: .."},
           {home_.path_of("a..b"), "Invalid task ID: a..b"},
           {home_.path_of("a/b"), "Invalid task ID: a/b"},
           {home_.path_of(std::string("t1\0x", 4)), "Invalid task ID: " + std::string("t1\0x", 4)},
           {"cline://" + home_.ext().string() + "/tasks:t1",
            "Cline path is outside the discovered extension directories: " + home_.ext().string() + "/tasks"},
           {home_.path_of("missing"), "UI messages file not found for task missing"},
           {home_.path_of("dir"), "UI messages file not found for task dir"},
           {home_.path_of("linked-task"), "UI messages file not found for task linked-task"},
           {home_.path_of("linked-file"), "UI messages file not found for task linked-file"},
           {home_.path_of("huge"), "Failed to read ui_messages: file is larger than"},
           {home_.path_of("latin"), "Failed to read ui_messages: stream did not contain valid UTF-8"},
           {home_.path_of("broken"), "Failed to parse ui_messages: "},
           {home_.path_of("obj"), "Failed to parse ui_messages: invalid type: map, expected a sequence"},
       }) {
    auto got = load_messages(home_.context(), c.session);
    ASSERT_FALSE(got) << c.session;
    // A prefix is enough, since the tail may come from the JSON parser or name a size.
    EXPECT_TRUE(got.error().starts_with(c.error)) << c.session << ": " << got.error();
  }
}

class ClineSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    // Apart from t1 and t2 these items must give nothing: one has no files, one has an id that
    // climbs out of the tasks folder, one has no id. t2 has no workspace and must still be
    // searched.
    home_.history(Json::array({
        {{"id", "gone"}, {"workspace", "/w/a"}},
        {{"id", "t1"}, {"cwdOnTaskInitialization", "/w/a"}},
        {{"id", "../t1"}, {"workspace", "/w/a"}},
        {{"workspace", "/w/a"}},
        {{"id", "t2"}},
    }));
    home_.task("t1", Json::array({say("text", "A Heron"), say("api_req_started", "heron"), say("text", "duck"),
                                  tool_text({{"tool", "readFile"}, {"path", "/w/herons.txt"}}),
                                  say("text", "HERONS again")}));
    home_.task("t2", Json::array({ask("followup", "heron?")}));
    // A file really stands where the climbing id leads, and it holds the searched word, so a
    // search that followed the id would show an extra hit.
    home_.task("../t1", Json::array({say("text", "heron")}));
    // A second extension in another editor, with a Windows path whose last component has to be
    // found by its backslashes.
    home_.history(Json::array({{{"id", "r1"}, {"workspace", "C:\\w\\roo"}}}), "Cursor", kRooExtensionId);
    home_.task("r1", Json::array({say("text", "heron in Roo")}), "Cursor", kRooExtensionId);
  }
  std::vector<std::string> found(const std::string& query, std::uint64_t limit) {
    std::vector<std::string> out;
    for (const auto& m : search(home_.context(), query, limit))
      out.push_back(m.session_id + " " + m.uuid + " " + m.project_name.value_or("<none>"));
    return out;
  }
  ClineHome home_;
};

TEST_F(ClineSearch, HitsAsLoadedWithTheirProjectNames) {
  // In t1 the second entry holds the word but is bookkeeping, and the third does not hold it,
  // which leaves 1, 4 and 5. Entry 4 matches by the path in its tool call. The other extension's
  // task comes after those of the first.
  EXPECT_EQ(found("hErOn", 100), (std::vector<std::string>{"t1 cline-1 a", "t1 cline-4 a", "t1 cline-5 a",
                                                           "t2 cline-1 ", "r1 cline-1 roo"}));
  auto loaded = load_messages(home_.context(), home_.path_of("t1"));
  ASSERT_TRUE(loaded);
  auto hits = search(home_.context(), "heron", 100);
  // The loaded messages are entries 1, 3, 4 and 5, so index 2 there is the same entry 4 as the
  // second hit. The project name is the one member a hit has beyond the loaded message; all else
  // must be equal.
  EXPECT_EQ(records::to_json(hits[1]).dump(), [&] {
    auto m = (*loaded)[2];  // cline-3, "duck", is no hit
    m.project_name = "a";
    return records::to_json(m).dump();
  }());
  EXPECT_EQ(found("Read", 100), std::vector<std::string>{"t1 cline-4 a"});  // the mapped tool name
}

TEST_F(ClineSearch, StopsAtTheLimit) {
  // t1 alone fills the limit, so nothing from t2 or from the other extension may appear, though
  // both match.
  EXPECT_EQ(found("heron", 3), (std::vector<std::string>{"t1 cline-1 a", "t1 cline-4 a", "t1 cline-5 a"}));
  EXPECT_TRUE(found("heron", 0).empty());
  EXPECT_TRUE(found("nothing like it", 10).empty());
}

// Entries of every kind with generated words, as the extension writes them.
std::vector<std::string> generated_entries(kit::fixtures::Dice& dice, const std::string& prompt) {
  namespace fx = kit::fixtures;
  // The prompt is the first text, so converting with the item's task makes it the user's message.
  std::vector<std::string> out = {say("text", prompt).dump()};
  const int turns = 1 + static_cast<int>(dice.below(6));
  for (int t = 0; t < turns; ++t) {
    // These words stand in the file but never in a message. A search that went by the bytes alone
    // would report hits here that the conversion does not have.
    out.push_back(say("api_req_started", Json{{"request", fx::words(dice)}}.dump()).dump());
    switch (dice.below(6)) {
      case 0:
        // Command and asked output come as neighbours, so the generated tasks keep exercising the
        // joining of the two.
        out.push_back(say("command", fx::words(dice)).dump());
        out.push_back(ask("command_output", fx::words(dice)).dump());
        break;
      case 1: {
        // Content and diff are drawn independently, so a tool entry may carry both, either one or
        // neither.
        Json tool = {{"tool", dice.chance(50) ? "readFile" : "editedExistingFile"}, {"path", "/w/" + fx::words(dice)}};
        if (dice.chance(60)) tool["content"] = fx::words(dice);
        if (dice.chance(40)) tool["diff"] = "@@ -1 +1 @@\n-" + fx::words(dice);
        out.push_back(tool_text(tool).dump());
        break;
      }
      // Only the reasoning member is given, with no text and no ts, so the message cannot be built
      // from the usual members.
      case 2: out.push_back(Json{{"type", "say"}, {"say", "reasoning"}, {"reasoning", fx::words(dice)}}.dump()); break;
      case 3: out.push_back(ask("followup", fx::words(dice)).dump()); break;
      case 4: out.push_back(say("error", fx::words(dice)).dump()); break;
      default: out.push_back(say(dice.chance(50) ? "text" : "completion_result", fx::words(dice)).dump()); break;
    }
  }
  return out;
}

// Entries whose words stand in the bytes only as escapes (once, and twice
// inside a tool's JSON text), and tool results past the cut, whose last
// words meet the mark the cut adds.
std::vector<std::string> escaped_entries(int index) {
  // With ten letters behind it the content has 2005 characters, and the cut at 2000 leaves "abcde"
  // followed by the mark. So "hij" is in the file but not in the message, while "cde...(tr" is in
  // the message but not in the file.
  const std::string cut(1995, 'x');
  const std::vector<std::string> all = {
      R"({"type":"say","say":"text","text":"ne\u0065dle in the build"})",
      R"({"type":"say","say":"reasoning","reasoning":"\u004e\u0045EDLE and the \u212aey"})",
      "{\"type\":\"ask\",\"ask\":\"followup\",\"text\":\"the \xE2\x84\xAA" "ey, \xC4\xB0" "D given\"}",
      R"({"type":"say","say":"error","text":"\u041e\u0428\u0418\u0411\u041a\u0410 here"})",
      R"({"type":"say","say":"user_feedback","text":"line\nbuild and the line\nend"})",
      R"({"type":"say","say":"tool","text":"{\"tool\":\"searchFiles\",\"path\":\"/w/tw\\u006ffold\",\"content\":\"n\\u0065edle\"}"})",
      R"({"type":"say","say":"tool","text":"{\"tool\":\"readFile\",\"content\":\")" + cut + R"(abcdefghij\"}"})",
      R"({"type":"say","say":"command","text":"grep \u0130D"})",
      R"({"type":"ask","ask":"command_output","text":"\u0130D found"})",
      R"({"type":"say","say":"tool","text":"not JSON"})",
  };
  // The index seeds a separate generator, so each task's choice is repeatable and takes no draws
  // from the caller's sequence.
  kit::fixtures::Dice pick(static_cast<std::uint64_t>(index) + 3);
  std::vector<std::string> some;
  for (const auto& entry : all)
    if (pick.chance(50)) some.push_back(entry);
  return some;
}

// Entries the fast reading takes otherwise than the whole parse, or not at
// all: repeated members, members of other kinds, tool texts that are no JSON
// object, hold numbers no double holds or are nested past the limit, and
// contents about the cut, in characters of several bytes.
std::vector<std::string> odd_entries() {
  // Brackets nested 600 deep and properly closed, so the depth is the only thing a parser can
  // object to.
  const std::string deep = std::string(600, '[') + std::string(600, ']');
  // Dumping escapes the inner JSON as a string, which saves writing the doubled backslashes by
  // hand for the long contents.
  auto tool = [](const std::string& inner) { return say("tool", inner).dump(); };
  // Repeats a whole character, which may be several bytes. 2000 times "é" is 4000 bytes yet
  // exactly at the limit, and 2001 times "語" is 6003 bytes and one character over, so a limit
  // counted in bytes would cut both wrongly.
  auto chars = [](std::size_t n, const std::string& c) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += c;
    return out;
  };
  // For repeated members the later one counts, as the texts say: bookkeeping followed by text is
  // shown, and the reverse is not. 1e400 is valid JSON syntax but beyond the range of a double. In
  // the last entry the four-byte character is the 2000th after 1999 letters, so the cut must fall
  // right behind it and not inside it.
  return {
      R"({"type":"say","say":"text","text":"first","text":"second","ts":1,"ts":"x"})",
      R"({"type":"say","say":"api_req_started","say":"text","text":"shown after all"})",
      R"({"type":"say","say":"text","say":"api_req_started","text":"never shown"})",
      R"({"type":"say","say":5,"text":"a kind that is no text"})",
      R"({"type":"ask","ask":"followup","text":7})",
      R"({"type":5,"say":"text","text":"no type"})",
      R"([1,2])", R"(null)", R"("say")",
      R"({"type":"say","say":"reasoning","reasoning":"","text":"hidden"})",
      R"({"type":"say","say":"tool","text":"{\"tool\":\"readFile\",\"tool\":5,\"path\":\"a\",\"path\":\"b\"}"})",
      R"({"type":"say","say":"tool","text":"{\"content\":5,\"diff\":\"@@\",\"diff\":null}"})",
      R"({"type":"say","say":"tool","text":"[\"readFile\"]"})",
      R"({"type":"say","say":"tool","text":"{\"tool\":\"readFile\",\"n\":1e400,\"content\":\"big number\"}"})",
      R"({"type":"say","say":"tool","text":"{\"tool\":\"readFile\",\"deep\":)" + deep + R"(}"})",
      R"({"type":"say","say":"tool","text":5})",
      R"({"type":"say","say":"tool","say":"tool"})",
      tool(Json{{"tool", "readFile"}, {"content", chars(2000, "é")}}.dump()),
      tool(Json{{"tool", "readFile"}, {"content", chars(2001, "語")}}.dump()),
      tool(Json{{"tool", "readFile"}, {"content", chars(2002, "x")}, {"content", chars(3000, "y")}}.dump()),
      tool(Json{{"tool", "newFileCreated"}, {"content", chars(1999, "a") + "\xf0\x9f\x9a\x80" + chars(5, "b")}}.dump()),
  };
}

// Tasks of generated entries with the escaped ones among them, in two
// extension folders, and two files that give no entries.
void seeded_store(ClineHome& home, const std::vector<std::string>& odd = {}) {
  // A fixed seed makes the store the same in every run, so a failing comparison can be repeated.
  kit::fixtures::Dice dice(31);
  Json code = Json::array(), roo = Json::array();
  for (int i = 0; i < 70; ++i) {
    // Every fourth task, starting with t3, goes to the second extension: 17 of the 70.
    const bool in_roo = i % 4 == 3;
    const std::string id = "t" + std::to_string(i);
    const std::string prompt = kit::fixtures::words(dice);
    Json item = {{"id", id}, {"task", prompt}};
    // Every fifth task, starting with t4, has no working folder, which covers hits without a
    // workspace. The others share three folder names.
    if (i % 5 != 4) item["cwdOnTaskInitialization"] = "/w/repo-" + std::to_string(i % 3);
    (in_roo ? roo : code).push_back(item);
    auto entries = generated_entries(dice, prompt);
    // A third of the tasks get no escaped entries and so consist of plain generated ones; the odd
    // ones, if passed, go to the even tasks.
    auto extra = i % 3 != 1 ? escaped_entries(i) : std::vector<std::string>{};
    if (i % 2 == 0) extra.insert(extra.end(), odd.begin(), odd.end());
    // The added 1 keeps the prompt in first place, so that an inserted entry does not come before
    // it.
    entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(1 + dice.below(entries.size())), extra.begin(),
                   extra.end());
    // The array is joined by hand from the entries' raw texts. Building it through Json would
    // rewrite the escapes and drop repeated members, which are the very things the store is meant
    // to hold.
    std::string text = "[";
    for (std::size_t k = 0; k < entries.size(); ++k) text += (k ? "," : "") + entries[k];
    const std::string rel = in_roo ? ClineHome::ext_rel("Cursor", kRooExtensionId) : ClineHome::ext_rel();
    home.write(rel + "/tasks/" + id + "/ui_messages.json", text + "]");
  }
  // Not UTF-8, and not an array: no entries, whatever their words.
  code.push_back({{"id", "bad"}});
  // The array itself is complete and names the word; the single byte after it is what makes the
  // file invalid.
  home.write(ClineHome::ext_rel() + "/tasks/bad/ui_messages.json", "[{\"type\":\"say\",\"text\":\"needle\"}]\xff");
  code.push_back({{"id", "obj"}});
  home.write(ClineHome::ext_rel() + "/tasks/obj/ui_messages.json", R"({"type":"say","text":"needle"})");
  // The indexes are written last, when both lists are complete. Their order is the order in which
  // tasks are read and hits are expected.
  home.history(code);
  home.history(roo, "Cursor", kRooExtensionId);
}

// A task's messages as converting the whole parse of its file gives them;
// the load reads only what the conversion reads.
TEST(ClineLoadAnswers, EqualConvertingTheWholeFile) {
  ClineHome home;
  // The odd entries go in here because this test compares how files are read, member by member.
  seeded_store(home, odd_entries());
  // Whole files the fast parse refuses: a number no double holds, nesting past the limit.
  home.write(ClineHome::ext_rel() + "/tasks/t0/ui_messages.json",
             R"([{"type":"say","say":"text","text":"a","ts":1e400},{"type":"say","say":"tool","text":"{}"}])");
  home.write(ClineHome::ext_rel() + "/tasks/t2/ui_messages.json",
             R"([{"type":"say","say":"text","text":"deep","d":)" + std::string(600, '[') + std::string(600, ']') +
                 "}]");
  const auto ctx = home.context();
  std::size_t loaded = 0;
  for (const auto& dir : discovered_extension_dirs(ctx))
    for (const Json& item : read_task_history(dir.path)) {
      const std::string id = item.value("id", "");
      auto got = load_messages(ctx, "cline://" + dir.path.string() + ":" + id);
      auto whole = kit::read_json_file(dir.path / "tasks" / id / "ui_messages.json");
      // Where the whole reading gives no array, the load has to refuse as well; an empty success
      // would hide a file that could not be read.
      if (!whole || !whole->is_array()) {
        EXPECT_FALSE(got) << id;
        continue;
      }
      ASSERT_TRUE(got) << id << ": " << got.error();
      // The prompt comes from the same index item, so a load that picked another item's prompt
      // would differ in the type of the first message.
      EXPECT_EQ(kit::fixtures::answer_texts(*got),
                kit::fixtures::answer_texts(convert_task(*whole, id, item_prompt(item))))
          << id;
      ++loaded;
    }
  // 70 tasks and the two bad files make 72 items; bad, obj and t2 fail, which leaves 69. The fixed
  // count also keeps the test from passing after comparing nothing.
  EXPECT_EQ(loaded, 69u);  // all but t2, refused both ways
}

// A task's prompt read out of the index equals the one the whole reading
// of the index gives, whatever shape the index and its items have.
TEST(ClineLoadAnswers, PromptEqualsReadingTheWholeIndex) {
  // No expected prompt is stored in a case. It is worked out below from the full reading of the
  // index, so a new shape can be added without deciding its answer by hand.
  struct Case {
    const char* name;
    std::string history;     // state/taskHistory.json, empty: none
    const char* index;       // tasks/_index.json, null: none
  };
  const std::string deep = std::string(600, '[') + std::string(600, ']');
  // The cases vary four things: which item wins when ids or members repeat, items and tasks of
  // unexpected kinds, text the fast reading may not handle, and when tasks/_index.json is
  // consulted instead of the history. Where both files are given their prompts differ, so taking
  // the wrong source shows.
  const std::vector<Case> cases = {
      {"plain items", R"([{"id":"a","task":"fix the build"},{"id":"b","task":"write tests"}])", nullptr},
      {"repeated keys", R"([{"id":"x","id":"a","task":"first","task":"second"},{"id":"b","id":"x"}])", nullptr},
      {"the first item of an id", R"([{"id":"a","task":"one"},{"id":"a","task":"two"}])", nullptr},
      {"a task of another kind", R"([{"id":"a","task":5},{"id":"b"},{"id":"a","task":"later"}])", nullptr},
      {"odd items", R"([1,"a",null,[{"id":"a"}],{"id":5,"task":"n"},{"id":"a","task":"é \u212a"}])", nullptr},
      {"escaped id", R"([{"id":"\u0061","task":"by escape"}])", nullptr},
      {"a number no double holds", R"([{"id":"a","task":"big","n":1e400}])", nullptr},
      {"nested past the limit", R"([{"id":"a","task":"deep","d":)" + deep + "}]", nullptr},
      {"an empty history, then the index", "[]", R"({"entries":[{"id":"a","task":"from the index"}]})"},
      {"no array, then the index", R"({"id":"a","task":"not a list"})", R"({"entries":[{"id":"b","task":"idx"}]})"},
      {"broken history, then the index", R"([{"id":"a","task":"cut)", R"({"entries":[{"id":"a","task":"idx"}]})"},
      {"not UTF-8", "[{\"id\":\"a\",\"task\":\"\xff\"}]", R"({"entries":[{"id":"a","task":"idx"}]})"},
      {"only the index", "", R"({"entries":[{"id":"a","task":"idx"},{"id":"b","task":7}]})"},
      {"nothing", "", nullptr},
  };
  for (const auto& c : cases) {
    ClineHome home;
    // An empty text means that no history file is written, which is a different case from a file
    // holding an empty array.
    if (!c.history.empty()) home.write(home.ext_rel() + "/state/taskHistory.json", c.history);
    if (c.index) home.write(home.ext_rel() + "/tasks/_index.json", c.index);
    const auto dir = home.ext();
    // "x" occurs only as one of two ids repeated within an item, and the empty id belongs to no
    // item, so a careless match on either would show.
    for (std::string_view id : {"a", "b", "x", ""}) {
      std::optional<std::string> want;
      // The first item with the id decides, even if it has no usable prompt: the loop stops there.
      // With a task of 5 on the first "a", the later "a" must not be consulted.
      for (const Json& item : read_task_history(dir))
        if (const auto* item_id = kit::json_string_member(item, "id"); item_id && *item_id == id) {
          want = item_prompt(item);
          break;
        }
      EXPECT_EQ(task_prompt(dir, id), want) << c.name << ", id " << id;
    }
  }
}

// The search passes over tasks whose bytes cannot give a hit and reads the
// rest side by side; its answers are those of loading every task in index
// order.
TEST(ClineSearchAnswers, EqualConvertingEveryTask) {
  ClineHome home;
  // Seeded without the odd entries; the escaped ones stay, since they are what a scan of the bytes
  // can miss.
  seeded_store(home);
  const auto ctx = home.context();
  // The plain reference: reads and converts each task in index order and offers every message,
  // with no shortcut. The real search must give the same answers however it skips or orders its
  // reading.
  auto converting_all = [&](std::string_view query, std::uint64_t limit) {
    kit::SearchHits hits(query, limit, kit::ZeroLimit::NoHit);
    // With a limit of zero the hits are full from the start, so this has to be asked before the
    // first offer and not only after one.
    if (hits.full()) return std::move(hits).take();
    for (const auto& dir : discovered_extension_dirs(ctx))
      for (const Json& item : read_task_history(dir.path)) {
        const std::string id = item.value("id", "");
        const auto workspace = item_workspace(item);
        auto entries = kit::read_json_file(dir.path / "tasks" / id / "ui_messages.json");
        // A task that cannot be read is passed over without ending the search, so the tasks behind
        // it still count.
        if (!entries || !entries->is_array()) continue;
        // A task without a workspace gives an empty project name, not a missing one.
        for (auto& m : convert_task(*entries, id, item_prompt(item)))
          if (hits.offer(std::move(m), workspace ? workspace_name(*workspace) : "")) return std::move(hits).take();
      }
    return std::move(hits).take();
  };
  auto cases = kit::fixtures::escaped_word_cases();
  // These aim at text that a scan of the file would not find in one piece. "d_cline-1" spans a
  // fixed prefix and a generated id, and "e-12" lies inside the id of a twelfth entry. "cde...(tr"
  // runs from an entry's own text into the mark of the cut. Others go the opposite way:
  // "searchfiles" stands in the file but is shown as Grep.
  cases.insert(cases.end(), {
      // Texts the conversion writes itself, and where they meet the entries' own.
      {"tool_use", 20}, {"Thinking", 10}, {"tool_result", 10}, {"bash", 10}, {"read", 10}, {"unknown", 5},
      {"cline_cmd_cline-", 10}, {"d_cline-1", 1}, {"l_cline-", 5}, {"e-12", 1}, {"12", 1}, {"```", 10},
      {"```diff", 1}, {"diff", 1}, {"\n", 10}, {"\nbuild", 1}, {"hij", 0}, {"cde...(tr", 5}, {"(truncated)", 5},
      {"d)", 5}, {"e...", 5}, {"searchfiles", 0}, {"not json", 0}, {"request", 0}});
  // The limits cover no hits, the first hit alone, stops part of the way through the store, and a
  // bound so high that every hit is compared.
  kit::fixtures::expect_same_answers(
      cases, {0, 1, 7, 40, 100000}, [&](std::string_view query, std::uint64_t limit) { return search(ctx, query, limit); },
      converting_all);
}

}  // namespace
}  // namespace lorevane::providers::cline
