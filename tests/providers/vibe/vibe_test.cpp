/*
 * Exercises the Vibe log provider against small stores built on disk: session folders under
 * .vibe/logs/session, each pairing a meta.json with a messages.jsonl. The store tests write such
 * folders into a temporary home, then call the path-taking entry points, which take the base
 * folder first and a session or project path second, and compare whole results or exact error
 * texts. Scanning yields projects, a project path yields sessions, and a session's file path
 * yields messages, so those three calls chain. Search is held to the same chain: its answer must
 * equal walking every project, session and message. A few tests need no store and call the pure
 * text helpers directly, and the last ones read a copied fixture store.
 */
#include "providers/vibe/vibe.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "providers/kit/base64.hpp"
#include "utils/base64.hpp"
#include "providers/kit/fixture_home.hpp"
#include "providers/kit/rollout_lines.hpp"
#include "providers/kit/search.hpp"
#include "providers/kit/search_answers.hpp"
#include "providers/reader_fixture.hpp"
#include "test_tmpdir.hpp"
#include "utils/json.hpp"

namespace lorevane::providers::vibe {
namespace {
namespace fs = std::filesystem;
using kit::fixtures::FixtureHome;

// Relative to the home folder, not to base(), so it repeats the .vibe part that base() ends in.
// The two must keep naming the same store, or the files written would lie outside the folder being
// read.
constexpr const char* kSessions = ".vibe/logs/session";

// Googletest builds a fresh fixture object per test, so each test starts with its own home_ and
// folder names such as "s" can be reused between tests. Helpers take bare session names and turn
// them into absolute paths, which the loader insists on.
class VibeStore : public ::testing::Test {
 protected:
  fs::path base() const { return home_.at(".vibe"); }
  std::string folder(const std::string& name) const { return home_.at(std::string(kSessions) + "/" + name).string(); }
  // Always writes both files, even for an empty list of lines. Tests that need a missing or linked
  // log therefore create the session first and remove messages.jsonl afterwards. Calling it again
  // with the same name replaces the contents, which the table-driven tests rely on.
  fs::path session(const std::string& name, const Json& meta, const std::vector<Json>& lines) {
    const std::string dir = std::string(kSessions) + "/" + name;
    home_.write_json(dir + "/meta.json", meta);
    home_.write_jsonl(dir + "/messages.jsonl", lines);
    return home_.at(dir);
  }
  // Uses EXPECT rather than ASSERT because ASSERT can only return from a void function. A failed
  // load is recorded as a test failure and becomes an empty vector, so callers that index into the
  // result must check its size first.
  std::vector<records::QuorelMessage> load(const std::string& name) {
    auto got = load_messages_at(base(), folder(name));
    EXPECT_TRUE(got) << got.error();
    return got ? std::move(got).value() : std::vector<records::QuorelMessage>{};
  }
  // For logs that should convert to exactly one message. With no message it returns a null Json,
  // which differs from the empty array that a message without content blocks has, so the two cases
  // can't be confused in a comparison.
  Json only_content(const std::string& name) {
    auto messages = load(name);
    EXPECT_EQ(messages.size(), 1u);
    return messages.empty() ? Json() : *messages.front().content;
  }
  FixtureHome home_;
};

Json text_block(const std::string& text) { return {{"text", text}, {"type", "text"}}; }

TEST(VibeTime, TimesAreWrittenInUtcWithTheFewestFractionDigits) {
  // Fractions grow in groups of three digits: .5 becomes .500 and seven digits become nine, while
  // a whole second gets no fraction. An offset is converted, so 12:00+02:00 turns into
  // 10:00+00:00, and a time without a zone counts as UTC. Text that isn't a valid time, such as 30
  // February or a space in place of the T, comes back unchanged instead of failing.
  for (const auto& [in, want] : std::vector<std::pair<std::string, std::string>>{
           {"2024-05-01T10:00:00.5", "2024-05-01T10:00:00.500+00:00"},
           {"2024-05-01T12:00:00+02:00", "2024-05-01T10:00:00+00:00"},
           {"2024-05-01T10:00:00Z", "2024-05-01T10:00:00+00:00"},
           {"2024-05-01T10:00:00.1234567", "2024-05-01T10:00:00.123456700+00:00"},
           {"2024-05-01T10:00:00", "2024-05-01T10:00:00+00:00"},
           {"2024-05-01 10:00:00", "2024-05-01 10:00:00"},
           {"2024-02-30T10:00:00", "2024-02-30T10:00:00"},
           {"yesterday", "yesterday"},
           {"", ""},
       })
    EXPECT_EQ(normalize_timestamp(in), want) << in;
}

TEST_F(VibeStore, MessagesOfALog) {
  // The lines carry no times of their own: every message takes the start time of meta.json,
  // converted to UTC. Roles outside user, assistant and tool yield no message, and neither does a
  // line without a role.
  session("s", {{"session_id", "abc"}, {"start_time", "2024-05-01T12:00:00+02:00"}},
          {
              {{"role", "system"}, {"content", "rules"}},
              {{"role", "user"}, {"content", "one"}},
              {{"role", "narrator"}, {"content", "skipped"}},
              {{"content", "no role"}},
              {{"role", "assistant"}, {"content", "two"}},
              {{"role", "user"}, {"message_id", 42}, {"id", "ignored"}, {"content", "three"}},
              {{"role", "user"}, {"id", "own-id"}, {"content", "four"}},
              {{"role", "tool"}, {"content", {{"out", 1}}}},
          });
  // Later checks dereference role and content, so this also relies on the converter filling both
  // for the messages it keeps.
  auto messages = load("s");
  std::vector<std::string> ids, roles;
  for (const auto& m : messages) {
    ids.push_back(m.uuid);
    roles.push_back(*m.role);
    EXPECT_EQ(m.timestamp, "2024-05-01T10:00:00+00:00");
    EXPECT_EQ(m.session_id, "abc");
    EXPECT_EQ(m.provider, "vibe");
    EXPECT_FALSE(m.model);
  }
  // A made-up id is the session id plus a counter that starts at 1. System lines aren't counted,
  // but other skipped lines are: "one" is 1, the narrator 2, the line without a role 3, so "two"
  // gets abc-4. The number 42 is no usable message_id, and its presence still keeps the plain id
  // from being used, giving abc-5. The line with own-id uses up 6, which makes the tool line
  // abc-7.
  EXPECT_EQ(ids, (std::vector<std::string>{"abc-1", "abc-4", "abc-5", "own-id", "abc-7"}));
  EXPECT_EQ(roles, (std::vector<std::string>{"user", "assistant", "user", "user", "tool"}));
  // A tool line's content stays the object it was instead of being turned into text, and a missing
  // call id becomes an empty string.
  EXPECT_EQ(*messages.back().content,
            Json::array({{{"content", {{"out", 1}}}, {"tool_use_id", ""}, {"type", "tool_result"}}}));
}

TEST_F(VibeStore, ContentReasoningAndToolCalls) {
  // The name appears in the failure message, since all cases run through the same folder and the
  // same expectation.
  struct Case {
    const char* name;
    Json line;
    Json want;
  };
  const Json ls = {{"command", "ls"}};
  // In the tool call case, arguments that parse as JSON become the input itself, while "not json"
  // is wrapped as an object under the key input. The third call shows that name and arguments are
  // looked up separately: its function object has a name of the wrong type, which gives the
  // default "tool" and not "outer", yet the arguments come from the outer level because the
  // function has none. The id 7 is no string and turns into an empty one.
  for (const auto& c : std::vector<Case>{
           {"number content", {{"role", "user"}, {"content", 5}}, Json::array({text_block("5")})},
           {"null content", {{"role", "user"}, {"content", nullptr}}, Json::array()},
           {"object content as compact JSON", {{"role", "user"}, {"content", {{"a", 1}}}},
            Json::array({text_block("{\"a\":1}")})},
           {"array items kept, think items become thinking",
            {{"role", "assistant"},
             {"content", Json::array({{{"type", "think"}, {"think", "hmm"}}, {{"type", "think"}}, {{"x", 1}}})}},
            Json::array({{{"thinking", "hmm"}, {"type", "thinking"}}, {{"thinking", ""}, {"type", "thinking"}},
                         {{"x", 1}}})},
           {"blank reasoning adds nothing", {{"role", "assistant"}, {"content", "a"}, {"reasoning_content", "   "}},
            Json::array({text_block("a")})},
           {"reasoning first, spaces kept", {{"role", "assistant"}, {"content", "a"}, {"reasoning_content", " why "}},
            Json::array({{{"thinking", " why "}, {"type", "thinking"}}, text_block("a")})},
           {"user lines carry no reasoning or calls",
            {{"role", "user"}, {"content", "a"}, {"reasoning_content", "r"}, {"tool_calls", Json::array({ls})}},
            Json::array({text_block("a")})},
           {"arguments: JSON text, other text, an object, none; names",
            {{"role", "assistant"},
             {"tool_calls",
              Json::array({{{"id", "c1"}, {"function", {{"name", "bash"}, {"arguments", "{\"command\":\"ls\"}"}}}},
                           {{"id", 7}, {"name", "edit"}, {"arguments", "not json"}},
                           {{"function", {{"name", 3}}}, {"name", "outer"}, {"arguments", ls}},
                           {{"id", "c4"}}})}},
            Json::array({{{"id", "c1"}, {"input", ls}, {"name", "bash"}, {"type", "tool_use"}},
                         {{"id", ""}, {"input", {{"input", "not json"}}}, {"name", "edit"}, {"type", "tool_use"}},
                         {{"id", ""}, {"input", ls}, {"name", "tool"}, {"type", "tool_use"}},
                         {{"id", "c4"}, {"input", nullptr}, {"name", "tool"}, {"type", "tool_use"}}})},
           {"tool result names its call",
            {{"role", "tool"}, {"tool_call_id", "c1"}, {"content", "ok"}},
            Json::array({{{"content", "ok"}, {"tool_use_id", "c1"}, {"type", "tool_result"}}})},
           {"tool result without content", {{"role", "tool"}, {"tool_call_id", 5}},
            Json::array({{{"content", nullptr}, {"tool_use_id", ""}, {"type", "tool_result"}}})},
       }) {
    // Overwrites the previous case's session, so exactly one line is in the log each time. Null
    // content must still produce a message, one with an empty array, or only_content would report
    // a wrong count.
    session("s", {{"session_id", "s"}}, {c.line});
    EXPECT_EQ(only_content("s"), c.want) << c.name;
  }
}

TEST_F(VibeStore, ImagesStayInsideTheSessionFolder) {
  // The returned path is absolute and serves two purposes below: it is the folder images may be
  // read from, and the stem for building absolute paths inside and next to it.
  const fs::path dir = session("s", {{"session_id", "s"}}, {});
  home_.write(std::string(kSessions) + "/s/small.png", "PNG!");
  home_.write(std::string(kSessions) + "/other/secret.png", "SECRET");
  // The link itself lies in the session folder and only its target lies outside, so a check of the
  // path's text alone would let it through. The case for it below needs the resolved target to be
  // compared.
  home_.link(std::string(kSessions) + "/s/linked.png", dir.parent_path() / "other/secret.png");
  // These two files pin the limit from both sides: a file of kMaxImageBytes must pass and one a
  // single byte larger must not. Resizing an empty file avoids building that much data in memory
  // just to write it.
  for (auto [name, size] : {std::pair{"at-cap.png", kMaxImageBytes}, std::pair{"over-cap.png", kMaxImageBytes + 1}}) {
    home_.write(std::string(kSessions) + "/s/" + name, "");
    fs::resize_file(dir / name, size);
  }
  // The expected data is computed from the same bytes as small.png, so the cases check that the
  // file's content is carried over and not merely that some image block appears.
  const std::string small = kit::base64_encode("PNG!");
  // The shape of a finished image block. Cases without a mime_type expect image/png here, the
  // default for inline data and files alike.
  auto image = [](std::string media, std::string data) {
    return Json{{"source", {{"data", data}, {"media_type", media}, {"type", "base64"}}}, {"type", "image"}};
  };
  struct Case {
    const char* name;
    Json element;
    Json want;  // null: skipped
  };
  // The order of choice matters where an element names several sources: its source object beats a
  // path beside it, as nope.png shows, and inline data beats a path. The type is checked whichever
  // way the bytes arrive, so text/html inline and image/svg+xml from a file are both dropped. A
  // refused image is left out without an error.
  for (const auto& c : std::vector<Case>{
           {"relative file, default type", {{"path", "small.png"}}, image("image/png", small)},
           {"file named by its source", {{"source", {{"kind", "file"}, {"path", "small.png"}}}, {"path", "nope.png"}},
            image("image/png", small)},
           {"inline data wins over a path", {{"data", "QUJD"}, {"path", "small.png"}, {"mime_type", "image/jpeg"}},
            image("image/jpeg", "QUJD")},
           {"inline data of the source", {{"source", {{"kind", "inline"}, {"data", "QUJD"}}}}, image("image/png", "QUJD")},
           {"absolute path inside", {{"path", (dir / "small.png").string()}}, image("image/png", small)},
           {"absolute path outside", {{"path", (dir.parent_path() / "other/secret.png").string()}}, nullptr},
           {"parent step outside", {{"path", "../other/secret.png"}}, nullptr},
           {"link to a file outside", {{"path", "linked.png"}}, nullptr},
           {"missing file", {{"path", "nope.png"}}, nullptr},
           {"inline data of a type the page must not show", {{"mime_type", "text/html"}, {"data", "PGI+"}}, nullptr},
           {"inline data outside the Base64 alphabet", {{"data", "QU*D"}}, nullptr},
           {"file of a refused type", {{"mime_type", "image/svg+xml"}, {"path", "small.png"}}, nullptr},
           {"nothing usable", {{"data", 5}}, nullptr},
       }) {
    // Each element is tried alone, so a case gives either one block or none, and a dropped element
    // can't be hidden by a neighbour.
    auto blocks = image_blocks(Json{{"images", Json::array({c.element})}}, dir);
    if (c.want.is_null()) {
      EXPECT_TRUE(blocks.empty()) << c.name;
    } else {
      // Must be an ASSERT: the next check reads blocks[0], which doesn't exist if the image was
      // dropped by mistake.
      ASSERT_EQ(blocks.size(), 1u) << c.name;
      EXPECT_EQ(blocks[0], c.want) << c.name;
    }
  }
  // A file of exactly the cap is read whole; one byte more is left out.
  auto capped = image_blocks(Json{{"images", Json::array({{{"path", "at-cap.png"}}, {{"path", "over-cap.png"}}})}}, dir);
  ASSERT_EQ(capped.size(), 1u);
  // Decodes before measuring because the limit applies to the file's bytes. The Base64 text is
  // about a third longer, so comparing its length with the cap would be wrong.
  EXPECT_EQ(utils::base64_decode(capped[0]["source"]["data"].get<std::string>())->size(), kMaxImageBytes);
  // A value of images that isn't an array gives no blocks, even when the string would name a
  // readable file.
  EXPECT_TRUE(image_blocks(Json{{"images", "small.png"}}, dir).empty());
}

TEST_F(VibeStore, ImagesFollowTheTextOfTheirLine) {
  // The image is given inline, so the test depends on no file and checks only the order of the
  // blocks.
  session("s", {{"session_id", "s"}}, {{{"role", "user"}, {"content", "look"}, {"images", Json::array({{{"data", "QUJD"}}})}}});
  auto content = only_content("s");
  ASSERT_EQ(content.size(), 2u);
  EXPECT_EQ(content[0], text_block("look"));
  EXPECT_EQ(content[1]["type"], "image");
}

TEST_F(VibeStore, SessionPathChecksInOrder) {
  const fs::path dir = session("s", {{"session_id", "s"}}, {{{"role", "user"}, {"content", "hi"}}});
  // Has to exist for the parent step case: the system walks through x before it goes back up, so
  // x/../s would not resolve without it.
  home_.dir(std::string(kSessions) + "/x");
  // The target is a valid session inside the root, so refusing this path can only be due to the
  // link itself.
  home_.link(std::string(kSessions) + "/linked", dir);
  home_.write_json("elsewhere/meta.json", {{"session_id", "e"}});
  home_.write_jsonl("elsewhere/messages.jsonl", {{{"role", "user"}, {"content", "hi"}}});
  // Lies inside a good session but leads out of the sessions root. The case using it appends "/.",
  // which makes the system follow the link and see a directory, so the link check passes and only
  // the comparison of resolved paths can catch it.
  home_.link(std::string(kSessions) + "/s/meta-link", home_.at("elsewhere"));
  struct Case {
    const char* name;
    fs::path base;
    std::string path;
    std::string error;  // empty: loads
  };
  // Each failing path is built to pass the earlier checks and trip one: absolute, then a real
  // directory, then a sessions root that resolves, then a location inside that root. The case
  // without a root uses an existing session folder for this reason. Reordering the checks in the
  // loader changes which message a caller sees.
  for (const auto& c : std::vector<Case>{
           {"relative", base(), "logs/session/s", "Vibe session path must be absolute"},
           {"a link to a session folder", base(), folder("linked"), "Vibe session path is not a directory"},
           {"a file", base(), folder("s") + "/meta.json", "Vibe session path is not a directory"},
           {"missing", base(), folder("gone"), "Vibe session path is not a directory"},
           {"no sessions root", home_.at("nowhere"), folder("s"), "Failed to resolve Vibe sessions root: "},
           {"outside", base(), home_.at("elsewhere").string(), "Vibe session path is outside Vibe sessions directory"},
           {"through a link on the way, resolving outside", base(), folder("s") + "/meta-link/.",
            "Vibe session path is outside Vibe sessions directory"},
           {"through a parent step", base(), folder("x") + "/../s", ""},
       }) {
    auto got = load_messages_at(c.base, c.path);
    if (c.error.empty()) {
      ASSERT_TRUE(got) << c.name << ": " << got.error();
      EXPECT_EQ(got->size(), 1u) << c.name;
    } else {
      ASSERT_FALSE(got) << c.name;
      // Compares only the start, because the message about the sessions root ends in a colon and
      // goes on with further detail.
      EXPECT_TRUE(got.error().starts_with(c.error)) << c.name << ": " << got.error();
    }
  }
}

TEST_F(VibeStore, FileErrorsAreTheCallsErrors) {
  const fs::path dir = session("s", {{"session_id", "s"}}, {});
  // Holds valid JSON on purpose. When meta.json links here, a parse error is ruled out and the
  // refusal must come from the link.
  home_.write("elsewhere.json", "{}");
  fs::remove(dir / "meta.json");
  home_.link(std::string(kSessions) + "/s/meta.json", home_.at("elsewhere.json"));
  EXPECT_EQ(load_messages_at(base(), folder("s")).error(), "Refusing to read symlinked Vibe JSON file");
  // The link is removed before the next write, since opening that path for writing would follow it
  // and change elsewhere.json instead of putting a regular file in the session.
  fs::remove(dir / "meta.json");
  home_.write(std::string(kSessions) + "/s/meta.json", "{broken");
  EXPECT_TRUE(load_messages_at(base(), folder("s")).error().starts_with("Failed to parse JSON file: "));
  fs::remove(dir / "meta.json");
  EXPECT_TRUE(load_messages_at(base(), folder("s")).error().starts_with("Failed to read JSON file: "));
  // Puts a good meta file back so that from here on the log is the only thing wrong. Otherwise the
  // errors checked below could come from meta.json.
  home_.write_json(std::string(kSessions) + "/s/meta.json", {{"session_id", "s"}});
  fs::remove(dir / "messages.jsonl");
  EXPECT_TRUE(load_messages_at(base(), folder("s")).error().starts_with("Failed to read JSONL file: "));
  home_.link(std::string(kSessions) + "/s/messages.jsonl", home_.at("elsewhere.json"));
  EXPECT_EQ(load_messages_at(base(), folder("s")).error(), "Refusing to read symlinked Vibe JSONL file");
}

TEST_F(VibeStore, LogLinesThatAreBlankOrBrokenArePassedOver) {
  const fs::path dir = session("s", {{"session_id", "s"}}, {});
  // Written as raw text because session() can only produce valid lines. It mixes a CRLF ending, a
  // line of spaces, a broken line, an empty line and a last line without a line feed.
  home_.write(std::string(kSessions) + "/s/messages.jsonl",
              "{\"role\":\"user\",\"content\":\"a\"}\r\n   \n{broken\n\n{\"role\":\"user\",\"content\":\"b\"}");
  auto messages = load("s");
  ASSERT_EQ(messages.size(), 2u);
  // The second good line gets number 2, so neither blank nor unparsable lines advance the counter.
  // That differs from lines that parse but have an unknown role, which do use up a number.
  EXPECT_EQ(messages[1].uuid, "s-2");
}

TEST_F(VibeStore, SessionIdFallsBackToTheFolderName) {
  // Without a session_id the two ways of reading part: loading by path still works and names
  // messages after the folder, while the summary is refused and the project's list stays empty. A
  // missing start_time gives an empty timestamp, not an error.
  session("folder-name", {{"environment", {{"working_directory", "/w"}}}}, {{{"role", "user"}, {"content", "hi"}}});
  auto messages = load("folder-name");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].uuid, "folder-name-1");
  EXPECT_EQ(messages[0].timestamp, "");
  EXPECT_FALSE(read_session_meta(folder("folder-name")));
  EXPECT_TRUE(load_sessions_at(base(), "vibe:///w")->empty());
}

TEST_F(VibeStore, SummaryOfASessionFolder) {
  // One character over the title limit, so the expected title for session b is 200 characters
  // followed by three dots.
  const std::string long_text(201, 'x');
  // Only a start_time is given, which end_time and last_activity then fall back to. The count is 2
  // because the system line is not a message.
  session("a",
          {{"session_id", "a"},
           {"title", "  Named  "},
           {"title_source", "manual"},
           {"start_time", "2024-05-01T12:00:00+02:00"},
           {"environment", {{"working_directory", "/w/app"}}}},
          {{{"role", "system"}, {"tool_calls", Json::array({1})}},
           {{"role", "user"}, {"content", "first"}},
           {{"role", "tool"}, {"content", "r"}}});
  // The title is blank, so the title comes from the user lines. The first has no usable text, only
  // an item without text and one with spaces, and the search moves on to the second. The line of
  // role "other" isn't counted as a message, yet its non-empty tool_calls still marks the session
  // as using tools.
  session("b", {{"session_id", "b"}, {"title", " \t "}, {"title_source", "Manual"}},
          {{{"role", "user"}, {"content", Json::array({{{"type", "image"}}, {{"type", "x"}, {"text", "  "}}})}},
           {{"role", "user"}, {"content", long_text}},
           {{"role", "other"}, {"tool_calls", Json::array({1})}}});
  // An empty tool_calls array doesn't count as tool use, and with no user line there is no title
  // to derive.
  session("c", {{"session_id", "c"}, {"end_time", "2024-05-02T00:00:00Z"}},
          {{{"role", "assistant"}, {"tool_calls", Json::array()}}});
  session("system-only", {{"session_id", "d"}}, {{{"role", "system"}, {"content", "x"}}});
  // Must follow the writes, which would set a new modification time. Session b has no times in its
  // meta, so last_activity comes from the log file: 1714557600 seconds is 2024-05-01T10:00:00 UTC,
  // and 250000000 nanoseconds give the .250.
  home_.set_mtime(std::string(kSessions) + "/b/messages.jsonl", 1714557600, 250000000);

  auto a = read_session_meta(folder("a"));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->title, "Named");
  EXPECT_TRUE(a->title_is_manual);
  EXPECT_EQ(a->start_time, "2024-05-01T10:00:00+00:00");
  EXPECT_EQ(a->end_time, a->start_time);
  EXPECT_EQ(a->last_activity, a->start_time);
  EXPECT_EQ(a->working_directory, "/w/app");
  EXPECT_EQ(a->message_count, 2u);
  EXPECT_TRUE(a->has_tool_use);

  auto b = read_session_meta(folder("b"));
  ASSERT_TRUE(b);
  EXPECT_EQ(b->title, std::string(200, 'x') + "...");
  EXPECT_FALSE(b->title_is_manual);
  EXPECT_EQ(b->start_time, "");
  EXPECT_EQ(b->last_activity, "2024-05-01T10:00:00.250+00:00");
  EXPECT_EQ(b->message_count, 2u);
  EXPECT_TRUE(b->has_tool_use);
  EXPECT_FALSE(b->working_directory);

  auto c = read_session_meta(folder("c"));
  ASSERT_TRUE(c);
  EXPECT_FALSE(c->title);
  EXPECT_FALSE(c->has_tool_use);
  EXPECT_EQ(c->end_time, "2024-05-02T00:00:00+00:00");

  // A log without messages has no summary and so can't be listed, but opening it by path succeeds
  // with an empty result.
  EXPECT_FALSE(read_session_meta(folder("system-only")));
  auto empty = load_messages_at(base(), folder("system-only"));
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_TRUE(empty->empty());
}

TEST(VibeFirstUserText, TextOfAUserLine) {
  struct Case {
    Json line;
    std::optional<std::string> want;
  };
  // The result is trimmed, and in an array the first item with non-blank text wins whatever its
  // type, so " t " is taken and "u" never reached. Numeric content gives nothing here, although
  // the message conversion would show it as text. At exactly 200 characters nothing is cut.
  for (const auto& c : std::vector<Case>{
           {{{"content", "  hi  "}}, "hi"},
           {{{"content", Json::array({{{"type", "image"}}, {{"type", "other"}, {"text", " t "}}, {{"text", "u"}}})}},
            "t"},
           {{{"content", Json::array({{{"type", "image"}}})}}, std::nullopt},
           {{{"content", 5}}, std::nullopt},
           {{{"content", "   "}}, std::nullopt},
           {Json::object(), std::nullopt},
           {{{"content", std::string(200, 'y')}}, std::string(200, 'y')},
       })
    EXPECT_EQ(first_user_text(c.line), c.want) << c.line.dump();
}

TEST_F(VibeStore, FoldersThatAreNotListed) {
  // The one session that should be listed. Each folder made below differs from it in a single
  // respect, and all of them would fall under the same unknown project, so one query shows whether
  // any slipped through.
  const fs::path good = session("good", {{"session_id", "g"}}, {{{"role", "user"}, {"content", "hi"}}});
  home_.link(std::string(kSessions) + "/linked", good);
  session("no-log", {{"session_id", "n"}}, {});
  fs::remove(home_.at(std::string(kSessions) + "/no-log/messages.jsonl"));
  session("linked-log", {{"session_id", "l"}}, {});
  fs::remove(home_.at(std::string(kSessions) + "/linked-log/messages.jsonl"));
  home_.link(std::string(kSessions) + "/linked-log/messages.jsonl", good / "messages.jsonl");
  // The id is a number, which counts as no id at all rather than being converted to "7".
  session("bad-id", {{"session_id", 7}}, {{{"role", "user"}, {"content", "hi"}}});
  home_.write(std::string(kSessions) + "/a-file", "x");
  auto sessions = load_sessions_at(base(), "vibe://unknown");
  ASSERT_TRUE(sessions) << sessions.error();
  ASSERT_EQ(sessions->size(), 1u);
  EXPECT_EQ((*sessions)[0].file_path, good.string());
  EXPECT_FALSE(read_session_meta(folder("linked")));
}

TEST_F(VibeStore, ProjectsAreWorkingDirectoriesAsStored) {
  // Leaves the environment key out entirely when no directory is given, which is what sends a
  // session to the project named unknown.
  auto meta = [](std::string id, std::optional<std::string> wd, std::string end) {
    Json m = {{"session_id", id}, {"end_time", end}};
    if (wd) m["environment"] = {{"working_directory", *wd}};
    return m;
  };
  const std::vector<Json> lines = {{{"role", "user"}, {"content", "q"}}, {{"role", "assistant"}, {"content", "a"}}};
  // Directories are compared as text: /srv/app, /srv/App and /srv/app/ are three projects. Only
  // the first is shared, by s1 and s2, so it must report two sessions, four messages and the later
  // of their two times.
  session("1", meta("s1", "/srv/app", "2024-05-01T10:00:00Z"), lines);
  session("2", meta("s2", "/srv/app", "2024-05-03T10:00:00Z"), lines);
  session("3", meta("s3", std::nullopt, "2024-05-02T10:00:00Z"), lines);
  session("4", meta("s4", "/srv/App", "2024-04-01T10:00:00Z"), lines);
  session("5", meta("s5", "/srv/app/", "2024-04-01T10:00:00Z"), lines);
  session("6", meta("s6", "/", "2024-03-01T10:00:00Z"), lines);

  auto projects = scan_projects_at(base());
  ASSERT_TRUE(projects) << projects.error();
  std::vector<std::string> got;
  for (const auto& p : *projects) {
    got.push_back(p.name + " " + p.path + " " + p.actual_path + " " + std::to_string(p.session_count) + " " +
                  std::to_string(p.message_count) + " " + p.last_modified);
    EXPECT_EQ(p.provider, "vibe");
    EXPECT_EQ(p.storage_type, "jsonl");
  }
  // Projects come newest first. The name is the last part of the directory, so /srv/app/ is still
  // called app while its path keeps the slash, and the root directory is named "/".
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[0], "app vibe:///srv/app /srv/app 2 4 2024-05-03T10:00:00+00:00");
  EXPECT_EQ(got[1], "unknown vibe://unknown unknown 1 2 2024-05-02T10:00:00+00:00");
  // Equal times: any order among the two, both present.
  EXPECT_TRUE((got[2].starts_with("App vibe:///srv/App ") && got[3].starts_with("app vibe:///srv/app/ ")) ||
              (got[3].starts_with("App vibe:///srv/App ") && got[2].starts_with("app vibe:///srv/app/ ")));
  EXPECT_EQ(got[4], "/ vibe:/// / 1 2 2024-03-01T10:00:00+00:00");

  for (std::string path : {"vibe:///srv/app", "/srv/app"}) {
    auto sessions = load_sessions_at(base(), path);
    ASSERT_TRUE(sessions) << sessions.error();
    ASSERT_EQ(sessions->size(), 2u) << path;
    EXPECT_EQ((*sessions)[0].session_id, "s2") << path;
    EXPECT_EQ((*sessions)[0].project_name, "app");
    EXPECT_EQ((*sessions)[0].file_path, folder("2"));
  }
}

TEST_F(VibeStore, SessionsWithEqualTimesKeepListingOrder) {
  // All sessions share one end_time, which leaves the sort nothing to decide by.
  for (std::string id : {"b", "a", "c"})
    session(id, {{"session_id", id}, {"end_time", "2024-05-01T10:00:00Z"}}, {{{"role", "user"}, {"content", "q"}}});
  std::vector<std::string> listed;
  // The order of a directory listing is unspecified and needn't be b, a, c or alphabetical, so the
  // test reads it from the file system. Ids equal folder names here, which makes the two lists
  // comparable. An unstable sort in the session list could break this.
  for (const auto& e : fs::directory_iterator(home_.at(kSessions))) listed.push_back(e.path().filename().string());
  auto sessions = load_sessions_at(base(), "vibe://unknown");
  ASSERT_TRUE(sessions) << sessions.error();
  std::vector<std::string> got;
  for (const auto& s : *sessions) got.push_back(s.session_id);
  EXPECT_EQ(got, listed);
}

TEST_F(VibeStore, AStoreWithoutSessionsRoot) {
  // Creates the base alone. A missing sessions root means different things to the callers:
  // detection reports the store as present but unavailable, the project scan gives an empty list,
  // and loading sessions is an error.
  home_.dir(".vibe");
  auto ctx = home_.context();
  auto info = detect(ctx);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->base_path, fs::canonical(base()).string());
  EXPECT_FALSE(info->is_available);
  EXPECT_TRUE(scan_projects_at(base())->empty());
  auto sessions = load_sessions_at(base(), "vibe://unknown");
  ASSERT_FALSE(sessions);
  EXPECT_TRUE(sessions.error().starts_with("Failed to read Vibe sessions: ")) << sessions.error();
  EXPECT_EQ(scan_projects_at("relative").error(), "Vibe base path must be a non-empty absolute path");
  EXPECT_EQ(scan_projects_at("").error(), "Vibe base path must be a non-empty absolute path");

  // Now the root exists but is a link. The session below is written through it and would be valid
  // in a real folder, so the empty scan shows that a linked root isn't followed.
  home_.link(".vibe/logs/session", home_.dir("elsewhere"));
  session("s", {{"session_id", "s"}}, {{{"role", "user"}, {"content", "hi"}}});
  EXPECT_TRUE(scan_projects_at(base())->empty());
}

TEST_F(VibeStore, SearchWalksProjectsSessionsAndLinesInOrder) {
  // Even numbers have no working directory and odd ones share /w/odd, with end times rising by a
  // day. This makes the expected order differ from the order of creation, both between projects
  // and inside them.
  for (int i = 0; i < 5; ++i) {
    const std::string id = "s" + std::to_string(i);
    Json meta = {{"session_id", id}, {"end_time", "2024-05-0" + std::to_string(i + 1) + "T10:00:00Z"}};
    if (i % 2) meta["environment"] = {{"working_directory", "/w/odd"}};
    // The three lines test plain text, other letter case inside a block, and a word found only in
    // the message id. The last must not be a hit.
    session(id, meta,
            {{{"role", "user"}, {"content", "Heron one"}},
             {{"role", "assistant"}, {"content", Json::array({text_block("a HERON two")})}},
             {{"role", "assistant"}, {"content", "nothing"}, {"message_id", "heron-in-id"}}});
  }
  auto all = search_at(base(), "heRon", 100);
  ASSERT_TRUE(all) << all.error();
  std::vector<std::string> got;
  for (const auto& m : *all) got.push_back(*m.project_name + ":" + m.uuid);
  // The sessions without a working directory hold the newest one (s4), so they come first.
  EXPECT_EQ(got, (std::vector<std::string>{"unknown:s4-1", "unknown:s4-2", "unknown:s2-1", "unknown:s2-2",
                                           "unknown:s0-1", "unknown:s0-2", "odd:s3-1", "odd:s3-2", "odd:s1-1",
                                           "odd:s1-2"}));
  // The limit runs across sessions: two hits come from s4 and the third from s2, the next newest
  // session of the same project.
  auto three = search_at(base(), "heron", 3);
  ASSERT_TRUE(three);
  ASSERT_EQ(three->size(), 3u);
  EXPECT_EQ((*three)[2].uuid, "s2-1");
}

// Lines of every kind the conversion reads, from a seeded generator: system
// lines, user lines of text or of text and thought items with images inline
// or by file, assistant lines with reasoning, calls whose arguments are JSON
// text or not, content written back as JSON text, tool results, lines of
// other roles. Now and then a log of system lines only, one that is not
// UTF-8, and a meta file without an id: sessions the lists leave out.
std::string generated_log(kit::fixtures::Dice& dice, int index) {
  namespace fx = kit::fixtures;
  // A log of system lines gives no messages, so its session is never listed. The word text is
  // still there in the bytes, which would expose a search that looked at raw files alone.
  if (index % 11 == 5) return Json{{"role", "system"}, {"content", fx::words(dice)}}.dump() + "\n";
  std::string text = Json{{"role", "system"}, {"content", "you are an agent"}}.dump() + "\n";
  // Spelled by hand because the byte FF is never valid in UTF-8, so this line is appended directly
  // instead of through the Json writer.
  if (index % 13 == 7) text += "{\"role\":\"user\",\"content\":\"bad \xFF byte build\"}\n";
  auto line = [&](Json value) { text += value.dump() + "\n"; };
  // All choices draw from the one dice in sequence. Adding, removing or moving a draw changes
  // every later choice and so the generated data the search test runs on.
  for (std::size_t t = 0, turns = 1 + dice.below(3); t < turns; ++t) {
    Json user = {{"role", "user"}};
    if (dice.chance(50))
      user["content"] = fx::words(dice);
    else
      user["content"] = Json::array({text_block(fx::words(dice)), {{"type", "think"}, {"think", fx::words(dice)}}});
    if (dice.chance(20)) user["images"] = Json::array({{{"source", {{"kind", "inline"}, {"data", "iVBORw0KGgo="}}}}});
    // Assigns the same key as the line above, so when both chances hit, the file image replaces
    // the inline one. The file shot.png has to be present in the session folder for it to appear.
    if (dice.chance(20)) user["images"] = Json::array({{{"mime_type", "image/png"}, {"source", {{"kind", "file"}, {"path", "shot.png"}}}}});
    if (dice.chance(30)) user["message_id"] = "m" + std::to_string(t);
    line(user);
    Json assistant = {{"role", "assistant"}, {"content", fx::words(dice)}};
    if (dice.chance(15)) assistant["content"] = {{"note", fx::words(dice)}, {"n", 1E2}};
    if (dice.chance(50)) assistant["reasoning_content"] = fx::words(dice);
    if (dice.chance(60))
      assistant["tool_calls"] = Json::array(
          {{{"id", "c" + std::to_string(t)},
            {"function", {{"name", "bash"}, {"arguments", dice.chance(80) ? Json{{"command", fx::words(dice)}}.dump()
                                                                            : "not json " + fx::words(dice)}}}}});
    line(assistant);
    // A result follows only where a call was made and repeats its id, "c" plus the turn number, so
    // calls and results pair up as in a real log.
    if (assistant.contains("tool_calls"))
      line({{"role", "tool"}, {"tool_call_id", "c" + std::to_string(t)}, {"content", fx::words(dice)}});
    if (dice.chance(15)) line({{"role", "developer"}, {"content", fx::words(dice)}});
  }
  return text;
}

// Lines whose words stand in the bytes only as escapes, the Kelvin sign and
// "İ" raw and escaped, a Cyrillic word escaped, arguments whose JSON text
// escapes a word once more, content written back with a line feed escape and
// a number that JSON text writes anew, a thought item.
std::vector<std::string> escaped_lines(int index) {
  // Raw strings keep the backslashes for the JSON reader. The word "twice" needs two parses, one
  // for the line and one for the arguments text. The object content is stored as 1E2 after say,
  // while the converted text has 100.0 and sorted keys, so a match depends on the conversion and
  // not on the bytes. The literals with \xAA and \xB0 are split because the following letters e
  // and D would be read as more hex digits.
  const std::vector<std::string> all = {
      R"({"role":"user","content":"ne\u0065dle in the build"})",
      R"({"role":"assistant","content":[{"type":"text","text":"\u004e\u0045EDLE"}],"tool_calls":[{"id":"x","function":{"name":"Gr\u0065p","arguments":"{\"pattern\":\"tw\\u0069ce\"}"}}]})",
      R"({"role":"tool","tool_call_id":"x","content":"{\"found\":\"n\\u0065edle\"}"})",
      R"({"role":"user","content":"\u212aelvin and \u0130D"})",
      "{\"role\":\"user\",\"content\":\"the \xE2\x84\xAA" "elvin key, \xC4\xB0" "D given\"}",
      R"({"role":"assistant","content":"\u041e\u0428\u0418\u0411\u041a\u0410 here"})",
      R"({"role":"assistant","content":{"say": "line\u000aone", "n": 1E2}})",
      R"({"role":"assistant","content":[{"type":"think","think":"a heron"}]})",
  };
  return kit::fixtures::drawn_lines(all, index);
}

// The search parses only the logs that can give a hit, and only the logs
// that decide where a project stands: its answer is the one walking every
// project, session and message of the lists gives, for words spelled only
// through escapes, beyond ASCII, in the conversion's own texts, in JSON
// written back, in an image file's Base64 text, and the empty query.
TEST_F(VibeStore, SearchEqualsConvertingEveryListedSession) {
  constexpr int kSessionCount = 44;
  // The seeds are fixed, so a failing run can be repeated with the same logs.
  const auto logs = kit::fixtures::seeded_texts(kSessionCount, 83, generated_log, escaped_lines);
  kit::fixtures::Dice dice(7);
  for (int i = 0; i < kSessionCount; ++i) {
    const std::string dir = std::string(kSessions) + "/f" + std::to_string(i);
    Json meta = {{"session_id", "s" + std::to_string(i)}};
    // Hits sessions 3, 20 and 37. Without an id they are left out of the lists, and search has to
    // leave them out too even though their messages could be loaded by path.
    if (i % 17 == 3) meta.erase("session_id");
    // Spreads the sessions over four directories and, for every fifth one, none, so the unknown
    // project takes part in the ordering as well.
    if (i % 5 != 4) meta["environment"] = {{"working_directory", "/w/p" + std::to_string(i % 5)}};
    // Few times, shared across projects and within them; the sessions the
    // lists leave out are the newest.
    if (i % 11 == 5 || i % 13 == 7)
      meta["end_time"] = "2024-05-09T10:00:00Z";
    else if (dice.chance(80))
      meta["end_time"] = "2024-05-0" + std::to_string(1 + dice.below(3)) + "T10:00:00Z";
    else if (dice.chance(50))
      meta["start_time"] = "2024-05-02T10:00:00";
    home_.write_json(dir + "/meta.json", meta);
    home_.write(dir + "/messages.jsonl", logs[i]);
    // The Base64 text of "zebra " is emVicmEg, and the repetition puts another e after it. The
    // query emvicmege is that run in lower case, so it can match only if file images are loaded
    // and converted during the search.
    home_.write(dir + "/shot.png", "zebra zebra zebra");
    // Comes after the log is written so that the time sticks. It decides the position of sessions
    // that got neither an end nor a start time, spreading them over four days.
    home_.set_mtime(dir + "/messages.jsonl", 1714557600 + 86400 * (i % 4));
  }
  // Projects of equal times, each with a session the lists take and one
  // they leave out, made in other orders: where each stands is where its
  // first session the lists take stands in the listing.
  for (int k = 0; k < 8; ++k) {
    // The u folders are made in reverse: u7 comes into being before t7, but u0 after t0. A project
    // whose place was taken from its unlisted u session would therefore move among its equals.
    const Json meta = {{"session_id", "t" + std::to_string(k)},
                       {"environment", {{"working_directory", "/w/t" + std::to_string(k)}}},
                       {"end_time", "2024-05-03T10:00:00Z"}};
    session("t" + std::to_string(k), meta, {{{"role", "user"}, {"content", "a heron build"}}});
    session("u" + std::to_string(7 - k), {{"session_id", "u"}, {"environment", {{"working_directory", "/w/t" + std::to_string(7 - k)}}}},
            {{{"role", "system"}, {"content", "a heron build"}}});
  }
  // The slow reference: it lists projects, sessions and messages through the same functions the
  // tests above cover and matches on the converted messages. Any shortcut in search_at must give
  // the same hits in the same order.
  auto walking_all = [&](std::string_view query, std::uint64_t limit) {
    auto got = kit::search_project_rows(
        {.projects = [&] { return scan_projects_at(base()); },
         .sessions = [&](const records::QuorelProject& p) { return load_sessions_at(base(), p.path); },
         .messages = [&](const records::QuorelSession& s) { return load_messages_at(base(), s.file_path); }},
        query, limit, kit::ZeroLimit::NoHit);
    EXPECT_TRUE(got) << got.error();
    return got ? std::move(got).value() : std::vector<records::QuorelMessage>{};
  };
  auto searching = [&](std::string_view query, std::uint64_t limit) {
    auto got = search_at(base(), query, limit);
    EXPECT_TRUE(got) << got.error();
    return got ? std::move(got).value() : std::vector<records::QuorelMessage>{};
  };
  // "emvicmege" lies only in the Base64 text of the image file.
  const std::vector<kit::fixtures::SearchCase> cases = {
      {"needle", 10},        {"NEEDLE", 10},    {"build", 50},    {"ed", 50},          {"twice", 5},
      {"grep", 5},           {"\xE2\x84\xAA" "ELVIN", 10}, {"kelvin", 10}, {"\xC4\xB0" "D", 10}, {"ошибка", 10},
      {"line\\none", 3},     {"100.0", 5},      {"\"n\":100.0,\"say\"", 3}, {"thinking", 20}, {"tool_use", 20},
      {"tool_result", 10},   {"image/png", 3},  {"base64", 3},    {"emvicmege", 3},    {"heron", 3},
      {"\\u0065", 3},        {"bad", 0},        {"absent-word", 0}, {"", 200}};
  // The limits cover no hits, a stop within the first few, a stop part way through, and one far
  // above what this store can yield. Small limits matter because they reveal a wrong order that a
  // complete answer compared loosely might hide.
  kit::fixtures::expect_same_answers(cases, {0, 1, 4, 25, 100000}, searching, walking_all);
}

TEST(VibeBase, TheBaseFolder) {
  FixtureHome home;
  const fs::path own = home.dir("own-vibe");
  const fs::path fallback = home.dir(".vibe");
  struct Case {
    const char* name;
    std::map<std::string, std::string, std::less<>> env;
    std::optional<fs::path> want;
  };
  // The working directory belongs to the whole process, so it is saved here and restored below.
  // Without that, later tests in the same run would start in a temporary folder that is removed.
  const fs::path cwd = fs::current_path();
  ASSERT_EQ(::chdir(home.home().c_str()), 0);
  // The relative case is resolved against the working directory set above, and the result is
  // canonical, so the parent step disappears. A VIBE_HOME that names nothing is not an error: the
  // search goes on to .vibe in the home folder. The checks are EXPECTs, so a mismatch doesn't skip
  // the restoring chdir.
  for (const auto& c : std::vector<Case>{
           {"VIBE_HOME", {{"VIBE_HOME", own.string()}}, fs::canonical(own)},
           {"relative VIBE_HOME", {{"VIBE_HOME", "own-vibe/../own-vibe"}}, fs::canonical(own)},
           {"VIBE_HOME naming nothing falls back", {{"VIBE_HOME", (home.home() / "gone").string()}},
            fs::canonical(fallback)},
           {"no variable", {}, fs::canonical(fallback)},
       })
    EXPECT_EQ(get_base_path(fixture_context(home.home(), c.env)), c.want) << c.name;
  ASSERT_EQ(::chdir(cwd.c_str()), 0);
  // With the fallback gone too there is no base at all, and the reader reports that rather than
  // anything about the path /x.
  fs::remove(fallback);
  EXPECT_EQ(get_base_path(fixture_context(home.home(), {{"VIBE_HOME", "/gone"}})), std::nullopt);
  auto messages = parts().reader->load_messages(fixture_context(home.home()), "/x");
  EXPECT_EQ(messages.error(), "Vibe base path not found");
}

// The committed fixture store, as the page reads it.
class VibeFixtureStore : public ::testing::Test {
 protected:
  // Works on a copy in a temporary folder. Links are copied as links, because the reader treats
  // linked files and folders differently from real ones. The recorded modification times are
  // applied last, since copying gives the files new ones.
  void SetUp() override {
    const fs::path fixture = fs::path(LOREVANE_FIXTURES_DIR) / "vibe";
    fs::copy(fixture / "home", home_.path(), fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    apply_fixture_mtimes(fixture, home_.path());
  }
  // Resolves the path, which throws if the folder is missing, so it can be called only after SetUp
  // has copied the store.
  fs::path base() const { return fs::canonical(home_.path() / ".vibe"); }
  TempDir home_;
};

TEST_F(VibeFixtureStore, ProjectsAndTheSessionWithoutIds) {
  auto projects = scan_projects_at(base());
  ASSERT_TRUE(projects) << projects.error();
  ASSERT_EQ(projects->size(), 2u);
  EXPECT_EQ((*projects)[0].path, "vibe:///srv/app");
  EXPECT_EQ((*projects)[0].name, "app");
  EXPECT_EQ((*projects)[0].session_count, 2u);
  EXPECT_EQ((*projects)[1].path, "vibe://unknown");
  EXPECT_EQ((*projects)[1].session_count, 1u);
  auto unknown = load_sessions_at(base(), "vibe://unknown");
  ASSERT_TRUE(unknown);
  ASSERT_EQ(unknown->size(), 1u);
  EXPECT_EQ((*unknown)[0].summary, "Where do herons nest by the river?");
  EXPECT_EQ((*unknown)[0].last_modified, "2024-04-20T08:00:00+00:00");

  // The folder name stands in for the missing session id in the message ids. The jump from abc-1
  // to abc-3 comes from a line that was counted but gave no message.
  auto messages = load_messages_at(base(), (base() / "logs/session/abc").string());
  ASSERT_TRUE(messages) << messages.error();
  ASSERT_EQ(messages->size(), 2u);
  EXPECT_EQ((*messages)[0].uuid, "abc-1");
  EXPECT_EQ((*messages)[1].uuid, "abc-3");
  for (const auto& m : *messages) EXPECT_EQ(m.timestamp, "2024-05-01T09:00:00.500+00:00");
  // Of four pictures only the one at the size cap is shown.
  const Json& content = *(*messages)[0].content;
  ASSERT_EQ(content.size(), 2u);
  EXPECT_EQ(content[1]["type"], "image");
  EXPECT_EQ(utils::base64_decode(content[1]["source"]["data"].get<std::string>())->size(), kMaxImageBytes);
}

TEST_F(VibeFixtureStore, EveryMessageCarriesTheStartTimeInUtc) {
  auto messages = load_messages_at(base(), (base() / "logs/session/s-app-1").string());
  ASSERT_TRUE(messages) << messages.error();
  ASSERT_EQ(messages->size(), 4u);
  for (const auto& m : *messages) EXPECT_EQ(m.timestamp, "2024-05-01T10:00:00+00:00");
  // The image sits at index 1 because images follow the text of their line. The checks below use
  // index 0, where reasoning and a tool result are the leading blocks.
  EXPECT_EQ((*messages)[0].content->at(1)["source"]["media_type"], "image/png");
  EXPECT_EQ((*messages)[1].content->at(0)["type"], "thinking");
  EXPECT_EQ((*messages)[2].content->at(0)["tool_use_id"], "call-1");
}

}  // namespace
}  // namespace lorevane::providers::vibe
