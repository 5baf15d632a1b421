/*
 * Checks how a flag's value is found in an argument list, in the joined and the separate form.
 */
#include "utils/flags.hpp"

#include <gtest/gtest.h>

namespace lorevane::utils {
namespace {

TEST(FindFlagValue, Cases) {
  struct Case {
    std::vector<std::string> args;
    std::string flag;
    std::optional<std::string> want;
  };
  // The first occurrence wins in either form. A following argument that starts with two dashes is
  // not taken as the value, though "-x" and "-" are. The flag must match whole, so
  // --session-folder does not answer for --session.
  const Case cases[] = {
      {{"prog", "--format=json"}, "--format", "json"},
      {{"prog", "--format="}, "--format", std::nullopt},
      {{"prog", "--format", "--output"}, "--format", std::nullopt},
      {{"prog", "--format", "-x"}, "--format", "-x"},
      {{"prog", "--format", "-"}, "--format", "-"},
      {{"prog", "--format"}, "--format", std::nullopt},
      {{"prog", "--format=a", "--format", "b"}, "--format", "a"},
      {{"prog", "--format", "b", "--format=a"}, "--format", "b"},
      {{"prog", "--session-folder=x"}, "--session", std::nullopt},
      {{"prog", "--session-folder", "x"}, "--session", std::nullopt},
      {{"prog", "--session", "a=b"}, "--session", "a=b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(find_flag_value(c.args, c.flag), c.want) << testing::PrintToString(c.args);
  }
}

}  // namespace
}  // namespace lorevane::utils
