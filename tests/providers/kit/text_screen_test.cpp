/*
 * Checks a screen that is built from a lower-cased query and run over raw JSON bytes: it has to
 * say yes when those bytes can spell the query, whether directly, through escapes or by Unicode
 * lower-casing. The compact-text test ties it to json_text_may_make, which has to say yes for text
 * that appears only when the value is written out again and that the screen turned down. A
 * separate table covers some_text_meets, which compares a query with a set of fixed texts.
 */
#include "providers/kit/text_screen.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "utils/json.hpp"
#include "utils/text.hpp"

namespace lorevane::providers::kit {
namespace {

// Lower-cases the query before the build, so a case can write "Needle" and still match. A build
// that fails becomes an exception, which GoogleTest reports as a failure of the running test.
TextScreen screen_of(std::string_view query) {
  auto s = TextScreen::build(utils::to_lower_unicode(query));
  if (!s) throw std::runtime_error(s.error());
  return std::move(s).value();
}

TEST(TextScreen, BytesThatCanSpellTheQuery) {
  struct Case {
    std::string bytes, query;
    bool may_hold;
  };
  // In the raw Kelvin sign row the literal is split before "ey" because a \x escape takes every
  // hex digit after it, and "e" is one.
  const std::vector<Case> cases = {
      {R"({"text":"a Needle here"})", "needle", true},
      {R"({"text":"a NEEDLE here"})", "Needle", true},
      {R"({"text":"a haystack"})", "needle", false},
      {R"({"text":"n\u0065edle"})", "needle", true},                    // spelled through an escape
      {R"({"args":"{\"cmd\":\"n\\u0065edle\"}"})", "needle", true},     // twice encoded
      {R"({"text":"the \u212aey"})", "key", true},                       // the Kelvin sign lower-cases to k
      {"{\"text\":\"the \xE2\x84\xAA" "ey\"}", "key", true},
      {"{\"text\":\"CAF\xC3\x89\"}", "caf\xC3\xA9", true},               // non-ASCII, by Unicode lower case
      {R"({"text":"CAF\u00c9"})", "caf\xC3\xA9", true},
      {R"({"text":"n\u0041edle"})", "needle", false},                  // decoded, no match
      {R"({"text":"plain"})", "", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(screen_of(c.query).some_message_may_hold(c.bytes), c.may_hold) << c.bytes << " / " << c.query;
}

// Every piece of a value's compact text that its own bytes do not let the
// screen find must be one json_text_may_make owns up to.
TEST(TextScreen, CompactTextMakesOnlyWhatJsonTextMayMakeSays) {
  const std::vector<std::string> values = {
      R"({"b": 1E2, "a" : [1, 2.50, -0], "c": {"d": true, "e": null}})",
      R"([ "x\u00e9" , 12345678901234567890, 1e-7, 0.1e1 ])",
      R"({"exit_code": 0, "output": "done\n", "tags": ["a", "b"]})",
      R"({"output": "col\u0009b\u000Anext\u0008x\u000cy\u000dz \/ \u0001"})",
      R"({"note": "x\u001F\u0061b \u001b[0m"})",
  };
  for (const auto& raw : values) {
    const std::string compact = utils::to_lower_unicode(Json::parse(raw).dump());
    // Tries every run of one to six bytes as a query. For example "[1,2" is in the first value's
    // compact text, but its raw bytes have a space after the comma.
    for (std::size_t at = 0; at < compact.size(); ++at) {
      for (std::size_t n = 1; n <= 6 && at + n <= compact.size(); ++n) {
        const std::string query = compact.substr(at, n);
        // A run can begin or end inside the two bytes of an é, and such a piece is no query.
        if (!utils::is_valid_utf8(query)) continue;
        if (screen_of(query).some_message_may_hold(raw)) continue;
        EXPECT_TRUE(json_text_may_make(query, raw)) << raw << " makes \"" << query << "\"";
      }
    }
  }
  // An answer of true for everything would pass the loop above, so these show that it also says
  // no.
  EXPECT_FALSE(json_text_may_make("needle", values[0]));
  EXPECT_FALSE(json_text_may_make("tb", values[0]));
  EXPECT_FALSE(json_text_may_make("", values[0]));
}

TEST(TextScreen, WrittenTextsMeetQueriesThatTakeACharacterOfThem) {
  const std::string_view own[] = {"$ ", "[exit code: ", "\n"};
  struct Case {
    const char* query;
    bool meets;
  };
  // A query may lie inside a text, contain it or overlap one end: "code: 1" starts in "[exit code:
  // " and runs on past it, while "ls $" ends with the first character of "$ ". "co de" shares only
  // a space, and its neighbours fit none of the texts.
  const Case cases[] = {
      {"$ ls", true},       {"exit", true},    {"code: 1", true}, {"xit code", true}, {"a\nb", true},
      {" ls", true},        {"[e", true},      {"ls", false},     {"code", true},   {"co de", false},
      {"ls $", true},       {"", false},       {"exitcode", false},
  };
  for (const auto& c : cases) EXPECT_EQ(some_text_meets(own, c.query), c.meets) << c.query;
}

}  // namespace
}  // namespace lorevane::providers::kit
