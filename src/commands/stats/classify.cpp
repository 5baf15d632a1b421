#include "commands/stats/classify.hpp"

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <utility>

#include <fmt/ranges.h>

#include "commands/stats/rules.hpp"
#include "providers/continue_format/continue_format.hpp"
#include "providers/copilot/copilot.hpp"
#include "providers/kimi/kimi.hpp"
#include "providers/qwen/qwen.hpp"
#include "providers/registry.hpp"
#include "utils/log.hpp"
#include "utils/paths.hpp"
#include "utils/text.hpp"
#include "utils/walk.hpp"

namespace lorevane::commands::stats {
namespace fs = std::filesystem;
using providers::ReaderContext;
namespace continue_format = providers::continue_format;

const std::array<std::string_view, kStatsProviderCount> kStatsProviderIds = {
    "quorel", "aider", "amazonq", "cline", "codebuddy", "codex", "continue", "forgecode",
    "kilo", "opencode", "openhands", "openinterpreter", "pearai", "qwen", "trae", "vibe",
    "zed", "crush", "cursor-agent", "goose", "kiro", "llm", "grok", "kimi",
    "antigravity", "copilot", "ompi", "pi", "gemini", "cursor", "zcode",
};

std::string_view stats_provider_id(StatsProvider p) { return kStatsProviderIds[static_cast<std::size_t>(p)]; }

std::optional<StatsProvider> stats_provider_from_id(std::string_view id) {
  for (std::size_t i = 0; i < kStatsProviderCount; ++i)
    if (kStatsProviderIds[i] == id) return static_cast<StatsProvider>(i);
  return std::nullopt;
}

namespace {

using P = StatsProvider;
using Scheme = std::pair<std::string_view, P>;

bool begins(std::string_view text, std::string_view prefix) { return text.starts_with(prefix); }

std::optional<P> by_scheme(std::string_view text, std::initializer_list<Scheme> schemes) {
  for (const auto& [scheme, p] : schemes)
    if (begins(text, scheme)) return p;
  return std::nullopt;
}

bool has_jsonl_extension(const fs::path& path) {
  std::string ext = path.extension().string();
  constexpr std::string_view want = ".jsonl";
  if (ext.size() != want.size()) return false;
  for (std::size_t i = 0; i < ext.size(); ++i) {
    char c = ext[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != want[i]) return false;
  }
  return true;
}

std::optional<fs::path> joined(std::optional<fs::path> base, std::string_view rest) {
  if (!base) return std::nullopt;
  return *base / rest;
}

std::optional<fs::path> under_home(const ReaderContext& ctx, std::string_view rest) {
  return ctx.home ? std::optional<fs::path>(*ctx.home / rest) : std::nullopt;
}

std::optional<fs::path> base_of(std::string_view id, const ReaderContext& ctx) {
  return providers::base_folder(id, ctx);
}

bool contains_either(std::string_view text, std::string_view slash, std::string_view backslash) {
  return text.find(slash) != std::string_view::npos || text.find(backslash) != std::string_view::npos;
}

}  // namespace

bool path_starts_with_base(const fs::path& path, const std::optional<fs::path>& base) {
  return base && utils::path_is_within(path, *base);
}

fs::path absolute_path(const fs::path& path) {
  if (path.is_absolute()) return path;
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  return ec ? path : cwd / path;
}

bool is_codex_rollout_name(std::string_view name) {
  if (name.size() < 8 || !name.starts_with("rollout-")) return false;
  return has_jsonl_extension(fs::path(name));
}

bool is_copilot_cli_events_path(const fs::path& path, const ReaderContext& ctx) {
  if (path.filename() != "events.jsonl") return false;
  auto base = providers::resolve_base_folder(providers::copilot::kCliBaseFolder, ctx);
  if (!base) return false;
  auto file = utils::real_path(path);
  auto root = utils::real_path(*base / "session-state");
  return file && root && utils::path_is_within(*file, *root);
}

StatsProvider classify_session_provider(std::string_view text, const ReaderContext& ctx) {
  const fs::path path(text);
  if (begins(text, "aider://") || (text.size() >= 22 && text.ends_with(".aider.chat.history.md"))) return P::aider;
  if (auto p = by_scheme(text, {{"amazonq://", P::amazonq},
                                {"cline://", P::cline},
                                {"continue://", P::continue_},
                                {"crush://", P::crush},
                                {"goose://", P::goose},
                                {"llm://", P::llm},
                                {"zed://", P::zed},
                                {"kiro://", P::kiro},
                                {"openhands://", P::openhands},
                                {"openinterpreter://", P::openinterpreter},
                                {"pearai://", P::pearai},
                                {"qwen://", P::qwen},
                                {"trae://", P::trae},
                                {"vibe://", P::vibe},
                                {"zcode://", P::zcode}}))
    return *p;
  if (path_starts_with_base(path, base_of("cursor-agent", ctx))) return P::cursor_agent;
  if (path_starts_with_base(path, continue_format::sessions_folder(ctx, continue_format::kContinue)))
    return P::continue_;
  if (path_starts_with_base(path, continue_format::sessions_folder(ctx, continue_format::kPearai))) return P::pearai;
  if (auto qwen = providers::qwen::base_path_string(ctx); qwen && path_starts_with_base(path, fs::path(*qwen)))
    return P::qwen;
  if (path_starts_with_base(path, base_of("vibe", ctx))) return P::vibe;
  if (path_starts_with_base(path, base_of("openinterpreter", ctx))) return P::openinterpreter;
  if (begins(text, "opencode://")) return P::opencode;
  if (begins(text, "kilo://")) return P::kilo;
  if (begins(text, "cursor://")) return P::cursor;
  if (path_starts_with_base(path, base_of("grok", ctx))) return P::grok;
  if (path_starts_with_base(path, providers::resolve_base_folder(providers::kimi::kBaseFolder, ctx)) ||
      path_starts_with_base(path, joined(providers::resolve_base_folder(providers::kimi::kCodeBaseFolder, ctx),
                                         "sessions")))
    return P::kimi;
  if (path_starts_with_base(path, base_of("antigravity", ctx))) return P::antigravity;
  if (auto gemini = base_of("gemini", ctx);
      gemini && utils::path_is_within(absolute_path(path), absolute_path(*gemini / "tmp")))
    return P::gemini;
  if (path_starts_with_base(path, under_home(ctx, ".omp/agent/sessions"))) return P::ompi;
  if (path_starts_with_base(path, under_home(ctx, ".pi/agent/sessions"))) return P::pi;
  if (begins(text, "forgecode://") || begins(text, "forgecode-db://")) return P::forgecode;
  if (is_copilot_cli_events_path(path, ctx)) return P::copilot;
  if (contains_either(text, "/.copilot/session-state/", "\\.copilot\\session-state\\")) return P::copilot;
  if (contains_either(text, "/workspaceStorage/", "\\workspaceStorage\\") &&
      contains_either(text, "/chatSessions/", "\\chatSessions\\") && has_jsonl_extension(path))
    return P::copilot;
  if (path_starts_with_base(path, base_of("codebuddy", ctx))) return P::codebuddy;
  std::string name = path.filename().string();
  if (utils::is_valid_utf8(name) && is_codex_rollout_name(name)) return P::codex;
  return P::quorel;
}

StatsProvider classify_project_provider(std::string_view text, const ReaderContext& ctx) {
  const fs::path path(text);
  if (auto p = by_scheme(text, {{"aider://", P::aider},
                                {"amazonq://", P::amazonq},
                                {"cline://", P::cline},
                                {"continue://", P::continue_},
                                {"crush://", P::crush},
                                {"goose://", P::goose},
                                {"llm://", P::llm},
                                {"zed://", P::zed},
                                {"kiro://", P::kiro},
                                {"openhands://", P::openhands},
                                {"openinterpreter://", P::openinterpreter},
                                {"pearai://", P::pearai},
                                {"qwen://", P::qwen},
                                {"trae://", P::trae},
                                {"vibe://", P::vibe},
                                {"zcode://", P::zcode},
                                {"codex://", P::codex},
                                {"forgecode://", P::forgecode},
                                {"kilo://", P::kilo},
                                {"opencode://", P::opencode},
                                {"grok://", P::grok},
                                {"kimi://", P::kimi},
                                {"kimi-code://", P::kimi},
                                {"gemini://", P::gemini},
                                {"cursor://", P::cursor}}))
    return *p;
  if (path_starts_with_base(path, base_of("antigravity", ctx))) return P::antigravity;
  if (path_starts_with_base(path, under_home(ctx, ".omp/agent/sessions"))) return P::ompi;
  if (path_starts_with_base(path, under_home(ctx, ".pi/agent/sessions"))) return P::pi;
  if (path_starts_with_base(path, base_of("codebuddy", ctx))) return P::codebuddy;
  if (path_starts_with_base(path, base_of("cursor-agent", ctx))) return P::cursor_agent;
  if (by_scheme(text, {{"copilot://", P::copilot},
                       {"copilot-cli://", P::copilot},
                       {"copilot-desktop://", P::copilot},
                       {"vscode://", P::copilot}}))
    return P::copilot;
  return P::quorel;
}

void match_provider_ids(std::vector<std::string>&& ids, std::set<StatsProvider>& known,
                        std::vector<std::string>& unknown) {
  for (auto& id : ids) {
    if (auto p = stats_provider_from_id(id))
      known.insert(*p);
    else
      unknown.push_back(std::move(id));
  }
  ids.clear();
}

std::set<StatsProvider> parse_active_providers(std::optional<std::vector<std::string>> ids) {
  std::set<StatsProvider> out;
  if (!ids) {
    for (std::size_t i = 0; i < kStatsProviderCount; ++i) out.insert(static_cast<StatsProvider>(i));
    return out;
  }
  std::vector<std::string> unknown;
  match_provider_ids(std::move(*ids), out, unknown);
  if (!unknown.empty()) utils::log::warn(kLogTarget, "Ignoring unknown providers in active_providers: {}", fmt::join(unknown, ", "));
  return out;
}

std::vector<fs::path> collect_session_files(const fs::path& project_folder, ListingTrace* trace) {
  utils::ProjectFileWalk walk = utils::walk_project_files(project_folder);
  if (trace) {
    trace->recheck = trace->recheck || !walk.symlinked_files.empty() || !walk.errors.empty();
    std::move(walk.folders.begin(), walk.folders.end(), std::back_inserter(trace->folders));
  }
  for (const auto& link : walk.symlinked_files)
    utils::log::warn(kLogTarget, "stats: not following symlink {} under {}", link.string(), project_folder.string());
  for (const auto& error : walk.errors)
    utils::log::warn(kLogTarget, "stats: cannot read part of {}: {}", project_folder.string(), error);
  std::vector<fs::path> kept;
  for (auto& file : walk.files) {
    std::error_code ec;
    auto status = fs::symlink_status(file, ec);
    if (!ec && fs::is_regular_file(status)) kept.push_back(std::move(file));
  }
  std::sort(kept.begin(), kept.end());
  return kept;
}

}  // namespace lorevane::commands::stats
