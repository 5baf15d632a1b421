/*
 * Checks the decoding of trajectory summaries from a base64 text of nested protobuf-style fields,
 * and the lookup of that text in the editor's SQLite database. Each entry pairs an id with a
 * wrapper whose field 1 is base64 text again, and that inner text holds the summary with its
 * title, step count, times and steps. The tests build such values with the Wire helpers, pass them
 * through decode_summaries and compare the resulting map; others call read_varint and parse_fields
 * directly. Damage is expected to cost as little as possible: a bad entry is dropped, and a broken
 * level keeps the fields read before the break.
 */
#include "providers/antigravity/state_sync.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "providers/kit/fixture_home.hpp"
#include "utils/base64.hpp"
#include "wire.hpp"

namespace lorevane::providers::antigravity_state_sync {
namespace {
namespace fs = std::filesystem;
using kit::fixtures::FixtureHome;
using namespace testing_wire;

// An empty argument leaves its key out altogether, which is how the cases below express an absent
// name or status. The text %SAME% is passed through as an ordinary value, since treating it as
// absent is the decoder's task.
std::string task(std::string_view name, std::string_view status) {
  Json args = Json::object();
  if (!name.empty()) args["TaskName"] = name;
  if (!status.empty()) args["TaskStatus"] = status;
  return args.dump();
}

// Title and step count keep their first occurrence, so the second title and 99 are ignored. The
// time comes from field 7 even though field 10 stands before it: 1 second and 2999999 nanoseconds
// give 1000 + 2 = 1002 ms. The byte \xff is not valid UTF-8 and turns into U+FFFD.
TEST(TrajectorySummaries, FieldsOfOneSummary) {
  Wire s;
  s.bytes(1, "Heron \xff survey").varint(2, 12).message(10, time_message(9, 0)).message(7, time_message(1, 2999999));
  s.bytes(1, "second title").varint(2, 99);
  const auto map = decode_summaries(stored({entry("t1", s)}));
  ASSERT_EQ(map.size(), 1u);
  const auto& t = map.at("t1");
  EXPECT_EQ(t.title, "Heron \xef\xbf\xbd survey");
  EXPECT_EQ(t.step_count, 12u);
  EXPECT_EQ(t.updated_ms, 1002u);
  EXPECT_FALSE(t.task_label);
  EXPECT_FALSE(t.last_message);
}

// Seconds times 1000 plus whole milliseconds must stop at the largest value instead of wrapping.
// In the sum case max / 1000 * 1000 falls 615 short of max, so adding 999 ms overflows while the
// product alone does not.
TEST(TrajectorySummaries, UpdateTimes) {
  const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  const struct {
    const char* name;
    Wire summary;
    std::uint64_t ms;
  } cases[] = {
      {"field 10 alone", Wire().message(10, time_message(3, 0)), 3000},
      {"nanoseconds below a millisecond", Wire().message(7, Wire().varint(2, 999999)), 0},
      {"no seconds, no time", Wire().message(7, Wire()), 0},
      {"a varint 7 is no time message", Wire().varint(7, 5).message(10, time_message(4, 0)), 4000},
      {"the product saturates", Wire().message(7, time_message(max / 10, 0)), max},
      {"the sum saturates", Wire().message(7, time_message(max / 1000, 999999999)), max},
      {"none", Wire(), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_summaries(stored({entry("t", c.summary)})).at("t").updated_ms, c.ms) << c.name;
}

// A step takes effect when its index is at least that of the last step that did, whatever its
// position in the buffer. Tasks and messages each keep their own last index. A step that yields no
// value must not raise it: after First at 4, the %SAME% pair at 9 is passed over, so Later at 5
// still wins.
TEST(TrajectorySummaries, TaskAndMessageSteps) {
  struct Step {
    std::uint64_t index;
    std::string tool, args;
    std::uint32_t field = 4;
  };
  const struct {
    const char* name;
    std::vector<Step> steps;
    std::optional<std::string> label, message;
  } cases[] = {
      {"a later step with a smaller index is ignored",
       {{5, "task_boundary", task("A", "B")}, {3, "task_boundary", task("C", "")}}, "A \u2014 B", {}},
      {"an equal index replaces", {{5, "task_boundary", task("A", "")}, {5, "task_boundary", task("C", "")}}, "C", {}},
      {"%SAME% counts as absent", {{1, "task_boundary", task("%SAME%", "Done")}}, "Done", {}},
      {"both %SAME%: label and its step stay",
       {{4, "task_boundary", task("First", "")}, {9, "task_boundary", task("%SAME%", "%SAME%")},
        {5, "task_boundary", task("Later", "")}},
       "Later", {}},
      {"values that are no strings, and arguments that are no object",
       {{1, "task_boundary", R"({"TaskName":3,"TaskStatus":null})"}, {2, "task_boundary", R"(["TaskName"])"}}, {}, {}},
      {"arguments that are not JSON", {{1, "task_boundary", "{TaskName"}, {2, "notify_user", "nope"}}, {}, {}},
      {"notify_user keeps its latest string message",
       {{2, "notify_user", R"({"Message":"hello"})"}, {1, "notify_user", R"({"Message":"older"})"},
        {3, "notify_user", R"({"Message":7})"}},
       {}, "hello"},
      {"task and message steps count apart",
       {{8, "notify_user", R"({"Message":"m"})"}, {2, "task_boundary", task("T", "")}}, "T", "m"},
      {"other tools, names compared exactly", {{1, "Task_boundary", task("X", "")}, {1, "other", task("Y", "")}}, {}, {}},
      {"fields 3 and 9 are not steps; 0, 5 and 11 are",
       {{1, "task_boundary", task("three", ""), 3}, {2, "task_boundary", task("nine", ""), 9},
        {3, "notify_user", R"({"Message":"zero"})", 0}, {4, "notify_user", R"({"Message":"eleven"})", 11},
        {5, "task_boundary", task("five", ""), 5}},
       "five", "eleven"},
  };
  for (const auto& c : cases) {
    Wire s;
    // The steps are written in the order listed, so a case controls buffer order and index
    // separately.
    for (const auto& st : c.steps) step(s, st.index, st.tool, st.args, st.field);
    const auto t = decode_summaries(stored({entry("t", s)})).at("t");
    EXPECT_EQ(t.task_label, c.label) << c.name;
    EXPECT_EQ(t.last_message, c.message) << c.name;
  }
}

// A usable step nests its tool call as field 1, then 5, then 4, with the tool name in field 2 and
// the JSON arguments in field 3. Each message below breaks off at a different depth, and none may
// keep the last one from being read.
TEST(TrajectorySummaries, StepsThatAreNotWholeArePassedOver) {
  Wire s;
  s.message(4, Wire().varint(2, 1));  // no step information
  s.varint(4, 7);                      // not length-delimited
  s.message(4, Wire().message(1, Wire().varint(1, 9)));  // no action
  s.message(4, Wire().message(1, Wire().message(5, Wire().message(4, Wire().bytes(2, "notify_user")))));  // no arguments
  // Arguments without a tool name: x must not become the message.
  s.message(4, Wire().message(1, Wire().message(5, Wire().message(4, Wire().bytes(3, R"({"Message":"x"})")))));
  // No index counts as 0, which is at least the last message step.
  s.message(4, Wire().message(1, Wire().message(5, Wire().message(4, Wire().bytes(2, "notify_user").bytes(3, R"({"Message":"kept"})")))));
  EXPECT_EQ(decode_summaries(stored({entry("t", s)})).at("t").last_message, "kept");
}

TEST(TrajectorySummaries, EntriesAndTheOuterText) {
  const Wire a = Wire().bytes(1, "A");
  const Wire b = Wire().bytes(1, "B");
  const std::string good = stored({entry("t1", a)});
  // White space around the text is trimmed, whereas a space within it, tested below, makes the
  // whole text invalid.
  EXPECT_EQ(decode_summaries("  " + good + "\n").at("t1").title, "A");
  std::string unpadded;
  // Lengthening the id shifts the encoded length until it needs padding, which two of every three
  // lengths do. Without this the stripping below might remove nothing and the text would stay
  // valid.
  for (std::string id = "t"; !unpadded.ends_with("="); id += "t") unpadded = stored({entry(id, a)});
  while (unpadded.ends_with("=")) unpadded.pop_back();
  EXPECT_TRUE(decode_summaries(unpadded).empty());
  EXPECT_TRUE(decode_summaries("").empty());
  EXPECT_TRUE(decode_summaries(good.substr(0, 4) + " " + good.substr(4)).empty());

  const auto map = decode_summaries(stored({entry("t1", a), entry("t1", b)}));
  EXPECT_EQ(map.at("t1").title, "B") << "the last entry of an id";

  // The R in QR== is 17, binary 010001. Only its top two bits belong to the single decoded byte,
  // so the low four should be zero; the last one is set and the strict decoder refuses the text.
  Wire damaged = Wire().bytes(1, "bad").message(2, Wire().bytes(1, "QR=="));  // stray bits
  Wire no_id = Wire().message(2, Wire().bytes(1, utils::base64_encode(a.str())));
  Wire no_wrapper = Wire().bytes(1, "lonely");
  Wire trimmed = Wire().bytes(1, "trim").message(2, Wire().bytes(1, " " + utils::base64_encode(b.str()) + "\n"));
  Wire value;
  value.message(1, damaged).message(1, no_id).message(1, no_wrapper).message(1, trimmed).message(1, entry("ok", a));
  // Neither is an entry: the first has the right number but is a varint, the second is well formed
  // but sits in field 2. With the three faulty entries dropped as well, only trim and ok remain.
  value.varint(1, 3).message(2, entry("other-field", a));
  const auto some = decode_summaries(utils::base64_encode(value.str()));
  ASSERT_EQ(some.size(), 2u);
  EXPECT_EQ(some.at("trim").title, "B");
  EXPECT_EQ(some.at("ok").title, "A");
}

// A field key is the number shifted left by three, with the wire type in the low bits, so 2 << 3 |
// 6 is field 2 with type 6. No length is known for such a type, so reading cannot resume behind it
// and the level ends there.
TEST(TrajectorySummaries, DamagedLevelsKeepWhatCameBefore) {
  const struct {
    const char* name;
    Wire tail;
  } cases[] = {
      {"wire type 6", Wire().raw(Wire::encoded(2u << 3 | 6)).varint(2, 50)},
      {"wire type 7", Wire().raw(Wire::encoded(2u << 3 | 7)).varint(2, 50)},
      {"a group start", Wire().raw(Wire::encoded(2u << 3 | 3)).varint(2, 50)},
      {"a group end", Wire().raw(Wire::encoded(2u << 3 | 4)).varint(2, 50)},
      {"a length past the end", Wire().raw(Wire::encoded(5u << 3 | 2)).raw(Wire::encoded(100)).raw("abc")},
      {"a varint cut off", Wire().raw(Wire::encoded(2u << 3 | 0)).raw("\x80")},
  };
  for (const auto& c : cases) {
    // The two fixed-width fields are intact and must be stepped over; the damage starts only with
    // the tail.
    Wire s = Wire().bytes(1, "kept").varint(2, 7).fixed64(20).fixed32(21);
    s.raw(c.tail.str());
    const auto t = decode_summaries(stored({entry("t", s)})).at("t");
    EXPECT_EQ(t.title, "kept") << c.name;
    EXPECT_EQ(t.step_count, 7u) << c.name;
  }
}

// The result pairs the value with the position after it. Each byte adds seven bits, lowest first:
// 0x96 0x01 is 22 + (1 << 7) = 150. Nine bytes cover 63 bits, leaving one for the tenth, so 0x7f
// there sets the top bit and 0x02 adds nothing. A tenth byte that still has its continuation bit
// set fails, as does input that ends early.
TEST(WireFormat, Varints) {
  const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  const struct {
    std::string bytes;
    std::optional<std::pair<std::uint64_t, std::size_t>> read;
  } cases[] = {
      {std::string(1, '\0'), std::pair<std::uint64_t, std::size_t>{0, 1}},
      {"\x96\x01", std::pair<std::uint64_t, std::size_t>{150, 2}},
      {Wire::encoded(max), std::pair<std::uint64_t, std::size_t>{max, 10}},
      // The tenth byte gives its lowest bit only.
      {std::string(9, '\xff') + "\x7f", std::pair<std::uint64_t, std::size_t>{max, 10}},
      {std::string(9, '\x80') + "\x02", std::pair<std::uint64_t, std::size_t>{0, 10}},
      {std::string(9, '\xff') + "\x81\x00", std::nullopt},
      {"\x80\x80", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(read_varint(c.bytes, 0), c.read) << testing::PrintToString(c.bytes);
  // The returned position counts from the start of the buffer, not from the offset: two bytes read
  // from 1 give 3.
  EXPECT_EQ(read_varint("\x01\x96\x01", 1), (std::pair<std::uint64_t, std::size_t>{150, 3}));
}

TEST(WireFormat, FieldsOfOneLevel) {
  Wire w;
  w.varint(1, 5).fixed64(2).bytes(3, "abc").fixed32(4);
  // The key 1 << 35 shifted right by three is 1 << 32, one more than a 32-bit field number can
  // hold. The next key carries the largest number that fits.
  w.raw(Wire::encoded(std::uint64_t{1} << 35 | 0)).raw(Wire::encoded(9));  // a number too large: 0
  w.raw(Wire::encoded(((std::uint64_t{1} << 32) - 1) << 3)).raw(Wire::encoded(8));
  const auto fields = parse_fields(w.str());
  // Six fields are written, but the two fixed-width ones are skipped without being reported.
  ASSERT_EQ(fields.size(), 4u);
  EXPECT_EQ(fields[0].number, 1u);
  EXPECT_EQ(std::get<std::uint64_t>(fields[0].value), 5u);
  EXPECT_EQ(fields[1].number, 3u);
  // The field points into the parsed bytes, so the buffer must outlive the fields.
  const auto view = std::get<std::string_view>(fields[1].value);
  EXPECT_EQ(view, "abc");
  EXPECT_GE(view.data(), w.str().data());
  EXPECT_LT(view.data(), w.str().data() + w.str().size()) << "a view into the buffer, not a copy";
  EXPECT_EQ(fields[2].number, 0u);
  EXPECT_EQ(fields[3].number, std::numeric_limits<std::uint32_t>::max());
  // A fixed-width field cut off ends the level without reading past it.
  EXPECT_EQ(parse_fields(Wire().varint(1, 1).raw(Wire::encoded(2u << 3 | 1)).raw("1234").str()).size(), 1u);
}

// The bytes copied into a block of exactly their size, so that a read past
// the end is caught by the address sanitizer.
class ExactBuffer {
 public:
  // Empty input still allocates one byte, while the view keeps length zero. The members are set in
  // declaration order, size before data.
  explicit ExactBuffer(std::string_view bytes) : size_(bytes.size()), data_(new char[bytes.size() ? bytes.size() : 1]) {
    std::copy(bytes.begin(), bytes.end(), data_.get());
  }
  // Valid only while this object lives. A temporary lasts until the end of the full expression,
  // which is enough for a call that takes the view as its argument.
  std::string_view view() const { return {data_.get(), size_}; }

 private:
  std::size_t size_;
  std::unique_ptr<char[]> data_;
};

// Where each field of the valid buffer ends.
std::vector<std::size_t> field_ends(std::string_view buffer) {
  std::vector<std::size_t> ends;
  std::size_t pos = 0;
  while (pos < buffer.size()) {
    // The results are used without a check, so the buffer must be valid and hold only varint and
    // length-delimited fields. For the bytes 0a 01 42 the key ends at 1 and the length at 2, so
    // the field ends at 2 + 1 = 3.
    auto key = read_varint(buffer, pos);
    const auto type = key->first & 7;
    auto v = read_varint(buffer, key->second);
    pos = type == 2 ? v->second + v->first : v->second;
    ends.push_back(pos);
  }
  return ends;
}

// Compares the first n fields by number and kind of value, not by content, and lets further fields
// follow. A failed ASSERT leaves only this helper; the caller's loops go on.
void expect_same_prefix(const std::vector<WireField>& got, const std::vector<WireField>& want, std::size_t n,
                        const std::string& where) {
  ASSERT_GE(got.size(), n) << where;
  for (std::size_t i = 0; i < n; ++i) {
    EXPECT_EQ(got[i].number, want[i].number) << where;
    EXPECT_EQ(got[i].value.index(), want[i].value.index()) << where;
  }
}

TEST(WireFormat, DamagedAndRandomBuffersAreReadWithinBounds) {
  Wire s = Wire().bytes(1, "Heron").varint(2, 3).message(7, time_message(1700000000, 5));
  step(s, 2, "task_boundary", task("Count", "Done"));
  step(s, 3, "notify_user", R"({"Message":"Counted"})");
  Wire value;
  value.message(1, entry("t1", s)).message(1, entry("t2", Wire().bytes(1, "B")));
  const std::string valid = value.str();
  const std::string text = utils::base64_encode(valid);
  const auto full = parse_fields(valid);
  const auto ends = field_ends(valid);
  // The counts of whole fields come from ends but index into full, so both must describe the same
  // fields before the loops rely on them.
  ASSERT_EQ(full.size(), ends.size());

  // An end is the position just after a field, hence the <=. A field ending at 3 is whole in a cut
  // of 3 bytes, and is also untouched by a change to byte 3.
  auto whole_before = [&](std::size_t at) {
    return static_cast<std::size_t>(std::count_if(ends.begin(), ends.end(), [&](std::size_t e) { return e <= at; }));
  };
  for (std::size_t cut = 0; cut <= valid.size(); ++cut) {
    ExactBuffer b(std::string_view(valid).substr(0, cut));
    expect_same_prefix(parse_fields(b.view()), full, whole_before(cut), "cut at " + std::to_string(cut));
    // Encoding the shortened bytes afresh keeps the outer base64 valid, so the damage reaches the
    // field parser. The result is dropped, because only staying within bounds is tested here.
    ExactBuffer t(utils::base64_encode(b.view()));
    decode_summaries(t.view());
  }
  for (std::size_t at = 0; at < valid.size(); ++at) {
    for (int byte = 0; byte < 256; ++byte) {
      std::string changed = valid;
      changed[at] = static_cast<char>(byte);
      ExactBuffer b(changed);
      // Fields that end before the changed byte cannot move.
      expect_same_prefix(parse_fields(b.view()), full, whole_before(at), "byte " + std::to_string(at));
      ExactBuffer t(utils::base64_encode(changed));
      decode_summaries(t.view());
    }
  }
  // Here the base64 text itself is cut, which tests the outer decoding at every length from empty
  // to complete.
  for (std::size_t cut = 0; cut <= text.size(); ++cut) decode_summaries(ExactBuffer(text.substr(0, cut)).view());

  // The fixed seed makes each run use the same buffers, so a failure can be repeated. Their
  // lengths run from 0 to 95 bytes.
  std::mt19937_64 random(20250301);
  for (int round = 0; round < 2000; ++round) {
    std::string bytes(random() % 96, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    ExactBuffer b(bytes);
    parse_fields(b.view());
    ExactBuffer t(utils::base64_encode(bytes));
    decode_summaries(t.view());
  }
}

TEST(TrajectorySummaryDatabase, FindsTheEditorsDatabase) {
  FixtureHome home;
  const auto none = home.context();
  EXPECT_FALSE(state_db_path(none));
  home.dir(".config/Antigravity/User/globalStorage");
  EXPECT_FALSE(state_db_path(home.context())) << "a folder without the database";
  // An empty file is enough, so finding the path does not depend on what the database contains.
  const auto db = home.write(".config/Antigravity/User/globalStorage/state.vscdb", "");
  EXPECT_EQ(state_db_path(home.context()), db);

  FixtureHome chosen;
  chosen.write(".config/Antigravity/User/globalStorage/state.vscdb", "");
  chosen.set_env("ANTIGRAVITY_USER_DIR", chosen.home().string() + "/missing");
  EXPECT_EQ(state_db_path(chosen.context()), chosen.at(".config/Antigravity/User/globalStorage/state.vscdb"))
      << "a variable naming no folder falls back";
  chosen.dir("custom");
  chosen.set_env("ANTIGRAVITY_USER_DIR", chosen.at("custom").string());
  EXPECT_FALSE(state_db_path(chosen.context())) << "a folder without the database does not fall back";
  // The variable takes the place of the User folder: globalStorage lies directly below it.
  const auto own = chosen.write("custom/globalStorage/state.vscdb", "");
  EXPECT_EQ(state_db_path(chosen.context()), own);
}

// Only a text value is decoded. The column has BLOB affinity, so SQLite stores each value with the
// type it was given, and the CAST makes a real blob of the same bytes. Base64 contains no quote,
// which lets the value be spliced into the SQL.
TEST(TrajectorySummaryDatabase, ReadsTheOneValue) {
  const std::string value = stored({entry("t1", Wire().bytes(1, "Heron").varint(2, 4))});
  const struct {
    const char* name;
    std::string rows;
    std::size_t size;
  } cases[] = {
      {"the text value", "INSERT INTO ItemTable VALUES ('" + std::string(kSummariesKey) + "', '" + value + "')", 1},
      {"no row with the key", "INSERT INTO ItemTable VALUES ('other', '" + value + "')", 0},
      {"a blob", "INSERT INTO ItemTable VALUES ('" + std::string(kSummariesKey) + "', CAST('" + value + "' AS BLOB))", 0},
      {"null", "INSERT INTO ItemTable VALUES ('" + std::string(kSummariesKey) + "', NULL)", 0},
  };
  for (const auto& c : cases) {
    FixtureHome home;
    home.sqlite(".config/Antigravity/User/globalStorage/state.vscdb",
                "CREATE TABLE ItemTable (key TEXT UNIQUE ON CONFLICT REPLACE, value BLOB);" + c.rows);
    const auto map = load_trajectory_summaries(home.context());
    EXPECT_EQ(map.size(), c.size) << c.name;
    // The lookup is made only where an entry is expected, since the other maps are empty.
    if (c.size) {
      EXPECT_EQ(map.at("t1").step_count, 4u) << c.name;
    }
  }
  // A file that SQLite cannot read gives an empty map, just like a missing row.
  FixtureHome broken;
  broken.write(".config/Antigravity/User/globalStorage/state.vscdb", "not a database");
  EXPECT_TRUE(load_trajectory_summaries(broken.context()).empty());
}

}  // namespace
}  // namespace lorevane::providers::antigravity_state_sync
