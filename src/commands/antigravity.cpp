/*
 * These commands turn the provider's saved token-monitor state into JSON for the page. Each one
 * builds a reader context from the app, settles on a root folder, loads that root's state and
 * converts the part asked for. Only the summary command accepts a path from its caller, and that
 * path must first pass the known-root check. No state is kept between calls, so the summary is
 * worked out again from the loaded sessions each time.
 */
#include "commands/antigravity.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "commands/multi_provider.hpp"
#include "providers/antigravity/desktop.hpp"
#include "providers/antigravity/roots.hpp"
#include "providers/antigravity/scan.hpp"
#include "providers/antigravity/state.hpp"

namespace lorevane::commands::antigravity {
namespace ag = providers::antigravity;
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNoRoot = "Cannot determine antigravity root directory";

// Loads the state of `root`, or of the provider's default root when none is given. It fails with
// kNoRoot only when there is no default either; load errors pass through unchanged.
Result<ag::AntigravityState> state_of(const providers::ReaderContext& ctx, std::optional<fs::path> root) {
  if (!root) root = ag::get_root_dir(ctx);
  if (!root) return Error(std::string(kNoRoot));
  return ag::load_state(ctx, *root);
}

// The root that governs `path`, when it is one the provider reads: a page
// path must not make the monitor read state files from a folder of its
// choosing.
std::optional<fs::path> governing_root(const providers::ReaderContext& ctx, const std::string& path) {
  auto found = ag::find_root_for_path(ctx, fs::path(path));
  // Finding a root is not enough: it must also be one the provider knows. Both failures give
  // nothing, which state_of then takes as a request for the default root.
  if (!found || !ag::is_known_root(ctx, *found)) return std::nullopt;
  return found;
}

}  // namespace

ag::AntigravityProjectSummary summarize_project(const ag::AntigravityState& state) {
  ag::AntigravityProjectSummary out;
  // Pointers avoid copying whole records with their snapshots. They point into `state.sessions`,
  // which must stay unchanged while they are in use.
  std::vector<const std::pair<const std::string, ag::PersistedSessionState>*> entries;
  for (const auto& entry : state.sessions) entries.push_back(&entry);
  std::sort(entries.begin(), entries.end(), [](auto* a, auto* b) { return a->first < b->first; });
  out.sessions.reserve(entries.size());
  for (const auto* entry : entries) {
    const auto& [key, record] = *entry;
    const ag::SessionTotals& t = record.latest;
    const bool archived = record.lifecycle.status == ag::SessionLifecycleStatus::archived;
    // Everything that is not archived counts as active, so the two counters always add up to
    // session_count. The row below uses the same flag and cannot disagree with them.
    ++(archived ? out.archived_sessions : out.active_sessions);
    out.total_input_tokens += t.input_tokens;
    out.total_output_tokens += t.output_tokens;
    out.total_cache_read_tokens += t.cache_read_tokens;
    out.total_cache_write_tokens += t.cache_write_tokens;
    out.total_reasoning_tokens += t.reasoning_tokens;
    out.total_tokens += t.total_tokens;
    out.snapshots_count += record.snapshots.size();
    out.sessions.push_back({.session_id = key,
                            .label = t.label,
                            .lifecycle = archived ? ag::SessionLifecycleStatus::archived
                                                  : ag::SessionLifecycleStatus::active,
                            .last_seen_at = record.lifecycle.last_seen_at,
                            .total_tokens = t.total_tokens,
                            .snapshots_count = record.snapshots.size()});
  }
  out.session_count = entries.size();
  // The rows arrive in key order and the sort is stable, so ties keep that order: totals a=5, b=9,
  // c=5 come out as b, a, c.
  std::stable_sort(out.sessions.begin(), out.sessions.end(),
                   [](const auto& a, const auto& b) { return a.total_tokens > b.total_tokens; });
  return out;
}

Result<Json> load_antigravity_state_cmd(const Args&, App& app) {
  LRV_TRY_ASSIGN(auto state, state_of(multi_provider::reader_context(app), std::nullopt));
  return ag::to_json(state);
}

Result<Json> get_antigravity_session_cmd(const Args& args, App& app) {
  const auto id = args.required<std::string>("sessionId");
  // The id is checked before any root is looked up or state loaded, so a malformed id costs no
  // file access.
  if (!ag::is_conversation_id(id)) return Error("Invalid antigravity session_id");
  LRV_TRY_ASSIGN(auto state, state_of(multi_provider::reader_context(app), std::nullopt));
  auto it = state.sessions.find(id);
  // A well-formed id that has no record is not an error; the caller gets null and can tell it from
  // a failed load.
  if (it == state.sessions.end()) return Json(nullptr);
  return ag::to_json(it->second);
}

Result<Json> get_antigravity_project_summary_cmd(const Args& args, App& app) {
  const auto root_path = args.optional<std::string>("rootPath");
  const auto ctx = multi_provider::reader_context(app);
  LRV_TRY_ASSIGN(auto state, state_of(ctx, root_path ? governing_root(ctx, *root_path) : std::nullopt));
  return ag::to_json(summarize_project(state));
}

}  // namespace lorevane::commands::antigravity
