/*
 * Checks the filters that narrow a message search. One test checks the date range on its own and
 * pins the exact error texts, another the tool, error and file flags read from a message, and a
 * third the match that combines filters over one message or a list. The tests are tables of JSON
 * filters or messages with expected results, and the messages come from one small builder. A
 * malformed date range is an error to the validator but no filter at all to the matcher, so a
 * caller has to validate first.
 */
#include "providers/quorel/search_filters.hpp"

#include <gtest/gtest.h>

#include <string>

namespace lorevane::commands::session {
using namespace providers::quorel;
namespace {
using records::QuorelMessage;

// Every message gets the same uuid and session id, so tests that need to tell messages apart use
// the timestamp.
QuorelMessage message(std::string type, Json content, std::string timestamp = "2025-03-01T12:00:00Z") {
  QuorelMessage m;
  m.uuid = "u";
  m.session_id = "s";
  m.type = std::move(type);
  m.timestamp = std::move(timestamp);
  // A null content leaves the field unset, so a test can show that a flag comes from another field
  // alone.
  if (!content.is_null()) m.content = std::move(content);
  return m;
}

TEST(SearchFilters, DateRangeCheck) {
  struct Case {
    const char* filters;
    const char* error;  // empty: valid
  };
  // Times compare as instants: 01:00+01:00 equals 00:00Z and passes, though its text sorts after
  // the end. The last case differs by one nanosecond, so rounding to milliseconds would miss it.
  // With two bad ends the start is reported, and a wrong item count is reported before the format
  // of any item.
  const Case cases[] = {
      {R"(null)", ""},
      {R"("text")", ""},
      {R"({})", ""},
      {R"({"dateRange":null})", ""},
      {R"({"dateRange":"2025-01-01T00:00:00Z"})", ""},
      {R"({"dateRange":["2025-01-01T00:00:00Z","2025-01-01T00:00:00Z"]})", ""},
      {R"({"dateRange":["2025-01-01T01:00:00+01:00","2025-01-01T00:00:00Z"]})", ""},
      {R"({"dateRange":["a","b"]})", "Invalid dateRange start: a (expected RFC3339 datetime)"},
      {R"({"dateRange":[3,"b"]})", "Invalid dateRange start: 3 (expected RFC3339 datetime)"},
      {R"({"dateRange":["2025-01-01T00:00:00Z",{"x":1}]})",
       R"(Invalid dateRange end: {"x":1} (expected RFC3339 datetime))"},
      {R"({"dateRange":["2025-01-01"]})", "Invalid dateRange filter: expected [start, end], got 1 item(s)"},
      {R"({"dateRange":[]})", "Invalid dateRange filter: expected [start, end], got 0 item(s)"},
      {R"({"dateRange":["2025-01-02T00:00:00Z","2025-01-01T00:00:00.5Z"]})",
       "Invalid dateRange filter: start (2025-01-02T00:00:00Z) is after end (2025-01-01T00:00:00.5Z)"},
      {R"({"dateRange":["2025-01-01T00:00:00.000000002Z","2025-01-01T00:00:00.000000001Z"]})",
       "Invalid dateRange filter: start (2025-01-01T00:00:00.000000002Z) is after end "
       "(2025-01-01T00:00:00.000000001Z)"},
  };
  for (const auto& c : cases) {
    auto r = validate_date_range_filter(Json::parse(c.filters));
    // An accepted filter that should fail shows up as "(valid)" in the mismatch, so error() is not
    // read from a successful result.
    if (*c.error == '\0')
      EXPECT_TRUE(r.ok()) << c.filters << ": " << r.error();
    else
      EXPECT_EQ(r.ok() ? std::string("(valid)") : r.error(), c.error) << c.filters;
  }
}

TEST(SearchFilters, MessageFlags) {
  auto edit = message("assistant", Json::parse(R"([{"type":"tool_use","id":"t","name":"Edit","input":{}}])"));
  auto read = message("assistant", Json::parse(R"([{"type":"tool_use","id":"t","name":"Read","input":{}}])"));
  auto result = message("user", Json::parse(R"([{"type":"tool_result","tool_use_id":"t","content":"ok"}])"));
  auto plain = message("user", "all good");
  auto shouting = message("assistant", Json::parse(R"([{"type":"text","text":"An ERROR happened"}])"));
  // No content here or in the next system message: the error flag must come from the level or the
  // stop reason.
  auto level = message("system", nullptr);
  level.level = "error";
  auto stop = message("system", nullptr);
  stop.stop_reason_system = "hook Error";
  auto tool_data = message("user", "x");
  tool_data.tool_use_result = Json::parse(R"({"stdout":""})");
  auto key_only = message("user", Json::parse(R"({"error":1})"));  // keys are not searched

  struct Case {
    const char* name;
    // A reference, so the messages above must outlive the table.
    const QuorelMessage& m;
    bool tool, error, file;
  };
  const Case cases[] = {
      {"edit", edit, true, false, true},      {"read", read, true, false, false},
      {"result", result, true, false, false}, {"plain", plain, false, false, false},
      {"shouting", shouting, false, true, false}, {"level", level, false, true, false},
      {"stop", stop, false, true, false},     {"tool_data", tool_data, true, false, false},
      {"key_only", key_only, false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(has_tool_calls(c.m), c.tool) << c.name;
    EXPECT_EQ(has_errors(c.m), c.error) << c.name;
    EXPECT_EQ(has_file_changes(c.m), c.file) << c.name;
  }
}

TEST(SearchFilters, MatchesFilters) {
  auto user = message("user", "An Error in text", "2025-03-01T12:00:00Z");
  user.project_name = "proj";
  // The same instant as the user message, written with milliseconds and a numeric offset.
  auto nameless = message("assistant", "fine", "2025-03-01T12:00:00.000+00:00");
  // A time that does not parse fails any well-formed date range but passes when no range applies.
  auto undated = message("user", "x", "yesterday");

  struct Case {
    const char* filters;
    bool user, nameless, undated;
  };
  // Both ends of a range are inclusive: 12:00 to 12:00 keeps a message at 12:00, while a start one
  // millisecond later drops it. A false hasErrors demands that no error is present, so it drops
  // the user message.
  const Case cases[] = {
      {R"(null)", true, true, true},
      {R"({})", true, true, true},
      {R"({"messageType":"all","projects":[]})", true, true, true},
      {R"({"projects":[1,null]})", true, true, true},  // no strings: no filter
      {R"({"messageType":"user"})", true, false, true},
      {R"({"messageType":"User"})", false, false, false},
      {R"({"messageType":7})", true, true, true},      // wrong type: ignored
      {R"({"projects":["proj"]})", true, false, false},
      {R"({"projects":["other",2,"proj"]})", true, false, false},
      {R"({"hasErrors":true})", true, false, false},
      {R"({"hasErrors":false})", false, true, true},
      {R"({"hasErrors":"yes"})", true, true, true},
      {R"({"hasToolCalls":false,"hasFileChanges":false})", true, true, true},
      {R"({"dateRange":["2025-03-01T12:00:00Z","2025-03-01T12:00:00Z"]})", true, true, false},
      {R"({"dateRange":["2025-03-01T13:00:00+01:00","2025-03-01T12:00:00Z"]})", true, true, false},
      {R"({"dateRange":["2025-03-01T12:00:00.001Z","2025-03-02T00:00:00Z"]})", false, false, false},
      {R"({"dateRange":["2025-03-01T00:00:00Z"]})", true, true, true},  // refused earlier; no filter here
  };
  for (const auto& c : cases) {
    Json f = Json::parse(c.filters);
    EXPECT_EQ(message_matches_filters(user, f), c.user) << c.filters;
    EXPECT_EQ(message_matches_filters(nameless, f), c.nameless) << c.filters;
    EXPECT_EQ(message_matches_filters(undated, f), c.undated) << c.filters;
  }
  // Input order is kept, not time order: the undated message stays first and only the assistant
  // one is dropped.
  auto kept = filter_messages_by_filters({undated, user, nameless}, Json::parse(R"({"messageType":"user"})"));
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].timestamp, "yesterday");
  EXPECT_EQ(kept[1].timestamp, "2025-03-01T12:00:00Z");
}

// A string comes back without JSON quotes; other values become compact JSON with their keys in the
// order written, "b" before "a".
TEST(SearchFilters, ValueText) {
  EXPECT_EQ(filter_value_text(Json("a b")), "a b");
  EXPECT_EQ(filter_value_text(Json::parse(R"({"b":1,"a":[true,null]})")), R"({"b":1,"a":[true,null]})");
}

}  // namespace
}  // namespace lorevane::commands::session
