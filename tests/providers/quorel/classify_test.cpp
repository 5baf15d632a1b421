/*
 * Checks how one session log becomes a metadata row, and how that row is stored and continued.
 * Lines are parsed in full until the header is complete or a hundred non-blank lines have passed;
 * later lines get a quicker reading that still updates counts, times, titles and flags. The row
 * goes into a cache entry together with a file stamp, and the entry yields a resume state from
 * which a grown file is read on at the stored offset. Other tests cover the text previews, the
 * recency key and the cache file on disk.
 */
#include "providers/quorel/classify.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "../../test_tmpdir.hpp"

namespace lorevane::commands::session {
using namespace providers::quorel;
namespace {
namespace fs = std::filesystem;

// The text goes through the JSON writer, so quotes and tags in it are escaped properly. The extra
// fields are spliced in after the message object as raw text and must therefore begin with a
// comma.
std::string user(const std::string& text, const std::string& ts = "2025-01-01T00:00:00Z", const std::string& extra = "") {
  return R"({"type":"user","sessionId":"s1","timestamp":")" + ts + R"(","message":{"role":"user","content":)" +
         Json(text).dump() + "}" + extra + "}\n";
}
// Content is a list of parts here, while user() writes a plain string, so both shapes get read.
// The default time is one second after that of user().
std::string assistant(const std::string& text, const std::string& ts = "2025-01-01T00:00:01Z",
                      const std::string& extra = "") {
  return R"({"type":"assistant","sessionId":"s1","timestamp":")" + ts +
         R"(","message":{"role":"assistant","content":[{"type":"text","text":)" + Json(text).dump() + "}]}" + extra +
         "}\n";
}
// Adds no session id and no time by itself. That matters, because a user or assistant line with
// neither of them is not counted.
std::string bare(const std::string& type, const std::string& fields) {
  return R"({"type":")" + type + "\"" + (fields.empty() ? "" : "," + fields) + "}\n";
}

// Passing no resume state forces a reading from the first byte. The folder "proj" in the default
// name becomes the project name when no working folder is picked up from the lines.
std::optional<SessionFileMetadata> classify(const TempDir& dir, const std::string& body,
                                            const std::string& name = "proj/s.jsonl") {
  return classify_session_file(dir.write(name, body), std::nullopt);
}

TEST(ClassifySessionFile, TitleComesFromTheFirstSourcePresent) {
  struct Case {
    const char* what;
    std::string body;
    std::optional<std::string> summary;
    bool renamed;
  };
  const std::string msg = user("hello there");
  // The order is custom title or rename notice, AI title, summary, then message text. Titles
  // placed after the message still count, although that message has already completed the header.
  // In the last case the command line yields only a last user text, "/x", which ranks below the
  // assistant's answer.
  const std::vector<Case> cases = {
      {"custom over ai", bare("ai-title", R"("aiTitle":"AI")") + bare("custom-title", R"("customTitle":" Mine ")") + msg,
       "Mine", true},
      {"ai over summary", bare("summary", R"("summary":"Sum")") + bare("ai-title", R"("aiTitle":"AI")") + msg, "AI",
       false},
      {"last ai title wins", bare("ai-title", R"("aiTitle":"One")") + msg + bare("ai-title", R"("aiTitle":"Two")"),
       "Two", false},
      {"first summary that has one wins",
       bare("summary", "") + bare("summary", R"("summary":"First")") + bare("summary", R"("summary":"Second")") + msg,
       "First", false},
      {"rename notice",
       msg + bare("system", R"("subtype":"local_command","content":"<local-command-stdout>Session renamed to: Neat </local-command-stdout>")"),
       "Neat", true},
      {"empty rename notice sets nothing",
       msg + bare("system", R"("subtype":"local_command","content":"<local-command-stdout>Session renamed to:   </local-command-stdout>")"),
       "hello there", false},
      {"first user, then assistant, then last user",
       assistant("an assistant answer") + user("<command-name>/x</command-name>"), "an assistant answer", false},
  };
  for (const auto& c : cases) {
    TempDir dir;
    auto m = classify(dir, c.body);
    // Stops the test before an empty result is dereferenced in the lines below.
    ASSERT_TRUE(m) << c.what;
    EXPECT_EQ(m->session.summary, c.summary) << c.what;
    EXPECT_EQ(m->session.is_renamed, c.renamed) << c.what;
  }
}

TEST(ClassifySessionFile, FilesWithoutMessageLinesGiveNothing) {
  TempDir dir;
  // Several of these lines carry a session id and a time, which shows that those alone do not make
  // a session: a user or assistant line is required.
  std::string body = bare("summary", R"("summary":"S")") + bare("system", R"("subtype":"turn_duration","sessionId":"s","timestamp":"t")") +
                     bare("ai-title", R"("aiTitle":"A")") + bare("custom-title", R"("customTitle":"C","sessionId":"s")") +
                     bare("progress", R"("sessionId":"s","timestamp":"t")") + "not json\n\n";
  EXPECT_FALSE(classify(dir, body));
  EXPECT_FALSE(classify_session_file(dir.path() / "missing.jsonl", std::nullopt));
  fs::create_directories(dir.path() / "d.jsonl");
  EXPECT_FALSE(classify_session_file(dir.path() / "d.jsonl", std::nullopt));
}

TEST(ClassifySessionFile, CountsMessageLinesAndSidechains) {
  TempDir dir;
  // Only the third and fourth lines are counted. The first has neither id nor time, the second is
  // marked as meta, and the last is a system line. So the id is s9 and not the s of the meta line,
  // and the times run from February to March, without January or April.
  std::string body = bare("user", R"("cwd":"/w/repo-name","message":{"content":"no id no time"})") +
                     bare("user", R"("sessionId":"s","isMeta":true,"timestamp":"2025-01-01T00:00:00Z")") +
                     bare("assistant", R"("sessionId":"s9","timestamp":"2025-02-01T00:00:00Z","isSidechain":true)") +
                     bare("user", R"("timestamp":"2025-03-01T00:00:00Z","toolUseResult":{"stderr":"boom"})") +
                     bare("system", R"("subtype":"other","sessionId":"s","timestamp":"2025-04-01T00:00:00Z")");
  auto m = classify(dir, body);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->session.message_count, 2u);
  EXPECT_EQ(m->sidechain_count, 1u);
  EXPECT_EQ(m->session.actual_session_id, "s9");
  EXPECT_EQ(m->session.first_message_time, "2025-02-01T00:00:00Z");
  EXPECT_EQ(m->session.last_message_time, "2025-03-01T00:00:00Z");
  EXPECT_EQ(m->session.project_name, "repo-name");  // cwd of a line that was not counted
  EXPECT_TRUE(m->has_tool_use);
  EXPECT_TRUE(m->has_errors);
  // The offset covers the lines that were not counted too, because a later continuation starts
  // right behind everything already read.
  EXPECT_EQ(m->last_byte_offset, body.size());
  EXPECT_EQ(m->session.file_path, (dir.path() / "proj/s.jsonl").string());
  EXPECT_EQ(m->session.session_id, m->session.file_path);
  EXPECT_TRUE(m->session.last_modified.ends_with("+00:00"));
}

TEST(ClassifySessionFile, MissingIdsAndTimesFallBack) {
  TempDir dir;
  // One of the two fields is enough for a line to count: here the id without a time, further down
  // the time without an id.
  auto no_times = classify(dir, bare("assistant", R"("sessionId":"x")"));
  ASSERT_TRUE(no_times);
  EXPECT_EQ(no_times->session.actual_session_id, "x");
  // The current time, in the file-time form.
  EXPECT_TRUE(no_times->session.first_message_time.ends_with("+00:00"));
  // Checks just the century, since the value depends on the clock.
  EXPECT_TRUE(no_times->session.last_message_time.starts_with("20"));
  auto no_id = classify(dir, bare("assistant", R"("timestamp":"2025-01-01T00:00:00Z")"), "proj/t.jsonl");
  ASSERT_TRUE(no_id);
  EXPECT_EQ(no_id->session.actual_session_id, "unknown-session");
  EXPECT_EQ(no_id->session.first_message_time, "2025-01-01T00:00:00Z");
}

TEST(ClassifySessionFile, HeaderCompletionSwitchesToQuickHandling) {
  TempDir dir;
  // The header completes on the first user line: no assistant preview, no
  // later user preview, no later working folder.
  auto m = classify(dir, user("first prompt") + assistant("a long enough answer") +
                             user("second prompt", "2025-01-02T00:00:00Z", R"(,"cwd":"/late/folder")"));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->first_user_content, "first prompt");
  EXPECT_EQ(m->last_user_content, "first prompt");
  EXPECT_FALSE(m->first_assistant_text);
  EXPECT_EQ(m->session.project_name, "proj");
  // Counts and the last time keep moving during quick handling; only previews and the project name
  // are settled by then.
  EXPECT_EQ(m->session.message_count, 3u);
  EXPECT_EQ(m->session.last_message_time, "2025-01-02T00:00:00Z");
}

TEST(ClassifySessionFile, OnlyTheFirstHundredNonBlankLinesAreParsedFully) {
  TempDir dir;
  // No prompt completes the header; blank lines do not use up full parses.
  std::string body;
  // Each round adds one non-blank line between two blank ones, so the hundredth non-blank line is
  // the 298th line of the file. The text "x" is too short for a preview, which leaves that place
  // free.
  for (int i = 0; i < 99; ++i) body += "\n" + assistant("x") + "  \n";
  std::string last_full = assistant("the hundredth line");
  std::string first_quick = bare("user", R"("sessionId":"s","timestamp":"2025-01-01T00:00:00Z","cwd":"/q/quick","message":{"content":"quick prompt"})");
  // The line after the hundredth has a prompt and a working folder, and neither may show up in the
  // row. It still counts as a message: 99 + 1 + 1 = 101.
  auto m = classify(dir, body + last_full + first_quick);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->first_assistant_text, "the hundredth line");
  EXPECT_FALSE(m->first_user_content);
  EXPECT_EQ(m->session.project_name, "proj");
  EXPECT_EQ(m->session.message_count, 101u);
}

TEST(ClassifySessionFile, ErrorFlagOfQuickAndFullHandling) {
  struct Case {
    const char* what;
    std::string tail;
    bool has_errors;
  };
  // A first prompt completes the header, so the tail is handled quickly.
  const std::vector<Case> cases = {
      {"quick: spaced empty stderr counts", R"({"type":"user","timestamp":"t","toolUseResult":{"stderr": ""}})", true},
      {"quick: compact empty stderr does not", R"({"type":"user","timestamp":"t","toolUseResult":{"stderr":""}})", false},
      {"quick: any stderr text", R"({"type":"user","timestamp":"t","toolUseResult":{"stderr":"x"}})", true},
  };
  for (const auto& c : cases) {
    TempDir dir;
    auto m = classify(dir, user("prompt") + c.tail + "\n");
    ASSERT_TRUE(m) << c.what;
    EXPECT_EQ(m->has_errors, c.has_errors) << c.what;
  }
  TempDir dir;
  // Without a prompt before it the same spaced line is parsed in full, and then the value itself
  // decides: an empty stderr is no error.
  auto full = classify(dir, R"({"type":"user","timestamp":"t","toolUseResult":{"stderr": ""}})" "\n");
  ASSERT_TRUE(full);
  EXPECT_FALSE(full->has_errors);
}

TEST(SessionPreviews, TruncateAndPromptTests) {
  // The limit is 100 characters, and the three dots come on top of it, so a shortened preview can
  // be 103 long.
  EXPECT_EQ(truncate_preview(std::string(100, 'a')), std::string(100, 'a'));
  EXPECT_EQ(truncate_preview(std::string(150, 'a')), std::string(100, 'a') + "...");
  std::string wide;
  for (int i = 0; i < 101; ++i) wide += "\xC3\xA9";  // é, two bytes each
  // Counting goes by character and not by byte: 101 letters take 202 bytes, and the cut after 100
  // of them falls at byte 200, never inside a letter.
  EXPECT_EQ(truncate_preview(wide), wide.substr(0, 200) + "...");

  struct Case {
    std::string text;
    bool meaningful;
  };
  // Blanks in front are ignored before the beginning is compared. Case matters: two spellings of
  // the cleared notice are turned away, but the one in capitals passes as a prompt.
  for (const auto& c : std::vector<Case>{{"  hi ", true},
                                         {"   ", false},
                                         {" <tag>", false},
                                         {"Session Cleared now", false},
                                         {"session cleared", false},
                                         {"SESSION CLEARED", true},
                                         {"Caveat: x", false},
                                         {"Tool execution x", false}})
    EXPECT_EQ(is_meaningful_prompt(c.text), c.meaningful) << c.text;
}

TEST(SessionPreviews, UserAndAssistantTexts) {
  // Plain text comes back with its blanks. A command is rebuilt from name and arguments with one
  // blank between them, and in a list the first part that passes as a prompt is taken, so "<x>" is
  // skipped.
  EXPECT_EQ(extract_user_text(Json(" plain ")), " plain ");
  EXPECT_EQ(extract_user_text(Json("<command-name> /review </command-name><command-args>all</command-args>")),
            "/review all");
  EXPECT_EQ(extract_user_text(Json("<command-args>only</command-args>")), "only");
  EXPECT_EQ(extract_user_text(Json("<command-name> </command-name>")), std::nullopt);
  EXPECT_EQ(extract_user_text(Json::parse(R"([{"type":"image"},{"type":"text","text":"<x>"},{"type":"text","text":"go"}])")),
            "go");
  EXPECT_EQ(extract_user_text(Json(3)), std::nullopt);

  // The length is measured after trimming and must exceed ten characters: ten digits give nothing,
  // eleven are returned. In a list, parts that are too short are passed over.
  EXPECT_EQ(extract_assistant_text(Json("  0123456789  ")), std::nullopt);
  EXPECT_EQ(extract_assistant_text(Json("  0123456789a ")), "0123456789a");
  EXPECT_EQ(extract_assistant_text(Json::parse(R"([{"type":"text","text":"short"},{"type":"text","text":" long enough text "}])")),
            "long enough text");
}

TEST(SessionPreviews, CommandPromptGivesOnlyTheLastUserContent) {
  TempDir dir;
  auto m = classify(dir, user("<command-name>/model</command-name><command-args>summit</command-args>"));
  ASSERT_TRUE(m);
  // A command does not count as a first prompt, which lets an assistant's answer take precedence
  // over it as the title.
  EXPECT_FALSE(m->first_user_content);
  EXPECT_EQ(m->last_user_content, "/model summit");
}

TEST(SessionRecencyKey, ParsesMessageTimeThenFileTime) {
  struct Case {
    std::string last_message, modified;
    std::int64_t key;
  };
  // The key is in whole seconds since 1970, UTC, rounded down: half a second before the epoch
  // gives -1, not 0. Offsets are applied, so 02:00 at +02:00 equals midnight UTC. A date that does
  // not exist, such as 30 February, is treated as unreadable; if the file time is no help either,
  // the key is 0.
  for (const auto& c : std::vector<Case>{{"2025-01-01T00:00:00Z", "", 1735689600},
                                         {"2025-01-01T00:00:00.999Z", "", 1735689600},
                                         {"2025-01-01T02:00:00+02:00", "", 1735689600},
                                         {"1969-12-31T23:59:59.5Z", "", -1},
                                         {"not a time", "2025-01-01T00:00:00+00:00", 1735689600},
                                         {"2025-02-30T00:00:00Z", "", 0},
                                         {"", "", 0}}) {
    records::QuorelSession row;
    row.last_message_time = c.last_message;
    row.last_modified = c.modified;
    EXPECT_EQ(session_recency_key(row), c.key) << c.last_message;
  }
}

// Continuing a grown file must give the same row as reading it whole.
TEST(ClassifyContinuation, GrownFileAddsOnlyTheNewLines) {
  TempDir dir;
  const std::string head = user("first prompt") + assistant("answer one here");
  auto path = dir.write("p/s.jsonl", head);
  auto before = classify_session_file(path, std::nullopt);
  ASSERT_TRUE(before);
  // The stamp has to be taken before the file grows, because the entry must describe the shorter
  // state.
  records::CachedSessionMetadata entry = cache_entry_for(before, read_file_stamp(path));

  // The temporary stream is closed at the end of this statement, so the added lines are in the
  // file before it is read again.
  std::ofstream(path, std::ios::app) << assistant("more", "2025-01-05T00:00:00Z", R"(,"isSidechain":true)")
                                     << bare("custom-title", R"("customTitle":"Renamed")");
  auto continued = classify_session_file(path, resume_state_from(entry));
  auto whole = classify_session_file(path, std::nullopt);
  ASSERT_TRUE(continued && whole);
  EXPECT_EQ(continued->session.message_count, 3u);
  EXPECT_EQ(continued->sidechain_count, 1u);
  // Compares the complete row, including the title that arrived only with the added lines.
  EXPECT_EQ(continued->session, whole->session);
  EXPECT_EQ(continued->last_byte_offset, whole->last_byte_offset);

  // The stored counts are the starting point: a continuation reads only
  // bytes after the offset.
  entry.session->message_count = 40;
  entry.last_byte_offset = head.size();
  auto from_stored = classify_session_file(path, resume_state_from(entry));
  ASSERT_TRUE(from_stored);
  // The 40 stored messages plus the one appended assistant line make 41; the title line is not a
  // message. Reading the whole file would have given 3.
  EXPECT_EQ(from_stored->session.message_count, 41u);
}

TEST(ClassifyContinuation, OffsetInsideALineReadsTheWholeFile) {
  TempDir dir;
  // The earlier pass saw a last line still being written (no line feed).
  const std::string complete = user("first prompt");
  const std::string partial = assistant("second", "2025-01-02T00:00:00Z");
  // Takes off both closing braces and the line feed, so the second line is not yet valid JSON and
  // the first pass counts one message.
  const std::size_t cut = partial.size() - 3;
  auto path = dir.write("p/s.jsonl", complete + partial.substr(0, cut));
  auto before = classify_session_file(path, std::nullopt);
  ASSERT_TRUE(before);
  auto entry = cache_entry_for(before, read_file_stamp(path));
  EXPECT_EQ(before->session.message_count, 1u);

  std::ofstream(path, std::ios::app) << partial.substr(cut) << assistant("third", "2025-01-03T00:00:00Z");
  auto continued = classify_session_file(path, resume_state_from(entry));
  ASSERT_TRUE(continued);
  // Going on from the stored offset would meet only the rest of the second line, which cannot be
  // parsed, and end at 2. Reading from the start finds all three.
  EXPECT_EQ(continued->session.message_count, 3u);
  EXPECT_EQ(continued->session.last_message_time, "2025-01-03T00:00:00Z");
}

TEST(SessionCacheFile, LoadKeepsOnlyTheCurrentVersion) {
  TempDir dir;
  records::SessionMetadataCache cache;
  cache.entries["/x.jsonl"].file_size = 7;
  const std::string text = records::session_metadata_cache_text(cache);
  dir.write(".session_cache.json", text);
  EXPECT_EQ(load_session_cache(dir.path()).entries.size(), 1u);

  auto old = text;
  // Relies on the first "12" in the text being the version number, so the key and the size stored
  // above must not contain those digits.
  old.replace(old.find("12"), 2, "11");
  dir.write(".session_cache.json", old);
  EXPECT_TRUE(load_session_cache(dir.path()).entries.empty());
  // The version is right but the entry lacks its fields: one unreadable entry empties the whole
  // cache, as a wrong version does.
  dir.write(".session_cache.json", "{\"version\":12,\"entries\":{\"a\":{}}}");
  EXPECT_TRUE(load_session_cache(dir.path()).entries.empty());
  EXPECT_TRUE(load_session_cache(dir.path() / "missing").entries.empty());
}

TEST(SessionCacheFile, SavedOnlyIntoACheckedFolderInsideTheRoots) {
  TempDir dir;
  const fs::path root = dir.path() / "projects";
  const fs::path project = root / "-p";
  fs::create_directories(project);
  fs::create_directories(dir.path() / "elsewhere");
  fs::create_directory_symlink(project, root / "-link");
  records::SessionMetadataCache cache;
  cache.entries["k"].file_size = 3;

  // Refused in turn are a folder outside the roots, a link inside the root even though it leads to
  // a valid project, a folder that does not exist, and a relative path.
  EXPECT_FALSE(save_session_cache(dir.path() / "elsewhere", cache, {root}));
  EXPECT_FALSE(save_session_cache(root / "-link", cache, {root}));
  EXPECT_FALSE(save_session_cache(root / "-missing", cache, {root}));
  EXPECT_FALSE(save_session_cache(fs::path("relative"), cache, {root}));
  EXPECT_FALSE(fs::exists(dir.path() / "elsewhere" / ".session_cache.json"));

  ASSERT_TRUE(save_session_cache(project, cache, {root}));
  EXPECT_EQ(load_session_cache(project).entries.at("k").file_size, 3u);
  EXPECT_EQ(TempDir::read(project / ".session_cache.json"), records::session_metadata_cache_text(cache));
  // Only the cache itself is left behind: no temporary file.
  std::vector<fs::path> left;
  for (const auto& e : fs::directory_iterator(project)) left.push_back(e.path().filename());
  EXPECT_EQ(left, std::vector<fs::path>{".session_cache.json"});

  // A link in the target's place is replaced, not followed.
  fs::remove(project / ".session_cache.json");
  dir.write("elsewhere/victim", "keep");
  fs::create_symlink(dir.path() / "elsewhere/victim", project / ".session_cache.json");
  ASSERT_TRUE(save_session_cache(project, cache, {root}));
  // Had the link been followed, the cache text would have ended up in a file outside the allowed
  // roots.
  EXPECT_EQ(TempDir::read(dir.path() / "elsewhere/victim"), "keep");
  EXPECT_FALSE(fs::is_symlink(project / ".session_cache.json"));
}

}  // namespace
}  // namespace lorevane::commands::session
