#include "commands/session/search_commands.hpp"
#include "providers/quorel/search.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <string>

#include "../../test_tmpdir.hpp"
#include "providers/quorel/search_cache.hpp"
#include "providers/quorel/search_filters.hpp"
#include "providers/quorel/session_caches.hpp"

namespace lorevane::commands::session {
using namespace providers::quorel;
namespace {
namespace fs = std::filesystem;
using records::QuorelMessage;

std::string line(const std::string& type, const std::string& uuid, const std::string& ts, const std::string& content,
                 const std::string& extra = "") {
  return R"({"type":")" + type + R"(","uuid":")" + uuid + R"(","sessionId":"s1","timestamp":")" + ts +
         R"(","message":{"role":")" + type + R"(","content":)" + content + "}" + extra + "}\n";
}

// One session with the query (quokka) in every place a line can hold it,
// and in places the search must not look.
std::string session_text() {
  return line("user", "u1", "2025-01-01T00:00:01Z", R"("I saw a QUOKKA")") +
         line("assistant", "a1", "2025-01-01T00:00:02Z", R"([{"type":"text","text":"quokka facts"}])") +
         line("assistant", "a2", "2025-01-01T00:00:03Z",
              R"([{"type":"tool_use","id":"t","name":"Grep","input":{"pattern":"Quokka"}}])") +
         line("user", "u2", "2025-01-01T00:00:04Z", R"("result")", R"(,"toolUseResult":{"stdout":"quokka.txt"})") +
         line("user", "u3", "2025-01-01T00:00:05Z", R"("q\u0075okka in an escape")") +
         line("user", "u4", "2025-01-01T00:00:06Z", R"({"quokka":"key only"})") +
         line("user", "u5", "2025-01-01T00:00:07Z", R"("meta quokka")", R"(,"isMeta":true,"isSidechain":true)") +
         R"({"type":"summary","summary":"quokka summary","leafUuid":"u1"})" "\n" +
         "not json quokka\n" +
         "\n" +
         R"({"type":"user","message":{"role":"user","content":"no ids quokka"}})" "\n" +
         line("system", "x1", "2025-01-01T00:00:08Z", R"("system quokka")") +
         line("user", "u6", "2025-01-01T00:00:09Z", R"("path a/b \"quoted\" tab\tend")") +
         line("user", "u7", "2025-01-01T00:00:10Z", R"("nothing here")");
}

// Lines the cheap test on the parse tree lets through and the full read
// refuses or reads otherwise: repeated keys, a time of the wrong kind; and
// a time written with an escape.
std::string tricky_text() {
  return line("user", "d1", "2025-01-01T00:00:11Z", R"("quokka twice")", R"(,"uuid":"d2")") +
         line("user", "d3", "2025-01-01T00:00:12Z", R"({"text":"quokka","text":"gone"})") +
         line("user", "d5", "2025-01-01T00:00:12Z", R"({"text":"gone","text":"quokka"})") +
         R"({"type":"user","uuid":"d4","timestamp":12,"message":{"role":"user","content":"quokka"}})" "\n" +
         R"({"type":"user","uuid":"d6","message":{"role":"user","content":"quokka"},"type":"user"})" "\n" +
         line("user", "u8", "2025-01-01T00:00:13\\u005a", R"("quokka stamped with an escape")");
}

struct Folder {
  TempDir dir;
  fs::path session;
  Folder() { session = dir.write(".quorel/projects/-home-u-proj/s1.jsonl", session_text()); }
  std::string root() const { return (dir.path() / ".quorel").native(); }
};

std::vector<std::string> ids(const std::vector<QuorelMessage>& hits) {
  std::vector<std::string> out;
  for (const auto& h : hits) {
    auto cut = h.uuid.find("-line-");
    out.push_back(cut == std::string::npos ? h.uuid : h.uuid.substr(cut));
  }
  return out;
}

std::vector<QuorelMessage> scan(const fs::path& file, std::string_view query, LineScreen screen) {
  auto matcher = QueryMatcher::build(query);
  EXPECT_TRUE(matcher.ok());
  return search_session_file(file, *matcher, screen);
}

TEST(SearchSessionFile, FindsQueryInContentToolDataAndEscapes) {
  Folder f;
  auto hits = scan(f.session, "quokka", LineScreen::Raw);
  // Not the object key, the summary, the broken line or the system line.
  EXPECT_EQ(ids(hits), (std::vector<std::string>{"u1", "a1", "a2", "u2", "u3", "u5", "-line-10"}));
  const QuorelMessage& first = hits[0];
  EXPECT_EQ(first.project_name, "-home-u-proj");
  EXPECT_EQ(first.session_id, "s1");
  EXPECT_EQ(first.role, "user");
  EXPECT_FALSE(first.provider.has_value());
  const QuorelMessage& bare = hits.back();  // line 10: blank lines do not count
  EXPECT_EQ(bare.session_id, "unknown-session");
  EXPECT_EQ(bare.uuid.size(), 36 + std::string("-line-10").size());
  EXPECT_TRUE(bare.timestamp.ends_with("+00:00")) << bare.timestamp;
  EXPECT_EQ(hits[5].is_sidechain, true);
}

// The raw-byte screen must give exactly what parsing every line gives.
TEST(SearchSessionFile, ScreenAgreesWithFullParse) {
  Folder f;
  const char* queries[] = {"quokka", "QUOKKA", "u0075okka", "a/b", "\"quoted\"", "tab\tend", "/", "\\",
                           "", "É", "é", "sUmMaRy", "key only", "zzz", "e", "\u00e9t"};
  for (const char* q : queries)
    EXPECT_EQ(ids(scan(f.session, q, LineScreen::Raw)), ids(scan(f.session, q, LineScreen::ParseAll))) << q;
  auto tricky = f.dir.write("p/tricky.jsonl", tricky_text());
  auto hits = scan(tricky, "quokka", LineScreen::Raw);
  EXPECT_EQ(ids(hits), ids(scan(tricky, "quokka", LineScreen::ParseAll)));
  EXPECT_EQ(ids(hits), (std::vector<std::string>{"d5", "u8"}));
  EXPECT_EQ(hits.back().timestamp, "2025-01-01T00:00:13Z");
}

// A query of one letter or digit is screened line by line: lines that hold
// it in either case, or only behind an escape, or an escaped backslash
// before a "u", must give what the full read gives.
TEST(SearchSessionFile, OneByteScreenAgreesWithFullParse) {
  TempDir dir;
  auto file = dir.write(
      "p/s.jsonl", line("user", "plain", "t", R"("a Quokka")") + line("user", "upper", "t", R"("QUOKKA")") +
                       line("user", "hidden", "t", R"("\u0065 and \u0045 and \u0071")") +
                       line("user", "slashed", "t", R"("\\u0065 \\")") + line("user", "bare", "t", R"("1234")") +
                       "\n\r\n" + R"({"type":"user","message":{"role":"user","content":"no ids, q"}})");
  for (const char* q : {"e", "E", "q", "u", "5", "1", "k", "z", ":"})
    EXPECT_EQ(ids(scan(file, q, LineScreen::Raw)), ids(scan(file, q, LineScreen::ParseAll))) << q;
}

// Hits where the screen finds line bounds itself: the first and the last
// line (without a final line feed), CRLF endings, and blank lines that do
// not count in a line's position.
TEST(SearchSessionFile, LineBoundsAndPositionsAroundHits) {
  auto crlf = [](std::string l) { return l.insert(l.size() - 1, "\r"); };
  const std::string no_id = R"({"type":"user","message":{"role":"user","content":"quokka without id"}})";
  const std::string last = line("user", "last", "2025-01-01T00:00:09Z", R"("last quokka")");
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> hits;
  };
  const Case cases[] = {
      {"first and last line, no final line feed",
       line("user", "first", "2025-01-01T00:00:01Z", R"("quokka first")") + line("user", "mid", "t", R"("none")") +
           last.substr(0, last.size() - 1),
       {"first", "last"}},
      {"CRLF lines", crlf(line("user", "a", "t", R"("quokka")")) + crlf(line("user", "b", "t", R"("no")")) +
                         crlf(line("user", "c", "t", R"("QUOKKA")")),
       {"a", "c"}},
      {"blank lines skipped in positions",
       "\n\n" + line("user", "x", "t", R"("no")") + "\n\r\n" + no_id + "\n\n" + no_id,
       {"-line-3", "-line-4"}},
      {"only the hit, no line feed at all", no_id, {"-line-1"}},
      {"a line feed alone", "\n", {}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    auto file = dir.write("p/s.jsonl", c.text);
    EXPECT_EQ(ids(scan(file, "quokka", LineScreen::Raw)), c.hits) << c.name;
    EXPECT_EQ(ids(scan(file, "quokka", LineScreen::ParseAll)), c.hits) << c.name;
  }
}

// A large file is read in stretches, each owning the lines that start in
// it. Read so with stretches of a few bytes, every file must give the
// positions, stamps and line numbers the whole read gives: lines longer
// than many stretches, a line feed on a stretch's last byte, blank and CRLF
// lines, lines without uuid, no final line feed.
TEST(SearchSessionFile, StretchedReadsGiveTheWholeReadsPositions) {
  const std::string no_id = R"({"type":"user","message":{"role":"user","content":"quokka without id"}})" "\n";
  const std::string long_hit = line("assistant", "long", "2025-01-01T00:00:05Z",
                                    "\"" + std::string(300, 'x') + " quokka " + std::string(200, 'y') + "\"");
  const std::string texts[] = {
      session_text() + tricky_text(),
      no_id + "\n\r\n" + long_hit + no_id + line("user", "u", "2025-01-01T00:00:06Z", R"("quokka")") + "\n" + no_id,
      long_hit + long_hit.substr(0, long_hit.size() - 1),  // no final line feed
      no_id + no_id + no_id,
      "\n\n\n" + no_id,
  };
  auto matcher = QueryMatcher::build("quokka");
  ASSERT_TRUE(matcher.ok());
  auto without_uuid = [](std::string_view u) { return u.substr(u.rfind("-line-")); };
  for (std::size_t t = 0; t < std::size(texts); ++t) {
    TempDir dir;
    auto file = dir.write("p/s.jsonl", texts[t]);
    HitList whole = search_file_positions(file, *matcher);
    ASSERT_FALSE(whole->hits.empty()) << t;
    for (std::size_t stretch : {1, 2, 7, 64, 101, 333, 4096}) {
      HitList part = search_file_positions(file, *matcher, stretch);
      ASSERT_EQ(part->hits.size(), whole->hits.size()) << t << " stretch " << stretch;
      for (std::size_t i = 0; i < whole->hits.size(); ++i) {
        const HitPosition& a = whole->hits[i];
        const HitPosition& b = part->hits[i];
        EXPECT_EQ(b.offset, a.offset) << t << " stretch " << stretch << " hit " << i;
        EXPECT_EQ(b.length, a.length) << t << " stretch " << stretch << " hit " << i;
        // A line without a time is stamped when it is read.
        if (texts[t].find(whole->stamp(a)) != std::string::npos)
          EXPECT_EQ(part->stamp(b), whole->stamp(a)) << t << " stretch " << stretch << " hit " << i;
        EXPECT_EQ(b.made_uuid, a.made_uuid) << t << " stretch " << stretch << " hit " << i;
        if (a.made_uuid)
          EXPECT_EQ(without_uuid(part->made_uuid(i)), without_uuid(whole->made_uuid(i)))
              << t << " stretch " << stretch << " hit " << i;
      }
    }
  }
}

// The walk finds session files at any depth and in the projects folder
// itself, and leaves out links, folders named like sessions and
// other files.
TEST(SearchQuorelSessions, ListsOnlyRealSessionFiles) {
  SessionCaches caches;
  TempDir dir;
  const std::string hit = line("user", "u", "2025-01-01T00:00:00Z", R"("quokka")");
  auto put = [&](const std::string& rel, const std::string& uuid) {
    std::string text = hit;
    text.replace(text.find("\"u\""), 3, "\"" + uuid + "\"");
    return dir.write(".quorel/projects/" + rel, text);
  };
  put("top.jsonl", "top");
  put("-p/s.jsonl", "session");
  put("-p/s/subagents/agent-1.jsonl", "agent");
  auto deep = put("-p/s/subagents/workflows/run/agent-2.jsonl", "workflow");
  put("-p/notes.txt", "txt");
  put("-p/.jsonl", "bare");
  fs::create_directories(dir.path() / ".quorel/projects/-p/dir.jsonl");
  fs::create_symlink(deep, dir.path() / ".quorel/projects/-p/link.jsonl");
  fs::create_directory_symlink(deep.parent_path(), dir.path() / ".quorel/projects/-q");
  auto r = search_quorel_sessions(caches, (dir.path() / ".quorel").native(), "quokka", nullptr, {});
  ASSERT_TRUE(r.ok());
  std::vector<std::string> found = ids(*r);
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{"agent", "session", "top", "workflow"}));
}

TEST(SearchSessionFile, NonAsciiMatchesOnlyItsOwnCase) {
  TempDir dir;
  auto file = dir.write("p/s.jsonl", line("user", "lower", "2025-01-01T00:00:00Z", R"("caf\u00e9 café")") +
                                         line("user", "upper", "2025-01-01T00:00:00Z", R"("CAFÉ")"));
  EXPECT_EQ(ids(scan(file, "É", LineScreen::Raw)), std::vector<std::string>{"upper"});
  EXPECT_EQ(ids(scan(file, "é", LineScreen::Raw)), std::vector<std::string>{"lower"});
  EXPECT_EQ(ids(scan(file, "CAF", LineScreen::Raw)), (std::vector<std::string>{"lower", "upper"}));
}

TEST(SearchSessionFile, UnreadableFileHasNoHits) {
  TempDir dir;
  EXPECT_TRUE(scan(dir.path() / "missing.jsonl", "x", LineScreen::Raw).empty());
  fs::create_directories(dir.path() / "d.jsonl");
  EXPECT_TRUE(scan(dir.path() / "d.jsonl", "x", LineScreen::Raw).empty());
}

TEST(SearchQuorelSessions, NewestFirstFilteredAndLimited) {
  SessionCaches caches;
  Folder f;
  f.dir.write(".quorel/projects/-home-u-other/agent/sub.jsonl",
              line("assistant", "sub", "2025-01-02T00:00:00Z", R"("quokka in a sub-agent")"));
  auto all = search_quorel_sessions(caches, f.root(), "Quokka", nullptr, std::nullopt);
  ASSERT_TRUE(all.ok()) << all.error();
  ASSERT_EQ(all->size(), 8u);
  // The line without a timestamp is stamped now, so it comes first.
  EXPECT_EQ(ids(*all)[0], "-line-10");
  EXPECT_EQ((*all)[1].uuid, "sub");
  EXPECT_EQ((*all)[2].uuid, "u5");
  for (std::size_t i = 1; i < all->size(); ++i) EXPECT_GE((*all)[i - 1].timestamp, (*all)[i].timestamp);

  auto two = search_quorel_sessions(caches, f.root(), "quokka", Json::parse(R"({"messageType":"user"})"), 2);
  ASSERT_TRUE(two.ok());
  EXPECT_EQ(ids(*two), (std::vector<std::string>{"-line-10", "u5"}));
  auto none = search_quorel_sessions(caches, f.root(), "quokka", nullptr, 0);
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
  // A hit's project is the folder that holds its file, also for sub-agents.
  auto projects = search_quorel_sessions(caches, f.root(), "quokka", Json::parse(R"({"projects":["agent"]})"), {});
  EXPECT_EQ(ids(*projects), std::vector<std::string>{"sub"});

  auto bad = search_quorel_sessions(caches, f.root(), "quokka", Json::parse(R"({"dateRange":["a","b"]})"), {});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "Invalid dateRange start: a (expected RFC3339 datetime)");
}

// Queries longer than the matcher engine takes are found all the same, in
// any ASCII case, and only where they stand whole.
TEST(SearchQuorelSessions, LongQueriesFindTheLineHoldingThem) {
  SessionCaches caches;
  for (std::size_t n : {std::size_t{16000}, std::size_t{16001}, std::size_t{20000}}) {
    std::string query;
    for (std::size_t i = 0; query.size() < n; ++i) query += "Kangaroo " + std::to_string(i) + " ";
    query.resize(n);
    std::string upper = query;
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string broken = query;
    broken[n / 2] = '#';
    TempDir dir;
    auto file = dir.write(".quorel/projects/-p/s.jsonl",
                          line("user", "whole", "2025-01-01T00:00:01Z", "\"<" + upper + ">\"") +
                              line("user", "cut", "2025-01-01T00:00:02Z", "\"" + query.substr(0, n - 1) + "\"") +
                              line("user", "broken", "2025-01-01T00:00:03Z", "\"" + broken + "\""));
    auto hits = search_quorel_sessions(caches, (dir.path() / ".quorel").native(), query, nullptr, {});
    ASSERT_TRUE(hits.ok()) << n << ": " << hits.error();
    EXPECT_EQ(ids(*hits), std::vector<std::string>{"whole"}) << n;
    EXPECT_EQ(ids(scan(file, query, LineScreen::ParseAll)), std::vector<std::string>{"whole"}) << n;
  }
}

TEST(SearchQuorelSessions, MissingFoldersGiveNothing) {
  SessionCaches caches;
  TempDir dir;
  for (std::string folder : {(dir.path() / "nothing").native(), dir.path().native()}) {
    auto r = search_quorel_sessions(caches, folder, "x", nullptr, {});
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r->empty());
  }
}

// Rewrites the file with other bytes of the same length and puts its old
// modification time back, so only the cache can tell the versions apart.
void rewrite_keeping_stamp(const fs::path& file, std::string text) {
  struct stat st{};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  ASSERT_EQ(text.size(), static_cast<std::size_t>(st.st_size));
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

TEST(SearchCacheUse, UnchangedFilesAreNotReadAgainUntilInvalidated) {
  SessionCaches caches;
  Folder f;
  auto first = search_quorel_sessions(caches, f.root(), "quokka", nullptr, {});
  ASSERT_EQ(first->size(), 7u);
  // A line that did not match now does, in bytes of the same length: only a
  // new screen of the file can find it.
  std::string text = session_text();
  text.replace(text.find("nothing here"), 12, "quokka  here");
  rewrite_keeping_stamp(f.session, text);

  // Same size and time: the cached hits, also for the query in other ASCII case.
  EXPECT_EQ(search_quorel_sessions(caches, f.root(), "QuOkKa", nullptr, {})->size(), 7u);
  caches.search.forget_file(f.session.native());
  EXPECT_EQ(search_quorel_sessions(caches, f.root(), "quokka", nullptr, {})->size(), 8u);

  // A changed size is seen without any invalidation.
  f.dir.write(".quorel/projects/-home-u-proj/s1.jsonl", session_text() + "\n");
  EXPECT_EQ(search_quorel_sessions(caches, f.root(), "quokka", nullptr, {})->size(), 7u);
}

// Two files of the same size and time, each with the query on another
// line, then rewritten (stamps kept) to hold it on both: a repeat must give
// each file its own cached hits, both over the listing the entry was made
// from (found by place) and over a listing made since (found by path).
TEST(SearchCacheUse, EachFileKeepsItsOwnRecordOverTheSameListingAndANewOne) {
  SessionCaches caches;
  TempDir dir;
  const auto text = [](const char* file, bool first, bool second) {
    const std::string f(file);
    return line("user", f + "1", "2025-01-01T00:00:01Z", first ? R"("quokka")" : R"("wombat")") +
           line("user", f + "2", "2025-01-01T00:00:02Z", second ? R"("quokka")" : R"("wombat")");
  };
  const fs::path a = dir.write(".quorel/projects/-p1/a.jsonl", text("a", true, false));
  const fs::path b = dir.write(".quorel/projects/-p2/b.jsonl", text("b", false, true));
  struct stat st{};
  ASSERT_EQ(::stat(a.c_str(), &st), 0);
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, b.c_str(), times, 0), 0);
  const std::string root = (dir.path() / ".quorel").native();
  const auto search = [&] {
    auto hits = search_quorel_sessions(caches, root, "quokka", nullptr, {}, std::chrono::nanoseconds(0));
    EXPECT_TRUE(hits.ok());
    auto got = ids(*hits);
    std::sort(got.begin(), got.end());
    return got;
  };
  const std::vector<std::string> cached{"a1", "b2"};
  ASSERT_EQ(search(), cached);
  rewrite_keeping_stamp(a, text("a", true, true));
  rewrite_keeping_stamp(b, text("b", true, true));
  EXPECT_EQ(search(), cached);
  // Another folder makes another listing; the two files stay cached, the
  // new one is read.
  dir.write(".quorel/projects/-p3/c.jsonl", text("c", true, false));
  EXPECT_EQ(search(), (std::vector<std::string>{"a1", "b2", "c1"}));
  EXPECT_EQ(search(), (std::vector<std::string>{"a1", "b2", "c1"}));
  caches.search.forget_file(b.native());
  EXPECT_EQ(search(), (std::vector<std::string>{"a1", "b1", "b2", "c1"}));
}

TEST(SearchCacheUse, InvalidationAcceptsALinkedPath) {
  SessionCaches caches;
  Folder f;
  ASSERT_EQ(search_quorel_sessions(caches, f.root(), "saw", nullptr, {})->size(), 1u);
  std::string text = session_text();
  text.replace(text.find("saw"), 3, "met");
  rewrite_keeping_stamp(f.session, text);
  fs::create_directory_symlink(f.session.parent_path(), f.dir.path() / "link");
  caches.search.forget_file((f.dir.path() / "link" / "s1.jsonl").native());
  EXPECT_TRUE(search_quorel_sessions(caches, f.root(), "saw", nullptr, {})->empty());
}

TEST(SearchCacheUse, KeyFoldsAsciiOnly) {
  EXPECT_EQ(search_cache_key("/f", "QuOkKa"), search_cache_key("/f", "quokka"));
  EXPECT_NE(search_cache_key("/f", "É"), search_cache_key("/f", "é"));
  EXPECT_NE(search_cache_key("/f", "q"), search_cache_key("/g", "q"));
  EXPECT_NE(search_cache_key("/fq", ""), search_cache_key("/f", "q"));
}

// A common word: far more hits than any answer, some of them on lines
// without uuid or timestamp. The repeat comes from the cache and gives the
// same messages, the uuids and times made for those lines included.
TEST(SearchCacheUse, CommonWordRepeatIsServedFromTheCache) {
  SessionCaches caches;
  TempDir dir;
  std::string text;
  for (int i = 0; i < 12'000; ++i) {
    char ts[32];
    std::snprintf(ts, sizeof ts, "2025-01-01T%02d:%02d:%02dZ", i / 3600 % 24, i / 60 % 60, i % 60);
    if (i % 1000 == 7)
      text += R"({"type":"user","sessionId":"s","message":{"role":"user","content":"hit without ids"}})" "\n";
    else
      text += line("user", "m" + std::to_string(i), ts, R"("a hit")");
  }
  text += line("user", "late", "2025-01-02T00:00:00Z", R"("a miss")");
  auto file = dir.write(".quorel/projects/p/s.jsonl", text);
  std::string root = (dir.path() / ".quorel").native();
  auto first = search_quorel_sessions(caches, root, "hit", nullptr, 30);
  ASSERT_TRUE(first.ok());
  ASSERT_EQ(first->size(), 30u);
  // Lines without ids are stamped now, so they are the newest.
  for (std::size_t i = 0; i < 12; ++i) EXPECT_TRUE(ids(*first)[i].starts_with("-line-")) << ids(*first)[i];
  EXPECT_EQ((*first)[12].uuid, "m11999");
  auto entry = caches.search.lookup(search_cache_key(root, "hit"));
  ASSERT_TRUE(entry);
  ASSERT_TRUE(entry->contains(file.native()));
  EXPECT_EQ(entry->find(file.native())->hits->hits.size(), 12'000u);

  // Were the file screened again, the last line would be the newest hit.
  text.replace(text.rfind("a miss"), 6, "a hit!");
  rewrite_keeping_stamp(file, text);
  auto again = search_quorel_sessions(caches, root, "HIT", nullptr, 30);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(records::to_json(*again), records::to_json(*first));
  // Another limit and a filter come from the same entry.
  auto users = search_quorel_sessions(caches, root, "hit", Json::parse(R"({"messageType":"user"})"), 5);
  ASSERT_EQ(users->size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ((*users)[i].uuid, (*first)[i].uuid);
}

// Every hit of the files by the full read of every line.
std::vector<QuorelMessage> full_read_hits(const std::vector<fs::path>& files, std::string_view query) {
  auto matcher = QueryMatcher::build(query);
  EXPECT_TRUE(matcher.ok());
  std::vector<QuorelMessage> every;
  for (const auto& p : files) {
    auto part = search_session_file(p, *matcher, LineScreen::ParseAll);
    every.insert(every.end(), part.begin(), part.end());
  }
  return every;
}

// What the search must answer from those hits: the newest `limit` that
// pass the filters, newest first.
std::vector<std::string> newest_ids(const std::vector<QuorelMessage>& every, const Json& filters, std::uint64_t limit) {
  auto expected = filter_messages_by_filters(every, filters);
  std::sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) { return a.timestamp > b.timestamp; });
  if (expected.size() > limit) expected.resize(limit);
  return ids(expected);
}

// Searches for "quokka" (or `query`) with each filter and limit, twice (the
// first fills the cache, the second reads it): each answer must be the full
// read's.
void expect_full_read_answers(SessionCaches& caches, const std::string& root, const std::vector<QuorelMessage>& every,
                              std::initializer_list<const char*> filter_texts,
                              std::initializer_list<std::uint64_t> limits, std::string_view query = "quokka") {
  for (int round = 0; round < 2; ++round)
    for (const char* ft : filter_texts)
      for (std::uint64_t limit : limits) {
        Json filters = Json::parse(ft);
        auto got = search_quorel_sessions(caches, root, query, filters, limit);
        ASSERT_TRUE(got.ok()) << got.error();
        EXPECT_EQ(ids(*got), newest_ids(every, filters, limit)) << ft << " limit " << limit << " round " << round;
      }
}

// The answer chosen from positions must be the one a full read of every
// line gives: the newest hits that pass the filters, newest first.
TEST(SearchQuorelSessions, AnswerMatchesFullReadAcrossFiles) {
  SessionCaches caches;
  TempDir dir;
  std::vector<fs::path> files;
  for (int f = 0; f < 5; ++f) {
    std::string text;
    for (int i = 0; i < 400; ++i) {
      const int n = (i * 7919 + f * 104729) % 100000;  // distinct times, spread over the files
      char ts[40];
      std::snprintf(ts, sizeof ts, "2025-02-%02dT%02d:%02d:%02d.%03dZ", 1 + n % 28, n / 3600 % 24, n / 60 % 60,
                    n % 60, f * 100 + i % 100);
      const std::string id = "f" + std::to_string(f) + "-" + std::to_string(i);
      const char* type = i % 3 ? "assistant" : "user";
      std::string content = i % 5 == 0 ? R"([{"type":"tool_use","id":"t","name":"Edit","input":{"x":"quokka"}}])"
                            : i % 4 == 0 ? R"("quokka with an Error")"
                            : i % 2 == 0 ? R"("quokka")"
                                         : R"("kangaroo")";
      text += line(type, id, ts, content);
    }
    files.push_back(dir.write(".quorel/projects/-p" + std::to_string(f % 2) + "/s" + std::to_string(f) + ".jsonl",
                              text));
  }
  std::string root = (dir.path() / ".quorel").native();
  const std::vector<QuorelMessage> every = full_read_hits(files, "quokka");
  expect_full_read_answers(caches, root, every,
                           {"null", R"({"messageType":"user"})", R"({"hasFileChanges":true})",
                            R"({"hasErrors":true,"projects":["-p1"]})",
                            R"({"dateRange":["2025-02-03T00:00:00Z","2025-02-09T00:00:00Z"]})"},
                           {1, 37, 100, 5000});
}

// Hundreds of files: the newest hits are chosen over runs of files on
// several threads, and the entry's size is summed where each file is
// scanned. The answer must still be the full read's, and the size the one
// a walk of the stored entry gives.
TEST(SearchQuorelSessions, ManyFilesAnswerAndEntrySize) {
  SessionCaches caches;
  TempDir dir;
  std::vector<fs::path> files;
  for (int f = 0; f < 700; ++f) {
    std::string text;
    for (int i = 0; i < 3; ++i) {
      const int n = (f * 3 + i) * 7919 % 2100;  // distinct times, unordered across files
      char ts[40];
      std::snprintf(ts, sizeof ts, "2025-03-%02dT%02d:%02d:00Z", 1 + n / 1440 % 28, n / 60 % 24, n % 60);
      text += line(i == 1 ? "assistant" : "user", "f" + std::to_string(f) + "-" + std::to_string(i), ts,
                   (f + i) % 4 == 0 ? R"("no match here")" : R"("a quokka")");
    }
    files.push_back(dir.write(".quorel/projects/-p" + std::to_string(f % 7) + "/s" + std::to_string(f) + ".jsonl",
                              text));
  }
  std::string root = (dir.path() / ".quorel").native();
  const std::vector<QuorelMessage> every = full_read_hits(files, "quokka");
  expect_full_read_answers(caches, root, every, {"null", R"({"messageType":"assistant"})"}, {1, 250, 5000});
  auto entry = caches.search.lookup(search_cache_key(root, "quokka"));
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->size(), files.size());
  EXPECT_EQ(caches.search.bytes(), entry->bytes());
}

// Drops the file's pages from memory, so that a read of it must wait for
// the disk; false where the system keeps them anyway. Whether they are gone
// is asked without reading, which would bring them back.
bool evict(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ::fdatasync(fd);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  struct stat st{};
  bool gone = false;
  if (::fstat(fd, &st) == 0 && st.st_size > 0) {
    void* at = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
    if (at != MAP_FAILED) {
      unsigned char first = 1;
      gone = ::mincore(at, 1, &first) == 0 && (first & 1) == 0;
      ::munmap(at, static_cast<std::size_t>(st.st_size));
    }
  }
  ::close(fd);
  return gone;
}

// A first search leaves files whose bytes are not in memory for after the
// walk, a large one too: the answer must be the full read's, and the entry
// must hold every file under the stamp it was read with.
TEST(SearchQuorelSessions, FilesNotInMemoryAreReadAfterTheWalk) {
  SessionCaches caches;
  TempDir dir;
  std::vector<fs::path> files;
  for (int f = 0; f < 40; ++f) {
    std::string text;
    for (int i = 0; i < 20; ++i) {
      char ts[40];
      std::snprintf(ts, sizeof ts, "2025-04-01T%02d:%02d:%02dZ", f % 24, i, f);
      text += line("user", "f" + std::to_string(f) + "-" + std::to_string(i), ts,
                   i % 3 ? R"("a quokka")" : R"("nothing")");
    }
    files.push_back(dir.write(".quorel/projects/-p" + std::to_string(f % 4) + "/s" + std::to_string(f) + ".jsonl",
                              text));
  }
  // Past the size read at once: read in stretches.
  std::string large;
  for (int i = 0; large.size() <= (std::size_t{9} << 20); ++i)
    large += line("assistant", "big-" + std::to_string(i), "2025-04-02T00:00:00Z",
                  i % 500 == 499 ? R"("the quokka")" : R"(")" + std::string(9000, 'x') + R"(")");
  files.push_back(dir.write(".quorel/projects/-big/s.jsonl", large));
  const std::string root = (dir.path() / ".quorel").native();
  const std::vector<QuorelMessage> every = full_read_hits(files, "quokka");
  std::size_t evicted = 0;
  for (const auto& f : files) evicted += evict(f) ? 1 : 0;
  auto got = search_quorel_sessions(caches, root, "quokka", nullptr, 1000);
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(ids(*got), newest_ids(every, nullptr, 1000)) << evicted << " files were out of memory";
  auto entry = caches.search.lookup(search_cache_key(root, "quokka"));
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->size(), files.size());
  // The repeat comes from the entry: a match added under the same stamps
  // is not seen.
  std::ifstream in(files[1], std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  text.replace(text.find("nothing"), 7, "quokkas");
  rewrite_keeping_stamp(files[1], text);
  auto again = search_quorel_sessions(caches, root, "quokka", nullptr, 1000);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(ids(*again), ids(*got));
}

// Once a search has enough newer hits, older lines are kept from their
// root members alone. Lines holding the query only where the search does
// not look (a key, the folder, a tool's id), lines of other kinds and
// lines the quick read cannot be sure of, at every age, must still never
// reach the answer, whatever the filters and limits.
TEST(SearchQuorelSessions, LinesKeptUncheckedNeverReachTheAnswer) {
  SessionCaches caches;
  TempDir dir;
  std::vector<fs::path> files;
  for (int f = 0; f < 4; ++f) {
    std::string text;
    for (int i = 0; i < 300; ++i) {
      const int n = (i * 7919 + f * 104729) % 86400;
      char ts[40];
      std::snprintf(ts, sizeof ts, "2025-03-01T%02d:%02d:%02d.%03dZ", n / 3600, n / 60 % 60, n % 60, f * 300 + i);
      const std::string id = "f" + std::to_string(f) + "-" + std::to_string(i);
      const char* type = i % 3 ? "assistant" : "user";
      switch (i % 8) {
        case 0: text += line(type, id, ts, R"("quokka")"); break;
        case 1: text += line(type, id, ts, R"({"quokka":"key only"})"); break;
        case 2: text += line(type, id, ts, R"("kangaroo")", R"(,"cwd":"/home/quokka")"); break;
        case 3: text += line("system", id, ts, R"("quokka")"); break;
        case 4: text += line(type, id, ts, R"([{"type":"tool_use","id":"quokka","name":"Edit","input":{}}])"); break;
        case 5: text += line(type, id, ts, R"("a \"quoted\" quokka")", R"(,"x":[{"y":"}]"}])"); break;
        case 6:
          text += R"({ "type" : "user" , "uuid":")" + id + R"(", "timestamp" : ")" + ts +
                  R"(" , "message" : {"role":"user","content":"spaced quokka"} })" "\n";
          break;
        default: text += line(type, id, ts, R"("quokka")", R"(,"message":{"content":"repeated"})"); break;
      }
    }
    files.push_back(dir.write(".quorel/projects/-p" + std::to_string(f % 2) + "/s" + std::to_string(f) + ".jsonl",
                              text));
  }
  std::string root = (dir.path() / ".quorel").native();
  const std::vector<QuorelMessage> every = full_read_hits(files, "quokka");
  for (const char* ft : {"null", R"({"messageType":"assistant"})", R"({"projects":["-p1"]})"})
    for (std::uint64_t limit : {std::uint64_t{3}, std::uint64_t{40}}) {
      caches.search.clear();
      Json filters = Json::parse(ft);
      // A first search, then a wider one served from the entry it left.
      for (std::uint64_t n : {limit, std::uint64_t{1000}}) {
        auto got = search_quorel_sessions(caches, root, "quokka", filters, n);
        ASSERT_TRUE(got.ok()) << got.error();
        EXPECT_EQ(ids(*got), newest_ids(every, filters, n)) << ft << " limit " << limit << " then " << n;
      }
    }
}

// Lines written as the logs write them, the message first and the kind of
// an assistant line, the uuid and the time after it: older lines are then
// told from the members at the line's end. Ends that only look like those
// members (a time inside a text or behind an escaped key, a nested one),
// ends the quick read must not trust, and kinds given after the message
// must still give the full read's answer.
TEST(SearchQuorelSessions, LinesToldFromTheirEndGiveTheFullReadsAnswer) {
  SessionCaches caches;
  TempDir dir;
  // A line of each kind from its uuid and time; "2099" marks a time that is not the line's.
  static const std::string m = R"("message":{"role":"user","content":"a quokka"})";
  using Make = std::string (*)(const std::string& id, const std::string& ts);
  const Make makes[] = {
      [](auto& id, auto& ts) {
        return R"({"parentUuid":null,"type":"user",)" + m + R"(,"uuid":")" + id + R"(","timestamp":")" + ts + "\"}";
      },
      [](auto& id, auto& ts) {
        return R"({"message":{"role":"assistant","content":[{"type":"text","text":"quokka"}]},)"
               R"("requestId":"r","type":"assistant","uuid":")" +
               id + R"(","timestamp":")" + ts + "\"}";
      },
      [](auto& id, auto& ts) {
        return R"({"data":{"text":"quokka"},)" + m + R"(,"type":"progress","uuid":")" + id + R"(","timestamp":")" + ts +
               "\"}";
      },
      [](auto& id, auto& ts) {
        return R"({"type":"user","timestamp":")" + ts + "\"," + m + R"(,"uuid":")" + id +
               R"(","note":"x\",\"timestamp\":\"2099-01-01T00:00:00Z"})";
      },
      [](auto& id, auto& ts) {
        return R"({"type":"user",)" + m + R"(,"uuid":")" + id + R"(","timestamp":")" + ts +
               R"(","time\u0073tamp":"2099-01-01T00:00:00Z"})";
      },
      [](auto& id, auto& ts) {
        return R"({"type":"user","uuid":")" + id + R"(","timestamp":")" + ts + "\"," + m +
               R"(,"toolUseResult":{"timestamp":"2099-01-01T00:00:00Z"}})";
      },
      [](auto&, auto& ts) { return R"({"type":"user",)" + m + R"(,"timestamp":")" + ts + R"(","uuid":null})"; },
      [](auto& id, auto& ts) {
        return R"({"type":"user",)" + m + R"( , "uuid" : ")" + id + R"(" , "timestamp" : ")" + ts + "\" }\r";
      },
      [](auto& id, auto& ts) {
        return "{" + m + R"(,"type":"user","toolUseResult":{"stdout":"x"},"uuid":")" + id + R"(","timestamp":")" + ts +
               "\"}";
      },
      [](auto& id, auto& ts) {
        return "{" + m + R"(,"type":"system","toolUseResult":{"stdout":"x"},"uuid":")" + id + R"(","timestamp":")" +
               ts + "\"}";
      },
      [](auto& id, auto&) { return R"({"type":"user",)" + m + R"(,"uuid":")" + id + R"(","timestamp":12})"; },
      [](auto& id, auto& ts) {
        return "{" + m + R"(,"type":"assist\u0061nt","uuid":")" + id + R"(","timestamp":")" + ts + "\"}";
      },
  };
  // Four sessions of every kind in turn, their times spread over a day
  // and unordered across the files.
  std::vector<fs::path> files;
  for (int f = 0; f < 4; ++f) {
    std::string text;
    for (int i = 0; i < 360; ++i) {
      const int second = (i * 7919 + f * 104729) % 86400;
      char ts[40];
      std::snprintf(ts, sizeof ts, "2025-03-01T%02d:%02d:%02d.%03dZ", second / 3600, second / 60 % 60, second % 60,
                    f * 360 + i);
      const std::string id = "f" + std::to_string(f) + "-" + std::to_string(i);
      text += makes[static_cast<std::size_t>(i) % std::size(makes)](id, ts) + "\n";
    }
    files.push_back(dir.write(".quorel/projects/-p" + std::to_string(f) + "/s.jsonl", text));
  }
  // The first search keeps only one line checked; the rest come from its
  // entry. The empty query reads every line, the screen lets none go.
  for (std::string_view query : {"quokka", ""})
    expect_full_read_answers(caches, (dir.path() / ".quorel").native(), full_read_hits(files, query),
                             {"null", R"({"messageType":"assistant"})"}, {1, 30, 2000}, query);
}

TEST(SearchCacheLru, BoundedByBytes) {
  auto entry = [](const char* path, std::size_t hits) {
    auto list = std::make_shared<FileHitPositions>();
    list->hits.resize(hits);
    return std::make_shared<const FolderHits>(FolderHits::owning({{path, CachedFileHits{1, std::nullopt, list}}}));
  };
  const std::size_t one = entry("/a", 1000)->bytes();
  SearchCache cache(64, one * 2 + one / 2);
  EXPECT_TRUE(cache.store(1, entry("/a", 1000)));
  EXPECT_TRUE(cache.store(2, entry("/b", 1000)));
  EXPECT_TRUE(cache.lookup(1));
  EXPECT_TRUE(cache.store(3, entry("/c", 1000)));  // no room for three: 2 goes
  EXPECT_FALSE(cache.lookup(2));
  EXPECT_TRUE(cache.lookup(1) && cache.lookup(3));
  EXPECT_LE(cache.bytes(), one * 2 + one / 2);
  // Larger than the whole budget: not stored, the key's entry stays.
  EXPECT_FALSE(cache.store(1, entry("/huge", 3000)));
  ASSERT_TRUE(cache.lookup(1));
  EXPECT_TRUE(cache.lookup(1)->contains("/a"));
  EXPECT_EQ(cache.size(), 2u);
  cache.forget_file("/a");
  EXPECT_LT(cache.bytes(), one * 2);
}

TEST(SearchCacheLru, EvictsLeastRecentlyUsed) {
  SearchCache cache(2);
  auto entry = [](const char* path) {
    return std::make_shared<const FolderHits>(
        FolderHits::owning({{path, CachedFileHits{1, std::nullopt, std::make_shared<const FileHitPositions>()}}}));
  };
  cache.store(1, entry("/a"));
  cache.store(2, entry("/b"));
  EXPECT_TRUE(cache.lookup(1));  // 1 is now the most recent
  cache.store(3, entry("/c"));
  EXPECT_FALSE(cache.lookup(2));
  EXPECT_TRUE(cache.lookup(1));
  cache.store(1, entry("/a2"));  // replacing keeps the size
  EXPECT_EQ(cache.size(), 2u);
  EXPECT_TRUE(cache.lookup(1)->contains("/a2"));
  auto held = cache.lookup(3);
  cache.forget_file("/c");
  EXPECT_TRUE(cache.lookup(3)->empty());
  EXPECT_TRUE(held->contains("/c"));  // a search holding the old map keeps it whole
}

}  // namespace
}  // namespace lorevane::commands::session
