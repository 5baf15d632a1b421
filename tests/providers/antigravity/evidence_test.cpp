/*
 * Checks how the files of one conversation are turned into a persisted session record. A
 * Conversation writes files into its folder, remembers which of them are evidence and passes them
 * to build_session_state. Usage records, when there are any, give reported token counts; otherwise
 * the counts are estimated from the text the files add. The label comes by a separate route, from
 * planning documents looked up in the folder whether or not they are listed as evidence.
 */
#include "providers/antigravity/evidence.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "providers/kit/fixture_home.hpp"

namespace lorevane::providers::antigravity {
namespace {
namespace fs = std::filesystem;

// The reported total of 120 is below 100 + 50, so the parts win and the record counts 150.
const Json kUsageA = {{"recordType", "usage"}, {"inputTokens", 100}, {"outputTokens", 50}, {"totalTokens", 120}};
// Here the reported total of 40 is above the input of 10 and is kept. The model is a placeholder
// id that the table turns into a readable name.
const Json kUsageB = {
    {"recordType", "usage"}, {"inputTokens", 10}, {"totalTokens", 40}, {"model", "MODEL_PLACEHOLDER_M26"}};
const Json kStep = {{"recordType", "step"}};

// A conversation folder of the given files, built into a record.
struct Conversation {
  kit::fixtures::FixtureHome home;
  // Only files in this list are evidence. add and add_jsonl enter what they write, whereas a file
  // written through home directly is in the folder but not in the list.
  std::vector<fs::path> files;

  fs::path add(const std::string& name, std::string_view bytes) {
    files.push_back(home.write("c/" + name, bytes));
    return files.back();
  }
  fs::path add_jsonl(const std::string& name, const std::vector<Json>& lines) {
    files.push_back(home.write_jsonl("c/" + name, lines));
    return files.back();
  }
  // May be called again after more files are added; each call builds a new record from the current
  // list. The modification time is fixed at 42, which makes it easy to see where that value was
  // used in place of a time from the records.
  PersistedSessionState build(bool archived = false, std::string_view source = kSourceRpcArtifact) {
    // A conversation without files has no folder yet, so it is made here.
    fs::create_directories(home.at("c"));
    return build_session_state({.session_id = "abc123",
                                .document_folder = home.at("c"),
                                .file_path = home.at("c"),
                                .fallback_label = "fallback",
                                .files = files,
                                .last_modified = 42,
                                .source = source,
                                .archived = archived});
  }
};

TEST(AntigravityEvidence, UsageRecordsReportTotalsPerModel) {
  Conversation c;
  c.add_jsonl("usage.jsonl", {kUsageA, kUsageB});
  auto s = c.build();
  // The model totals are written out from the result itself, so this text does not rest on their
  // order; their values are compared separately below. The total of 190 is 150 from the first
  // record and 40 from the second.
  EXPECT_EQ(to_text(s.latest),
            R"({"sessionId":"abc123","label":"fallback","filePath":")" + c.home.at("c").string() +
                R"(","lastModifiedMs":42,"mode":"reported","source":"rpc-artifact","evidenceCount":2,)"
                R"("messageCount":2,"inputTokens":110,"outputTokens":50,"cacheReadTokens":0,"cacheWriteTokens":0,)"
                R"("reasoningTokens":0,"totalTokens":190,"modelTotals":)" +
                Json(*s.latest.model_totals).dump() + "}");
  EXPECT_EQ(*s.latest.model_totals, (ModelTotals{{"unknown", 150}, {"quorel-summit-4-6-thinking", 40}}));
  // The signature joins source, session id and modification time with colons, so a change of any
  // of them gives another signature.
  EXPECT_EQ(s.signature, "rpc-artifact:abc123:42");
  EXPECT_TRUE(s.snapshots.empty());
  EXPECT_EQ(to_text(s.lifecycle), R"({"status":"active","lastSeenAt":42})");

  // Steps in a second file count as messages; usage records stay the evidence.
  c.add_jsonl("steps.jsonl", {kStep, kStep, kStep});
  s = c.build();
  // The message count was 2, the number of usage records, while there were no steps. Three steps
  // make it 3 and not 5, as the two numbers are not added.
  EXPECT_EQ(s.latest.message_count, 3u);
  EXPECT_EQ(s.latest.evidence_count, 2u);
  EXPECT_EQ(s.latest.total_tokens, 190u);
}

// A count that is not a whole number of zero or more is read as 0, and the rest of the record
// still counts. In the last case the parts 3 + 4 + 5 + 6 make 18, which replaces the reported 2.
TEST(AntigravityEvidence, TokenFieldsAndTotals) {
  struct Case {
    const char* name;
    Json record;
    std::uint64_t input, output, total;
  };
  for (const auto& c : std::vector<Case>{
           {"a count as text", {{"recordType", "usage"}, {"inputTokens", "100"}, {"outputTokens", 5}}, 0, 5, 5},
           {"a negative count", {{"recordType", "usage"}, {"inputTokens", -5}, {"outputTokens", 5}}, 0, 5, 5},
           {"a fraction", {{"recordType", "usage"}, {"inputTokens", 1.5}, {"outputTokens", 5}}, 0, 5, 5},
           {"a reported total below the parts",
            {{"recordType", "usage"}, {"inputTokens", 3}, {"cacheReadTokens", 4}, {"cacheWriteTokens", 5},
             {"reasoningTokens", 6}, {"totalTokens", 2}},
            3, 0, 18},
       }) {
    Conversation conv;
    conv.add_jsonl("usage.jsonl", {c.record});
    auto s = conv.build();
    // A usage record with unusable counts still makes the session reported and does not send it to
    // the text estimate.
    EXPECT_EQ(s.latest.mode, "reported") << c.name;
    EXPECT_EQ(s.latest.input_tokens, c.input) << c.name;
    EXPECT_EQ(s.latest.output_tokens, c.output) << c.name;
    EXPECT_EQ(s.latest.total_tokens, c.total) << c.name;
  }
}

// A token is taken as four bytes, with halves rounded up: 10 bytes are 2.5 and give 3, 6 bytes are
// 1.5 and give 2. Text that is not empty gives at least 1, though one byte is only 0.25. White
// space is trimmed from both ends first, wide and no-break spaces included.
TEST(AntigravityEvidence, EstimatesFromTheTextWithoutUsage) {
  struct Case {
    const char* name;
    std::string notes;
    std::uint64_t total, input, output;
  };
  for (const auto& c : std::vector<Case>{
           {"4 bytes", "abcd", 1, 1, 0},
           {"10 bytes", "0123456789", 3, 2, 1},
           {"1 byte rounds up to 1", "a", 1, 1, 0},
           {"6 bytes: 1.5 rounds away from zero", "abcdef", 2, 1, 1},
           {"white space only", " \n\t\u2003 ", 0, 0, 0},
           {"surrounding white space is not counted", "\n\n  abcd \u00a0\n", 1, 1, 0},
       }) {
    Conversation conv;
    conv.add("notes.txt", c.notes);
    auto s = conv.build();
    EXPECT_EQ(s.latest.mode, "estimated") << c.name;
    EXPECT_EQ(s.latest.total_tokens, c.total) << c.name;
    // The total is split without loss: 3 becomes 2 and 1, 2 becomes 1 and 1, and a single token
    // goes to the input.
    EXPECT_EQ(s.latest.input_tokens, c.input) << c.name;
    EXPECT_EQ(s.latest.output_tokens, c.output) << c.name;
    // Estimated tokens belong to no model, so the totals per model are absent and not merely
    // empty.
    EXPECT_FALSE(s.latest.model_totals) << c.name;
    EXPECT_EQ(s.latest.message_count, 0u) << c.name;
    EXPECT_EQ(s.latest.evidence_count, 0u) << c.name;
  }
}

// The expected totals are bytes divided by four. For the JSON step, 26 bytes are 6.5 and give 7;
// for the records document, 69 bytes are 17.25 and give 17. In the JSON Lines case the blank line
// and the outer spaces fall away, leaving two lines of 21 bytes and a line feed between them: 43
// bytes, 10.75, so 11.
TEST(AntigravityEvidence, FilesAddTextByExtension) {
  struct Case {
    const char* name;
    std::string file;
    std::string bytes;
    std::uint64_t total;  // estimated from the text the file adds
    std::uint32_t steps;
  };
  for (const auto& c : std::vector<Case>{
           // 16 bytes of text.
           {"plain text", "a.md", "0123456789abcdef", 4, 0},
           {"an unknown extension adds nothing", "a.png", "0123456789abcdef", 0, 0},
           {"no extension adds nothing", "README", "0123456789abcdef", 0, 0},
           {"a leading dot is no extension", ".json", R"({"recordType":"step"})", 0, 0},
           {"not UTF-8 adds nothing", "a.txt", "0123456789abcde\xff", 0, 0},
           // The whole text and again its one string: 21 + 1 + 4 bytes.
           {"a JSON document that is a step", "s.JSON", R"({"recordType":"step"})", 7, 1},
           {"a JSON document that does not parse keeps its text", "b.json", "{0123456789abcdef", 4, 0},
           {"records of a JSON document", "r.json", R"({"records":[{"recordType":"step"},1,{"recordType":"step"}]})",
            /* 59 + 2 * 5 */ 17, 2},
           {"JSON Lines in capitals", "USAGE.JSONL", "{\"recordType\":\"step\"}\n\n  {\"recordType\":\"step\"}  \n",
            /* 2 * 22 - 1 */ 11, 2},
           {"a broken JSON line keeps its text", "x.jsonl", "not json at all!\n", 4, 0},
       }) {
    Conversation conv;
    conv.add(c.file, c.bytes);
    auto s = conv.build();
    EXPECT_EQ(s.latest.total_tokens, c.total) << c.name;
    EXPECT_EQ(s.latest.message_count, c.steps) << c.name;
  }
  // A link is never read, even to a file that would count.
  Conversation linked;
  linked.home.write("real.md", "0123456789abcdef");
  // The link itself goes into the list, so it is offered as evidence and has to be turned down by
  // the builder.
  linked.files.push_back(linked.home.link("c/a.md", linked.home.at("real.md")));
  EXPECT_EQ(linked.build().latest.total_tokens, 0u);
}

TEST(AntigravityEvidence, TheLatestCallStartIsLastSeen) {
  // Works on a copy of kUsageA, so the constant stays as it is for the other tests.
  auto usage_at = [](const char* at) {
    Json r = kUsageA;
    r["raw"] = {{"chatModel", {{"chatStartMetadata", {{"createdAt", at}}}}}};
    return r;
  };
  struct Case {
    const char* name;
    std::vector<Json> records;
    std::uint64_t last_seen;
  };
  // The latest usable start wins, whatever the order of the records: 00:00:01.5Z comes first in
  // its case and gives 1735689601500. Where no record has a usable time, the modification time of
  // 42 stands.
  for (const auto& c : std::vector<Case>{
           {"an offset is applied", {usage_at("2025-01-01T02:00:00+02:00")}, 1735689600000},
           {"the same instant with Z", {usage_at("2025-01-01T00:00:00Z")}, 1735689600000},
           {"the later of two", {usage_at("2025-01-01T00:00:01.5Z"), usage_at("2025-01-01T00:00:00Z")}, 1735689601500},
           {"before 1970 is ignored", {usage_at("1969-12-31T23:59:59Z")}, 42},
           {"not a time", {usage_at("yesterday")}, 42},
           {"none given", {kUsageA}, 42},
       }) {
    Conversation conv;
    conv.add_jsonl("usage.jsonl", c.records);
    EXPECT_EQ(conv.build().lifecycle.last_seen_at, c.last_seen) << c.name;
  }
}

// The documents are tried in the order task, implementation plan, walkthrough, and the first
// heading found decides. A heading is one "#" and a space, possibly indented, so "## Not this" and
// "#Nor this" do not count. "Task:" is removed while the text starts with it: "Task:Task: X" gives
// X, but in "Task: Task: X" a space then comes first and the second prefix stays.
TEST(AntigravityEvidence, LabelFromThePlanningDocuments) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> docs;
    std::string label;
  };
  for (const auto& c : std::vector<Case>{
           {"a task heading", {{"task.md", "intro\n# Task: Fix the build\n# Later\n"}}, "Fix the build"},
           {"repeated prefixes", {{"task.md", "# Task:Task: X\n"}}, "X"},
           {"a prefix after a space stays", {{"task.md", "# Task: Task: X\n"}}, "Task: X"},
           {"the next document when the first has no heading",
            {{"task.md", "## Not this\n#Nor this\n"}, {"implementation_plan.md", "  # Plan  \r\n"}},
            "Plan"},
           {"the walkthrough last", {{"walkthrough.md", "# Walk\n"}}, "Walk"},
           {"a heading on a last line without a line feed", {{"task.md", "intro\r\n# Plan"}}, "Plan"},
           {"an empty heading decides", {{"task.md", "# Task:\n"}, {"implementation_plan.md", "# Plan\n"}}, ""},
           {"no heading anywhere", {{"task.md", "plain\n"}}, "fallback"},
           {"a document that is no text", {{"task.md", "# Caf\xe9\n"}, {"walkthrough.md", "# Walk\n"}}, "Walk"},
       }) {
    Conversation conv;
    // Written through home and not through add, so the documents are not evidence and only the
    // label depends on them.
    for (const auto& [name, text] : c.docs) conv.home.write("c/" + name, text);
    EXPECT_EQ(conv.build().latest.label, c.label) << c.name;
  }
  // A planning document is read through a link, unlike evidence.
  Conversation linked;
  linked.home.write("plan.md", "# Linked plan\n");
  linked.home.link("c/task.md", linked.home.at("plan.md"));
  EXPECT_EQ(linked.build().latest.label, "Linked plan");
}

TEST(AntigravityEvidence, ArchivedRecordsAndSignatures) {
  Conversation c;
  auto archived = c.build(true, kSourceFilesystem);
  // The record is archived at its modification time, 42, and has the same value as its last
  // sighting since no call start is known.
  EXPECT_EQ(to_text(archived.lifecycle), R"({"status":"archived","lastSeenAt":42,"archivedAt":42})");
  EXPECT_EQ(archived.latest.last_modified_ms, 42u);
  auto fs_record = build_session_state({.session_id = "abc",
                                        .document_folder = c.home.at("c"),
                                        .file_path = c.home.at("c"),
                                        .fallback_label = "abc",
                                        .files = {},
                                        .last_modified = 5,
                                        .source = kSourceFilesystem,
                                        .archived = false});
  EXPECT_EQ(fs_record.signature, "filesystem:abc:5");
  EXPECT_EQ(fs_record.latest.source, "filesystem");
  // An active record has no archive time at all, so the key is left out when it is written.
  EXPECT_FALSE(fs_record.lifecycle.archived_at);
}

TEST(AntigravityEvidence, JsonStringsInKeyOrder) {
  std::string buffer = "start";
  // Members are visited by sorted key, so a comes before b although the text has b first. Numbers,
  // null, true and the blank string add nothing. Each string kept is preceded by a line feed and
  // is not trimmed, as " keep " shows.
  append_json_strings(Json::parse(R"({"b":["two",3,null," "],"a":{"z":"one"},"c":true,"d":" keep "})"), buffer);
  EXPECT_EQ(buffer, "start\none\ntwo\n keep ");
}

TEST(AntigravityEvidence, ModelIdsMapExactly) {
  const auto& table = model_id_table();
  EXPECT_EQ(table.at("MODEL_PLACEHOLDER_M26"), "quorel-summit-4-6-thinking");
  EXPECT_EQ(table.at("MODEL_QUOREL_4_5_MERIDIAN_THINKING"), "quorel-meridian-4-5-thinking");
  // Lookup is by exact spelling; the same id in small letters is not found.
  EXPECT_FALSE(table.contains("model_placeholder_m26"));
}

}  // namespace
}  // namespace lorevane::providers::antigravity
