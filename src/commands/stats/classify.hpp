#pragma once
// Which provider's data a bare statistics path names: session files and
// project paths (many of them virtual `scheme://` paths), decided by the
// facts of the provider rows; the statistics numbering of the providers,
// the `activeProviders` argument parsed into ids, and the primary
// provider's session-file listing the statistics share. Reads no session
// content; only path texts, store roots and file-system entries.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "providers/quorel/project_stats.hpp"
#include "providers/registry.hpp"

namespace lorevane::commands::stats {

// The command bodies speak the statistics engine's terms.
using namespace lorevane::stats;

// The statistics number of a provider (0: the primary one), its place in
// the statistics' numbering; none for an id no row has.
std::optional<std::uint8_t> stats_number(std::string_view id,
                                         std::span<const providers::ProviderRow> rows = providers::provider_rows());
// Whether the provider's row says its user messages carry no usage, so the
// statistics leave out one without usage.
bool bare_user_uncounted(std::string_view id, std::span<const providers::ProviderRow> rows = providers::provider_rows());
// The id of a number; the fallback provider for a number no row has.
std::string_view stats_provider_id(std::uint8_t number,
                                   std::span<const providers::ProviderRow> rows = providers::provider_rows());

// The provider id a bare path names, by the rows' statistics path tests in
// their order; the registry's fallback provider when none claims it.
std::string_view classify_session_provider(std::string_view path, const providers::ReaderContext& ctx,
                                           std::span<const providers::ProviderRow> rows = providers::provider_rows());
std::string_view classify_project_provider(std::string_view path, const providers::ReaderContext& ctx,
                                           std::span<const providers::ProviderRow> rows = providers::provider_rows());

// Exact byte comparison, no trimming: each id a row has joins `known` (as
// the row's own text); every other text moves to `unknown`, in order.
void match_provider_ids(std::vector<std::string>&& ids, std::set<std::string_view>& known,
                        std::vector<std::string>& unknown);
// No list: every provider. Unknown texts are logged and skipped.
std::set<std::string_view> parse_active_providers(std::optional<std::vector<std::string>> ids);

// The primary provider's session files, as its statistics list them.
using providers::quorel::collect_session_files;

}  // namespace lorevane::commands::stats
