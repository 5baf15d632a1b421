#pragma once
// One query over every source the user has switched on: the primary folder,
// the extra primary-provider folders, every other active provider and the
// WSL homes, filtered alike, ranked (user text, assistant text, other text,
// the rest) and cut to the limit.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app.hpp"
#include "providers/registry.hpp"
#include "records/custom_path_param.hpp"
#include "records/message.hpp"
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
};

// The search of one primary-provider folder (the command runs it on the
// blocking pool and waits for it).
using FolderSearch = std::function<Result<std::vector<records::QuorelMessage>>(
    std::string_view folder, std::string_view query, const Json& filters, std::uint64_t limit)>;

// 0: the text holds the query and the type is "user"; 1: the same for
// "assistant"; 2: the text holds it, other types; 3: it is elsewhere.
// `lowered_query` is lower-cased with full Unicode lower-casing.
int search_rank(const records::QuorelMessage& m, std::string_view lowered_query);

// Whether `a` goes before `b`: lower rank, then the later readable
// timestamp, readable before unreadable, then the greater raw text.
bool compare_search_hits(const records::QuorelMessage& a, const records::QuorelMessage& b,
                         std::string_view lowered_query);

// Fails only for a bad date range, before any source is searched; every
// other failure is one source's, logged and skipped.
Result<std::vector<records::QuorelMessage>> search_all_providers(
    const providers::ReaderContext& ctx, const SearchAllRequest& request, const FolderSearch& search_folder,
    std::span<const providers::ProviderRow> rows = providers::provider_rows());

Result<Json> search_all_providers_cmd(const Args& args, App& app);

}  // namespace lorevane::commands::multi_provider
