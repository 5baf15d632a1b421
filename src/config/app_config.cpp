/*
 * Builds the fixed data the application starts from: its settings, content security policy, update
 * source and a window icon drawn in code. generate_context brings it together: it fills the
 * config, parses the version held there, then adds assets, icon, package data and permissions, and
 * a malformed version makes it fail. The semantic version functions form a second group, in which
 * parse_semver refuses malformed text so that compare_semver can rely on well-formed identifiers.
 */
#include "config/app_config.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace lorevane::config {

namespace {
// Hosts the page may reach: the release host. The fonts travel with the page.
constexpr std::string_view kCodeApiHost = "https://api.github.com";
constexpr std::string_view kCodeWebHost = "https://github.com";
// In a policy this wildcard matches subdomains, not the bare domain.
constexpr std::string_view kCodeRawHosts = "https://*.githubusercontent.com";
constexpr std::string_view kUpdateEndpoint = "https://github.com/quorel/lorevane/releases/latest/download/latest.json";
// Public half of the release-signing key (minisign format, base64). Only the
// release process holds the secret half.
constexpr std::string_view kUpdatePubkey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMjcyNURDNTU2OUZERUE1OApSV1JZNnYxcFZkd2xKMUxrSWlWeE0wN3NHWDRF"
    "KzBoZzdPNlkzR0JySWRPa0V5bTZzVTNsQUVlSAo=";

bool parse_number(std::string_view s, std::uint64_t& out) {
  // A lone 0 passes, 01 does not.
  if (s.empty() || (s.size() > 1 && s[0] == '0')) return false;
  // For an unsigned target from_chars accepts no sign and reports overflow; the end check refuses
  // trailing text such as 3x.
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc{} && p == s.data() + s.size();
}

bool valid_identifiers(std::string_view s, bool numeric_no_leading_zero) {
  if (s.empty()) return false;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = s.find('.', start);
    std::string_view id = s.substr(start, dot == std::string_view::npos ? s.npos : dot - start);
    if (id.empty()) return false;
    bool numeric = std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; });
    // Prerelease parts forbid leading zeros and build parts allow them: rc.01 fails with the flag
    // set and passes without it.
    if (numeric && numeric_no_leading_zero && id.size() > 1 && id[0] == '0') return false;
    if (!std::all_of(id.begin(), id.end(), [](char c) { return std::isalnum((unsigned char)c) || c == '-'; }))
      return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}
}  // namespace

std::string ContentSecurityPolicy::to_string() const {
  std::string out;
  for (const auto& d : directives) {
    if (!out.empty()) out += "; ";
    out += d.name;
    for (const auto& s : d.sources) out += " " + s;
  }
  return out;
}

// The pointer leads into directives and holds until that list changes; null means no directive has
// the name.
CspDirective* ContentSecurityPolicy::find(std::string_view name) {
  for (auto& d : directives)
    if (d.name == name) return &d;
  return nullptr;
}

Result<SemVer> parse_semver(std::string_view text) {
  auto fail = [&] { return Error{fmt::format("invalid semantic version: {}", text)}; };
  SemVer v;
  std::string_view rest = text;
  // The build part is cut first because it may hold a dash: 1.2.3-rc.1+b-5 gives up b-5, then rc.1
  // as the prerelease, and 1.2.3 is left.
  if (auto plus = rest.find('+'); plus != rest.npos) {
    v.build = std::string(rest.substr(plus + 1));
    if (!valid_identifiers(v.build, false)) return fail();
    rest = rest.substr(0, plus);
  }
  if (auto dash = rest.find('-'); dash != rest.npos) {
    v.pre = std::string(rest.substr(dash + 1));
    if (!valid_identifiers(v.pre, true)) return fail();
    rest = rest.substr(0, dash);
  }
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    std::size_t dot = i < 2 ? rest.find('.') : rest.npos;
    if (i < 2 && dot == rest.npos) return fail();
    if (!parse_number(rest.substr(0, dot), *parts[i])) return fail();
    rest = dot == rest.npos ? std::string_view{} : rest.substr(dot + 1);
  }
  return v;
}

int compare_semver(const SemVer& a, const SemVer& b) {
  auto cmp = [](auto x, auto y) { return x < y ? -1 : (x > y ? 1 : 0); };
  if (int c = cmp(a.major, b.major)) return c;
  if (int c = cmp(a.minor, b.minor)) return c;
  if (int c = cmp(a.patch, b.patch)) return c;
  // A release outranks its prereleases: with a.pre empty and b.pre set this compares 1 with 0 and
  // gives 1. The build part plays no role in the order.
  if (a.pre.empty() || b.pre.empty()) return cmp(a.pre.empty(), b.pre.empty());
  // Dot-separated identifiers left to right: numbers by value and below
  // words, words by their bytes; a shorter list that is a prefix is lower.
  std::string_view x = a.pre, y = b.pre;
  while (true) {
    // For rc against rc.1, x runs out first, and 0 against 1 gives -1.
    if (x.empty() || y.empty()) return cmp(!x.empty(), !y.empty());
    std::string_view xi = x.substr(0, x.find('.')), yi = y.substr(0, y.find('.'));
    x = xi.size() < x.size() ? x.substr(xi.size() + 1) : std::string_view{};
    y = yi.size() < y.size() ? y.substr(yi.size() + 1) : std::string_view{};
    auto numeric = [](std::string_view id) {
      return std::all_of(id.begin(), id.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
    };
    bool xn = numeric(xi), yn = numeric(yi);
    int c = 0;
    // Numbers compare by length, then by bytes, so no size can overflow: rc.10 beats rc.9 with two
    // digits against one. This relies on parse_semver having refused leading zeros.
    if (xn && yn)
      c = xi.size() != yi.size() ? cmp(xi.size(), yi.size()) : cmp(xi.compare(yi), 0);
    else if (xn != yn)
      c = xn ? -1 : 1;
    else
      c = cmp(xi.compare(yi), 0);
    if (c) return c;
  }
}

ContentSecurityPolicy default_csp() {
  auto s = [](std::string_view v) { return std::string(v); };
  // Fetch directives left out fall back to default-src; frame-ancestors has no such fallback and
  // has to be named.
  return {{
      {"default-src", {"'self'"}},
      {"script-src", {"'self'"}},
      {"style-src", {"'self'", "'unsafe-inline'"}},
      {"img-src", {"'self'", "data:", "https:"}},
      {"connect-src", {"'self'", s(kCodeApiHost), s(kCodeWebHost), s(kCodeRawHosts)}},
      {"font-src", {"'self'", "data:"}},
      {"frame-ancestors", {"'none'"}},
  }};
}

AppConfig app_config() {
  AppConfig c;
  c.product_name = "Lorevane";
  // generate_context fails unless this macro's text parses as a semantic version.
  c.version = LOREVANE_VERSION;
  c.identifier = "com.quorel.lorevane";
  c.windows = {WindowConfig{}};
  c.security = {default_csp(), {"default"}};
  c.plugins = Json::object();
  c.plugins["updater"] = {
      {"active", true},
      {"dialog", false},
      {"endpoints", Json::array({std::string(kUpdateEndpoint)})},
      {"pubkey", std::string(kUpdatePubkey)},
  };
  return c;
}

Icon default_window_icon() {
  // A dark-navy disc with a violet-to-teal branching stem ending in nodes.
  constexpr std::uint32_t n = 32;
  // Starts all zero, so the pixels skipped below stay transparent.
  Icon icon{n, n, std::vector<std::uint8_t>(n * n * 4, 0)};
  struct Seg { float x0, y0, x1, y1; };
  const Seg stems[] = {{16, 25, 16, 14}, {16, 17, 9, 10}, {16, 14, 16, 7}, {16, 17, 23, 10}};
  const float nodes[][2] = {{9, 10}, {16, 7}, {23, 10}, {16, 25}};
  auto dist_seg = [](float px, float py, const Seg& s) {
    float dx = s.x1 - s.x0, dy = s.y1 - s.y0;
    // t is the nearest point's position along the segment, clamped to its ends. A segment of zero
    // length would divide by zero, so each stem needs two distinct ends.
    float t = std::clamp(((px - s.x0) * dx + (py - s.y0) * dy) / (dx * dx + dy * dy), 0.f, 1.f);
    return std::hypot(px - (s.x0 + t * dx), py - (s.y0 + t * dy));
  };
  for (std::uint32_t y = 0; y < n; ++y)
    for (std::uint32_t x = 0; x < n; ++x) {
      float px = x + 0.5f, py = y + 0.5f;
      std::uint8_t* p = &icon.rgba[(y * n + x) * 4];
      // The first pixel's centre, (0.5, 0.5), lies about 21.9 from the middle and is left out.
      if (std::hypot(px - 16, py - 16) > 15.5f) continue;
      p[0] = 2, p[1] = 8, p[2] = 24, p[3] = 255;
      bool mark = false;
      for (const auto& s : stems) mark = mark || dist_seg(px, py, s) < 1.1f;
      for (const auto& c : nodes) mark = mark || std::hypot(px - c[0], py - c[1]) < 2.2f;
      if (!mark) continue;
      // Violet (139, 92, 246) on the left through blue to teal (20, 184, 166) on the right.
      float t = std::clamp((px - 7) / 18.f, 0.f, 1.f);
      // t is 0 at px 7 and 1 at px 25; at px 16 it is 0.5, where both halves meet at (59, 130,
      // 246).
      float r = t < .5f ? 139 + (59 - 139) * t * 2 : 59 + (20 - 59) * (t - .5f) * 2;
      float g = t < .5f ? 92 + (130 - 92) * t * 2 : 130 + (184 - 130) * (t - .5f) * 2;
      float b = t < .5f ? 246 + (246 - 246) * t * 2 : 246 + (166 - 246) * (t - .5f) * 2;
      p[0] = (std::uint8_t)r, p[1] = (std::uint8_t)g, p[2] = (std::uint8_t)b;
    }
  return icon;
}

Result<AppContext> generate_context() {
  AppContext ctx;
  ctx.config = app_config();
  LRV_TRY_ASSIGN(SemVer version, parse_semver(ctx.config.version));
  // The context points at the embedded assets and does not own them.
  ctx.assets = &embedded_assets();
  ctx.default_icon = default_window_icon();
  ctx.package = {ctx.config.product_name, std::move(version), "Lorevane developers",
                 "Quorel Code 대화 기록을 탐색하고 분석하는 데스크톱 애플리케이션", "lorevane"};
  ctx.permissions = default_permissions();
  return ctx;
}

}  // namespace lorevane::config
