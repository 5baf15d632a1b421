/*
 * Builds a ReaderContext from the running process and turns a provider's BaseFolderRule into a
 * folder. The context takes the home from the platform, reads the environment through a lookup
 * held in it, and carries the registered custom folders. resolve_base_folder and the two XDG
 * lookups go only through that context, so a context with another home or lookup changes their
 * results without touching the process. A folder that cannot be formed, or that fails its check,
 * comes back as none rather than as an error.
 */
#include "providers/context.hpp"

#include <cstdlib>

#include "platform/known_folders.hpp"
#include "utils/text.hpp"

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
  // A variable that is set but empty counts as unset, so a rule moves on to its next variable or
  // to the home.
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
    std::error_code ec;
    // The error_code overloads make a failed lookup read as "not there" instead of throwing.
    switch (rule.check) {
      case BaseFolderRule::Check::None:
        return path;
      case BaseFolderRule::Check::Exists:
        return fs::exists(path, ec) ? std::optional(std::move(path)) : std::nullopt;
      case BaseFolderRule::Check::ExistsCanonical:
        return fs::exists(path, ec) ? std::optional(canonical_or_self(path)) : std::nullopt;
      case BaseFolderRule::Check::Directory:
        return fs::is_directory(path, ec) ? std::optional(std::move(path)) : std::nullopt;
    }
    return std::nullopt;
  };
  // An empty name ends the list early. The first variable that is set decides alone: if its folder
  // fails, the result is none or, with TryHome, the folder below the home, and later variables are
  // not consulted.
  for (std::string_view name : rule.env) {
    if (name.empty()) break;
    if (auto v = ctx.env_value(name)) {
      auto found = rule.env_utf8 && !utils::is_valid_utf8(*v) ? std::nullopt : checked(fs::path(*v));
      if (found || rule.missing == BaseFolderRule::Missing::NoFolder) return found;
      break;
    }
  }
  if (!ctx.home || rule.under_home.empty()) return std::nullopt;
  if (!rule.check_home) return *ctx.home / rule.under_home;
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
