#include "providers/context.hpp"

#include <cstdlib>

#include "platform/known_folders.hpp"

namespace lorevane::providers {
namespace fs = std::filesystem;

ReaderContext ReaderContext::process(ProcessCaches& caches, std::vector<std::string> custom_folders) {
  ReaderContext ctx = process(std::move(custom_folders));
  ctx.caches = &caches;
  return ctx;
}

ReaderContext ReaderContext::process(std::vector<std::string> custom_folders) {
  ReaderContext ctx;
  ctx.home = platform::home_dir();
  ctx.env = [](std::string_view name) -> std::optional<std::string> {
    const char* v = std::getenv(std::string(name).c_str());
    if (!v || !*v) return std::nullopt;
    return std::string(v);
  };
  ctx.custom_folders = std::move(custom_folders);
  return ctx;
}

fs::path canonical_or_self(const fs::path& p) {
  std::error_code ec;
  auto c = fs::canonical(p, ec);
  return ec ? p : c;
}

std::optional<fs::path> resolve_base_folder(const BaseFolderRule& rule, const ReaderContext& ctx) {
  auto checked = [&](fs::path path) -> std::optional<fs::path> {
    if (rule.check == BaseFolderRule::Check::None) return path;
    std::error_code ec;
    if (!fs::exists(path, ec)) return std::nullopt;
    if (rule.check == BaseFolderRule::Check::ExistsCanonical) return canonical_or_self(path);
    return path;
  };
  for (std::string_view name : rule.env) {
    if (name.empty()) break;
    if (auto v = ctx.env_value(name)) {
      auto found = checked(fs::path(*v));
      if (found || rule.missing == BaseFolderRule::Missing::NoFolder) return found;
      break;
    }
  }
  if (!ctx.home || rule.under_home.empty()) return std::nullopt;
  return checked(*ctx.home / rule.under_home);
}

namespace {

// An XDG variable counts only when absolute (a relative one is ignored, as
// the XDG rule says); otherwise the folder below the home.
std::optional<fs::path> xdg_folder(const ReaderContext& ctx, std::string_view variable, const fs::path& under_home) {
  if (auto v = ctx.env_value(variable); v && fs::path(*v).is_absolute()) return fs::path(*v);
  if (!ctx.home || !ctx.home->is_absolute()) return std::nullopt;
  return *ctx.home / under_home;
}

}  // namespace

std::optional<fs::path> config_home(const ReaderContext& ctx) { return xdg_folder(ctx, "XDG_CONFIG_HOME", ".config"); }

std::optional<fs::path> data_home(const ReaderContext& ctx) {
  return xdg_folder(ctx, "XDG_DATA_HOME", fs::path(".local") / "share");
}

}  // namespace lorevane::providers
