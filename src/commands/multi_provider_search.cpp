/*
 * Answers one text search from the providers' own stores and, when asked, from the WSL homes, as a
 * single list. The command turns its arguments into a request; the search then fixes the filters,
 * the active ids and a context holding the request's folders, and hands these same values to both
 * passes. Both passes append to one list, which is filtered and cut to the limit only after the
 * last of them. A reader that fails costs only its own hits.
 */
#include "commands/multi_provider_search.hpp"

#include <utility>

#include "records/list_json.hpp"
#include "records/message_filters.hpp"
#include "records/search_filters.hpp"
#include "utils/log.hpp"

namespace lorevane::commands::multi_provider {
using records::QuorelMessage;

namespace {

using providers::lists_provider;

void append(std::vector<QuorelMessage>& out, std::vector<QuorelMessage> hits) {
  out.insert(out.end(), std::make_move_iterator(hits.begin()), std::make_move_iterator(hits.end()));
}

// A search's failure is logged under the row's name for it; a reader whose
// search has no failure of its own can still meet a record it did not
// foresee, which is logged under its id.
void warn_failed(const providers::ProviderRow& row, std::string_view where, const std::string& error) {
  // An error that fits neither branch is dropped without a log line, so a row with an empty
  // search_warning reports only errors that start with kReaderFailed.
  if (!row.search_warning.empty())
    utils::log::warn(kTarget, "{} {}search failed: {}", row.search_warning, where, error);
  else if (error.starts_with(providers::kReaderFailed))
    utils::log::warn(kTarget, "{} {}search failed: {}", row.id, where, error);
}

// After every provider's own store: the WSL homes, for the active rows the
// request has look there that read there, resolved only when one does.
void search_wsl_homes(const providers::ReaderContext& ctx, const SearchAllRequest& request,
                      const std::vector<std::string>& active, const records::SearchFilters& filters,
                      std::span<const providers::ProviderRow> rows, std::vector<QuorelMessage>& out) {
  if (!request.wsl_enabled) return;
  // An absent wsl_providers means the active list, yet a given one can only narrow it, as both
  // lists are checked below: active a and b with wanted b and c leaves b.
  const std::vector<std::string>& wanted = request.wsl_providers ? *request.wsl_providers : active;
  std::vector<const providers::ProviderRow*> readers;
  for (const providers::ProviderRow* row : providers::rows_in_order(providers::Order::search, rows)) {
    const auto* reader = row->reader();
    if (reader && reader->search_wsl_homes && lists_provider(active, row->id) && lists_provider(wanted, row->id))
      readers.push_back(row);
  }
  if (readers.empty()) return;
  // The homes go into a copy, which keeps the request's folders already in the roots and leaves
  // the caller's context unchanged.
  providers::ReaderContext in_wsl = ctx;
  in_wsl.roots.wsl_homes = request.find_wsl_homes(request.wsl_excluded_distros);
  for (const providers::ProviderRow* row : readers) {
    auto hits = providers::search_provider_wsl_homes(*row->reader(), in_wsl, request.query, request.limit, filters);
    if (hits)
      append(out, std::move(*hits));
    else
      warn_failed(*row, "WSL ", hits.error());
  }
}

}  // namespace

Result<std::vector<QuorelMessage>> search_all_providers(const providers::ReaderContext& ctx,
                                                        const SearchAllRequest& request,
                                                        std::span<const providers::ProviderRow> rows) {
  // Unusable filters end the search here, before any store is read; this is the one error the
  // function itself returns.
  LRV_TRY(records::validate_date_range_filter(request.filters));
  const records::SearchFilters filters = records::search_filters_from_json(request.filters);
  const std::vector<std::string> active = providers::active_or_default(request.active_providers, rows);
  const providers::ReaderContext request_ctx = with_request_roots(ctx, request.quorel_path, request.custom_paths);

  std::vector<QuorelMessage> out;
  for (const providers::ProviderRow* row : providers::rows_in_order(providers::Order::search, rows)) {
    if (!lists_provider(active, row->id)) continue;
    const auto* reader = row->reader();
    if (!reader || !reader->search) continue;
    // Every reader gets the full limit, not a share, because the best hits may all sit in one
    // store: with a limit of 100, three readers that fill it leave 300 candidates for the final
    // cut.
    auto hits = providers::search_provider(*reader, request_ctx, request.query, request.limit, filters);
    if (hits)
      append(out, std::move(*hits));
    else
      warn_failed(*row, "", hits.error());
  }
  search_wsl_homes(request_ctx, request, active, filters, rows, out);

  // Filtering has to come before the cut, or hits that the filters reject would use up places
  // within the limit.
  out = records::filter_messages_by_filters(std::move(out), filters);
  return records::best_search_hits(std::move(out), request.query, request.limit);
}

Result<Json> search_all_providers_cmd(const Args& args, App& app) {
  SearchAllRequest request;
  request.quorel_path = args.optional<std::string>("quorelPath");
  request.query = args.required<std::string>("query");
  request.active_providers = args.optional<std::vector<std::string>>("activeProviders");
  // Stays optional, since absent and empty differ: only an absent list falls back to the active
  // providers.
  request.wsl_providers = args.optional<std::vector<std::string>>("wslProviders");
  request.filters = args.optional<Json>("filters").value_or(Json::object());
  request.limit = args.optional<std::uint64_t>("limit").value_or(100);
  request.custom_paths = args.optional<std::vector<records::CustomQuorelPathParam>>("customQuorelPaths")
                             .value_or(std::vector<records::CustomQuorelPathParam>{});
  request.wsl_enabled = args.optional<bool>("wslEnabled").value_or(false);
  request.wsl_excluded_distros =
      args.optional<std::vector<std::string>>("wslExcludedDistros").value_or(std::vector<std::string>{});
  LRV_TRY_ASSIGN(auto hits, search_all_providers(reader_context(app), request));
  return records::to_json(hits);
}

}  // namespace lorevane::commands::multi_provider
