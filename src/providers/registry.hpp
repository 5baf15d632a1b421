#pragma once
// The providers as a set: their ids and display names, the orders over them
// (detection, the default active list, the scan table), the operations each
// reader offers, and detection. Holds no state; every call probes the disk.
//
// A provider reader joins by one row in `provider_readers()` (registry.cpp);
// the orders below already name every id, so the row is all it takes.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records/message.hpp"
#include "records/project.hpp"
#include "records/session.hpp"
#include "utils/json.hpp"
#include "utils/result.hpp"

namespace lorevane::providers {

inline constexpr std::string_view kPrimaryProvider = "quorel";

// What detection reports of one provider.
struct ProviderInfo {
  std::string id;
  std::string display_name;
  std::string base_path;
  bool is_available = false;
  bool operator==(const ProviderInfo&) const = default;
};

// {"id", "display_name", "base_path", "is_available"} in this order.
Json to_json(const ProviderInfo& info);

struct ProviderName {
  std::string_view id;
  std::string_view display_name;
};

// The 31 providers in detection order.
extern const std::array<ProviderName, 31> kDetectionOrder;
// The 31 ids in the order that stands in for an absent `activeProviders`.
extern const std::array<std::string_view, 31> kDefaultActiveProviders;
// The 30 ids other than the primary one, in the order their scans are
// started and collected.
extern const std::array<std::string_view, 30> kScanOrder;

// Exact byte comparison: no trimming, no case folding.
bool is_known_provider(std::string_view id);
std::optional<std::string_view> provider_display_name(std::string_view id);

// The operations of one provider reader. Errors are texts; all of them read
// on the calling thread and keep nothing between calls. Readers that serve
// two ids (pi/ompi, continue/pearai) get one row per id whose functions bind
// the variant.
struct ProviderReader {
  std::string_view id;
  std::optional<ProviderInfo> (*detect)();
  Result<std::vector<records::QuorelProject>> (*scan_projects)();
  // Every row of one project, in any order; rows may leave `provider` absent.
  Result<std::vector<records::QuorelSession>> (*load_sessions)(std::string_view project_path,
                                                               bool exclude_sidechain);
  // Every message of one session, oldest first.
  Result<std::vector<records::QuorelMessage>> (*load_messages)(std::string_view session_path);
  // Hits for the query; `filters` is the search-filter object (only some
  // readers use it). How a reader uses `limit` is its own rule: callers go
  // through `search_provider`, which holds every reader to it.
  Result<std::vector<records::QuorelMessage>> (*search)(std::string_view query, std::uint64_t limit,
                                                        const Json& filters);
};

// Every reader that exists, one row per provider id other than the primary.
std::span<const ProviderReader> provider_readers();
// The row for `id` among `readers`; none when it has no reader there.
const ProviderReader* find_reader(std::string_view id, std::span<const ProviderReader> readers = provider_readers());

// The active provider ids as the page sent them, or the default active list.
std::vector<std::string> active_or_default(const std::optional<std::vector<std::string>>& active);
bool lists_provider(const std::vector<std::string>& ids, std::string_view id);

// A reader's search cut to `limit` hits, so that every provider honours the
// same limit (0: no hits) whatever its own rule.
Result<std::vector<records::QuorelMessage>> search_provider(const ProviderReader& reader, std::string_view query,
                                                            std::uint64_t limit, const Json& filters);

// One entry of the scan table: the id and its scan operation.
struct ScanEntry {
  std::string_view id;
  Result<std::vector<records::QuorelProject>> (*scan)();
};

// The entries of the readers that exist, in scan order.
std::vector<ScanEntry> provider_scan_table();

// The primary provider's detector: `<home>/.quorel`, available when its
// `projects` is a directory (links followed). Neither QUOREL_CONFIG_DIR nor
// the custom folders count here. None without a home folder.
std::optional<ProviderInfo> detect_quorel_provider();

// Every detector in detection order; the records of those that report one.
std::vector<ProviderInfo> detect_providers();

// The error of a routing table for an id it does not hold: "Unknown
// provider: <id>" for an id that names no provider, and for a provider
// whose reader is not part of this build a text saying so.
std::string unroutable_provider_error(std::string_view id);

}  // namespace lorevane::providers
