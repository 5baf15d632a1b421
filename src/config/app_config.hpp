#pragma once
// The constant application configuration: identity, the main window, the
// page's content-security policy, the update service settings, the icon.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "config/assets.hpp"
#include "config/permissions.hpp"
#include "utils/json.hpp"
#include "utils/result.hpp"

namespace lorevane::config {

// Placeholders a page may carry; each occurrence gets a fresh nonce.
inline constexpr std::string_view kScriptNonceToken = "__LOREVANE_SCRIPT_NONCE__";
inline constexpr std::string_view kStyleNonceToken = "__LOREVANE_STYLE_NONCE__";

struct CspDirective {
  std::string name;
  std::vector<std::string> sources;
};

struct ContentSecurityPolicy {
  std::vector<CspDirective> directives;
  // "name src src; name src" in directive order.
  std::string to_string() const;
  CspDirective* find(std::string_view name);
};

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre, build;
};
// Strict semantic version ("1.32.2", "1.0.0-rc.1+b5").
Result<SemVer> parse_semver(std::string_view text);
// Precedence of semantic versions: negative, zero or positive as `a` is
// lower than, equal to or higher than `b`. A pre-release is lower than its
// release; build metadata does not count.
int compare_semver(const SemVer& a, const SemVer& b);

struct WindowConfig {
  std::string label = "main";
  bool create = true;
  std::string url = "index.html";
  std::string title;  // the page draws its own header
  double width = 1200, height = 800;
  double min_width = 380, min_height = 400;
  bool center = true;
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  bool maximized = false, fullscreen = false;
  bool visible = true, focus = true, focusable = true;
  bool decorations = true, transparent = false;
  bool always_on_top = false, always_on_bottom = false;
  bool skip_taskbar = false, visible_on_all_workspaces = false, content_protected = false;
  bool shadow = true, drag_drop = true, zoom_hotkeys = true;
  std::string title_bar_style = "overlay";
  bool incognito = false, use_https_scheme = false;
};

struct SecurityConfig {
  ContentSecurityPolicy csp;
  std::vector<std::string> capabilities;
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowConfig> windows;
  SecurityConfig security;
  Json plugins;  // keyed by service name; only "updater"
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string crate_name;
};

struct Icon {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;  // rows top to bottom
};

struct AppContext {
  AppConfig config;
  const EmbeddedAssets* assets = nullptr;
  Icon default_icon;
  PackageInfo package;
  PermissionTables permissions;
};

// The page policy, before any per-page additions.
ContentSecurityPolicy default_csp();
AppConfig app_config();
Icon default_window_icon();
// Fails only when the built-in version text is not a semantic version.
Result<AppContext> generate_context();

}  // namespace lorevane::config
