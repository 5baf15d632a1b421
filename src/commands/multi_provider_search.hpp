#pragma once
// One query over every source the user has switched on: every active
// provider in search order (the folders the request names reaching the
// readers through the context's roots), then the WSL homes, filtered alike,
// ranked (user text, assistant text, other text, the rest) and cut to the
// limit.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app.hpp"
#include "commands/multi_provider.hpp"
#include "providers/registry.hpp"
#include "records/custom_path_param.hpp"
#include "records/message.hpp"
#include "records/search_order.hpp"
#include "utils/json.hpp"
#include "utils/result.hpp"

namespace lorevane::commands::multi_provider {

struct SearchAllRequest {
  std::optional<std::string> quorel_path;                   // absent: the default folder
  std::string query;
  std::optional<std::vector<std::string>> active_providers;  // absent: the default active list
  std::optional<std::vector<std::string>> wsl_providers;     // absent: the active list
  Json filters = Json::object();
  std::uint64_t limit = 100;
  std::vector<records::CustomQuorelPathParam> custom_paths;
  bool wsl_enabled = false;
  std::vector<std::string> wsl_excluded_distros;
  WslHomeFinder find_wsl_homes = wsl::resolve_wsl_homes;
};

using records::compare_search_hits;
using records::search_rank;

// Fails only for a bad date range, before any source is searched; every
// other failure is one source's, logged and skipped.
Result<std::vector<records::QuorelMessage>> search_all_providers(
    const providers::ReaderContext& ctx, const SearchAllRequest& request,
    std::span<const providers::ProviderRow> rows = providers::provider_rows());

Result<Json> search_all_providers_cmd(const Args& args, App& app);

}  // namespace lorevane::commands::multi_provider
