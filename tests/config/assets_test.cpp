/*
 * Tests looking up and serving the page files packed into the program. `EmbeddedAssets` finds and
 * decompresses an entry by its exact key; `serve_asset` builds on it, turning a request path into
 * a key with fallbacks, choosing the content type and, for pages, writing the content policy with
 * script hashes and nonces. Most tests use the small table from `AssetFixture`, and the last one
 * checks the table built into the program.
 */
#include "config/assets.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

#include "config/app_config.hpp"
#include "config/asset_fixture.hpp"

namespace lorevane::config {
namespace {

using testing::AssetFixture;
using testing::sample_files;

// Cuts one directive out of a policy, name included and closing semicolon left out: `style-src` in
// `default-src 'self'; style-src a` gives `style-src a`. The result is empty if the directive is
// absent.
std::string directive(const std::string& csp, const std::string& name) {
  auto at = csp.find(name + " ");
  if (at == std::string::npos) return {};
  auto end = csp.find(';', at);
  return csp.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

TEST(EmbeddedAssets, GetDecodesExactKeysOnly) {
  AssetFixture f(sample_files());
  EXPECT_EQ(f.assets.get("/manifest.json"), R"({"name":"Lorevane"})");
  // A missing leading slash, different case or a shortened name all miss; tolerance for inexact
  // paths belongs to `serve_asset`.
  EXPECT_EQ(f.assets.get("manifest.json"), std::nullopt);
  EXPECT_EQ(f.assets.get("/MANIFEST.json"), std::nullopt);
  EXPECT_EQ(f.assets.get("/index.htm"), std::nullopt);
}

TEST(EmbeddedAssets, CorruptStreamGivesNothing) {
  std::string junk = "not brotli at all";
  AssetEntry e{"/x.js", junk};
  // The entry and its bytes are locals declared before the table, so they stay alive for as long
  // as it is used.
  EmbeddedAssets assets(std::span(&e, 1), {}, {});
  EXPECT_EQ(assets.get("/x.js"), std::nullopt);
}

struct ServeCase {
  std::string path;
  std::string key;
  std::string type;
  bool policy;
};

TEST(ServeAsset, FallbacksContentTypesAndPolicy) {
  AssetFixture f(sample_files());
  auto csp = default_csp();
  // Unknown paths fall back to the start page so that routes handled inside the page still load.
  // The last row decodes to `/../../etc/passwd`, which is just another unknown key.
  const ServeCase cases[] = {
      {"/", "/index.html", "text/html", true},
      {"", "/index.html", "text/html", true},
      {"/no/route", "/index.html", "text/html", true},
      {"/manifest.json", "/manifest.json", "application/json", false},
      {"/manifest.json/", "/manifest.json", "application/json", false},
      {"/assets/my%20file.css", "/assets/my file.css", "text/css", false},
      {"/assets/index-1a2b3c4d.js", "/assets/index-1a2b3c4d.js", "text/javascript", false},
      {"/guide", "/guide.html", "text/html", true},
      {"/help", "/help/index.html", "text/html", true},
      {"/help/", "/help/index.html", "text/html", true},
      {"/%2e%2e/%2e%2e/etc/passwd", "/index.html", "text/html", true},
  };
  for (const auto& c : cases) {
    auto r = serve_asset(f.assets, c.path, &csp);
    ASSERT_TRUE(r.ok()) << c.path << ": " << r.error();
    EXPECT_EQ(r->key, c.key) << c.path;
    EXPECT_EQ(r->content_type, c.type) << c.path;
    // `at` throws for a key that is not in the fixture, so a mistyped row does not pass unnoticed.
    EXPECT_EQ(r->body, f.files.at(c.key)) << c.path;
    EXPECT_EQ(r->csp.has_value(), c.policy) << c.path;
  }
}

TEST(ServeAsset, PagePolicyListsEveryScriptHashAndKeepsTheOtherDirectives) {
  AssetFixture f(sample_files());
  auto csp = default_csp();
  auto start = serve_asset(f.assets, "/no/route", &csp);
  ASSERT_TRUE(start.ok());
  // The order is part of the expectation: existing sources, the hashes shared by the pages, then
  // the start page's own.
  EXPECT_EQ(directive(*start->csp, "script-src"), "script-src 'self' 'sha256-AAA=' 'sha256-BBB=' 'sha256-INLINE='");
  EXPECT_EQ(directive(*start->csp, "frame-ancestors"), "frame-ancestors 'none'");
  EXPECT_EQ(directive(*start->csp, "style-src"), directive(csp.to_string(), "style-src"));

  // Other pages get the script list but not the start page's own hashes.
  auto guide = serve_asset(f.assets, "/guide", &csp);
  EXPECT_EQ(directive(*guide->csp, "script-src"), "script-src 'self' 'sha256-AAA=' 'sha256-BBB='");

  // Without a policy, pages go out bare.
  EXPECT_FALSE(serve_asset(f.assets, "/", nullptr)->csp.has_value());
}

TEST(ServeAsset, EachNoncePlaceholderGetsItsOwnFreshValue) {
  AssetFixture f(sample_files());
  // This policy has no `script-src`, and its `style-src` lacks `'self'`, so the test covers both a
  // directive that has to be created and one that has to be extended.
  ContentSecurityPolicy csp{{{"default-src", {"'none'"}}, {"style-src", {"https://fonts.example"}}}};
  auto a = serve_asset(f.assets, "/nonce.html", &csp);
  auto b = serve_asset(f.assets, "/nonce.html", &csp);
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(a->body.find("__LOREVANE_"), std::string::npos) << a->body;

  // Accepts just the URL-safe alphabet and at least 16 characters, so a placeholder left in place
  // or a short value is not collected.
  std::regex nonce_attr("nonce=\"([A-Za-z0-9_-]{16,})\"");
  std::vector<std::string> nonces;
  for (std::sregex_iterator it(a->body.begin(), a->body.end(), nonce_attr), end; it != end; ++it)
    nonces.push_back((*it)[1]);
  // The values come in page order: script, style, script. Hence 0 and 2 belong in `script-src` and
  // 1 in `style-src`.
  ASSERT_EQ(nonces.size(), 3u);
  EXPECT_NE(nonces[0], nonces[2]);
  // The same page served twice must differ, as a nonce that repeats between responses could be
  // predicted.
  EXPECT_NE(a->body, b->body);

  // A directive that gains sources gets 'self' first; a missing one is added.
  EXPECT_EQ(directive(*a->csp, "script-src"),
            "script-src 'self' 'nonce-" + nonces[0] + "' 'nonce-" + nonces[2] + "' 'sha256-AAA=' 'sha256-BBB='");
  EXPECT_EQ(directive(*a->csp, "style-src"), "style-src 'self' https://fonts.example 'nonce-" + nonces[1] + "'");
  EXPECT_EQ(directive(*a->csp, "default-src"), "default-src 'none'");
}

TEST(ServeAsset, MissingStartPageIsAnError) {
  // With no `/index.html` in the table the final fallback fails as well, and the error names the
  // path that was requested, not the start page.
  AssetFixture f(std::map<std::string, std::string>{{"/manifest.json", "{}"}});
  auto r = serve_asset(f.assets, "/elsewhere", nullptr);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "asset not found: /elsewhere");
}

TEST(PercentDecode, DecodesValidEscapesAndKeepsBrokenOnes) {
  // The three escapes of `%E4%BD%A0` are the UTF-8 bytes of a single character. A `%` without two
  // hex digits after it stays as written instead of being dropped or refused.
  const std::pair<std::string, std::string> cases[] = {
      {"a%20b", "a b"}, {"%E4%BD%A0", "你"}, {"%", "%"}, {"%2", "%2"}, {"%zz", "%zz"}, {"100%25", "100%"}, {"%2f", "/"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(percent_decode(in), want) << in;
}

TEST(ContentType, FromExtensionThenBytes) {
  // Rows with an extension have no bytes, so the name alone must decide. The `/blob` rows have no
  // extension and are told apart by their first bytes, with `application/octet-stream` when
  // nothing fits.
  const std::tuple<std::string, std::string, std::string> cases[] = {
      {"/a.woff2", "", "font/woff2"},
      {"/a.woff", "", "font/woff"},
      {"/a.ttf", "", "font/ttf"},
      {"/a.png", "", "image/png"},
      {"/blob", "\x89PNG\r\n\x1a\nxx", "image/png"},
      {"/blob", "wOF2xx", "font/woff2"},
      {"/blob", "<!doctype html>", "text/html"},
      {"/blob", "zzz", "application/octet-stream"},
  };
  for (const auto& [key, bytes, want] : cases) EXPECT_EQ(content_type_for(key, bytes), want) << key;
}

TEST(EmbeddedAssets, BuiltTableServesTheStartPage) {
  const auto& assets = embedded_assets();
  ASSERT_TRUE(assets.contains("/index.html"));
  auto page = serve_asset(assets, "/", nullptr);
  ASSERT_TRUE(page.ok());
  EXPECT_NE(page->body.find("id=\"root\""), std::string::npos);
  // One hash per script file of the build.
  std::size_t scripts = 0;
  for (auto h : assets.script_hashes()) {
    // A SHA-256 digest has 32 bytes, which base64 writes as 43 characters and one `=`.
    EXPECT_THAT(std::string(h), ::testing::MatchesRegex("'sha256-[A-Za-z0-9+/]{43}='"));
    ++scripts;
  }
  // Keeps the loop's checks from passing merely because the list is empty.
  EXPECT_GE(scripts, 1u);
}

}  // namespace
}  // namespace lorevane::config
