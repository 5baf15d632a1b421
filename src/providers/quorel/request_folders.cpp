/*
 * Gathers projects and search hits from several data folders of one request into a single list,
 * for local folders and for WSL homes separately. Each public function resolves a source to a
 * folder path, walks or searches it, and appends the rows, so results keep the order of the
 * folders until a search has to cut them. A folder that cannot be resolved or read adds nothing
 * and does not stop the others. Nothing is kept between calls; the context is only read.
 */
#include "providers/quorel/request_folders.hpp"

#include <filesystem>
#include <optional>
#include <utility>

#include "providers/quorel/folders.hpp"
#include "providers/quorel/projects.hpp"
#include "providers/registry.hpp"
#include "records/search_order.hpp"
#include "utils/log.hpp"
#include "utils/paths.hpp"
#include "utils/project_paths.hpp"
#include "wsl/wsl.hpp"

namespace lorevane::providers::quorel {
namespace fs = std::filesystem;
using records::QuorelMessage;
using records::QuorelProject;

namespace {

// The scan and the search across providers log under their own name.
constexpr std::string_view kTarget = "lorevane_lib::commands::multi_provider";

template <class Row>
void append(std::vector<Row>& to, std::vector<Row> rows) {
  to.insert(to.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
}

// Overwrites the label of each row, so it has to run on one folder's rows before they are
// appended; run on the joined list it would relabel earlier folders.
void label(std::vector<QuorelProject>& rows, const std::optional<std::string>& text) {
  for (auto& row : rows) row.custom_directory_label = text;
}

// An empty result means there is no data folder at all; callers then go on to the extra folders
// without a warning.
std::optional<std::string> data_folder(const ReaderContext& ctx) {
  return ctx.roots.data_folder ? ctx.roots.data_folder : default_folder(ctx);
}

// The folder that passed the check, not the text as sent: the text may name
// a link swapped in after the check.
Result<std::string> checked_extra_folder(const records::CustomQuorelPathParam& entry) {
  LRV_TRY_ASSIGN(auto projects, utils::validate_custom_quorel_path(entry.path));
  // The check yields the `projects` folder, while the walk and the search take its parent:
  // /data/x/projects becomes /data/x.
  return utils::path_to_string(projects.parent_path());
}

std::optional<std::string> wsl_folder(const wsl::WslHome& home) {
  return wsl::wsl_to_windows_path(home.distro, utils::path_to_string(fs::path(home.home) / ".quorel"));
}

// With a limit of 100, 100 hits come back in folder order, unranked, while 101 are ranked and cut.
// The provider is filled in first, so both ways out have it.
std::vector<QuorelMessage> best_hits(std::vector<QuorelMessage> hits, std::string_view query, std::uint64_t limit) {
  fill_missing_provider(hits, kPrimaryProvider);
  if (hits.size() <= limit) return hits;
  return records::best_search_hits(std::move(hits), query, limit);
}

}  // namespace

std::vector<QuorelProject> scan_request_folders(const ReaderContext& ctx) {
  std::vector<QuorelProject> out;
  if (auto folder = data_folder(ctx)) {
    // The folder may come from the page: the checks of the single-folder
    // scan hold.
    if (acceptable_scan_folder(ctx, *folder))
      append(out, walk_quorel_projects(*folder));
    else
      utils::log::warn(kTarget, "Quorel scan failed: refused folder {}", *folder);
  }
  for (const auto& entry : ctx.roots.extra_folders) {
    auto folder = checked_extra_folder(entry);
    if (!folder) {
      utils::log::warn(kTarget, "Skipping invalid custom Quorel path: {}", folder.error());
      continue;
    }
    auto rows = walk_quorel_projects(*folder);
    label(rows, entry.label);
    append(out, std::move(rows));
  }
  fill_missing_provider(out, kPrimaryProvider);
  return out;
}

std::vector<QuorelProject> scan_wsl_folders(const ReaderContext& ctx) {
  std::vector<QuorelProject> out;
  for (const auto& home : ctx.roots.wsl_homes) {
    auto folder = wsl_folder(home);
    if (!folder) continue;
    auto rows = walk_quorel_projects(*folder);
    // The label holds the distribution alone, so two homes in one distribution give rows with the
    // same label.
    label(rows, "WSL: " + home.distro);
    append(out, std::move(rows));
  }
  fill_missing_provider(out, kPrimaryProvider);
  return out;
}

std::vector<QuorelMessage> search_request_folders(const ReaderContext& ctx, const FolderSearch& search_folder,
                                                  std::string_view query, std::uint64_t limit) {
  std::vector<QuorelMessage> out;
  // A refused folder is turned into an error result, so it is never searched and shares the
  // warning of a failed search.
  if (auto folder = data_folder(ctx)) {
    // The folder may come from the page: the checks of the folder scan hold.
    auto hits = acceptable_scan_folder(ctx, *folder) ? search_folder(*folder)
                                                : Result<std::vector<QuorelMessage>>(Error{"refused folder " + *folder});
    if (hits)
      append(out, std::move(*hits));
    else
      utils::log::warn(kTarget, "Quorel search failed: {}", hits.error());
  }
  for (const auto& entry : ctx.roots.extra_folders) {
    auto folder = checked_extra_folder(entry);
    if (!folder) continue;
    auto hits = search_folder(*folder);
    if (hits)
      append(out, std::move(*hits));
    else
      utils::log::warn(kTarget, "Custom Quorel path search failed ({}): {}", entry.path, hits.error());
  }
  // The cut is made once over the hits of all folders, so one folder may fill the whole answer.
  return best_hits(std::move(out), query, limit);
}

std::vector<QuorelMessage> search_wsl_folders(const ReaderContext& ctx, const FolderSearch& search_folder,
                                              std::string_view query, std::uint64_t limit) {
  std::vector<QuorelMessage> out;
  for (const auto& home : ctx.roots.wsl_homes) {
    auto folder = wsl_folder(home);
    if (!folder) continue;
    auto hits = search_folder(*folder);
    if (hits)
      append(out, std::move(*hits));
    else
      utils::log::warn(kTarget, "WSL Quorel search failed for '{}': {}", home.distro, hits.error());
  }
  // This cut is separate from the one for local folders: with a limit of 100, a caller joining
  // both lists may hold 200 hits.
  return best_hits(std::move(out), query, limit);
}

}  // namespace lorevane::providers::quorel
