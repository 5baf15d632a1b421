/*
 * Writes a session metadata cache to text, reads it back, and then feeds the readers damaged text.
 * parse_session_metadata_cache reports an error for malformed input but accepts other version
 * numbers, while usable_session_cache turns anything it can't use into an empty version 12 cache.
 * Most damaged cases are made by cutting or replacing parts of the one valid entry kEntry, so each
 * differs from good input in a single point.
 */
#include "records/session_cache.hpp"

#include <gtest/gtest.h>

namespace lorevane::records {
namespace {

// Mixes set and unset fields so that both survive the round trip. The file size is the largest
// 64-bit value, and the summary holds a quote, a newline, a control character and a non-ASCII
// letter.
CachedSessionMetadata sample_entry() {
  CachedSessionMetadata m;
  m.modified_time = 1700000000;
  m.file_size = 18446744073709551615ull;
  m.last_byte_offset = 4096;
  QuorelSession s;
  s.session_id = "/p/a.jsonl";
  s.actual_session_id = "a";
  s.file_path = "/p/a.jsonl";
  s.project_name = "p";
  s.message_count = 3;
  s.first_message_time = "2025-01-01T00:00:00.000Z";
  s.last_message_time = "2025-01-02T00:00:00.000Z";
  s.last_modified = "2025-01-02T00:00:00+00:00";
  s.summary = "Fix \"it\"\n\x01 é";
  m.session = s;
  m.sidechain_count = 1;
  m.has_tool_use = true;
  m.first_user_content = "hello\ttab";
  m.rename_name = "Release";
  return m;
}

// The tests below edit this text by searching for exact pieces and by fixed lengths, so its
// spacing, key order and closing brace matter to them.
const std::string kEntry =
    R"({"modified_time":1,"file_size":2,"last_byte_offset":3,"session":null,"sidechain_count":0,)"
    R"("has_tool_use":false,"has_errors":false,"first_user_content":null,"last_user_content":null,)"
    R"("first_assistant_text":null,"rename_name":null})";

TEST(SessionCache, WrittenCacheReadsBackTheSameEntries) {
  SessionMetadataCache cache;
  cache.entries["/p/a.jsonl"] = sample_entry();
  cache.entries["C:\\p\\b.jsonl"] = CachedSessionMetadata{};  // a file that gave no session
  std::string text = session_metadata_cache_text(cache);

  EXPECT_TRUE(text.starts_with(R"({"version":12,"entries":{)")) << text;
  EXPECT_TRUE(text.ends_with("}"));
  // The newline in the sample's summary is escaped, so the whole cache stays on one line.
  EXPECT_EQ(text.find('\n'), std::string::npos);
  // Backslashes in a path used as a key are doubled, and an entry without a session still writes
  // every key.
  EXPECT_NE(text.find(R"("C:\\p\\b.jsonl":{"modified_time":0,"file_size":0,"last_byte_offset":0,"session":null,)"
                      R"("sidechain_count":0,"has_tool_use":false,"has_errors":false,"first_user_content":null,)"
                      R"("last_user_content":null,"first_assistant_text":null,"rename_name":null})"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(R"(Fix \"it\"\n\u0001 é)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("hello\ttab")"), std::string::npos);

  auto back = parse_session_metadata_cache(text);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(back->version, 12u);
  EXPECT_EQ(back->entries, cache.entries);
  EXPECT_EQ(usable_session_cache(text).entries, cache.entries);
}

TEST(SessionCache, ControlCharactersUseLowerCaseHex) {
  SessionMetadataCache cache;
  auto m = CachedSessionMetadata{};
  m.last_user_content = std::string("\x1f\x0b\b\f", 4);
  cache.entries["k"] = m;
  EXPECT_NE(session_metadata_cache_text(cache).find(R"("\u001f\u000b\b\f")"), std::string::npos);
}

TEST(SessionCache, UnusableFilesGiveAnEmptyCache) {
  struct Case {
    std::string name;
    std::string text;
    bool parses;  // parse_session_metadata_cache succeeds (other versions do)
  };
  // Cuts from the key up to and including the next comma, which leaves valid JSON. This works only
  // for a key that is not the last and whose value holds no comma.
  auto entry_without = [](std::string_view key) {
    std::string e = kEntry;
    auto at = e.find(std::string("\"") + std::string(key) + "\"");
    auto comma = e.find(',', at);
    e.erase(at, comma - at + 1);
    return e;
  };
  // The text to replace must occur in kEntry: replace throws if find gives npos.
  auto replaced = [](std::string_view from, std::string_view to) {
    std::string e = kEntry;
    e.replace(e.find(from), from.size(), to);
    return e;
  };
  // Wraps the entry in a sound version 12 file, so only the entry itself can be the cause of a
  // failure.
  auto one_entry = [](const std::string& e) { return R"({"version":12,"entries":{"/a":)" + e + "}}"; };
  // The first two rows parse but carry another version, so only the usable cache is empty.
  // 4294967296 is one more than a 32-bit version holds, and 1.7e9 is refused for its form although
  // its value is whole. In the sidechain_count row one bad entry fails the whole cache, the good
  // "/a" included.
  const Case cases[] = {
      {"version 11", R"({"version":11,"entries":{"/p/a.jsonl":)" + kEntry + "}}", true},
      {"version 13", R"({"version":13,"entries":{}})", true},
      {"version as string", R"({"version":"12","entries":{}})", false},
      {"negative version", R"({"version":-1,"entries":{}})", false},
      {"version too large", R"({"version":4294967296,"entries":{}})", false},
      {"no entries", R"({"version":12})", false},
      {"entries null", R"({"version":12,"entries":null})", false},
      {"version twice", R"({"version":12,"version":12,"entries":{}})", false},
      {"entry without sidechain_count",
       R"({"version":12,"entries":{"/a":)" + kEntry + R"(,"/b":)" + entry_without("sidechain_count") + "}}", false},
      {"entry without last_byte_offset", R"({"version":12,"entries":{"/b":)" + entry_without("last_byte_offset") + "}}",
       false},
      {"modified_time in exponent form", one_entry(replaced("\"modified_time\":1", "\"modified_time\":1.7e9")), false},
      {"modified_time negative", one_entry(replaced("\"modified_time\":1", "\"modified_time\":-1")), false},
      {"repeated key inside an entry", R"({"version":12,"entries":{"/a":)" + kEntry.substr(0, kEntry.size() - 1) +
                                           R"(,"has_errors":true}}})",
       false},
      {"entry is not an object", R"({"version":12,"entries":{"/a":[]}})", false},
      {"trailing text", R"({"version":12,"entries":{}} x)", false},
      {"not JSON", "garbage", false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_session_metadata_cache(c.text).ok(), c.parses) << c.name;
    auto usable = usable_session_cache(c.text);
    // The empty cache carries the current version, not the 11 or 13 found in the text.
    EXPECT_EQ(usable.version, 12u) << c.name;
    EXPECT_TRUE(usable.entries.empty()) << c.name;
  }
}

TEST(SessionCache, ReaderRules) {
  // Drops the closing brace, adds an unknown key and closes the object again.
  std::string with_unknown = kEntry.substr(0, kEntry.size() - 1) + R"(,"extra":{"deep":[1,2]}})";
  std::string no_session = kEntry;
  // 15 is the length of "session":null, with its comma, so the remaining keys stay well formed.
  no_session.erase(no_session.find("\"session\":null,"), 15);
  std::string second = kEntry;
  second.replace(second.find("\"file_size\":2"), 13, "\"file_size\":9");
  // The entry "/a" stands twice, which is allowed between entries although a repeated key inside
  // one is an error. The white space around the object is accepted too.
  auto text = R"( {"version":12,"other":[1],"entries":{"/a":)" + with_unknown + R"(,"/b":)" + no_session +
              R"(,"/a":)" + second + "}}\r\n";
  auto cache = parse_session_metadata_cache(text);
  ASSERT_TRUE(cache.ok()) << cache.error();
  // Checked first because operator[] below would insert an empty entry if "/a" were missing.
  ASSERT_EQ(cache->entries.count("/a"), 1u);
  EXPECT_EQ(cache->entries["/a"].file_size, 9u);  // the later member wins
  // A missing session key reads as no session, unlike sidechain_count, which is required.
  EXPECT_FALSE(cache->entries["/b"].session);
  // The unknown key is not written back.
  EXPECT_EQ(session_metadata_cache_text(*cache).find("extra"), std::string::npos);

  // Joins the text before the session key to the text from sidechain_count on, with a session in
  // between that has only its session_id. An entry may have no session, but one that is there must
  // be complete.
  auto bad_row = parse_session_metadata_cache(R"({"version":12,"entries":{"/a":)" +
                                              kEntry.substr(0, kEntry.find("\"session\":null")) +
                                              R"("session":{"session_id":"x"},)" +
                                              kEntry.substr(kEntry.find("\"sidechain_count\"")) + "}}");
  ASSERT_FALSE(bad_row.ok());
  EXPECT_NE(bad_row.error().find("missing field"), std::string::npos) << bad_row.error();
}

}  // namespace
}  // namespace lorevane::records
