/*
 * Tests the built-in configuration and the rules that work on it. The first tests pin the content
 * policy and the context's version, window, updater and icon. The version tests cover strict
 * parsing and then ordering, which takes parsed versions as input. The permission tests start from
 * `default_permissions`: `check_command` decides by command and origin, and for the opener it also
 * yields the entry whose scope `url_in_scope` applies to addresses.
 */
#include "config/app_config.hpp"

#include <gtest/gtest.h>

#include "config/permissions.hpp"

namespace lorevane::config {
namespace {

TEST(AppConfig, PolicyIsTheSevenDirectivesInOrder) {
  std::string csp = default_csp().to_string();
  EXPECT_EQ(csp.substr(0, csp.find(';')), "default-src 'self'");
  const char* order[] = {"default-src", "script-src", "style-src", "img-src", "connect-src", "font-src", "frame-ancestors"};
  // Each search starts where the previous name was found, so a directive that exists but stands
  // too early is reported as missing.
  std::size_t at = 0;
  for (auto name : order) {
    auto next = csp.find(name, at);
    ASSERT_NE(next, std::string::npos) << name;
    at = next;
  }
  EXPECT_NE(csp.find("img-src 'self' data: https:;"), std::string::npos);
  // The fonts travel with the page: no outside origin for them or their style sheet.
  EXPECT_NE(csp.find("style-src 'self' 'unsafe-inline';"), std::string::npos);
  EXPECT_NE(csp.find("font-src 'self' data:;"), std::string::npos);
  EXPECT_TRUE(csp.ends_with("frame-ancestors 'none'"));
}

TEST(AppConfig, ContextCarriesIdentityWindowAndUpdater) {
  auto ctx = generate_context();
  ASSERT_TRUE(ctx.ok()) << ctx.error();
  EXPECT_EQ(ctx->config.version, "1.32.2");
  // The version is held twice, as text in the configuration and parsed in the package data; a
  // version change has to show in both.
  EXPECT_EQ(ctx->package.version.minor, 32u);
  ASSERT_EQ(ctx->config.windows.size(), 1u);
  const auto& w = ctx->config.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(std::make_pair(w.width, w.height), std::make_pair(1200.0, 800.0));
  EXPECT_EQ(std::make_pair(w.min_width, w.min_height), std::make_pair(380.0, 400.0));
  EXPECT_EQ(ctx->config.security.capabilities, std::vector<std::string>{"default"});
  const auto& updater = ctx->config.plugins.at("updater");
  EXPECT_TRUE(updater.at("endpoints")[0].get<std::string>().ends_with("/releases/latest/download/latest.json"));
  EXPECT_EQ(updater.at("pubkey").get<std::string>().size(), 152u);
  // 32 by 32 pixels at four bytes each, 4096 bytes in total, with the alpha value last in each
  // pixel.
  EXPECT_EQ(ctx->default_icon.rgba.size(), 32u * 32u * 4u);
  // Outside the disc the icon is transparent, in the middle it is not.
  EXPECT_EQ(ctx->default_icon.rgba[3], 0);
  // Row 16, column 16 is pixel 528, so its alpha value sits at 528 * 4 + 3 = 2115.
  EXPECT_EQ(ctx->default_icon.rgba[(16 * 32 + 16) * 4 + 3], 255);
}

TEST(SemVer, ParsesStrictVersionsOnly) {
  auto v = parse_semver("1.0.0-rc.1+b5");
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(v->pre, "rc.1");
  EXPECT_EQ(v->build, "b5");
  // Besides missing or surplus numbers, this covers leading zeros, both in the version and in a
  // numeric pre-release part, and a `-` or `+` with nothing after it.
  for (const char* bad : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "1.2.3-", "1.2.3-01", "1.2.3+"})
    EXPECT_FALSE(parse_semver(bad).ok()) << bad;
}

TEST(SemVer, ComparesByPrecedence) {
  struct Case {
    const char *a, *b;
    int sign;
  };
  const Case cases[] = {
      {"1.32.2", "1.32.2", 0},
      {"1.32.2", "1.32.10", -1},  // numbers, not texts
      {"1.33.0", "1.32.9", 1},
      {"2.0.0", "1.99.99", 1},
      {"1.33.0-rc.1", "1.33.0", -1},  // a pre-release is below its release
      {"1.33.0-rc.1", "1.32.2", 1},
      {"1.0.0-alpha", "1.0.0-alpha.1", -1},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1},  // numeric below alphanumeric
      {"1.0.0-beta.2", "1.0.0-beta.11", -1},
      {"1.0.0-beta.11", "1.0.0-rc.1", -1},
      {"1.0.0+b1", "1.0.0+b2", 0},  // build metadata does not count
  };
  // Reduces the result to -1, 0 or 1, as the tests promise just the sign of a comparison and not
  // its size.
  auto sign = [](int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); };
  for (const auto& c : cases) {
    auto a = parse_semver(c.a), b = parse_semver(c.b);
    ASSERT_TRUE(a.ok() && b.ok()) << c.a << " " << c.b;
    EXPECT_EQ(sign(compare_semver(*a, *b)), c.sign) << c.a << " vs " << c.b;
    // The swapped comparison must give the opposite sign, so each row of the table also tests the
    // reverse order.
    EXPECT_EQ(sign(compare_semver(*b, *a)), -c.sign) << c.b << " vs " << c.a;
  }
}

// One call and its expected outcome; `local` is passed on as the last field of the call's origin.
struct AclCase {
  std::string command;
  std::string window;
  bool local;
  bool allowed;
};

TEST(Permissions, GrantsOnlyTheListedShellCommandsToTheMainWindow) {
  auto tables = default_permissions();
  const AclCase cases[] = {
      {"plugin:store|load", "main", true, true},
      {"plugin:store|get", "main", true, true},
      {"plugin:store|set", "main", true, true},
      {"plugin:store|save", "main", true, true},
      {"plugin:store|delete", "main", true, false},
      {"plugin:store|clear", "main", true, false},
      {"plugin:process|exit", "main", true, false},
      {"plugin:dialog|message", "main", true, false},
      {"plugin:opener|open_path", "main", true, false},
      {"plugin:window|start_dragging", "main", true, true},
      {"plugin:window|close", "main", true, false},
      {"plugin:app|version", "second", true, false},
      {"plugin:app|version", "main", false, false},
      // The program's own commands pass with no entry, from any window.
      {"get_system_info", "second", false, true},
  };
  for (const auto& c : cases) {
    // The same label fills the first two fields of the origin, as it does for the main window.
    auto r = check_command(tables, c.command, {c.window, c.window, c.local});
    EXPECT_EQ(r.ok(), c.allowed) << c.command << " from " << c.window;
    // The error text is compared only when the call was really refused; a wrong approval has
    // already been reported by the line above.
    if (!c.allowed && !r.ok()) EXPECT_EQ(r.error(), "Command " + c.command + " not allowed by ACL");
  }
}

TEST(Permissions, OpenerScopeAllowsWebAndMailOnly) {
  auto tables = default_permissions();
  auto entry = check_command(tables, "plugin:opener|open_url", {"main", "main", true});
  // A command can be approved without an entry, as the program's own commands are, so both the
  // result and the entry inside it are checked before the entry is used.
  ASSERT_TRUE(entry.ok() && *entry);
  const CommandScope* scope = tables.scope(**entry);
  ASSERT_NE(scope, nullptr);
  const std::pair<const char*, bool> urls[] = {
      {"https://example.com/a", true}, {"http://x", true},      {"mailto:a@b", true},
      {"tel:1", false},                {"file:///etc", false},  {"javascript:alert(1)", false},
      {"xhttps://a", false},           {"HTTPS://a", false},
  };
  for (auto [url, want] : urls) EXPECT_EQ(url_in_scope(*scope, url), want) << url;

  CommandScope with_deny = *scope;
  with_deny.deny.push_back({{"url", "https://bad.*"}});
  EXPECT_FALSE(url_in_scope(with_deny, "https://bad.example"));
  EXPECT_TRUE(url_in_scope(with_deny, "https://good.example"));
}

TEST(Glob, StarMatchesAnyRun) {
  // A pattern must cover the whole text and its pieces must come in order: `a*c` fails on `abcd`
  // because of the trailing `d`, and `a*b*c` fails on `acb` because no `c` follows the `b`.
  const std::tuple<const char*, const char*, bool> cases[] = {
      {"*", "", true},       {"a*", "a", true},     {"a*c", "abbbc", true}, {"a*c", "abcd", false},
      {"*b*", "xxbyy", true}, {"a*b*c", "acb", false}, {"main", "main2", false},
  };
  for (auto [p, t, want] : cases) EXPECT_EQ(glob_match(p, t), want) << p << " ~ " << t;
}

}  // namespace
}  // namespace lorevane::config
