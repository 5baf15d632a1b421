/*
 * Reads a provider's sessions for the statistics commands and counts one session's messages into
 * token statistics. Loading, listing and visiting share one pattern: a statistics hook on the
 * provider's row takes precedence, and its general reader is the fallback.
 * visit_provider_project_sessions joins listing and loading, so callers receive each session with
 * its messages. The remaining functions find a project's display name from scans, naming hooks or
 * the path, with ProjectScans keeping scan results so that a lookup does not repeat them.
 */
#include "commands/stats/provider_session.hpp"

#include <filesystem>

#include "stats/models.hpp"
#include "commands/stats/project_tokens.hpp"
#include "utils/text.hpp"
#include "utils/time_format.hpp"
#include "utils/walk.hpp"

namespace lorevane::commands::stats {

namespace {

// The earliest or latest counted instant with the text it was written as.
struct Mark {
  utils::Instant at;
  std::string text;
};

}  // namespace

// Makes one pass over the messages in the order given. Those outside the window or not counted in
// this mode are skipped before they touch any state; each other message adds its token delta, not
// its raw usage, to both the session totals and the per-model figures.
std::optional<SessionTokenStats> provider_session_token_stats(SessionStatsContext context,
                                                              std::span<const records::QuorelMessage> messages) {
  HighWaterMap high;
  high.reserve(messages.size());
  // Keys of the messages whose cost has been added already, so that a message recorded several
  // times is charged once.
  utils::TextSet costed;
  costed.reserve(messages.size());
  ModelTotalsMap totals;
  ContextTierMap tiers;
  ModelCostMap costs;
  ToolCountMap tools;
  SessionTokenStats out;
  std::optional<Mark> first, last;
  // Declared outside the loop so that its storage is reused; message_key writes the current
  // message's key into it.
  std::string key;

  for (const auto& m : messages) {
    const std::optional<utils::Instant> at = utils::parse_rfc3339(m.timestamp);
    if (!context.window.contains(at)) continue;
    if (!should_count_message(m, context.mode, context.bare_user)) continue;
    const UsageCounters usage = extract_token_usage(m);
    std::optional<std::string_view> message_id;
    if (m.message_id) message_id = *m.message_id;
    const TokenDelta delta = message_token_delta(high, m.session_id, message_id, m.uuid, usage);

    bool cost_counts = false;
    if (m.cost_usd) {
      // message_key must run first, since it fills the key that is then inserted. Without a key
      // the cost counts each time; with one, only the first insertion counts. Two records sharing
      // a key and a cost of 0.02 thus add 0.02, not 0.04.
      cost_counts = !message_key(key, m.session_id, message_id, m.uuid) || costed.insert(key).second;
    }
    // A message with no model, no new tokens and no countable cost is kept out of the model
    // figures; otherwise plain user messages would create an "unknown" model. One with tokens or a
    // cost but no model does go under "unknown", so nothing is lost.
    if (m.model || delta.total > 0 || cost_counts) {
      add_model_usage(totals, tiers, costs,
                      ModelUsageSample{.model_name = m.model ? std::string_view(*m.model) : "unknown",
                                       .service_tier = usage.service_tier,
                                       .cost_counts = cost_counts,
                                       .cost = cost_counts ? *m.cost_usd : 0.0,
                                       .delta = delta,
                                       .context_size = usage.context_size()});
    }
    // Instants are compared, not texts, because offsets may differ: 10:00+02:00 is earlier than
    // 09:00Z though its text sorts later. The strict comparisons keep the first message met among
    // equal instants.
    if (at) {
      if (!first || *at < first->at) first = Mark{*at, m.timestamp};
      if (!last || *at > last->at) last = Mark{*at, m.timestamp};
    }
    count_tool_uses(m, tools);
    // Counts the message even when its delta is zero, as with a repeated record, so the message
    // count does not follow the tokens.
    ++out.message_count;
    out.total_input_tokens += delta.input;
    out.total_output_tokens += delta.output;
    out.total_cache_creation_tokens += delta.cache_creation;
    out.total_cache_read_tokens += delta.cache_read;
    out.total_reasoning_tokens += delta.reasoning;
  }
  // Nothing counted means no statistics at all, which lets callers leave the session out instead
  // of listing an empty one.
  if (out.message_count == 0) return std::nullopt;

  out.session_id = std::move(context.session_id);
  out.project_name = std::move(context.project_name);
  out.total_tokens = out.total_input_tokens + out.total_output_tokens + out.total_cache_creation_tokens +
                     out.total_cache_read_tokens + out.total_reasoning_tokens;
  // The original text is given out, not a reformatted instant. "unknown" stands in when no counted
  // message had a readable time.
  out.first_message_time = first ? std::move(first->text) : "unknown";
  out.last_message_time = last ? std::move(last->text) : "unknown";
  out.summary = std::move(context.summary);
  out.most_used_tools = build_tool_usage_list(tools);
  out.model_distribution =
      build_model_distribution(context.provider, std::move(totals), std::move(costs), std::move(tiers));
  return out;
}

}  // namespace lorevane::commands::stats

namespace lorevane::commands::stats {
namespace fs = std::filesystem;

cache::StatsCaches& stats_caches(const ProviderAccess& access) { return access.ctx.cache().get<cache::StatsCaches>(); }

// Null both when the provider has no parts and when its parts carry no statistics hooks. Each hook
// inside may be unset as well, so callers test the pointer first and then the hook.
const providers::StatsHooks* stats_hooks_of(std::string_view provider, const ProviderAccess& access) {
  const providers::ProviderParts* parts = providers::find_parts(provider, access.rows);
  return parts ? parts->stats : nullptr;
}

namespace {

using providers::ReaderOps;

Result<const ReaderOps*> reader_of(std::string_view id, const ProviderAccess& access) {
  const ReaderOps* reader = providers::find_reader(id, access.rows);
  if (!reader) return Error(providers::unroutable_provider_error(id, access.rows));
  return reader;
}

const providers::StatsNaming* naming_of(std::string_view provider, const ProviderAccess& access) {
  const providers::ProviderParts* parts = providers::find_parts(provider, access.rows);
  return parts ? parts->stats_naming : nullptr;
}

// Finds the project that owns a session by loading the session lists of the scanned projects in
// turn until one holds the path. This can read many lists, so it is used just for providers with a
// listing label. That label is the answer whenever the reader, the scan or the match is missing; a
// list that fails is skipped.
std::string session_match_name(std::string_view provider, std::string_view session_path, std::string_view label,
                               const ProviderAccess& access, ProjectScans& scans) {
  const ReaderOps* reader = providers::find_reader(provider, access.rows);
  if (!reader || !reader->load_sessions) return std::string(label);
  const auto* projects = scans.of(provider, access);
  if (!projects) return std::string(label);
  for (const auto& project : *projects) {
    auto sessions = reader->load_sessions(access.ctx, project.path, false);
    if (!sessions) continue;
    for (const auto& s : *sessions)
      if (s.file_path == session_path) return project.name;
  }
  return std::string(label);
}

}  // namespace

Result<std::vector<records::QuorelMessage>> load_provider_session_messages(std::string_view provider,
                                                                           std::string_view session_path,
                                                                           const ProviderAccess& access) {
  const auto* hooks = stats_hooks_of(provider, access);
  // Such a provider works out session statistics itself, so the answer is an empty success, not an
  // error. Callers that want its figures must ask the hook before coming here.
  if (hooks && hooks->session_stats) return std::vector<records::QuorelMessage>{};
  if (hooks && hooks->load_messages) return hooks->load_messages(access.ctx, session_path);
  LRV_TRY_ASSIGN(const ReaderOps* reader, reader_of(provider, access));
  if (!reader->load_messages) return Error("Provider reader not available in this build: " + std::string(provider));
  return reader->load_messages(access.ctx, session_path);
}

Result<std::vector<records::QuorelSession>> list_provider_project_sessions(std::string_view provider,
                                                                           std::string_view project_path,
                                                                           const ProviderAccess& access) {
  // The same rule for lists: a provider that supplies the statistics of a whole project yields no
  // rows here, which is why compute_project_token_stats asks that hook first.
  if (const auto* hooks = stats_hooks_of(provider, access); hooks && hooks->project_session_stats)
    return std::vector<records::QuorelSession>{};
  LRV_TRY_ASSIGN(const ReaderOps* reader, reader_of(provider, access));
  if (!reader->load_sessions) return Error("Provider reader not available in this build: " + std::string(provider));
  LRV_TRY_ASSIGN(auto rows, reader->load_sessions(access.ctx, project_path, false));
  providers::fill_missing_provider(rows, provider);
  return rows;
}

// Calls visit once per session, in list order. Row and messages are not used again afterwards, so
// the visitor may move from both. On the listing route one session's messages are held at a time.
Result<void> visit_provider_project_sessions(std::string_view provider, std::string_view project_path,
                                             const ProviderAccess& access, const ProjectSessionVisit& visit,
                                             const UnloadedSessionVisit& unloaded) {
  if (const auto* hooks = stats_hooks_of(provider, access); hooks && hooks->project_sessions) {
    LRV_TRY_ASSIGN(auto sessions, hooks->project_sessions(access.ctx, project_path));
    for (auto& s : sessions) visit(s.session, s.messages);
    return {};
  }
  LRV_TRY_ASSIGN(auto rows, list_provider_project_sessions(provider, project_path, access));
  for (auto& row : rows) {
    auto messages = load_provider_session_messages(provider, row.file_path, access);
    if (messages) {
      visit(row, *messages);
    } else if (unloaded) {
      unloaded(row, messages.error());
    } else {
      // Without an unloaded callback the first failing load stops the visit. Sessions before it
      // have already been visited, so the caller must discard what it gathered if it wants all or
      // nothing.
      return std::move(messages).take_error();
    }
  }
  return {};
}

// Scans a provider on the first request and answers later ones from the stored result. The
// returned pointer leads into this object, so it must not be used after the object is gone.
const std::vector<records::QuorelProject>* ProjectScans::of(std::string_view provider, const ProviderAccess& access) {
  auto it = scans_.find(provider);
  if (it == scans_.end()) {
    std::optional<std::vector<records::QuorelProject>> rows;
    if (const ReaderOps* reader = providers::find_reader(provider, access.rows); reader && reader->scan_projects)
      if (auto scanned = reader->scan_projects(access.ctx)) rows = std::move(*scanned);
    // A failed or unavailable scan is stored too, as an empty optional, so it is not tried again.
    // It yields null, whereas a scan that found no projects yields a pointer to an empty list.
    it = scans_.emplace(std::string(provider), std::move(rows)).first;
  }
  return it->second ? &*it->second : nullptr;
}

// Tries the name of the scanned project with the same path, then the provider's fallback hook, and
// last the path itself. A failed scan or a path without a match simply moves on to the next step.
std::string provider_project_name(std::string_view provider, std::string_view project_path,
                                  const ProviderAccess& access, ProjectScans* scans) {
  const providers::StatsNaming* naming = naming_of(provider, access);
  if (naming && naming->project_scan) {
    // Used when the caller passes no scans. It is declared outside the if statement because the
    // project list points into it while the loop runs.
    ProjectScans own;
    if (const auto* projects = (scans ? *scans : own).of(provider, access)) {
      for (const auto& project : *projects) {
        const bool same = naming->project_paths_equal ? naming->project_paths_equal(project.path, project_path)
                                                      : project.path == project_path;
        if (same) return project.name;
      }
    }
  }
  if (naming && naming->project_fallback) return naming->project_fallback(access.ctx, project_path);
  return fallback_project_name(project_path, provider);
}

// The naming rules are tried in a fixed order: listing label, project path hook, name hook, then
// the session path itself. The first one the provider has decides the answer, even if it finds no
// project.
std::string provider_session_project_name(std::string_view provider, std::string_view session_path,
                                          const ProviderAccess& access) {
  const providers::StatsNaming* naming = naming_of(provider, access);
  if (!naming) return fallback_project_name(session_path, provider);
  ProjectScans scans;
  if (!naming->listing_label.empty())
    return session_match_name(provider, session_path, naming->listing_label, access, scans);
  if (naming->project_path) {
    auto project = naming->project_path(access.ctx, session_path);
    // If the session's project cannot be determined, the provider id is the name; the later rules
    // are not tried. Passing the scans on gives the name lookup a place to keep its result.
    return project ? provider_project_name(provider, *project, access, &scans) : std::string(provider);
  }
  if (naming->name) return naming->name(session_path);
  return fallback_project_name(session_path, provider);
}

}  // namespace lorevane::commands::stats
