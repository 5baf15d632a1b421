#include "commands/multi_provider_search.hpp"

#include <algorithm>
#include <filesystem>

#include "commands/multi_provider.hpp"
#include "commands/session/search_commands.hpp"
#include "providers/quorel/folders.hpp"
#include "providers/quorel/projects.hpp"
#include "providers/quorel/search_filters.hpp"
#include "utils/log.hpp"
#include "utils/paths.hpp"
#include "utils/project_paths.hpp"
#include "utils/text.hpp"
#include "utils/time_format.hpp"
#include "wsl/wsl.hpp"

namespace lorevane::commands::multi_provider {
namespace fs = std::filesystem;
using providers::kPrimaryProvider;
using records::QuorelMessage;

namespace {

using providers::lists_provider;

void append(std::vector<QuorelMessage>& out, std::vector<QuorelMessage> hits) {
  out.insert(out.end(), std::make_move_iterator(hits.begin()), std::make_move_iterator(hits.end()));
}

void append_primary(std::vector<QuorelMessage>& out, std::vector<QuorelMessage> hits) {
  fill_missing_provider(hits, kPrimaryProvider);
  append(out, std::move(hits));
}

void search_primary_folders(const providers::ReaderContext& ctx, const SearchAllRequest& request,
                            const FolderSearch& search_folder, std::vector<QuorelMessage>& out) {
  auto folder = request.quorel_path ? request.quorel_path : providers::quorel::default_folder(ctx);
  if (folder) {
    // The folder comes from the page: the checks of the folder scan hold.
    Result<std::vector<QuorelMessage>> hits =
        providers::quorel::acceptable_scan_folder(*folder)
            ? search_folder(*folder, request.query, request.filters, request.limit)
            : Result<std::vector<QuorelMessage>>(Error{"refused folder " + *folder});
    if (hits)
      append_primary(out, std::move(*hits));
    else
      utils::log::warn(kTarget, "Quorel search failed: {}", hits.error());
  }
  for (const auto& entry : request.custom_paths) {
    auto projects = utils::validate_custom_quorel_path(entry.path);
    if (!projects) continue;
    // The folder that passed the check, not the text as sent, which may name
    // a link swapped in after the check.
    auto hits = search_folder(utils::path_to_string(projects->parent_path()), request.query, request.filters,
                              request.limit);
    if (hits)
      append_primary(out, std::move(*hits));
    else
      utils::log::warn(kTarget, "Custom Quorel path search failed ({}): {}", entry.path, hits.error());
  }
}

void search_wsl_homes(const SearchAllRequest& request, const std::vector<std::string>& wsl_set,
                      const FolderSearch& search_folder, std::vector<QuorelMessage>& out) {
  if (!request.wsl_enabled || wsl_set.empty()) return;
  for (const auto& home : wsl::resolve_wsl_homes(request.wsl_excluded_distros)) {
    if (lists_provider(wsl_set, kPrimaryProvider)) {
      auto mapped = wsl::wsl_to_windows_path(home.distro, utils::path_to_string(fs::path(home.home) / ".quorel"));
      if (mapped) {
        auto hits = search_folder(*mapped, request.query, request.filters, request.limit);
        if (hits)
          append_primary(out, std::move(*hits));
        else
          utils::log::warn(kTarget, "WSL Quorel search failed for '{}': {}", home.distro, hits.error());
      }
    }
    // Copilot's folders inside a distribution are searched by the Copilot
    // reader, which this build does not have yet.
  }
}

// What the result order looks at, worked out once per hit.
struct OrderKey {
  int rank;
  utils::NewestFirst time;
};

}  // namespace

int search_rank(const QuorelMessage& m, std::string_view lowered_query) {
  if (!records::message_text_contains(m, lowered_query)) return 3;
  if (m.type == "user") return 0;
  if (m.type == "assistant") return 1;
  return 2;
}

namespace {

OrderKey order_key(const QuorelMessage& m, std::string_view lowered_query) {
  return {search_rank(m, lowered_query), {utils::parse_rfc3339(m.timestamp), m.timestamp}};
}

bool goes_before(const OrderKey& a, const OrderKey& b) {
  if (a.rank != b.rank) return a.rank < b.rank;
  return a.time < b.time;
}

}  // namespace

bool compare_search_hits(const QuorelMessage& a, const QuorelMessage& b, std::string_view lowered_query) {
  return goes_before(order_key(a, lowered_query), order_key(b, lowered_query));
}

Result<std::vector<QuorelMessage>> search_all_providers(const providers::ReaderContext& ctx,
                                                        const SearchAllRequest& request,
                                                        const FolderSearch& search_folder,
                                                        std::span<const providers::ProviderRow> rows) {
  LRV_TRY(providers::quorel::validate_date_range_filter(request.filters));
  const records::SearchFilters filters = records::search_filters_from_json(request.filters);
  const std::vector<std::string> active = providers::active_or_default(request.active_providers, rows);
  std::vector<std::string> wsl_set;
  for (const auto& id : request.wsl_providers ? *request.wsl_providers : active)
    if ((id == kPrimaryProvider || id == "copilot") && lists_provider(active, id) && !lists_provider(wsl_set, id))
      wsl_set.push_back(id);

  std::vector<QuorelMessage> out;
  // The primary provider is searched apart: in the folder the page names
  // and in the user's extra folders, not as a row of the search order.
  if (lists_provider(active, kPrimaryProvider)) search_primary_folders(ctx, request, search_folder, out);
  for (const providers::ProviderRow* row : providers::rows_in_order(&providers::OrderPlaces::search, rows)) {
    if (!lists_provider(active, row->id)) continue;
    const auto* reader = row->reader();
    if (!reader || !reader->search) continue;
    auto hits = providers::search_provider(*reader, ctx, request.query, request.limit, filters);
    if (hits)
      append(out, std::move(*hits));
    else if (!row->search_warning.empty())
      utils::log::warn(kTarget, "{} search failed: {}", row->search_warning, hits.error());
  }
  search_wsl_homes(request, wsl_set, search_folder, out);

  out = providers::quorel::filter_messages_by_filters(std::move(out), filters);
  // The order of compare_search_hits, each hit's key worked out once.
  const std::string lowered = utils::to_lower_unicode(request.query);
  std::vector<std::pair<OrderKey, std::size_t>> keys;
  keys.reserve(out.size());
  for (std::size_t i = 0; i < out.size(); ++i) keys.emplace_back(order_key(out[i], lowered), i);
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return goes_before(a.first, b.first); });
  std::vector<QuorelMessage> ranked;
  const std::size_t keep = static_cast<std::size_t>(std::min<std::uint64_t>(request.limit, keys.size()));
  ranked.reserve(keep);
  for (std::size_t i = 0; i < keep; ++i) ranked.push_back(std::move(out[keys[i].second]));
  return ranked;
}

Result<Json> search_all_providers_cmd(const Args& args, App& app) {
  SearchAllRequest request;
  request.quorel_path = args.optional<std::string>("quorelPath");
  request.query = args.required<std::string>("query");
  request.active_providers = args.optional<std::vector<std::string>>("activeProviders");
  request.wsl_providers = args.optional<std::vector<std::string>>("wslProviders");
  request.filters = args.optional<Json>("filters").value_or(Json::object());
  request.limit = args.optional<std::uint64_t>("limit").value_or(100);
  request.custom_paths = args.optional<std::vector<records::CustomQuorelPathParam>>("customQuorelPaths")
                             .value_or(std::vector<records::CustomQuorelPathParam>{});
  request.wsl_enabled = args.optional<bool>("wslEnabled").value_or(false);
  request.wsl_excluded_distros =
      args.optional<std::vector<std::string>>("wslExcludedDistros").value_or(std::vector<std::string>{});
  LRV_TRY_ASSIGN(auto hits,
                 search_all_providers(reader_context(app), request, [&app](std::string_view folder, std::string_view query,
                                                      const Json& filters, std::uint64_t limit) {
                   return session::search_quorel_folder(app, folder, query, filters, limit);
                 }));
  return records::to_json(hits);
}

}  // namespace lorevane::commands::multi_provider
