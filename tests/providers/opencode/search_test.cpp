// The reads that take many parts at once, over seeded stores: a session's
// database messages from one query for all their parts, and the storage
// search that passes over the files whose bytes cannot give a hit. Both
// answer as reading everything one by one does.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "fixture_store.hpp"
#include "providers/kit/fixture_home.hpp"
#include "providers/kit/json_files.hpp"
#include "providers/kit/rollout_lines.hpp"
#include "providers/kit/search.hpp"
#include "providers/kit/search_answers.hpp"
#include "providers/opencode/messages.hpp"
#include "providers/opencode/parts.hpp"
#include "providers/opencode/store.hpp"
#include "records/list_json.hpp"
#include "utils/text.hpp"

namespace lorevane::providers::opencode {
namespace {
namespace fs = std::filesystem;
namespace fx = kit::fixtures;
using fx::Dice;
using fx::FixtureHome;
using fx::sql_text;

// Parts of every kind the conversion reads, with the words of the search
// cases: plain, in other letter cases, only as JSON escapes (once; in a
// tool output that is JSON text the inner escape stays text), beyond
// ASCII, and the texts the conversion joins or writes back. Raw JSON
// text, so escapes stay escapes.
std::vector<std::string> part_texts(Dice& dice, int k) {
  const std::vector<std::string> all = {
      R"({"type":"text","text":")" + fx::words(dice) + R"("})",
      R"({"type":"text","text":"the n\u0065edle and \u212aEY here"})",
      R"({"type":"reasoning","text":")" + fx::words(dice) + R"( \u0130D"})",
      R"({"type":"tool","tool":"bash","callID":"c)" + std::to_string(k) +
          R"(","state":{"status":"completed","input":{"command":["ls","-la"]},"output":")" + fx::words(dice) + R"("}})",
      R"({"type":"tool","tool":"read","callID":"r)" + std::to_string(k) +
          R"(","state":{"status":"completed","input":{"filePath":"/w/app/notes.md"},"output":"{\"found\":\"tw\\u006ffold\"}"}})",
      R"({"type":"tool","tool":"grep_files","state":{"status":"error","output":{"n":1E2,"list":[1, 2],"say":"line\u000aone"}}})",
      R"({"type":"tool","tool":"edit","state":{"status":"cancelled"}})",
      R"({"type":"file","mime":"text/plain","filename":"notes.md","url":"file:///w/app/notes.md"})",
      R"({"type":"file","mime":"image/png","url":"data:image/png;base64,QUJD"})",
      R"({"type":"patch","files":["/w/app/main.py","C:\\w\\lib.py"]})",
      R"({"type":"compaction"})",
      R"({"type":"step-finish","reason":"stop","snapshot":"abcdef0123","cost":0.5,"tokens":{"input":3}})",
      R"({"type":"step-finish"})",
      R"({"type":"text","text":"ошибка в строке"})",
      R"({"type":"text","content":"line\nbuild"})",
      "not json",
  };
  std::vector<std::string> some;
  for (const auto& part : all)
    if (dice.chance(25)) some.push_back(part);
  return some;
}

std::string message_text(Dice& dice, const std::string& id, int k) {
  const char* const roles[] = {"user", "assistant", "system", "tool"};
  std::string text = R"({"id":")" + id + R"(","role":")" + roles[dice.below(4)] + R"(","time":{"created":)" +
                     std::to_string(1714558830123 + k * 1000) + "}";
  if (dice.chance(10)) text += R"(,"error":{"name":"APIError","data":{"message":"the build broke: n\u0065edle"}})";
  return text + "}";
}

// A storage tree of 40 sessions over four projects: most messages have
// parts, some none; a file that is not UTF-8, one whose id is no single
// path segment and one whose extension is in capitals are left out.
void seed_storage(FixtureHome& h, const fs::path& base, int seed) {
  Dice dice(seed);
  for (int s = 0; s < 40; ++s) {
    const std::string session = "ses_" + std::to_string(s);
    h.write_json(base / "storage/session" / ("p" + std::to_string(s % 4)) / (session + ".json"),
                 Json{{"id", session}, {"title", "t"}});
    const int messages = 1 + static_cast<int>(dice.below(6));
    for (int m = 0; m < messages; ++m) {
      const std::string id = "msg_" + std::to_string(s) + "_" + std::to_string(m);
      h.write(base / "storage/message" / session / (id + ".json"), message_text(dice, id, m));
      int p = 0;
      for (const auto& part : part_texts(dice, s * 10 + m))
        h.write(base / "storage/part" / id / ("prt_" + std::to_string(p++) + ".json"), part);
    }
    if (s % 9 == 0) {
      h.write(base / "storage/message" / session / "bad.json", "{\"id\":\"msg_bad\",\"x\":\"needle \xff\"}");
      h.write(base / "storage/message" / session / "up.json", R"({"id":"../up","role":"user"})");
      h.write(base / "storage/message" / session / "caps.JSON", R"({"id":"msg_caps"})");
      h.write(base / "storage/part/msg_bad/prt_0.json", R"({"type":"text","text":"needle"})");
    }
  }
}

// A database that holds some sessions of the storage tree (with other
// messages) and sessions of its own; its parts come out of id order and
// with rows that do not read.
std::string seeded_database(int seed) {
  Dice dice(seed);
  std::string sql(fixture::kSchema);
  int row = 0;
  for (const std::string session : {"ses_3", "ses_17", "db_a", "db_b", "db_c"}) {
    const int messages = 2 + static_cast<int>(dice.below(5));
    for (int m = 0; m < messages; ++m) {
      const std::string id = session + "_m" + std::to_string(m);
      // Ties in time: the id decides.
      sql += "INSERT INTO message VALUES (" + sql_text(id) + ", " + sql_text(session) + ", " +
             std::to_string(m / 2) + ", " + sql_text(message_text(dice, id, m)) + ");";
      int p = 0;
      for (const auto& part : part_texts(dice, ++row)) {
        const std::string part_id = "prt_" + std::to_string(9 - p++);
        sql += "INSERT INTO part VALUES (" + sql_text(id + part_id) + ", " + sql_text(id) + ", " + sql_text(session) +
               ", " + (dice.chance(10) ? "NULL" : sql_text(part)) + ");";
      }
    }
  }
  // A part of no message, and a message whose data is no text.
  sql += "INSERT INTO part VALUES ('lost', 'nobody', 'db_a', '{\"type\":\"text\",\"text\":\"needle\"}');";
  sql += "INSERT INTO message VALUES ('db_a_blob', 'db_a', 9, X'7B7D');";
  return sql;
}

// The old way: the session's messages, then each message's parts by a
// query of their own.
std::vector<records::QuorelMessage> messages_part_by_part(kit::SqliteDb& db, const std::string& session) {
  std::vector<std::pair<std::string, Json>> rows;
  EXPECT_TRUE(db.query("SELECT id, data FROM message WHERE session_id = ?1 ORDER BY time_created, id", {session},
                       [&](const kit::SqlRow& row) {
                         auto id = row.text(0);
                         auto data = row.text(1);
                         if (!id || !data) return true;
                         if (auto value = kit::parse_json_text(*data)) rows.emplace_back(*id, std::move(value).value());
                         return true;
                       }));
  std::vector<records::QuorelMessage> out;
  for (auto& [id, data] : rows) {
    std::vector<Json> parts;
    EXPECT_TRUE(db.query("SELECT data FROM part WHERE message_id = ?1 ORDER BY id", {id}, [&](const kit::SqlRow& row) {
      if (auto part = part_data_row(row)) parts.push_back(std::move(*part));
      return true;
    }));
    out.push_back(build_message(id, session, data, parts));
  }
  return out;
}

TEST(OpenCodeDatabaseMessages, OneQueryForAllPartsAnswersAsAQueryPerMessage) {
  for (const bool indexed : {false, true}) {
    SCOPED_TRACE(indexed ? "with indexes" : "without indexes");
    FixtureHome h;
    h.sqlite("oc/opencode.db", seeded_database(3) + (indexed ? "CREATE INDEX pm ON part(message_id);"
                                                               "CREATE INDEX ms ON message(session_id);"
                                                             : ""));
    auto db = open_database(h.at("oc"), "opencode.db");
    ASSERT_TRUE(db);
    std::size_t with_parts = 0;
    for (const std::string session : {"ses_3", "ses_17", "db_a", "db_b", "db_c"}) {
      auto got = load_messages_from_db(*db, session);
      ASSERT_TRUE(got) << session;
      const auto want = messages_part_by_part(*db, session);
      EXPECT_EQ(records::to_json(*got), records::to_json(want)) << session;
      for (const auto& m : *got) with_parts += m.content ? 1 : 0;
    }
    EXPECT_GE(with_parts, 15u);
    EXPECT_FALSE(load_messages_from_db(*db, "nobody"));
  }
}

struct SearchStore {
  std::string database_file;
  bool with_database;
};

// The search over a storage tree (and a database beside it) answers as
// loading every session, the database's matched ones and then every
// storage session one by one, does.
TEST(OpenCodeSearch, SearchEqualsConvertingEverySession) {
  for (const auto& store : {SearchStore{"opencode.db", false}, SearchStore{"opencode.db", true},
                            SearchStore{"kilo.db", true}}) {
    SCOPED_TRACE(store.database_file + (store.with_database ? " with a database" : " without a database"));
    FixtureHome h;
    const fs::path base = h.at("oc");
    seed_storage(h, "oc", 7);
    if (store.with_database) h.sqlite(fs::path("oc") / store.database_file, seeded_database(5));

    auto converting_all = [&](std::string_view query, std::uint64_t limit) {
      kit::SearchHits hits(query, limit, kit::ZeroLimit::NoHit);
      const std::string lowered = utils::to_lower_unicode(query);
      std::set<std::string> matched;
      if (auto db = open_database(base, store.database_file)) {
        std::vector<std::string> ids;
        const std::string sql = prefilter_is_exact(lowered)
                                    ? "SELECT DISTINCT session_id FROM part WHERE LOWER(data) LIKE ?1 ESCAPE '\\' "
                                      "UNION ALL SELECT session_id FROM message WHERE LOWER(data) LIKE ?1 ESCAPE '\\'"
                                    : "SELECT DISTINCT session_id FROM part UNION ALL SELECT session_id FROM message";
        EXPECT_TRUE(db->query(sql, prefilter_is_exact(lowered) ? std::vector<kit::SqlValue>{like_pattern(lowered)}
                                                               : std::vector<kit::SqlValue>{},
                              [&](const kit::SqlRow& row) {
                                if (matched.insert(*row.text(0)).second) ids.push_back(*row.text(0));
                                return true;
                              }));
        for (const auto& id : ids)
          if (auto messages = load_messages_from_db(*db, id))
            for (auto& m : *messages)
              if (hits.full() || hits.offer(std::move(m))) break;
      }
      for (const auto& project : fs::directory_iterator(base / "storage/session"))
        for (const auto& file : fs::directory_iterator(project.path())) {
          const std::string session = file.path().stem().string();
          if (matched.contains(session)) continue;
          auto messages = load_messages_in(base, store.database_file,
                                           "opencode://" + project.path().filename().string() + "/" + session);
          if (!messages) continue;
          for (auto& m : *messages)
            if (hits.full() || hits.offer(std::move(m))) break;
        }
      return std::move(hits).take();
    };
    const std::vector<fx::SearchCase> cases = {
        {"needle", 20}, {"NEEDLE", 20}, {"build", 60}, {"absent-word", 0}, {"", 100},
        // Letters that stand only as escapes, or lower-case into ASCII.
        {"\xE2\x84\xAA" "EY", 10}, {"key", 10}, {"\xC4\xB0" "D", 5}, {"twofold", 0}, {"\\u006f", 5},
        {"ошибка", 20}, {"line\nbuild", 5}, {"none", 5},
        // Texts the conversion joins: a command's words, "[File] name (url)", a patch's names.
        {"ls -la", 10}, {"la", 10}, {"md (file", 5}, {"[file] notes", 5}, {"main.py, lib", 5}, {"[patch]", 5},
        {"[summary] [context compacted]", 5}, {"tool execution failed: cancelled", 5}, {"failed", 5},
        // Its own texts, and what it writes back as JSON text.
        {"tool_use", 40}, {"opencode_step", 20}, {"bash", 10}, {"image", 5}, {"completed", 20}, {"100.0", 5},
        {"\"n\":100", 5}, {"[1,2]", 5}, {"abcdef01", 5}, {"abcdef0123", 0},
    };
    fx::expect_same_answers(
        cases, {0, 1, 7, 100000},
        [&](std::string_view query, std::uint64_t limit) {
          auto got = search_in(base, store.database_file, query, limit);
          EXPECT_TRUE(got) << got.error();
          return got ? std::move(got).value() : std::vector<records::QuorelMessage>{};
        },
        converting_all);
  }
}

}  // namespace
}  // namespace lorevane::providers::opencode
