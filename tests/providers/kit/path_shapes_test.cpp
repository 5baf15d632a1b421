#include "providers/kit/path_shapes.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "test_tmpdir.hpp"

namespace lorevane::providers::kit {
namespace {

TEST(PathTexts, SegmentsPrefixesAndLastComponents) {
  EXPECT_EQ(first_path_segment("proj/session/1"), "proj");
  EXPECT_EQ(first_path_segment("proj"), "proj");
  EXPECT_EQ(first_path_segment("/lead"), "");
  EXPECT_EQ(without_prefix("kilo://p", "kilo://"), "p");
  EXPECT_EQ(without_prefix("kilo:/p", "kilo://"), "kilo:/p");

  struct Case {
    std::string text;
    std::optional<std::string> lossy, decoded;
  };
  const Case cases[] = {
      {"/w/app", "app", "app"},
      {"C:\\Users\\x\\proj\\", "proj", "proj"},
      {"", std::nullopt, std::nullopt},
      {"/", std::nullopt, std::nullopt},
      {"/w/..", std::nullopt, std::nullopt},
      {"/w/caf\xff", "caf\xef\xbf\xbd", "caf\xef\xbf\xbd"},
      // A folder named after an encoded path is named after its last folder.
      {"/h/.grok/projects/%2Fw%2Fheron-app", "%2Fw%2Fheron-app", "heron-app"},
      {"%2Fw%2Fheron-app%2F", "%2Fw%2Fheron-app%2F", "heron-app"},
      // Decoded bytes that are no UTF-8, or a decoded name without a last
      // component, keep the name as written.
      {"/w/a%FFb", "a%FFb", "a%FFb"},
      {"/w/%2F", "%2F", "%2F"},
      {"/w/100%", "100%", "100%"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(file_name_lossy(c.text), c.lossy) << c.text;
    EXPECT_EQ(decoded_last_component(c.text), c.decoded) << c.text;
  }
}

TEST(PathTexts, SchemePathsCompareByTheirCanonicalForms) {
  TempDir dir;
  std::filesystem::create_directories(dir.path() / "real");
  std::filesystem::create_directory_symlink(dir.path() / "real", dir.path() / "link");
  const std::string real = (dir.path() / "real").string();
  const std::string link = (dir.path() / "link").string();
  EXPECT_TRUE(scheme_paths_equal("grok://" + real, "grok://" + link, "grok://"));
  EXPECT_TRUE(scheme_paths_equal(real, "grok://" + real + "/.", "grok://"));
  EXPECT_FALSE(scheme_paths_equal("grok://" + real, "grok://" + real + "/missing", "grok://"));
  // Texts that are equal need no file at all.
  EXPECT_TRUE(scheme_paths_equal("grok:///no/such", "grok:///no/such", "grok://"));
  EXPECT_FALSE(scheme_paths_equal("cursor://" + real, "grok://" + real, "cursor://"));
}

}  // namespace
}  // namespace lorevane::providers::kit
