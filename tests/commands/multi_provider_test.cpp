/*
 * Checks the commands that load sessions and messages of one provider, page them, find a message's
 * offset and scan the projects of all providers. merge_tool_results and page_messages_from_end are
 * tried directly; the routed commands run first against a reader that answers from FakeStore, then
 * against the primary reader on files in a temporary home. The scan gets small tables of fake
 * scans, run on threads. FakeStore and g_fast_done are global, so a test fills or resets them
 * before it calls a command. PrimaryTest sets up the home, and ScanAllTest builds on it.
 */
#include "commands/multi_provider.hpp"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <thread>

#include "../test_env.hpp"
#include "../test_tmpdir.hpp"
#include "../providers/reader_fixture.hpp"
#include "providers/quorel/session_caches.hpp"
#include "records/list_json.hpp"

namespace lorevane::commands::multi_provider {
namespace {
namespace fs = std::filesystem;
using records::QuorelMessage;
using records::QuorelProject;
using records::QuorelSession;
using testing::ElementsAre;
using testing::HasSubstr;

// ---------------------------------------------------------------------------
// Helpers
// ---------------------------------------------------------------------------

QuorelMessage message(std::string uuid, std::string type, Json content, bool sidechain = false) {
  QuorelMessage m = records::new_quorel_message("grok", std::move(uuid), "s", "2025-01-01T00:00:00Z", std::move(type),
                                                std::nullopt, std::move(content), std::nullopt);
  // is_sidechain is touched only for true, so other messages keep what new_quorel_message gave
  // them.
  if (sidechain) m.is_sidechain = true;
  return m;
}
Json tool_use(const std::string& id) { return {{"type", "tool_use"}, {"id", id}, {"name", "Read"}}; }
// The id is Json rather than a string so that the tests can also pass a number or null, which must
// never match a call.
Json tool_result(Json id) { return {{"type", "tool_result"}, {"tool_use_id", std::move(id)}, {"content", "ok"}}; }
Json text(const std::string& t) { return {{"type", "text"}, {"text", t}}; }

// A context without a home folder: nothing of the primary provider is found.
const providers::ReaderContext& no_home() {
  static const providers::ReaderContext ctx = providers::fixture_context(std::nullopt);
  return ctx;
}

std::vector<std::string> uuids(const std::vector<QuorelMessage>& ms) {
  std::vector<std::string> out;
  for (const auto& m : ms) out.push_back(m.uuid);
  return out;
}

// Runs each piece of work on a thread of its own; joins them at the end.
class ThreadRunner {
 public:
  ~ThreadRunner() {
    // A std::thread destroyed while still joinable ends the process, so each one is joined here.
    for (auto& t : threads_) t.join();
  }
  BlockingRunner runner() {
    // The lambda keeps this, and threads_ has no lock, so the runner must be called from one
    // thread and not outlive the object.
    return [this](std::function<void()> work) { threads_.emplace_back(std::move(work)); };
  }
  std::size_t started() const { return threads_.size(); }

 private:
  std::vector<std::thread> threads_;
};

QuorelProject project_row(std::string name, std::string last_modified, std::uint64_t sessions = 1) {
  QuorelProject p;
  p.name = std::move(name);
  // p.name is read, not name, which has just been moved from.
  p.path = "/virtual/" + p.name;
  p.last_modified = std::move(last_modified);
  p.session_count = sessions;
  return p;
}

std::vector<std::string> names(const std::vector<QuorelProject>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.name);
  return out;
}

// A primary-provider session line.
std::string log_line(const std::string& type, const std::string& uuid, const std::string& content_json,
                     const std::string& extra = "") {
  // content_json is raw JSON, so a text brings its own quotes. extra lands in the outer object
  // right after the message and would have to begin with a comma.
  return R"({"type":")" + type + R"(","uuid":")" + uuid +
         R"(","sessionId":"s1","timestamp":"2025-01-01T00:00:00.000Z","message":{"role":")" + type + R"(","content":)" +
         content_json + "}" + extra + "}\n";
}

// ---------------------------------------------------------------------------
// merge_tool_results
// ---------------------------------------------------------------------------

TEST(MergeToolResults, FoldsResultsIntoTheLatestMatchingCall) {
  struct Case {
    const char* name;
    std::vector<QuorelMessage> input;
    std::vector<Json> want_content;  // the content of each output message, in order
  };
  const Json call_a = Json::array({tool_use("a")});
  // In the first case the result of a moves behind its call in message 1, and message 2 keeps only
  // its text. In the second both results leave message 2, which then has nothing left and is
  // dropped; they are appended in the order they came, b before a, not in the order of the calls.
  // Only results inside user messages move, and only to a call that came earlier, so a result
  // placed before its call stays where it was.
  const std::vector<Case> cases = {
      {"result and text after the call",
       {message("1", "assistant", call_a), message("2", "user", Json::array({tool_result("a"), text("see")}))},
       {Json::array({tool_use("a"), tool_result("a")}), Json::array({text("see")})}},
      {"a user message of matched results only disappears",
       {message("1", "assistant", Json::array({tool_use("a"), tool_use("b")})),
        message("2", "user", Json::array({tool_result("b"), tool_result("a")}))},
       {Json::array({tool_use("a"), tool_use("b"), tool_result("b"), tool_result("a")})}},
      {"the later of two calls with the id receives it, past a user message",
       {message("1", "assistant", call_a), message("2", "assistant", call_a), message("3", "user", "between"),
        message("4", "user", Json::array({tool_result("a")}))},
       {call_a, Json::array({tool_use("a"), tool_result("a")}), "between"}},
      {"no matching call, or an id that is no string: kept",
       {message("1", "assistant", call_a),
        message("2", "user", Json::array({tool_result("zz"), tool_result(7), text("t")}))},
       {call_a, Json::array({tool_result("zz"), tool_result(7), text("t")})}},
      {"a result before its call stays",
       {message("1", "user", Json::array({tool_result("a")})), message("2", "assistant", call_a)},
       {Json::array({tool_result("a")}), call_a}},
      {"text content and results inside an assistant message are left alone",
       {message("1", "assistant", Json::array({tool_use("a"), tool_result("a")})), message("2", "user", "plain")},
       {Json::array({tool_use("a"), tool_result("a")}), "plain"}},
      {"a user message of blocks without results stays whole",
       {message("1", "assistant", call_a),
        message("2", "user", Json::array({text("look"), {{"type", "image"}, {"source", {{"type", "base64"}}}}}))},
       {call_a, Json::array({text("look"), {{"type", "image"}, {"source", {{"type", "base64"}}}}})}},
      {"an assistant message with text content is no candidate",
       {message("1", "assistant", "words"), message("2", "user", Json::array({tool_result("a")}))},
       {"words", Json::array({tool_result("a")})}},
  };
  for (const auto& c : cases) {
    auto out = merge_tool_results(c.input);
    // Ends the test on a wrong count, so that the loop below cannot index past either list.
    ASSERT_EQ(out.size(), c.want_content.size()) << c.name;
    for (std::size_t i = 0; i < out.size(); ++i) EXPECT_EQ(*out[i].content, c.want_content[i]) << c.name << " #" << i;
  }
}

// The merge as first written: each result looks for its call by walking
// back over every message merged so far.
std::vector<QuorelMessage> merged_by_scan(std::vector<QuorelMessage> messages) {
  // Type and presence are checked before the value is read, because ids may be numbers or null and
  // a key may be missing.
  auto is = [](const Json& b, const char* key, const std::string& want) {
    return b.is_object() && b.contains(key) && b[key].is_string() && b[key].get<std::string>() == want;
  };
  std::vector<QuorelMessage> out;
  // The pointer goes into out, so it is good only until the next push_back; the loop below uses it
  // at once for the block in hand.
  auto latest_call = [&](const Json& result) -> QuorelMessage* {
    if (!result.contains("tool_use_id") || !result["tool_use_id"].is_string()) return nullptr;
    const std::string wanted = result["tool_use_id"];
    // Counts down without wrapping below zero: with three messages it visits 2, 1 and 0. The first
    // match is therefore the latest call.
    for (std::size_t back = out.size(); back-- > 0;) {
      const auto& c = out[back].content;
      if (out[back].type == "assistant" && c && c->is_array() &&
          std::any_of(c->begin(), c->end(), [&](const Json& b) { return is(b, "type", "tool_use") && is(b, "id", wanted); }))
        return &out[back];
    }
    return nullptr;
  };
  for (auto& m : messages) {
    if (m.type == "user" && m.content && m.content->is_array()) {
      Json kept = Json::array();
      // Counts every result block, matched or not, to tell a message emptied by the merge from one
      // that had no blocks to begin with; the latter stays.
      std::size_t results = 0;
      for (auto& block : *m.content) {
        QuorelMessage* call = nullptr;
        // The comma keeps both steps under the if: the count goes up, and the call is looked up. A
        // block with a call is moved to the end of that call's content, any other to kept.
        if (is(block, "type", "tool_result")) ++results, call = latest_call(block);
        (call ? *call->content : kept).push_back(std::move(block));
      }
      if (results > 0 && kept.empty()) continue;
      m.content = std::move(kept);
    }
    out.push_back(std::move(m));
  }
  return out;
}

// Seeded sessions of calls and results in every order: ids used by several
// calls, results before, far after or without their call, ids that are no
// string, results inside assistant messages, text contents, other kinds.
TEST(MergeToolResults, SameAsScanningBackForEachResult) {
  for (unsigned seed = 1; seed <= 40; ++seed) {
    std::mt19937 rng(seed);
    // Gives 0 to n - 1. The output of mt19937 is fixed by the standard while the distributions are
    // not, so taking the remainder makes the same sessions for a seed with every library.
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    auto id = [&]() -> Json {
      // One id in twelve is the number 7 or null. The others are t0 to t7, few enough that several
      // calls in a session of up to 60 messages can share one.
      if (pick(12) == 0) return pick(2) ? Json(7) : Json(nullptr);
      return "t" + std::to_string(pick(8));
    };
    std::vector<QuorelMessage> session;
    const int count = 1 + pick(60);
    for (int i = 0; i < count; ++i) {
      Json blocks = Json::array();
      for (int b = pick(4); b > 0; --b) {
        // A quarter of the blocks are texts, a quarter results, the other half calls. pick(4)
        // above also gives 0, so empty block lists occur.
        switch (pick(4)) {
          case 0: blocks.push_back(text("w" + std::to_string(i))); break;
          case 1: blocks.push_back(tool_result(id())); break;
          default: {
            Json call = tool_use("x");
            call["id"] = id();
            blocks.push_back(std::move(call));
          }
        }
      }
      // One message in three is an assistant's, one in nine (two thirds of a sixth) a system one,
      // the rest are the user's. Calls thus also land in messages of other types, where no result
      // may find them.
      const char* type = pick(3) == 0 ? "assistant" : pick(6) == 0 ? "system" : "user";
      session.push_back(message(std::to_string(i), type, pick(8) == 0 ? Json("plain") : std::move(blocks)));
    }
    const auto want = merged_by_scan(session);
    const auto got = merge_tool_results(session);
    ASSERT_EQ(got.size(), want.size()) << seed;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].uuid, want[i].uuid) << seed << " #" << i;
      EXPECT_EQ(*got[i].content, *want[i].content) << seed << " #" << i;
    }
  }
}

// ---------------------------------------------------------------------------
// page_messages_from_end
// ---------------------------------------------------------------------------

TEST(PageMessagesFromEnd, CountsFromTheNewestEnd) {
  // The uuid is the position, 0 being the oldest.
  auto messages = [](int n) {
    std::vector<QuorelMessage> out;
    for (int i = 0; i < n; ++i) out.push_back(message(std::to_string(i), "user", "x"));
    return out;
  };
  struct Case {
    int n;
    std::uint64_t offset, limit;
    std::vector<std::string> want;
    bool has_more;
    std::uint64_t next;
  };
  // Of ten messages, offset 0 and limit 3 give 7, 8 and 9, still oldest first, and the next offset
  // is 3. At offset 9 only message 0 is left, so the next offset is 10 and not 12. An offset past
  // the end gives an empty page and comes back unchanged, as 12 does here.
  for (const auto& c : std::vector<Case>{{10, 0, 3, {"7", "8", "9"}, true, 3},
                                         {10, 9, 3, {"0"}, false, 10},
                                         {10, 10, 3, {}, false, 10},
                                         {10, 12, 3, {}, false, 12},
                                         {3, 0, 3, {"0", "1", "2"}, false, 3},
                                         {0, 4, 5, {}, false, 4}}) {
    auto page = page_messages_from_end(messages(c.n), c.offset, c.limit);
    EXPECT_EQ(uuids(page.messages), c.want) << c.n << "/" << c.offset;
    EXPECT_EQ(page.total_count, static_cast<std::uint64_t>(c.n));
    EXPECT_EQ(page.has_more, c.has_more) << c.n << "/" << c.offset;
    EXPECT_EQ(page.next_offset, c.next) << c.n << "/" << c.offset;
  }
}

// ---------------------------------------------------------------------------
// Routing to readers other than the primary provider
// ---------------------------------------------------------------------------

// A stand-in reader: sessions and messages from fixed lists, and the last
// flag it was handed.
struct FakeStore {
  // The reader's functions have no captures, so their data is static and lasts from one test to
  // the next.
  static inline std::vector<QuorelSession> sessions;
  static inline std::vector<QuorelMessage> messages;
  static inline std::optional<bool> last_flag;
  static inline std::string last_path;
};
Result<std::vector<QuorelSession>> fake_sessions(const providers::ReaderContext&, std::string_view project,
                                                 bool exclude) {
  FakeStore::last_flag = exclude;
  FakeStore::last_path = project;
  // The flag and the path are recorded before this check, so they are known for a failing call as
  // well.
  if (project == "/broken") return Error("Grok base path not found");
  return FakeStore::sessions;
}
Result<std::vector<QuorelMessage>> fake_messages(const providers::ReaderContext&, std::string_view path) {
  FakeStore::last_path = path;
  if (path == "/broken") return Error("Grok session not found");
  return FakeStore::messages;
}
const providers::ProviderParts& fake_parts() {
  // Both are static, because parts keeps the address of reader and the caller gets a reference to
  // parts.
  static const providers::ReaderOps reader{.load_sessions = fake_sessions, .load_messages = fake_messages};
  static const providers::ProviderParts parts{.reader = &reader};
  return parts;
}
const std::vector<providers::ProviderRow> kFakeRows = providers::rows_with("grok", fake_parts);

QuorelSession session_row(std::string id, std::string last_message_time, std::string last_modified = "") {
  QuorelSession s;
  s.session_id = std::move(id);
  s.last_message_time = std::move(last_message_time);
  s.last_modified = std::move(last_modified);
  return s;
}
std::vector<std::string> ids(const std::vector<QuorelSession>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.session_id);
  return out;
}

TEST(ProviderRouting, UnknownIdsAndReaderErrors) {
  // Ids are compared exactly, so Quorel and GROK are as unknown as foo.
  for (std::string id : {"foo", "Quorel", "GROK"}) {
    EXPECT_EQ(load_provider_sessions(no_home(), id, "/p", false, kFakeRows).error(), "Unknown provider: " + id);
    EXPECT_EQ(load_provider_sessions_page(no_home(), id, "/p", false, {}, {}, kFakeRows).error(),
              "Unknown provider: " + id);
    EXPECT_EQ(load_provider_messages(no_home(), id, "/s", kFakeRows).error(), "Unknown provider: " + id);
    EXPECT_EQ(load_provider_messages_paginated(no_home(), id, "/s", {}, {}, false, kFakeRows).error(),
              "Unknown provider: " + id);
    EXPECT_EQ(get_provider_message_offset(no_home(), id, "/s", "u", false, kFakeRows).error(),
              "Unknown provider: " + id);
    // The lookup of a single session takes no rows here and refuses these ids with the same
    // message it has for grok below, whether the id is known or not.
    EXPECT_EQ(load_provider_session_by_path(no_home(), id, "/p", "/p/a.jsonl", false).error(),
              "Single-session lookup is not supported for provider: " + id);
  }
  EXPECT_EQ(load_provider_session_by_path(no_home(), "grok", "/p", "/p/a.jsonl", false).error(),
            "Single-session lookup is not supported for provider: grok");
  // The primary provider is a row like the others: its reader checks the path.
  EXPECT_EQ(load_messages_for_provider(no_home(), "quorel", "/s", kFakeRows).error(),
            "session_path must be an absolute .jsonl path");

  // An error of the reader comes through word for word, with nothing added about the provider.
  EXPECT_EQ(load_provider_sessions(no_home(), "grok", "/broken", false, kFakeRows).error(), "Grok base path not found");
  EXPECT_EQ(load_provider_sessions_page(no_home(), "grok", "/broken", false, {}, {}, kFakeRows).error(),
            "Grok base path not found");
  EXPECT_EQ(load_provider_messages(no_home(), "grok", "/broken", kFakeRows).error(), "Grok session not found");
  EXPECT_EQ(get_provider_message_offset(no_home(), "grok", "/broken", "u", false, kFakeRows).error(),
            "Grok session not found");
}

TEST(ProviderSessions, PagesAreSortedAndCut) {
  FakeStore::sessions.clear();
  for (int i = 0; i < 25; ++i) {
    char t[32];
    // The minute is the number of the session, so r24 is the newest and r0 the oldest. The text
    // takes 20 characters, which t holds with room to spare.
    std::snprintf(t, sizeof t, "2024-05-01T10:%02d:00Z", i);
    FakeStore::sessions.push_back(session_row("r" + std::to_string(i), t));
  }
  // The wanted pages do not depend on how the list is shuffled, only on the sort that follows.
  std::shuffle(FakeStore::sessions.begin(), FakeStore::sessions.end(), std::mt19937(7));
  auto newest = [](int from, int to) {  // ids newest first
    std::vector<std::string> out;
    for (int i = from; i >= to; --i) out.push_back("r" + std::to_string(i));
    return out;
  };
  struct Case {
    std::optional<std::uint64_t> offset, limit;
    std::vector<std::string> want;
    std::uint64_t next, limit_used;
    bool has_more;
  };
  // At offset 10, r24 to r15 are skipped and r14 to r5 come back, with 20 as the next offset. A
  // limit of 0 is raised to 1, 1000 is lowered to 500, and without one 250 applies. With the
  // offset at UINT64_MAX, adding the limit of 500 would wrap round to 499; the next offset has to
  // stay as it was and has_more false.
  for (const auto& c : std::vector<Case>{{10, 10, newest(14, 5), 20, 10, true},
                                         {20, 10, newest(4, 0), 25, 10, false},
                                         {40, 10, {}, 40, 10, false},
                                         {{}, 0, newest(24, 24), 1, 1, true},
                                         {{}, {}, newest(24, 0), 25, 250, false},
                                         {UINT64_MAX, 1000, {}, UINT64_MAX, 500, false}}) {
    auto page = load_provider_sessions_page(no_home(), "grok", "/p", false, c.offset, c.limit, kFakeRows);
    ASSERT_TRUE(page) << page.error();
    EXPECT_EQ(ids(page->sessions), c.want);
    EXPECT_EQ(page->total, 25u);
    EXPECT_EQ(page->offset, c.offset.value_or(0));
    EXPECT_EQ(page->limit, c.limit_used);
    EXPECT_EQ(page->next_offset, c.next);
    EXPECT_EQ(page->has_more, c.has_more);
  }
}

TEST(ProviderSessions, NewestInstantFirstThenByModifiedText) {
  // In UTC ten-plus-two is 08:00, so it comes after nine-thirty, though its text is the greater
  // one. fraction is half a second later than nine-thirty. An empty time and garbage both count as
  // no time: these rows go last, by last_modified, so February comes before January.
  FakeStore::sessions = {
      session_row("no-time-a", "", "2024-01-01"), session_row("ten-plus-two", "2024-05-01T10:00:00+02:00"),
      session_row("no-time-b", "garbage", "2024-02-01"), session_row("nine-thirty", "2024-05-01T09:30:00Z"),
      session_row("fraction", "2024-05-01T09:30:00.5Z")};
  auto page = load_provider_sessions_page(no_home(), "grok", "/p", false, {}, {}, kFakeRows);
  EXPECT_THAT(ids(page->sessions), ElementsAre("fraction", "nine-thirty", "ten-plus-two", "no-time-b", "no-time-a"));
}

TEST(ProviderSessions, ProviderFilledInThePageOnlyAndTheFlagPassedOn) {
  FakeStore::sessions = {session_row("a", "2024-01-01T00:00:00Z"), session_row("b", "2024-01-02T00:00:00Z")};
  // A provider given by the reader must survive; the page fills in only the row that has none.
  FakeStore::sessions[0].provider = "other";
  auto list = load_provider_sessions(no_home(), "grok", "/p", true, kFakeRows);
  EXPECT_EQ(FakeStore::last_flag, true);
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].provider, "other");
  EXPECT_EQ((*list)[1].provider, std::nullopt);  // the list is as the reader made it, unsorted
  // Nothing fills the provider in on the way to JSON either.
  EXPECT_EQ(records::to_json((*list)[1]).dump().find("\"provider\":\"grok\""), std::string::npos);

  auto page = load_provider_sessions_page(no_home(), "grok", "/p", false, {}, {}, kFakeRows);
  EXPECT_EQ(FakeStore::last_flag, false);
  EXPECT_THAT(ids(page->sessions), ElementsAre("b", "a"));
  EXPECT_EQ(page->sessions[0].provider, "grok");
  EXPECT_EQ(page->sessions[1].provider, "other");
}

TEST(ProviderMessages, PagesAndOffsetsCountMergedAndShownMessages) {
  FakeStore::messages = {message("m1", "assistant", Json::array({tool_use("a")})),
                         message("m2", "user", Json::array({tool_result("a")})),  // merged away
                         message("m3", "user", "side", true),
                         message("dup", "assistant", "older"),
                         message("m5", "user", "hi"),
                         message("dup", "assistant", "newer"),
                         message("m7", "user", "last")};
  // Seven messages become six: m2 held nothing but the result of a, which is now the second block
  // of m1.
  auto all = load_provider_messages(no_home(), "grok", "/s", kFakeRows);
  EXPECT_THAT(uuids(*all), ElementsAre("m1", "m3", "dup", "m5", "dup", "m7"));
  EXPECT_EQ(all->front().content->size(), 2u);
  EXPECT_EQ(all->front().provider, "grok");

  struct Case {
    std::optional<bool> exclude;
    std::uint64_t total;
    std::vector<std::string> newest_two;
  };
  // Without m3, the side message, the total drops from 6 to 5. The newest two are the same either
  // way, as m3 is older.
  for (const auto& c : std::vector<Case>{{{}, 6, {"dup", "m7"}}, {true, 5, {"dup", "m7"}}}) {
    auto page = load_provider_messages_paginated(no_home(), "grok", "/s", 0, 2, c.exclude.value_or(false), kFakeRows);
    EXPECT_EQ(page->total_count, c.total);
    EXPECT_EQ(uuids(page->messages), c.newest_two);
    EXPECT_TRUE(page->has_more);
    EXPECT_EQ(page->next_offset, 2u);
  }

  struct OffsetCase {
    std::string uuid;
    bool exclude;
    std::optional<std::uint64_t> want;
  };
  // Offsets count from the newest message: m7 is 0, the newer dup 1, m5 2, the older dup 3, m3 4
  // and m1 5. For a uuid used twice the newer one is found. Leaving out m3 moves m1 to 4. A
  // message that is merged away, left out or unknown gives no offset, which is not an error.
  for (const auto& c : std::vector<OffsetCase>{{"m7", false, 0},
                                               {"dup", false, 1},
                                               {"m1", false, 5},
                                               {"m1", true, 4},
                                               {"m3", true, std::nullopt},
                                               {"m2", false, std::nullopt},
                                               {"nope", false, std::nullopt}}) {
    auto got = get_provider_message_offset(no_home(), "grok", "/s", c.uuid, c.exclude, kFakeRows);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got, c.want) << c.uuid << " " << c.exclude;
    if (!*got) continue;
    // That offset gives a page whose newest message is the one sought.
    auto page = load_provider_messages_paginated(no_home(), "grok", "/s", **got, 1, c.exclude, kFakeRows);
    EXPECT_EQ(page->messages.back().uuid, c.uuid);
  }
}

// ---------------------------------------------------------------------------
// The primary provider through the same commands
// ---------------------------------------------------------------------------

class PrimaryTest : public ::testing::Test {
 protected:
  // Declared first, because members below take their paths from it when they are built.
  TempDir home_;
  ScopedEnv home_env_{"HOME", home_.path().string()};
  ScopedEnv config_env_{"QUOREL_CONFIG_DIR", std::nullopt};
  fs::path projects_ = home_.path() / ".quorel" / "projects";
  providers::ReaderContext ctx_ = providers::fixture_context(home_.path());

  fs::path write_session(const std::string& name, const std::string& body) {
    return home_.write(".quorel/projects/-w-app/" + name, body);
  }
};

TEST_F(PrimaryTest, ToolResultLineFoldsIntoItsCall) {
  auto path = write_session(
      "s1.jsonl", log_line("assistant", "call", R"([{"type":"tool_use","id":"t1","name":"Read","input":{}}])") +
                      log_line("user", "result", R"([{"type":"tool_result","tool_use_id":"t1","content":"ok"}])") +
                      log_line("user", "after", R"("thanks")"));
  auto messages = load_provider_messages(ctx_, "quorel", path.string());
  ASSERT_TRUE(messages) << messages.error();
  // The line of the result is gone as a message of its own and lives on as the second block of the
  // call.
  EXPECT_THAT(uuids(*messages), ElementsAre("call", "after"));
  const Json& content = *(*messages)[0].content;
  ASSERT_EQ(content.size(), 2u);
  EXPECT_EQ(content[1]["type"], "tool_result");
  EXPECT_EQ(content[1]["tool_use_id"], "t1");
  for (const auto& m : *messages) EXPECT_EQ(m.provider, "quorel");
}

// Whatever a line holds, the page's path answers the same message as the
// whole-session loader, apart from the provider it fills in.
TEST_F(PrimaryTest, BothPathsAnswerTheSameMessageForEveryLineKind) {
  struct Case {
    const char* name;
    std::string line;
  };
  const std::string image =
      R"({"type":"image","source":{"type":"base64","media_type":"image/png","data":"iVBORw0KGgo="}})";
  const std::vector<Case> cases = {
      {"user text", log_line("user", "u", R"("hello")")},
      {"user text and image blocks", log_line("user", "u", R"([{"type":"text","text":"see this"},)" + image + "]")},
      {"interrupted prompt", log_line("user", "u", R"([{"type":"text","text":"[Request interrupted by user]"}])")},
      {"result without its call", log_line("user", "u", R"([{"type":"tool_result","tool_use_id":"x","content":"ok"}])")},
      {"assistant text and thinking",
       log_line("assistant", "a", R"([{"type":"thinking","thinking":"hm"},{"type":"text","text":"done"}])")},
      {"assistant tool call",
       log_line("assistant", "a", R"([{"type":"tool_use","id":"t","name":"TodoWrite","input":{"todos":[]}}])")},
      {"local command", R"({"type":"system","subtype":"local_command","uuid":"s","sessionId":"s1",)"
                        R"("timestamp":"2025-01-01T00:00:00.000Z","content":"<command-name>/cost</command-name>"})"
                        "\n"},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Each case gets a file of its own, kind0.jsonl, kind1.jsonl and so on, so none of them meets
    // the lines or cached data of another.
    auto path = write_session("kind" + std::to_string(n++) + ".jsonl", c.line);
    auto whole = providers::quorel::load_session_chain_messages(ctx_.cache().get<providers::quorel::SessionCaches>(), path);
    ASSERT_TRUE(whole) << c.name << ": " << whole.error();
    ASSERT_EQ(whole->size(), 1u) << c.name;
    // The direct loader leaves the provider to its caller; it is filled in here so that the JSON
    // of both can be compared whole.
    for (auto& m : *whole) m.provider = "quorel";
    const Json want = records::to_json(*whole);

    auto page = load_provider_messages_paginated(ctx_, "quorel", path.string(), {}, {}, false);
    ASSERT_TRUE(page) << c.name << ": " << page.error();
    EXPECT_EQ(records::to_json(page->messages), want) << c.name;
    auto all = load_provider_messages(ctx_, "quorel", path.string());
    ASSERT_TRUE(all) << c.name << ": " << all.error();
    EXPECT_EQ(records::to_json(*all), want) << c.name;
  }
}

TEST_F(PrimaryTest, PagesOfTenMessages) {
  std::string body;
  for (int i = 0; i < 10; ++i) body += log_line("user", "u" + std::to_string(i), R"("hi")");
  auto path = write_session("ten.jsonl", body);
  auto page = load_provider_messages_paginated(ctx_, "quorel", path.string(), 0, 3, false);
  ASSERT_TRUE(page) << page.error();
  EXPECT_THAT(uuids(page->messages), ElementsAre("u7", "u8", "u9"));
  EXPECT_EQ(page->total_count, 10u);
  EXPECT_TRUE(page->has_more);
  EXPECT_EQ(page->next_offset, 3u);

  struct Case {
    std::optional<std::uint64_t> offset, limit;
    std::size_t size;
  };
  // A limit of 0 gives one message, no limit all ten, and at offset 9 just one is left, however
  // high the limit.
  for (const auto& c : std::vector<Case>{{{}, 0, 1}, {{}, {}, 10}, {9, 1000, 1}})
    EXPECT_EQ(
        load_provider_messages_paginated(ctx_, "quorel", path.string(), c.offset, c.limit, false)->messages.size(),
        c.size);

  EXPECT_EQ(get_provider_message_offset(ctx_, "quorel", path.string(), "u9", false).value(), 0u);
  // u2 has seven newer messages, u3 to u9, so its offset is 7.
  EXPECT_EQ(get_provider_message_offset(ctx_, "quorel", path.string(), "u2", false).value(), 7u);
  EXPECT_EQ(get_provider_message_offset(ctx_, "quorel", path.string(), "zz", false).value(), std::nullopt);
}

TEST_F(PrimaryTest, MergeStaysWithinThePage) {
  auto path = write_session(
      "split.jsonl", log_line("assistant", "call", R"([{"type":"tool_use","id":"t1","name":"Read","input":{}}])") +
                         log_line("user", "result", R"([{"type":"tool_result","tool_use_id":"t1","content":"ok"}])"));
  // The newest line alone is the result. Its call is on the next page, so it has nothing to fold
  // into and stays a message. With both lines in the page they become one message, yet the total
  // stays 2, unlike with the fake reader above, whose totals count after the merge.
  auto page = load_provider_messages_paginated(ctx_, "quorel", path.string(), 0, 1, false);
  EXPECT_THAT(uuids(page->messages), ElementsAre("result"));
  EXPECT_EQ(page->total_count, 2u);
  auto both = load_provider_messages_paginated(ctx_, "quorel", path.string(), 0, 2, false);
  EXPECT_THAT(uuids(both->messages), ElementsAre("call"));
  EXPECT_EQ(both->total_count, 2u);  // the merge does not change the counts
}

TEST_F(PrimaryTest, SessionPathsOutsideTheRootsAreRefused) {
  TempDir elsewhere;
  auto outside = elsewhere.write("x.jsonl", log_line("user", "u", R"("hi")"));
  EXPECT_FALSE(load_provider_messages(ctx_, "quorel", outside.string()));
  EXPECT_FALSE(load_provider_messages_paginated(ctx_, "quorel", outside.string(), {}, {}, false));
  EXPECT_FALSE(get_provider_message_offset(ctx_, "quorel", outside.string(), "u", false));
  // The path starts below projects_, but its three steps up lead from -w-app through projects and
  // .quorel to the home folder, outside the roots.
  EXPECT_FALSE(load_provider_messages(ctx_, "quorel", (projects_ / "-w-app/../../../x.jsonl").string()));
}

TEST_F(PrimaryTest, SessionListsAndTheSingleRow) {
  auto path = write_session("s1.jsonl", log_line("user", "u1", R"("hello there")"));
  const std::string project = (projects_ / "-w-app").string();
  auto list = load_provider_sessions(ctx_, "quorel", project, false);
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0].provider, "quorel");
  auto page = load_provider_sessions_page(ctx_, "quorel", project, false, {}, 0);
  ASSERT_EQ(page->sessions.size(), 1u);
  EXPECT_EQ(page->limit, 1u);
  EXPECT_EQ(page->sessions[0].provider, "quorel");

  auto row = load_provider_session_by_path(ctx_, "quorel", project, path.string(), false);
  // Two things are tested: the call worked, and it found a row. A missing file, as below, is a
  // success with no row in it.
  ASSERT_TRUE(row && *row);
  EXPECT_EQ((*row)->provider, "quorel");
  EXPECT_EQ(load_provider_session_by_path(ctx_, "quorel", project, project + "/missing.jsonl", false).value(), std::nullopt);
  struct Case {
    std::string project, file, error;
  };
  // A project path of blanks counts as missing rather than as relative.
  for (const auto& c : std::vector<Case>{{project, project + "/s1.json", "file_path must be an absolute .jsonl path"},
                                         {"rel/p", path.string(), "project_path must be an absolute path"},
                                         {"   ", path.string(), "project_path is required"}})
    EXPECT_EQ(load_provider_session_by_path(ctx_, "quorel", c.project, c.file, false).error(), c.error);
}

// ---------------------------------------------------------------------------
// scan_all_projects
// ---------------------------------------------------------------------------

// Stand-in scans: "slow" ends last although it starts first.
std::atomic<int> g_fast_done{0};
QuorelProject provider_row(std::string name, std::string last_modified, std::string provider,
                           std::uint64_t sessions = 1) {
  auto p = project_row(std::move(name), std::move(last_modified), sessions);
  p.provider = std::move(provider);
  return p;
}
Result<std::vector<QuorelProject>> slow_scan(const providers::ReaderContext&) {
  // Waits until fast_scan has run, so codex ends after gemini whenever the two run side by side.
  // After 5000 waits of a millisecond, about five seconds, it goes on regardless, and a serial run
  // cannot hang.
  for (int i = 0; i < 5000 && g_fast_done.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // slow-empty has the latest time of all but no sessions, so it shows that the scan drops empty
  // projects.
  return std::vector<QuorelProject>{provider_row("slow-a", "2025-01-01T00:00:00Z", "codex"),
                                    provider_row("slow-empty", "2025-06-01T00:00:00Z", "codex", 0)};
}
Result<std::vector<QuorelProject>> fast_scan(const providers::ReaderContext&) {
  g_fast_done = 1;
  return std::vector<QuorelProject>{provider_row("fast-a", "2025-01-01T00:00:00Z", "gemini"),
                                    provider_row("fast-b", "not a time", "gemini")};
}
Result<std::vector<QuorelProject>> failing_scan(const providers::ReaderContext&) { return Error("Grok base path not found"); }
// An error value and an exception are two ways to fail, and the scan has to live through both.
Result<std::vector<QuorelProject>> throwing_scan(const providers::ReaderContext&) { throw std::runtime_error("reader broke"); }

const std::vector<providers::ScanEntry> kFakeTable = {
    {"codex", slow_scan}, {"gemini", fast_scan}, {"grok", failing_scan}, {"kimi", throwing_scan}};

// "provider" or "provider/label" per row.
std::vector<std::string> sources(const std::vector<QuorelProject>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows)
    out.push_back(r.provider.value_or("-") + (r.custom_directory_label ? "/" + *r.custom_directory_label : ""));
  return out;
}

class ScanAllTest : public PrimaryTest {
 protected:
  // The flag stays set after a test that ran fast_scan; without the reset slow_scan would no
  // longer wait.
  void SetUp() override { g_fast_done = 0; }
  // A primary-provider project with one session written at `mtime`.
  void primary_project(const fs::path& base_rel, const std::string& name, std::int64_t mtime) {
    auto file = home_.write(base_rel / "projects" / name / "s.jsonl", log_line("user", "u", R"("hi")"));
    struct timespec times[2] = {{mtime, 0}, {mtime, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  }
  // The primary row's entry of the real table first, then `table`.
  std::vector<QuorelProject> scan(const ScanAllRequest& request, std::vector<providers::ScanEntry> table = {}) {
    const auto real = providers::provider_scan_table();
    // The primary entry is copied in front of the fake ones, so it comes first when times tie.
    table.insert(table.begin(), real.front());
    EXPECT_EQ(table.front().id, "quorel");
    // Declared after the table, so its threads are joined before the table goes away.
    ThreadRunner threads;
    return scan_all_projects(ctx_, request, table, threads.runner());
  }
};

TEST_F(ScanAllTest, ProviderScansGatheredInTableOrderAndFailuresLogged) {
  ScanAllRequest request;
  request.active_providers = std::vector<std::string>{"kimi", "grok", "gemini", "codex", "codex", "unheard-of"};
  testing::internal::CaptureStderr();
  ThreadRunner threads;
  auto rows = scan_all_projects(ctx_, request, kFakeTable, threads.runner());
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(threads.started(), 4u);  // codex once, however often listed
  // Equal times keep table order (slow before fast); the empty project is gone.
  EXPECT_THAT(names(rows), ElementsAre("slow-a", "fast-a", "fast-b"));
  EXPECT_THAT(err, HasSubstr("grok scan failed: Grok base path not found"));
  // An exception leaving the function of a std::thread would end the process, so the scan has to
  // catch it within the work and turn it into this line.
  EXPECT_THAT(err, HasSubstr("Provider scan task failed to join: "));
  EXPECT_THAT(err, HasSubstr("reader broke"));
  EXPECT_THAT(err, testing::Not(HasSubstr("unheard-of")));
}

TEST_F(ScanAllTest, ActiveListDecidesTheSources) {
  primary_project(".quorel", "-w-one", 1'700'000'000);
  const std::vector<providers::ScanEntry> table = {{"gemini", fast_scan}};
  struct Case {
    const char* name;
    std::optional<std::vector<std::string>> active;
    std::vector<std::string> want;
  };
  // fast-a is from January 2025 and comes first. The primary project has a file time of
  // 1'700'000'000, which is in November 2023, so its two rows follow, and fast-b, whose time
  // cannot be read, is last. The session line itself is dated 2025-01-01 like fast-a; were rows
  // dated by it, the tie would put quorel in front.
  for (const auto& c :
       std::vector<Case>{{"absent: every provider", std::nullopt, {"gemini", "quorel", "quorel/Extra", "gemini"}},
                         {"empty: nothing", std::vector<std::string>{}, {}},
                         {"without the primary", std::vector<std::string>{"gemini"}, {"gemini", "gemini"}},
                         {"primary only", std::vector<std::string>{"quorel"}, {"quorel", "quorel/Extra"}}}) {
    ScanAllRequest request;
    request.active_providers = c.active;
    // The same folder again as an extra one: its projects come twice.
    request.custom_paths = {{(home_.path() / ".quorel").string(), "Extra"}};
    EXPECT_EQ(sources(scan(request, table)), c.want) << c.name;
  }
}

TEST_F(ScanAllTest, ExtraFoldersAreCheckedAndScannedInTheirCheckedForm) {
  // An extra folder reached through a linked parent: the rows name the real
  // folder, the one the check resolved.
  primary_project("real/extra", "-w-two", 1'700'000'000);
  fs::create_directory_symlink(home_.path() / "real", home_.path() / "via");
  ScanAllRequest request;
  request.active_providers = std::vector<std::string>{"quorel"};
  // One path is relative, one does not exist and one is good. The first two are logged and
  // skipped, and the good one is still scanned.
  request.custom_paths = {{"relative/folder", "Bad"},
                          {(home_.path() / "nowhere").string(), "Missing"},
                          {(home_.path() / "via/extra").string(), std::nullopt}};
  testing::internal::CaptureStderr();
  auto rows = scan(request);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_THAT(err, HasSubstr("Skipping invalid custom Quorel path: Custom path must be absolute: relative/folder"));
  EXPECT_THAT(err, HasSubstr("Skipping invalid custom Quorel path: Cannot read metadata for "));
  ASSERT_EQ(sources(rows), std::vector<std::string>{"quorel"});  // no label; no default folder either
  // canonical also resolves links in the path of the temporary folder itself; without it the
  // comparison could fail where that folder is reached through one.
  const auto real = fs::canonical(home_.path() / "real/extra/projects");
  EXPECT_EQ(fs::path(rows[0].path).parent_path(), real);
}

TEST_F(ScanAllTest, RefusedPrimaryFolderGivesNoRows) {
  primary_project(".quorel", "-w-one", 1'700'000'000);
  ScanAllRequest request;
  request.active_providers = std::vector<std::string>{"quorel"};
  // Names the very folder used below, only written with a step up and down again. That is refused,
  // and the scan does not fall back to the default folder, which does hold a project.
  request.quorel_path = (home_.path() / ".quorel/../.quorel").string();
  testing::internal::CaptureStderr();
  EXPECT_TRUE(scan(request).empty());
  testing::internal::GetCapturedStderr();
  request.quorel_path = (home_.path() / ".quorel").string();
  EXPECT_EQ(scan(request).size(), 1u);
}

TEST(SortProjects, NewestInstantFirstThenTexts) {
  std::vector<QuorelProject> rows = {project_row("jan2", "2025-01-02T00:00:00Z"),
                                     project_row("a", "a"),
                                     project_row("jan3+2", "2025-01-03T00:00:00+02:00"),
                                     project_row("ab", "ab"),
                                     project_row("b", "b"),
                                     project_row("jan2-again", "2025-01-02T00:00:00.000Z")};
  sort_projects_newest_first(rows);
  // jan3+2 is 22:00Z on 2 January, so it is newer than jan2. jan2 and jan2-again are the same
  // instant and keep their order in the input, though their texts differ. Rows without a readable
  // time go last, the greater text first: b, ab, a.
  EXPECT_THAT(names(rows), ElementsAre("jan3+2", "jan2", "jan2-again", "b", "ab", "a"));
}

}  // namespace
}  // namespace lorevane::commands::multi_provider
