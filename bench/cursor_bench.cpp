// bench-cursor: Cursor's global database for the bench cases, and the two
// reads they time, each in a process of its own as a command would run.
//
//   bench-cursor make USER_DIR [BUBBLES] [COMPOSER_BUBBLES]
//       writes USER_DIR/globalStorage/state.vscdb: BUBBLES bubbles (50,000)
//       over composers of 500, one of them, "c-bench", with COMPOSER_BUBBLES
//       (5,000); the word "quokkaflux" in about 1% of the bubble texts.
//       Prints "bubbles=... composer=c-bench composer_bubbles=... query=...
//       query_bubbles=...".
//   bench-cursor load USER_DIR COMPOSER   the composer's messages
//   bench-cursor search USER_DIR QUERY LIMIT   the search's hits
// Both reads write one compact JSON line per message, as the answer would
// carry them, to standard output.
#include <SQLiteCpp/SQLiteCpp.h>
#include <malloc.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "driver_rng.hpp"
#include "providers/context.hpp"
#include "providers/cursor/messages.hpp"
#include "utils/json_write.hpp"

namespace {
namespace fs = std::filesystem;
using lorevane::Json;
using lorevane::bench::Rng;

// No entry of kWords contains this word, so a bubble text holds it only where words() was told to
// plant it. The printed query_bubbles count relies on that: adding the word to kWords would make
// the search find more bubbles than make() reports.
constexpr const char* kQuery = "quokkaflux";
constexpr const char* kBenchComposer = "c-bench";

const char* const kWords[] = {"the",    "parser", "returns", "a",          "value",    "when",     "cache",  "is",
                              "warm",   "test",   "fails",   "on",         "line",     "refactor", "module", "build",
                              "ошибка", "файл",   "naïve",   "\"quoted\"", "path\\to", "error",    "fix",    "query"};

// A planted word takes the place of one drawn word, so the text still has `count` words. Without
// planting, `at` equals count, an index the loop never reaches. Planting needs a count of at least
// 1, because Rng::below divides by it.
std::string words(Rng& rng, std::size_t count, bool plant) {
  std::string out;
  const std::size_t at = plant ? rng.below(count) : count;
  for (std::size_t i = 0; i < count; ++i) {
    if (i) out += (rng.below(12) == 0) ? "\n" : " ";
    out += i == at ? kQuery : kWords[rng.below(std::size(kWords))];
  }
  return out;
}

// Builds one bubble in one of three shapes: type 1 a prompt, otherwise one in five a tool call and
// the rest prose with a code block. The plant flag reaches only the main text; descriptions, tool
// results and code pass false, so a bubble not counted as planted never holds the word.
Json bubble_record(Rng& rng, const std::string& id, int type, bool plant, std::size_t index) {
  Json b = Json::object();
  b["_v"] = 3;
  b["type"] = type;
  b["bubbleId"] = id;
  b["createdAt"] = 1735689600000 + static_cast<std::int64_t>(index) * 1000;
  b["tokenCount"] = {{"inputTokens", 0}, {"outputTokens", 0}};
  b["capabilityStatuses"] = Json::object();
  if (type == 1) {
    b["text"] = words(rng, 40 + rng.below(40), plant);
    // richText is a JSON document stored as a string inside the record, hence the inner dump(). It
    // copies b["text"], so the text has to be set first, and a planted word then stands in both
    // fields while the bubble still counts once.
    b["richText"] = Json{{"root", {{"children", Json::array({{{"text", b["text"]}, {"type", "text"}}})}}}}.dump();
    b["context"] = {{"fileSelections", Json::array()}, {"selections", Json::array()}};
  } else if (rng.below(5) == 0) {
    b["text"] = words(rng, 60, plant);
    b["toolFormerData"] = {{"name", rng.below(2) ? "read_file" : "run_terminal_cmd"},
                           {"toolCallId", "call-" + id},
                           {"status", "completed"},
                           {"rawArgs", Json{{"path", "src/module.rs"}, {"explanation", words(rng, 12, false)}}.dump()},
                           {"result", words(rng, 120, false)}};
  } else {
    b["text"] = words(rng, 100 + rng.below(150), plant);
    b["isThought"] = rng.below(8) == 0;
    b["codeBlocks"] = Json::array({{{"languageId", "rust"}, {"content", words(rng, 30, false)}}});
  }
  return b;
}

int make(const fs::path& user_dir, std::size_t bubbles, std::size_t composer_bubbles) {
  const fs::path db_path = user_dir / "globalStorage" / "state.vscdb";
  fs::create_directories(db_path.parent_path());
  // Removing the old database lets the same arguments start from nothing, and the plain CREATE
  // TABLE statements would fail on tables that already exist. A missing file is no error here.
  fs::remove(db_path);
  SQLite::Database db(db_path.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
  db.exec(
      "CREATE TABLE ItemTable (key TEXT UNIQUE ON CONFLICT REPLACE, value BLOB);"
      "CREATE TABLE cursorDiskKV (key TEXT UNIQUE ON CONFLICT REPLACE, value BLOB);");
  // One transaction spans all the inserts, so SQLite does not commit and sync after each row.
  // Leaving this function by an exception before commit() rolls everything back.
  SQLite::Transaction tx(db);
  SQLite::Statement insert(db, "INSERT INTO cursorDiskKV VALUES (?1, ?2)");
  Rng rng{1};
  std::size_t written = 0, planted = 0, composer_index = 0;
  // Each pass writes one composer, the last cut to what remains. With the defaults, five composers
  // of 500 come first (2,500), then c-bench with 5,000 (7,500 so far), then 85 more of 500 up to
  // 50,000. c-bench therefore exists only when more than 2,500 bubbles are asked for.
  while (written < bubbles) {
    // The bench composer sits in the middle of the others.
    const bool bench = composer_index == 5;
    const std::string composer = bench ? kBenchComposer : "c-" + std::to_string(composer_index);
    const std::size_t count = std::min(bench ? composer_bubbles : std::size_t{500}, bubbles - written);
    Json headers = Json::array();
    for (std::size_t i = 0; i < count; ++i) {
      const std::string id = "b" + std::to_string(i);
      const int type = i % 2 == 0 ? 1 : 2;
      const bool plant = rng.below(100) == 0;
      planted += plant;
      headers.push_back({{"bubbleId", id}, {"type", type}});
      // Bubble ids restart at b0 in every composer, so the composer is part of the key, as in
      // "bubbleId:c-0:b0". The key column replaces on conflict, so a repeated key would silently
      // drop the earlier bubble.
      insert.bind(1, "bubbleId:" + composer + ":" + id);
      insert.bind(2, bubble_record(rng, id, type, plant, written + i).dump());
      insert.exec();
      insert.reset();
    }
    // The composer's own record follows its bubbles because it carries their headers, which list
    // ids and types in conversation order.
    Json record = {{"_v", 3},
                   {"composerId", composer},
                   {"name", "Bench chat " + composer},
                   {"lastUpdatedAt", 1735689600000},
                   {"unifiedMode", "agent"},
                   {"fullConversationHeadersOnly", headers},
                   {"promptTokenBreakdown", {{"totalUsedTokens", 120000}}}};
    insert.bind(1, "composerData:" + composer);
    insert.bind(2, record.dump());
    insert.exec();
    insert.reset();
    written += count;
    ++composer_index;
  }
  tx.commit();
  std::printf("bubbles=%zu composer=%s composer_bubbles=%zu query=%s query_bubbles=%zu\n", written, kBenchComposer,
              composer_bubbles, kQuery, planted);
  return 0;
}

lorevane::providers::ReaderContext context_for(const fs::path& user_dir) {
  lorevane::providers::ReaderContext ctx;
  // The lambda owns a copy of the folder name, so the context may outlive user_dir. Every other
  // variable reads as unset, which keeps the real environment out of the timed reads.
  ctx.env = [dir = user_dir.string()](std::string_view name) -> std::optional<std::string> {
    if (name == "CURSOR_USER_DIR") return dir;
    return std::nullopt;
  };
  return ctx;
}

// Takes the result by value so that each message can be moved into its JSON form. A failed read
// prints its error and gives exit status 1; an empty result prints nothing and succeeds.
int write_messages(lorevane::Result<std::vector<lorevane::records::QuorelMessage>> got) {
  if (!got) {
    std::fprintf(stderr, "%s\n", got.error().c_str());
    return 1;
  }
  for (auto& m : *got) {
    std::string line = lorevane::compact_json_text(lorevane::records::to_json(std::move(m)));
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The heap as lorevane-invoke sets it for its one command.
  ::mallopt(M_TOP_PAD, 16 << 20);
  ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
  const std::string what = argc > 1 ? argv[1] : "";
  if (what == "make" && argc >= 3 && argc <= 5)
    return make(argv[2], argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 50000,
                argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 5000);
  if (what == "load" && argc == 4)
    return write_messages(lorevane::providers::cursor::load_messages(context_for(argv[2]), argv[3]));
  if (what == "search" && argc == 5)
    return write_messages(
        lorevane::providers::cursor::search(context_for(argv[2]), argv[3], std::strtoull(argv[4], nullptr, 10)));
  std::fprintf(stderr,
               "usage: bench-cursor make USER_DIR [BUBBLES] [COMPOSER_BUBBLES]\n"
               "       bench-cursor load USER_DIR COMPOSER\n"
               "       bench-cursor search USER_DIR QUERY LIMIT\n");
  return 2;
}
