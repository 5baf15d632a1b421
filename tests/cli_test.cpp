/*
 * Checks how the command line is read: the export switch, the lookup of a flag's value, and the
 * session hint built from the session switches. The pure parsers are fed argument lists directly,
 * mostly from tables, so a new case is usually one more row. The last test goes through an App and
 * reads a stored hint back with the command the page would use.
 */
#include "cli.hpp"

#include <gtest/gtest.h>

#include "lib.hpp"
#include "utils/flags.hpp"

namespace lorevane::cli {
namespace {

using Argv = std::vector<std::string>;

TEST(ExportSwitch, MatchesOnlyTheSwitchAndItsEqualsForm) {
  struct Case {
    Argv args;
    bool export_mode;
  };
  // The near misses matter most: a longer switch and another letter case must not match, while the
  // equals form matches even with nothing after it.
  const Case cases[] = {
      {{"lorevane", "--export"}, true},
      {{"lorevane", "--export="}, true},
      {{"lorevane", "--export=abc"}, true},
      {{"lorevane", "--exporter"}, false},
      {{"lorevane", "--Export"}, false},
      {{"/opt/--export/lorevane"}, false},                         // program path merely contains it
      {{"--export=x"}, true},                                      // the program path is tested too
      {{"lorevane", "--session", "abcdef12", "--export", "x"}, true},  // anywhere on the line
      {{"lorevane"}, false},
  };
  // The arguments are printed on failure, because the rows have no names of their own.
  for (const auto& c : cases) EXPECT_EQ(wants_export(c.args), c.export_mode) << ::testing::PrintToString(c.args);
}

TEST(FlagValue, FirstOccurrenceDecides) {
  using utils::find_flag_value;
  EXPECT_EQ(find_flag_value({"p", "--session", "a", "--session", "b"}, "--session"), "a");
  // An empty equals form is still the first occurrence: the search ends there and the later "b" is
  // not used.
  EXPECT_EQ(find_flag_value({"p", "--session=", "--session", "b"}, "--session"), std::nullopt);
  EXPECT_EQ(find_flag_value({"p", "--session", "-x"}, "--session"), "-x");   // one hyphen is a value
  EXPECT_EQ(find_flag_value({"p", "--session", "-"}, "--session"), "-");
  // A following "--" is not taken as a value, unlike the single hyphen above.
  EXPECT_EQ(find_flag_value({"p", "--session", "--"}, "--session"), std::nullopt);
  EXPECT_EQ(find_flag_value({"p", "--session"}, "--session"), std::nullopt);
  EXPECT_EQ(find_flag_value({"p", "--session", " a "}, "--session"), " a ");  // untrimmed
  // The name must match as a whole, so a longer switch with the same beginning is another switch.
  EXPECT_EQ(find_flag_value({"p", "--sessionx=a"}, "--session"), std::nullopt);
}

struct HintCase {
  // Becomes part of the test's name, so it must be unique and use only letters, digits and
  // underscores.
  const char* name;
  Argv args;
  // nullopt means that the arguments must give no hint at all.
  std::optional<SessionHint> hint;
};

class HintTest : public ::testing::TestWithParam<HintCase> {};

TEST_P(HintTest, Parses) {
  const auto& c = GetParam();
  EXPECT_EQ(parse_startup_session_hint(c.args), c.hint);
}

using K = SessionHintKind;
// 36 characters: 32 hex digits in groups of 8, 4, 4, 4 and 12, and four hyphens. The mixed letter
// case must come through unchanged.
const std::string kId36 = "0123abcd-4567-89ef-ABCD-0123456789ab";

// The rows fix the length limits of an id, with 8 and 36 characters accepted and 7 and 37 refused,
// and the order of the switches. A value that is there but unusable, such as a relative path or an
// empty folder argument, ends the parse without a hint. A switch that counts as having no value,
// as in "--session=", lets the title decide.
INSTANTIATE_TEST_SUITE_P(
    Table, HintTest,
    ::testing::Values(
        HintCase{"none", {"lorevane"}, std::nullopt},
        HintCase{"prefix8", {"p", "--session", "abcdef12"}, SessionHint{K::Uuid, "abcdef12"}},
        HintCase{"short7", {"p", "--session", "abcdef1"}, std::nullopt},
        HintCase{"id36", {"p", "--session", kId36}, SessionHint{K::Uuid, kId36}},
        HintCase{"id37", {"p", "--session", kId36 + "a"}, std::nullopt},
        HintCase{"win_backslash", {"p", "--session", "C:\\work\\a.jsonl"}, SessionHint{K::Path, "C:\\work\\a.jsonl"}},
        HintCase{"win_slash", {"p", "--session", "c:/work/a.jsonl"}, SessionHint{K::Path, "c:/work/a.jsonl"}},
        HintCase{"posix", {"p", "--session", "/home/u/a.jsonl"}, SessionHint{K::Path, "/home/u/a.jsonl"}},
        HintCase{"unc", {"p", "--session=\\\\srv\\share\\a.jsonl"}, SessionHint{K::Path, "\\\\srv\\share\\a.jsonl"}},
        HintCase{"relative_stops_title", {"p", "--session", "work/a.jsonl", "--session-title", "T"}, std::nullopt},
        HintCase{"bare_word", {"p", "--session", "hello"}, std::nullopt},
        HintCase{"empty_equals_falls_through", {"p", "--session=", "--session-title", "T"}, SessionHint{K::Title, "T"}},
        HintCase{"switch_eats_no_switch", {"p", "--session", "--session-title", "T"}, SessionHint{K::Title, "T"}},
        HintCase{"folder", {"p", "--session-folder", "/w"}, SessionHint{K::Folder, "/w"}},
        HintCase{"folder_empty_stops_title", {"p", "--session-folder", "", "--session-title", "T"}, std::nullopt},
        HintCase{"twice_first_counts", {"p", "--session", "abcdef12", "--session", "/x"}, SessionHint{K::Uuid, "abcdef12"}},
        HintCase{"title_kept_verbatim", {"p", "--session-title", " My chat "}, SessionHint{K::Title, " My chat "}},
        HintCase{"title_empty_equals", {"p", "--session-title="}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StartupHintCommand, AnswersTheStoredHintCompactly) {
  App app;
  auto none = invoke_and_wait(app, "get_startup_session_hint", Json::object());
  // Tests the outer result before the inner one, so a missing answer stops the test instead of
  // being dereferenced.
  ASSERT_TRUE(none && none->ok());
  EXPECT_TRUE(none->value().is_null());

  app.managed<StartupSessionHint>().hint = SessionHint{K::Folder, "/w"};
  // Asked twice, since reading the hint must not use it up.
  for (int i = 0; i < 2; ++i) {
    auto answer = invoke_and_wait(app, "get_startup_session_hint", Json::object());
    ASSERT_TRUE(answer && answer->ok());
    // Compares the whole text, so the key order, the lower-case kind and the lack of spaces are
    // all part of the check.
    EXPECT_EQ(answer->value().dump(), R"({"kind":"folder","value":"/w"})");
  }
}

}  // namespace
}  // namespace lorevane::cli
