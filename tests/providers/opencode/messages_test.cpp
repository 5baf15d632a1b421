/*
 * Checks how OpenCode messages are read by session path, built from stored JSON and searched by
 * text. Some tests read a shared fixture store, while others write a few rows or JSON files under
 * a FixtureHome of their own, so that expected values stand beside their input. load_messages_in
 * answers from the database when it has the session and otherwise from the storage tree; search_in
 * joins the hits of both, database first. The AsUser tests lock a folder and unlock it again
 * before their first assertion, since a failed ASSERT leaves the test at once.
 */
#include "providers/opencode/messages.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "as_user.hpp"
#include "fixture_store.hpp"
#include "providers/kit/fixture_home.hpp"
#include "providers/opencode/store.hpp"
#include "utils/text.hpp"

namespace lorevane::providers::opencode {
namespace {
namespace fs = std::filesystem;
using kit::fixtures::FixtureHome;

using fixture::kFixtureBase;

using fixture::kSchema;

// Order and repeats are kept, so comparing the result with a list of ids checks the sorting as
// well as which messages came back.
std::vector<std::string> uuids(const std::vector<records::QuorelMessage>& messages) {
  std::vector<std::string> out;
  for (const auto& m : messages) out.push_back(m.uuid);
  return out;
}

TEST(OpenCodeMessages, DatabaseMessagesWithTheirParts) {
  auto got = load_messages_in(kFixtureBase, "opencode.db", "opencode://proj_1/ses_1");
  ASSERT_TRUE(got) << got.error();
  // The storage tree's msg_extra for ses_1 is not read.
  ASSERT_EQ(uuids(*got), (std::vector<std::string>{"msg_a", "msg_b"}));
  const auto& user = (*got)[0];
  EXPECT_EQ(user.type, "user");
  EXPECT_EQ(user.timestamp, "2024-05-01T10:20:29.123+00:00");
  EXPECT_EQ(user.session_id, "ses_1");
  EXPECT_EQ(user.provider, "opencode");
  EXPECT_FALSE(user.usage || user.cost_usd || user.model);

  const auto& assistant = (*got)[1];
  EXPECT_EQ(assistant.type, "assistant");
  EXPECT_EQ(assistant.role, "assistant");
  EXPECT_EQ(assistant.model, "quorel-summit-4-8");
  EXPECT_EQ(assistant.parent_uuid, "msg_a");
  EXPECT_EQ(assistant.timestamp, "2024-05-01T10:20:30.123+00:00");
  // Guards the dereferences below: if content is empty, the test ends here instead of reading
  // through an empty value.
  ASSERT_TRUE(assistant.content);
  // The part that is not JSON is left out; the tool call and its result
  // come first, then the three step ends.
  ASSERT_EQ(assistant.content->size(), 5u);
  EXPECT_EQ((*assistant.content)[0]["input"]["command"], "ls -la");
  ASSERT_TRUE(assistant.usage);
  EXPECT_EQ(assistant.usage->input_tokens, 15u);
  EXPECT_EQ(assistant.usage->output_tokens, 2u);
  EXPECT_EQ(assistant.cost_usd, 0.5);
}

TEST(OpenCodeMessages, MessageFieldsFromTheirOwnData) {
  FixtureHome h;
  // The columns are id, session, time and data. Sorting uses the time column, not time.created
  // inside the data: m1 and m2 share 5 and m0 has 9. The rows bad and blob have time 1 and would
  // come first, but they are left out, one for not being JSON and one for being stored as a blob
  // instead of text.
  h.sqlite("oc/opencode.db",
           std::string(kSchema) +
               R"(INSERT INTO message VALUES
                    ('m2', 's', 5, '{"role":"tool","time":{"created":1714558830000},"cost":0,"tokens":{"input":1,"output":2}}'),
                    ('m1', 's', 5, '{"role":"Assistant","time":{"created":-1},"tokens":null}'),
                    ('m0', 's', 9, '{"time":{"created":1.5},"modelID":7}'),
                    ('bad', 's', 1, 'not json'),
                    ('blob', 's', 1, X'7B7D');
                  INSERT INTO part VALUES
                    ('p1', 'm2', 's', '{"type":"step-finish","cost":2,"tokens":{"input":9,"cache":{"read":3}}}');)");
  auto got = load_messages_in(h.at("oc"), "opencode.db", "s_project/s");
  ASSERT_TRUE(got) << got.error();
  // Equal times by id.
  ASSERT_EQ(uuids(*got), (std::vector<std::string>{"m1", "m2", "m0"}));
  const auto& m1 = (*got)[0];
  // The role is matched with its case, so "Assistant" falls to the type user, while role keeps the
  // stored spelling.
  EXPECT_EQ(m1.type, "user");
  EXPECT_EQ(m1.role, "Assistant");
  // A negative created gives an empty timestamp but does not drop the message. The 1.5 of m0 ends
  // the same way, as it is not an integer.
  EXPECT_EQ(m1.timestamp, "");
  // tokens is present but null, which still makes a usage, with no field set. m0 has neither
  // tokens nor a step part and so gets no usage.
  EXPECT_EQ(m1.usage, records::TokenUsage{});
  const auto& m2 = (*got)[1];
  EXPECT_EQ(m2.role, "tool");
  EXPECT_EQ(m2.type, "user");
  EXPECT_EQ(m2.timestamp, "2024-05-01T10:20:30+00:00");
  EXPECT_EQ(m2.cost_usd, 0.0);  // its own zero, not the parts' 2
  ASSERT_TRUE(m2.usage);
  // Usage is merged field by field: the message's own input 1 beats the part's 9, and the cache
  // read count, which the message lacks, is filled with the part's 3.
  EXPECT_EQ(m2.usage->input_tokens, 1u);
  EXPECT_EQ(m2.usage->output_tokens, 2u);
  EXPECT_EQ(m2.usage->cache_read_input_tokens, 3u);
  const auto& m0 = (*got)[2];
  // A missing role counts as user. The modelID 7 gives no model because it is not a string.
  EXPECT_EQ(m0.role, "user");
  EXPECT_EQ(m0.timestamp, "");
  EXPECT_FALSE(m0.model || m0.content || m0.usage);
}

// A text for inside an SQL string literal.
std::string quoted_sql(std::string text) {
  // Doubles each quote by inserting a second one, then goes on at + 2, behind the pair. For "it's"
  // the quote is at 2, the text becomes "it''s" and the search resumes at 4; resuming at 3 would
  // find the inserted quote again and never end.
  for (std::size_t at = text.find('\''); at != std::string::npos; at = text.find('\'', at + 2)) text.insert(at, 1, '\'');
  return text;
}

// A turn that failed keeps its error only in its own data; the page shows
// it as the failed turn's text, after whatever the parts gave.
TEST(OpenCodeMessages, AMessagesOwnErrorIsItsErrorText) {
  const std::string overflow = "This endpoint's maximum context length is 131072 tokens. However, you requested 140000.";
  // Gives an assistant message's data with zero cost and zero counts, so the cases differ only in
  // the error. A null argument leaves the error key out.
  const auto data = [](Json error) {
    Json d{{"role", "assistant"},
           {"time", {{"created", 1714558830000}, {"completed", 1714558831000}}},
           {"parentID", "m0"},
           {"modelID", "quorel-summit-4-8"},
           {"mode", "build"},
           {"cost", 0},
           {"tokens", {{"input", 0}, {"output", 0}, {"reasoning", 0}, {"cache", {{"read", 0}, {"write", 0}}}}}};
    if (!error.is_null()) d["error"] = std::move(error);
    return d;
  };
  const Json text_part{{"type", "text"}, {"text", "Half an answer"}};
  const auto error_block = [](const std::string& text) {
    return Json{{"is_error", true}, {"text", text}, {"type", "text"}};
  };
  struct Case {
    const char* name;
    Json data;
    std::vector<Json> parts;
    // nullopt means that the message must have no content at all, which is not the same as an
    // empty array.
    std::optional<Json> content;
  };
  // The text is taken from error.data.message if that is a non-empty string, otherwise from
  // error.name. With neither, as for the message 5 without a name, or with an error that is a
  // plain string, no block is added.
  const std::vector<Case> cases = {
      {"context overflow, no parts",
       data({{"name", "ContextOverflowError"}, {"data", {{"message", overflow}}}}), {},
       Json::array({error_block(overflow)})},
      {"aborted, by name", data({{"name", "MessageAbortedError"}, {"data", Json::object()}}), {},
       Json::array({error_block("MessageAbortedError")})},
      {"an empty message, by name", data({{"name", "APIError"}, {"data", {{"message", ""}}}}), {},
       Json::array({error_block("APIError")})},
      {"after the parts' blocks", data({{"name", "MessageAbortedError"}}), {text_part},
       Json::array({{{"type", "text"}, {"text", "Half an answer"}}, error_block("MessageAbortedError")})},
      {"an error without words", data({{"data", {{"message", 5}}}}), {}, std::nullopt},
      {"an error that is no object", data("failed"), {}, std::nullopt},
      {"no error", data(nullptr), {}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto m = build_message("m1", "s", c.data, c.parts);
    if (!c.content) {
      EXPECT_FALSE(m.content) << c.name;
      continue;
    }
    ASSERT_TRUE(m.content) << c.name;
    const Json got = *m.content;
    // The parts' blocks come as the converter writes them; the error block is the last.
    EXPECT_EQ(got.back(), c.content->back()) << c.name;
    EXPECT_EQ(got.size(), c.content->size()) << c.name;
    EXPECT_EQ(m.type, "assistant") << c.name;
    // data() writes a tokens object each time, so a usage is expected even though its counts are
    // all zero.
    EXPECT_TRUE(m.usage) << c.name;
  }

  // Stored so, in either variant's database, it loads and is found.
  for (const char* file : {"opencode.db", "kilo.db"}) {
    // A fresh home for each file name, so the base folder holds just the database being asked for.
    FixtureHome h;
    // The overflow text has an apostrophe in "endpoint's" that would end the SQL literal early,
    // hence quoted_sql. m0 has time 1 and m1 time 2, which puts the failed turn at index 1.
    h.sqlite(std::string("oc/") + file,
             std::string(kSchema) + "INSERT INTO message VALUES ('m0', 's', 1, '{\"role\":\"user\"}'), ('m1', 's', 2, '" +
                 quoted_sql(data({{"name", "ContextOverflowError"}, {"data", {{"message", overflow}}}}).dump()) +
                 "');INSERT INTO part VALUES ('p0', 'm0', 's', '{\"type\":\"text\",\"text\":\"Read every file\"}');");
    auto got = load_messages_in(h.at("oc"), file, "p/s");
    ASSERT_TRUE(got) << got.error();
    ASSERT_EQ(got->size(), 2u);
    EXPECT_EQ((*got)[1].content, Json::array({error_block(overflow)})) << file;
    // The error's name is in the stored data but not in what is shown.
    for (const auto& [q, want] : std::vector<std::pair<std::string, std::vector<std::string>>>{
             {"maximum context length", {"m1"}}, {"Maximum Context", {"m1"}}, {"ContextOverflowError", {}}}) {
      // The first two queries differ in case and both must find m1, so the search covers the error
      // block and ignores case.
      auto hits = search_in(h.at("oc"), file, q, 10);
      ASSERT_TRUE(hits) << hits.error();
      EXPECT_EQ(uuids(*hits), want) << file << " " << q;
    }
  }
}

TEST(OpenCodeMessages, PathTexts) {
  struct Case {
    const char* path;
    const char* error;  // nullptr: reads session ses_1
  };
  // The scheme is optional and segments after the session are ignored. A path without a session
  // segment is an invalid session path, while a trailing slash gives an empty session_id and thus
  // the other text. ".." and "C:" are refused as ids. p1 is not the project used for ses_1
  // elsewhere, yet its two messages load, so the project does not select them.
  const Case cases[] = {
      {"opencode://p1", "Invalid OpenCode session path: opencode://p1"},
      {"opencode://", "Invalid OpenCode session path: opencode://"},
      {"opencode://../ses_1", "Invalid project_id in path: opencode://../ses_1"},
      {"opencode://p1/C:", "Invalid session_id in path: opencode://p1/C:"},
      {"opencode://p1/", "Invalid session_id in path: opencode://p1/"},
      {"opencode://p1/ses_1/extra", nullptr},
      {"p1/ses_1", nullptr},
  };
  for (const auto& c : cases) {
    auto got = load_messages_in(kFixtureBase, "opencode.db", c.path);
    if (c.error) {
      ASSERT_FALSE(got) << c.path;
      EXPECT_EQ(got.error(), c.error);
    } else {
      ASSERT_TRUE(got) << c.path << ": " << got.error();
      EXPECT_EQ(got->size(), 2u) << c.path;
    }
  }
}

TEST(OpenCodeMessages, StorageTreeWhenTheDatabaseHasNone) {
  auto got = load_messages_in(kFixtureBase, "opencode.db", "opencode://proj_1/ses_json");
  ASSERT_TRUE(got) << got.error();
  // By file name; upper.JSON left out.
  ASSERT_EQ(uuids(*got), (std::vector<std::string>{"msg_1", "msg_2"}));
  const auto& first = (*got)[0];
  EXPECT_EQ(first.model, "quorel-summit-4-8");
  EXPECT_EQ(first.cost_usd, 0.25);
  EXPECT_EQ(first.usage->input_tokens, 7u);
  // prt_10 before prt_2: byte order of the names.
  EXPECT_EQ(*first.content, Json::parse(R"([{"text":"first by name, 50% done","type":"text"},
                                            {"text":"second by name","type":"text"}])"));
  const auto& second = (*got)[1];
  EXPECT_EQ(second.type, "user");
  EXPECT_EQ(second.role, "tool");
  EXPECT_FALSE(second.content);

  // An unknown session is a success with an empty list, so a caller cannot learn from an error
  // that the session does not exist.
  auto none = load_messages_in(kFixtureBase, "opencode.db", "opencode://proj_1/no_such_session");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST(OpenCodeMessagesAsUser, TheDatabaseSessionOpensNoStorageFile) {
  // Taking permissions away shows nothing for a user they do not bind, such as root, so the test
  // is skipped there.
  LOREVANE_SKIP_UNLESS_PERMISSIONS_BIND(permissions_bind());
  FixtureHome h;
  h.sqlite("oc/opencode.db", std::string(kSchema) + R"(INSERT INTO message VALUES ('m1', 's1', 1, '{}');)");
  // m9 belongs to the same session as the database's m1. If the storage tree were read too, either
  // its locked folder or the extra id would show it.
  h.write_json("oc/storage/message/s1/m9.json", Json{{"id", "m9"}});
  fs::permissions(h.at("oc/storage"), fs::perms::none);
  auto got = load_messages_in(h.at("oc"), "opencode.db", "p/s1");
  fs::permissions(h.at("oc/storage"), fs::perms::owner_all);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(uuids(*got), (std::vector<std::string>{"m1"}));
}

TEST(OpenCodeMessagesAsUser, UnlistablePartFolderLeavesTheMessageWithoutParts) {
  LOREVANE_SKIP_UNLESS_PERMISSIONS_BIND(permissions_bind());
  FixtureHome h;
  h.write_json("oc/storage/message/s/m1.json", Json{{"id", "m1"}, {"role", "user"}});
  h.write_json("oc/storage/part/m1/p.json", Json{{"type", "text"}, {"text", "x"}});
  // Locks only the folder of m1's parts. The message file itself stays readable, so the message
  // must load with empty content.
  fs::permissions(h.at("oc/storage/part/m1"), fs::perms::none);
  ::testing::internal::CaptureStderr();
  auto got = load_messages_in(h.at("oc"), "opencode.db", "p/s");
  // Ends the capture before an ASSERT can return. gtest allows one stderr capture at a time, so
  // one left open would break the next test that starts its own.
  const std::string log = ::testing::internal::GetCapturedStderr();
  fs::permissions(h.at("oc/storage/part/m1"), fs::perms::owner_all);
  ASSERT_TRUE(got) << got.error();
  ASSERT_EQ(got->size(), 1u);
  EXPECT_FALSE((*got)[0].content);
  EXPECT_NE(log.find("part folder"), std::string::npos) << log;
}

TEST(OpenCodeSearchAsUser, UnlistableStorageKeepsTheDatabaseHits) {
  LOREVANE_SKIP_UNLESS_PERMISSIONS_BIND(permissions_bind());
  FixtureHome h;
  h.sqlite("oc/opencode.db",
           std::string(kSchema) + R"(INSERT INTO message VALUES ('m1', 's1', 1, '{}');
                                     INSERT INTO part VALUES ('p1', 'm1', 's1', '{"type":"text","text":"needle"}');)");
  // s2 lies below the folder that gets locked, so the storage half of the search cannot list it.
  // The database hit must still come back, and the log must name the folder.
  h.write_json("oc/storage/session/p/s2.json", Json{{"id", "s2"}});
  fs::permissions(h.at("oc/storage/session"), fs::perms::none);
  ::testing::internal::CaptureStderr();
  auto got = search_in(h.at("oc"), "opencode.db", "needle", 10);
  const std::string log = ::testing::internal::GetCapturedStderr();
  fs::permissions(h.at("oc/storage/session"), fs::perms::owner_all);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(uuids(*got), (std::vector<std::string>{"m1"}));
  EXPECT_NE(log.find(h.at("oc/storage/session").string()), std::string::npos) << log;
}

TEST(OpenCodeSearch, QueriesOverBothSources) {
  struct Case {
    const char* query;
    std::uint64_t limit;
    std::vector<std::string> hits;
  };
  // The limit counts over the joined list: "50%" has a hit in each source, and with limit 1 only
  // the database's remains. "by name" occurs in two parts of msg_1 but gives that message once.
  const Case cases[] = {
      // The database lower-cases ASCII only: without the prefilter the
      // capital finds its small letter.
      {"Ä", 10, {"msg_a"}},
      {"ärger", 10, {"msg_a"}},
      // "%" is literal: "500" does not match, the storage file does.
      {"50%", 10, {"msg_a", "msg_1"}},
      {"500", 10, {"msg_c"}},
      {"50%", 1, {"msg_a"}},
      {"50%", 0, {}},
      {"by name", 10, {"msg_1"}},
      {"nowhere", 10, {}},
  };
  for (const auto& c : cases) {
    auto got = search_in(kFixtureBase, "opencode.db", c.query, c.limit);
    ASSERT_TRUE(got) << c.query << ": " << got.error();
    EXPECT_EQ(uuids(*got), c.hits) << c.query << " limit " << c.limit;
  }
}

TEST(OpenCodeSearch, PrefilterAndFullScanAgree) {
  // Backslash, percent and underscore each get a backslash in front, and the whole is wrapped in
  // percent signs to match anywhere. Unescaped, the underscore would match any one character.
  EXPECT_EQ(like_pattern("a\\b%c_d"), "%a\\\\b\\%c\\_d%");
  // The prefilter compares with stored JSON, where quotes, backslashes and line breaks are written
  // as escapes, and it folds the case of ASCII letters only. For such queries it could miss a
  // session, so it must not be relied on.
  for (const char* q : {"ä", "say \"hi\"", "a\\b", "line\nbreak"}) EXPECT_FALSE(prefilter_is_exact(q)) << q;
  for (const char* q : {"50%", "snake_case", "plain"}) EXPECT_TRUE(prefilter_is_exact(q)) << q;

  // Queries the prefilter serves give what testing every session gives.
  FixtureHome h;
  h.sqlite("oc/opencode.db",
           std::string(kSchema) +
               R"(INSERT INTO message VALUES ('m1', 's1', 1, '{}'), ('m2', 's2', 2, '{}'), ('m3', 's3', 3, '{}');
                  INSERT INTO part VALUES
                    ('p1', 'm1', 's1', '{"type":"text","text":"snake_case and 50%"}'),
                    ('p2', 'm2', 's2', '{"type":"text","text":"snakeXcase and 500"}'),
                    ('p3', 'm3', 's3', '{"type":"text","text":"SNAKE_CASE"}');)");
  auto db = open_database(h.at("oc"), "opencode.db");
  ASSERT_TRUE(db);
  // "snake_case" must give m1 and m3, the latter by case folding, but not the snakeXcase of m2;
  // "50%" gives m1 alone, "and" gives m1 and m2, and "case" gives all three.
  for (const char* q : {"snake_case", "50%", "and", "case"}) {
    auto fast = search_in(h.at("oc"), "opencode.db", q, 10);
    ASSERT_TRUE(fast);
    std::vector<std::string> slow;
    for (const char* s : {"s1", "s2", "s3"}) {
      auto messages = load_messages_from_db(*db, s);
      ASSERT_TRUE(messages) << s;
      for (const auto& m : *messages)
        if (m.content && utils::to_lower_unicode(m.content->dump()).find(utils::to_lower_unicode(q)) !=
                             std::string::npos)
          slow.push_back(m.uuid);
    }
    std::vector<std::string> fast_ids = uuids(*fast);
    // slow is filled from s1 to s3 and is therefore already in id order. Sorting the search's ids
    // makes this a comparison of which messages match, not of their order.
    std::sort(fast_ids.begin(), fast_ids.end());
    EXPECT_EQ(fast_ids, slow) << q;
  }
}

}  // namespace
}  // namespace lorevane::providers::opencode
