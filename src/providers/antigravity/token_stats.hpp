#pragma once
// The statistics of the desktop agent's sessions, which come from the token
// records of each conversation's usage file rather than from its messages:
// one record per model call, with its time, its counters and the share of
// the context window the chat messages took. Read only; nothing is kept
// between calls.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "providers/context.hpp"
#include "records/session.hpp"
#include "stats/records.hpp"
#include "stats/requests.hpp"
#include "stats/rules.hpp"
#include "utils/json.hpp"
#include "utils/result.hpp"
#include "utils/time_format.hpp"

namespace lorevane::stats {
struct ProjectStatsSummary;
namespace cache {
struct GlobalStatsPartial;
}
}  // namespace lorevane::stats

namespace lorevane::providers::antigravity {

struct AntigravityTokenRecord {
  std::string model;  // "unknown" when the line names none
  std::uint64_t input = 0;
  std::uint64_t output = 0;
  std::uint64_t cache_write = 0;
  std::uint64_t cache_read = 0;
  // The prompt counts scaled to the chat messages' share of the context.
  std::uint64_t conversation_input = 0;
  std::uint64_t conversation_cache_write = 0;
  std::uint64_t conversation_cache_read = 0;
  std::uint64_t reasoning = 0;
  // The larger of the line's own total and the sum of the five counters.
  std::uint64_t total = 0;
  utils::Instant time;
  bool operator==(const AntigravityTokenRecord&) const = default;
};

// The record of one parsed usage line; none for a line of another type or
// without a readable creation time.
std::optional<AntigravityTokenRecord> token_record_of(const Json& line);
// The records of a usage file's text, in file order; lines that do not
// parse are skipped.
std::vector<AntigravityTokenRecord> parse_token_records(std::string_view text);
// The records of a session's usage file; none without one. Fails with
// "Failed to read {path}: {error}".
Result<std::vector<AntigravityTokenRecord>> load_antigravity_token_records(const ReaderContext& ctx,
                                                                           std::string_view session_path);

// A record's figures in a counting mode: the conversation shares in
// conversation only mode, the raw counters (and the record's own total)
// in billing total mode.
struct RecordFigures {
  std::uint64_t input = 0;
  std::uint64_t output = 0;
  std::uint64_t cache_creation = 0;
  std::uint64_t cache_read = 0;
  std::uint64_t reasoning = 0;
  std::uint64_t total = 0;
};
RecordFigures record_figures(const AntigravityTokenRecord& record, stats::StatsMode mode);

// The session's statistics from its records within the window; none when
// no record lies there. The records' load error passes through.
Result<std::optional<stats::SessionTokenStats>> antigravity_session_stats(const ReaderContext& ctx,
                                                                          const records::QuorelSession& row,
                                                                          stats::StatsMode mode,
                                                                          const stats::DateWindow& window);

// The statistics hooks of the provider's row.
// One session named by its path: its id is the path's last component
// ("Invalid antigravity session path" without a valid one), its row the
// one of that id in its parent folder's list ("Session not found").
Result<std::optional<stats::SessionTokenStats>> session_stats(const ReaderContext& ctx,
                                                              const stats::ProviderSessionRequest& request);
// Every session of a project with records in the window, in list order.
Result<std::vector<stats::SessionTokenStats>> project_session_stats(const ReaderContext& ctx,
                                                                    const stats::ProviderProjectRequest& request);
Result<stats::ProjectStatsSummary> project_summary(const ReaderContext& ctx,
                                                   const stats::ProviderProjectRequest& request);
// One record per session of the desktop root with records in the window,
// all labelled "Antigravity [antigravity]".
std::vector<stats::cache::GlobalStatsPartial> global_partials(const ReaderContext& ctx,
                                                              const stats::ProviderGlobalRequest& request);

}  // namespace lorevane::providers::antigravity
