/*
 * Checks how WSL distros are listed, how a distro's home directory is read from command output,
 * and how Linux paths map to Windows shares. Most checks feed hand-made registry data, captured
 * bytes or a fake existence test to the functions, so they need no real distro. A few call the
 * live functions and expect empty results, which holds only on a machine without WSL.
 */
#include "wsl/wsl.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace lorevane::wsl {
namespace {
using testing::ElementsAre;

TEST(WslDistros, DefaultFirstThenNamesInByteOrder) {
  platform::LxssKey key;
  key.default_distribution = "{u}";
  // Two keys share the name Debian, and both entries must survive. Byte order puts capitals first,
  // so Debian (0x44) and Ubuntu (0x55) come before alpine (0x61).
  key.distributions = {{"{a}", "alpine"}, {"{d}", "Debian"}, {"{u}", "Ubuntu"}, {"{d2}", "Debian"}};
  EXPECT_THAT(distros_from_key(key), ElementsAre(WslDistro{"Ubuntu", true}, WslDistro{"Debian", false},
                                                 WslDistro{"Debian", false}, WslDistro{"alpine", false}));

  // With no default nothing is pulled to the front, so Ubuntu falls back between Debian and
  // alpine.
  key.default_distribution.reset();
  EXPECT_THAT(distros_from_key(key), ElementsAre(WslDistro{"Debian", false}, WslDistro{"Debian", false},
                                                 WslDistro{"Ubuntu", false}, WslDistro{"alpine", false}));
  // The default is named by its key, compared exactly.
  key.default_distribution = "Ubuntu";
  for (const auto& d : distros_from_key(key)) EXPECT_FALSE(d.is_default) << d.name;

  EXPECT_EQ(to_json(WslDistro{"Ubuntu", true}).dump(), R"({"name":"Ubuntu","isDefault":true})");
}

TEST(WslDistros, NoneOnThisSystem) {
  EXPECT_TRUE(list_wsl_distros().empty());
  EXPECT_FALSE(is_wsl_available());
  EXPECT_TRUE(resolve_wsl_homes({}).empty());
}

TEST(WslHome, DistroNamesAreCheckedBeforeAnyProcess) {
  struct Case {
    std::string name;
    bool valid;
  };
  // Non-ASCII letters and digits pass, while spaces, slashes, shell characters and bytes that are
  // not UTF-8 fail.
  for (const auto& c : std::vector<Case>{{"Ubuntu-22.04", true},
                                         {"my_distro", true},
                                         {"Ünïcödé٣", true},
                                         {"a b", false},
                                         {"a/b", false},
                                         {"a;rm", false},
                                         {"$(x)", false},
                                         {"bad\xff", false}}) {
    EXPECT_EQ(is_valid_distro_name(c.name), c.valid) << c.name;
    // Only rejected names reach wsl_home_dir, and the exact message shows that the name check
    // refused them.
    if (!c.valid) EXPECT_EQ(wsl_home_dir(c.name).error(), "Invalid distro name: " + c.name);
  }
}

TEST(WslHome, OutputDecoding) {
  using namespace std::string_literals;
  // The s suffix keeps the embedded NULs; as a plain C string the text would end after the first
  // slash.
  const std::string utf16 = "\xFF\xFE/\0h\0o\0m\0e\0/\0u\0s\0e\0r\0\r\0\n\0"s;
  struct Case {
    const char* name;
    int exit_code;
    std::string out, err;
    std::string want;  // home, or the error text
    bool ok;
  };
  // Bytes E9 00 are U+00E9, which is C3 A9 in UTF-8. 00 D8 is the high surrogate D800, and the
  // 0041 after it cannot complete the pair. A bad byte in the error text becomes U+FFFD instead of
  // hiding the failure.
  for (const auto& c : std::vector<Case>{
           {"UTF-8 with a line break", 0, "/home/user\n", "", "/home/user", true},
           {"UTF-16LE with a byte-order mark", 0, utf16, "", "/home/user", true},
           {"UTF-16LE without a mark, NULs dropped", 0, "/\0h\0\xE9\0"s, "", "/h\xC3\xA9", true},
           {"odd byte count", 0, "\xFF\xFE\xFF\xFE\xFF", "", "Failed to decode WSL output: Odd byte count for UTF-16LE",
            false},
           {"lone surrogate", 0, "\x00\xD8\x41\x00"s, "",
            "Failed to decode WSL output: UTF-16LE decode error: invalid utf-16: lone surrogate found", false},
           {"white space only", 0, " \n\t", "", "Empty home path for distro 'Ubuntu'", false},
           {"failed run", 1, "", "no such distro \xff",
            "WSL command failed for distro 'Ubuntu': no such distro \xEF\xBF\xBD", false}}) {
    auto got = home_from_wsl_run("Ubuntu", c.exit_code, c.out, c.err);
    // Must stop the test on a mismatch, since the next line reads the value or the error according
    // to c.ok.
    ASSERT_EQ(got.ok(), c.ok) << c.name;
    EXPECT_EQ(c.ok ? *got : got.error(), c.want) << c.name;
  }
}

TEST(WslPaths, ShareFormsInOrder) {
  EXPECT_THAT(wsl_share_candidates("Ubuntu", "/home/user/.quorel"),
              ElementsAre(R"(\\wsl.localhost\Ubuntu\home\user\.quorel)", R"(\\wsl$\Ubuntu\home\user\.quorel)"));

  // Static so that the lambda can use it without a capture; each case overwrites it before the
  // call.
  static std::vector<std::string> present;
  auto exists = [](const std::string& p) { return std::find(present.begin(), present.end(), p) != present.end(); };
  struct Case {
    std::vector<std::string> present;
    std::optional<std::string> want;
  };
  const std::string first = R"(\\wsl.localhost\Ubuntu\home\user\.quorel)";
  const std::string second = R"(\\wsl$\Ubuntu\home\user\.quorel)";
  // When both shares exist the wsl.localhost form wins, and wsl$ is the fallback.
  for (const auto& c : std::vector<Case>{{{first, second}, first}, {{second}, second}, {{}, std::nullopt}}) {
    present = c.present;
    EXPECT_EQ(wsl_to_windows_path("Ubuntu", "/home/user/.quorel", exists), c.want);
  }
  // Without the shares of a Windows host nothing maps.
  EXPECT_EQ(wsl_to_windows_path("Ubuntu", "/home/user/.quorel"), std::nullopt);

  EXPECT_THAT(wsl_vscode_server_dirs("/home/u"),
              ElementsAre(ServerDir{"/home/u/.vscode-server/data/User", "VS Code Server"},
                          ServerDir{"/home/u/.vscode-server-insiders/data/User", "VS Code Insiders Server"},
                          ServerDir{"/home/u/.vscodium-server/data/User", "VSCodium Server"}));
}

}  // namespace
}  // namespace lorevane::wsl
