/*
 * Renames, deletes and lists archives, each a folder next to a shared root manifest. Rename and
 * delete read that manifest once without the lock to turn away an unknown id, then take the store
 * lock and read it again before they change anything. Rename works through folder, per-archive
 * manifest and root manifest in that order and walks back when a later step fails; delete saves
 * the root manifest first and removes the folder afterwards. Listing prefers the rows of the
 * per-archive manifest, reads the logs for what these lack, and needs the lock only to write
 * refreshed titles back.
 */
#include "commands/archive/manage.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <optional>

#include <fmt/format.h>

#include "platform/process.hpp"
#include "providers/quorel/chain.hpp"
#include "utils/fs.hpp"
#include "utils/json_read.hpp"
#include "utils/log.hpp"
#include "utils/paths.hpp"
#include "utils/text.hpp"

namespace lorevane::commands::archive {
namespace fs = std::filesystem;
using utils::os_error_text;

namespace {

// The UUID migration in the listing code cuts the same length, so an id made there, such as
// `notes_1a2b3c4d`, keeps its tail through later renames.
constexpr std::size_t kSuffixChars = 8;

std::string shown(const fs::path& p) { return utils::path_to_string(p); }

// Follows links: a dangling link counts as absent, and so does a path whose stat fails for another
// reason.
bool exists_followed(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0;
}

// Looks at the entry itself, so even a dangling link counts as present and blocks a name.
bool exists_own(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

// A file name may hold bytes that are not UTF-8, which a JSON string cannot carry. Such a name is
// shown as empty text, and an empty session id later skips the search for sub-agents.
std::string utf8_or_empty(const std::string& text) { return utils::is_valid_utf8(text) ? text : std::string(); }

// The 8 hexadecimal digits after the id's last underscore, else its first
// 8 characters.
std::string id_suffix(std::string_view id) {
  // `my-notes_1a2b3c4d` gives `1a2b3c4d`. A bare UUID has no underscore, so the whole id is the
  // tail, fails the length test and gives its first 8 characters. `project_notes` has the
  // 5-character tail `notes` and gives `project_`.
  auto underscore = id.rfind('_');
  std::string_view tail = underscore == std::string_view::npos ? id : id.substr(underscore + 1);
  if (tail.size() == kSuffixChars &&
      std::all_of(tail.begin(), tail.end(), [](char c) { return utils::hex_digit_value(c) >= 0; }))
    return std::string(tail);
  return std::string(id.substr(0, kSuffixChars));
}

// The entry of `id` in a manifest read now; "Archive not found: {}" without one.
Result<std::size_t> find_entry(const ArchiveManifest& m, std::string_view id) {
  // The index fits only the manifest object passed in; after a reload the entry has to be looked
  // up again.
  for (std::size_t i = 0; i < m.archives.size(); ++i)
    if (m.archives[i].id == id) return i;
  return Error(fmt::format("Archive not found: {}", id));
}

// Puts a moved folder back under its old name when that is still free.
void undo_folder_move(const fs::path& from, const fs::path& to, bool moved) {
  // `moved` is false when the id was kept; `from` and `to` are then the same folder. A failed move
  // back is not reported, since the caller is already returning the error that led here.
  if (!moved || !exists_followed(to) || exists_followed(from)) return;
  (void)utils::rename_no_replace(to, from);
}

// The per-archive manifest as a dynamic value; none when it is missing, a
// link, unreadable or no JSON.
std::optional<Json> read_archive_manifest(const fs::path& path) {
  // Without a value the listing takes everything from the logs, and the title cache writes
  // nothing.
  auto fd = utils::open_regular_file(path, utils::FinalLink::refuse);
  if (!fd) return std::nullopt;
  auto mapped = utils::MappedFile::map(*fd);
  if (!mapped || !utils::is_valid_utf8(mapped->bytes())) return std::nullopt;
  try {
    return utils::json_read::parse_text(mapped->bytes());
  } catch (const utils::json_read::ReadError&) {
    return std::nullopt;
  }
}

// Titles are refreshed for a manifest older than version 2.
bool needs_title_refresh(const Json& manifest) {
  // A missing version counts as old, and so does one that is not an integer, such as `"2"` or
  // `2.0`.
  const Json* version = manifest.is_object() && manifest.contains("version") ? &manifest["version"] : nullptr;
  if (!version) return true;
  // Asked before the signed case because an unsigned number also answers to `is_number_integer`:
  // read as signed, a value above 2^63-1 would turn negative and pass for an old version.
  if (version->is_number_unsigned()) return version->get<std::uint64_t>() < 2;
  if (version->is_number_integer()) return version->get<std::int64_t>() < 2;
  return true;
}

// Session objects by `fileName`; of two with one name the later counts.
std::map<std::string, const Json*> rows_by_file_name(const Json& manifest) {
  // The pointers lead into `manifest`, which must outlive the map and stay unchanged while it is
  // used.
  std::map<std::string, const Json*> rows;
  if (!manifest.is_object() || !manifest.contains("sessions") || !manifest["sessions"].is_array()) return rows;
  for (const Json& row : manifest["sessions"]) {
    if (!row.is_object() || !row.contains("fileName") || !row["fileName"].is_string()) continue;
    rows[row["fileName"].get<std::string>()] = &row;
  }
  return rows;
}

// An absent key or a value of another type gives empty text, so a damaged row still appears in the
// listing.
std::string text_member(const Json& row, std::string_view key) {
  auto it = row.find(key);
  return it != row.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// 12 gives 12; -1, 3.5 and `"12"` give none, upon which the caller counts the messages in the log
// instead.
std::optional<std::uint64_t> count_member(const Json& row, std::string_view key) {
  auto it = row.find(key);
  if (it == row.end()) return std::nullopt;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  if (it->is_number_integer() && it->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(it->get<std::int64_t>());
  return std::nullopt;
}

// The size of the entry itself: for a link that of the link, not of its target. A failed lstat
// gives 0.
std::uint64_t own_size(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

// Sub-agents are an extra to the listing: a folder that is missing, a link or unreadable gives an
// empty list and no error.
std::vector<ArchivedSubagent> archived_subagents(const fs::path& folder) {
  std::vector<ArchivedSubagent> out;
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return out;
  auto files = providers::quorel::list_folder_jsonl_files(folder);
  if (!files) return out;
  for (const fs::path& f : *files)
    out.push_back({utf8_or_empty(f.filename().native()), own_size(f), count_session_messages(f)});
  // Sorted by name so that the result does not depend on the order in which the folder was read.
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.file_name < b.file_name; });
  return out;
}

// Writes the refreshed titles into the per-archive manifest as it is on disk
// now, under the store lock, and marks it version 2.
void cache_titles(const fs::path& archives, const fs::path& manifest_path,
                  const std::map<std::string, std::optional<std::string>>& titles) {
  // The lambda gathers the failures of lock, read and write into one result that ends in a log
  // line. Its return also releases the lock before anything is logged.
  auto written = [&]() -> Result<void> {
    LRV_TRY_ASSIGN(auto lock, StoreLock::acquire(archives));
    // Read again because the listing saw its copy without the lock. Since then the archive may
    // have been renamed, which leaves nothing at this path, or another listing may have stored the
    // titles and raised the version.
    auto manifest = read_archive_manifest(manifest_path);
    // Changed meanwhile into something that takes no titles: leave it.
    if (!manifest || !(manifest->is_object() || manifest->is_null()) || !needs_title_refresh(*manifest)) return ok();
    // A manifest that is just `null` has no rows to fill; setting `version` below turns it into an
    // object.
    if (manifest->is_object() && manifest->contains("sessions") && (*manifest)["sessions"].is_array())
      for (Json& row : (*manifest)["sessions"]) {
        if (!row.is_object() || !row.contains("fileName") || !row["fileName"].is_string()) continue;
        // A row whose file was not among the listed ones has no title here and keeps its summary.
        // A listed file for which no title was found gets null.
        auto title = titles.find(row["fileName"].get<std::string>());
        if (title != titles.end()) row["summary"] = title->second ? Json(*title->second) : Json(nullptr);
      }
    (*manifest)["version"] = kArchiveManifestVersion;
    std::string bytes;
    try {
      bytes = archive_manifest_text(*manifest);
    } catch (const std::exception&) {
      return ok();  // nothing that can be written
    }
    return write_bytes_atomically(manifest_path, bytes);
  }();
  // The listing is complete without the cache; after a failure the next one reads the titles from
  // the logs again.
  if (!written) utils::log::warn(kLogTarget, "Failed to cache refreshed archive titles: {}", written.error());
}

}  // namespace

// Each key is written even when its value is empty or zero; only a missing summary becomes null.
Json to_json(const ArchivedSession& s) {
  Json subagents = Json::array();
  for (const auto& a : s.subagents) {
    Json row = Json::object();
    row["fileName"] = a.file_name;
    row["sizeBytes"] = a.size_bytes;
    row["messageCount"] = a.message_count;
    subagents.push_back(std::move(row));
  }
  Json j = Json::object();
  j["sessionId"] = s.session_id;
  j["fileName"] = s.file_name;
  j["originalFilePath"] = s.original_file_path;
  j["messageCount"] = s.message_count;
  j["firstMessageTime"] = s.first_message_time;
  j["lastMessageTime"] = s.last_message_time;
  j["summary"] = s.summary ? Json(*s.summary) : Json(nullptr);
  j["sizeBytes"] = s.size_bytes;
  j["subagentCount"] = s.subagent_count;
  j["subagentSizeBytes"] = s.subagent_size_bytes;
  j["subagents"] = std::move(subagents);
  return j;
}

// Renaming `notes_1a2b3c4d` to "My Plan" gives the id `My-Plan_1a2b3c4d`. With "!!!" the slug is
// empty: id and folder stay, and only the name changes in both manifests.
Result<std::string> rename_archive(const fs::path& archives, std::string_view archive_id, std::string_view new_name) {
  // Checked before the id becomes part of a path, as a valid id holds no separator or `..` that
  // would lead out of `archives`.
  LRV_TRY(validate_archive_id(archive_id));
  if (utils::trim_unicode_whitespace(new_name).empty()) return Error("Archive name must not be empty");
  // Looked up before the lock, so that a store without the archive is left
  // untouched; looked up again under it.
  LRV_TRY_ASSIGN(auto first_read, load_archive_manifest(archives));
  LRV_TRY(find_entry(first_read, archive_id));
  // Held until the function returns, so the undo steps also run under it.
  LRV_TRY_ASSIGN(auto lock, StoreLock::acquire(archives));
  LRV_TRY_ASSIGN(auto manifest, load_archive_manifest(archives));
  LRV_TRY_ASSIGN(auto index, find_entry(manifest, archive_id));

  const std::string slug = slugify_archive_name(new_name);
  const std::string new_id = slug.empty() ? std::string(archive_id) : slug + "_" + id_suffix(archive_id);
  LRV_TRY(validate_archive_id(new_id));
  const fs::path old_folder = archives / std::string(archive_id);
  const fs::path new_folder = archives / new_id;
  // The root manifest may list an archive whose folder is gone, which is reported as not found; a
  // link in the folder's place is an error.
  LRV_TRY_ASSIGN(bool found, check_existing_dir(old_folder, "Archive directory"));
  if (!found) return Error(fmt::format("Archive not found: {}", archive_id));

  const bool moves = new_id != archive_id;
  if (moves) {
    // The check also sees a dangling link. The no-replace rename then covers a folder that appears
    // between check and move, and both cases end in the same message.
    int err = exists_own(new_folder) ? EEXIST : utils::rename_no_replace(old_folder, new_folder);
    if (err == EEXIST) return Error("Target directory already exists: " + shown(new_folder));
    if (err != 0) return Error("Failed to rename archive directory: " + os_error_text(err));
  }
  // After a move the manifest must be addressed under the new folder name.
  const fs::path manifest_path = (moves ? new_folder : old_folder) / kArchiveManifestName;
  // Keeps the exact old bytes for the undo. It stays empty when the archive has no manifest of its
  // own; the rewrite below then does nothing and the rename still goes on.
  std::optional<std::string> backup;
  if (exists_followed(manifest_path)) {
    auto bytes = utils::read_regular_file(manifest_path);
    if (!bytes) {
      undo_folder_move(old_folder, new_folder, moves);
      return Error("Failed to read per-archive manifest: " + bytes.message());
    }
    backup = std::move(bytes).value();
  }
  if (auto rewritten = rewrite_archive_manifest_file(manifest_path, new_id, std::string(new_name)); !rewritten) {
    undo_folder_move(old_folder, new_folder, moves);
    return std::move(rewritten).take_error();
  }
  // The root manifest is saved last: until that succeeds it lists the old id, so undoing means
  // only restoring the backup and the folder name.
  manifest.archives[index].name = std::string(new_name);
  manifest.archives[index].id = new_id;
  if (auto saved = save_archive_manifest(archives, manifest); !saved) {
    // The backup goes first, because `manifest_path` lies in the new folder and would lead nowhere
    // once the folder has moved back.
    if (backup) (void)write_bytes_atomically(manifest_path, *backup);
    undo_folder_move(old_folder, new_folder, moves);
    return Error("Failed to save archive manifest after rename: " + saved.error());
  }
  return new_id;
}

Result<void> delete_archive(const fs::path& archives, std::string_view archive_id) {
  LRV_TRY(validate_archive_id(archive_id));
  auto matches = [&](const ArchiveEntry& e) { return e.id == archive_id; };
  auto not_found = [&] { return Error(fmt::format("Archive not found in manifest: {}", archive_id)); };
  LRV_TRY_ASSIGN(auto first_read, load_archive_manifest(archives));
  if (std::none_of(first_read.archives.begin(), first_read.archives.end(), matches)) return not_found();
  {
    LRV_TRY_ASSIGN(auto lock, StoreLock::acquire(archives));
    LRV_TRY_ASSIGN(auto manifest, load_archive_manifest(archives));
    // Zero means that another command removed the entry between the two reads.
    if (std::erase_if(manifest.archives, matches) == 0) return not_found();
    // Saved before the folder is touched: an interruption in between leaves an unlisted folder
    // behind, not an entry whose folder is half removed.
    LRV_TRY(save_archive_manifest(archives, manifest));
  }
  // The entry is gone: no other command reaches the folder any more, so the
  // removal, however long, runs without the lock.
  LRV_TRY_ASSIGN(auto folder, archive_dir_for_id(archives, archive_id));
  if (int err = utils::remove_tree(folder); err != 0)
    return Error("Failed to delete archive directory: " + os_error_text(err));
  return ok();
}

Result<std::vector<ArchivedSession>> get_archive_sessions(const fs::path& archives, std::string_view archive_id,
                                                          bool cache) {
  // The folder alone decides whether the archive exists here; the root manifest is not consulted.
  LRV_TRY_ASSIGN(auto folder, archive_dir_for_id(archives, archive_id));
  LRV_TRY_ASSIGN(bool found, check_existing_dir(folder, "Archive directory"));
  if (!found) return Error(fmt::format("Archive not found: {}", archive_id));
  const fs::path sessions_dir = folder / "sessions";
  LRV_TRY_ASSIGN(bool has_sessions, check_existing_dir(sessions_dir, "Archive sessions directory"));
  if (!has_sessions) return std::vector<ArchivedSession>{};

  const fs::path manifest_path = folder / kArchiveManifestName;
  const std::optional<Json> manifest = read_archive_manifest(manifest_path);
  const bool refresh = manifest && needs_title_refresh(*manifest);
  // These rows point into `manifest`, so it has to stay alive for the whole loop.
  const auto rows = manifest ? rows_by_file_name(*manifest) : std::map<std::string, const Json*>{};

  std::error_code listing;
  auto files = providers::quorel::list_folder_jsonl_files(sessions_dir, &listing);
  if (!files) return Error("Failed to read sessions directory: " + os_error_text(listing.value()));
  std::vector<ArchivedSession> out;
  std::map<std::string, std::optional<std::string>> titles;
  for (const fs::path& file : *files) {
    ArchivedSession s;
    s.file_name = utf8_or_empty(file.filename().native());
    s.session_id = utf8_or_empty(file.stem().native());
    s.size_bytes = own_size(file);
    // Looked up by the raw file name, since `s.file_name` is empty for a name that is not UTF-8.
    auto row = rows.find(file.filename().native());
    if (row != rows.end()) {
      const Json& r = *row->second;
      s.original_file_path = text_member(r, "originalFilePath");
      auto count = count_member(r, "messageCount");
      // The log is read only when the row has no usable count; a stored 0 is taken as it is.
      s.message_count = count ? *count : count_session_messages(file);
      s.first_message_time = text_member(r, "firstMessageTime");
      s.last_message_time = text_member(r, "lastMessageTime");
      auto summary = r.find("summary");
      if (summary != r.end() && summary->is_string()) s.summary = summary->get<std::string>();
      if (refresh) {
        // A log without a title leaves the summary from the manifest standing, and that one is
        // then cached.
        if (auto title = summarize_archived_session(file).title) s.summary = std::move(title);
        titles[row->first] = s.summary;
      }
    } else {
      // A file without a row is described from its log alone, and its original path stays empty.
      SessionFileSummary summary = summarize_archived_session(file);
      s.message_count = summary.message_count;
      s.first_message_time = std::move(summary.first_timestamp);
      s.last_message_time = std::move(summary.last_timestamp);
      s.summary = std::move(summary.title);
    }
    // The sub-agents of `sessions/abc.jsonl` lie in `subagents/abc`. An empty id would point at
    // the `subagents` folder itself.
    if (!s.session_id.empty()) s.subagents = archived_subagents(folder / "subagents" / s.session_id);
    s.subagent_count = static_cast<std::uint32_t>(s.subagents.size());
    for (const auto& a : s.subagents) s.subagent_size_bytes += a.size_bytes;
    out.push_back(std::move(s));
  }
  if (refresh && cache && (manifest->is_object() || manifest->is_null())) cache_titles(archives, manifest_path, titles);
  // Times are compared as text, the greatest first, so a session without a time comes last. The
  // file name settles ties, as `std::sort` keeps no order among equals.
  std::sort(out.begin(), out.end(), [](const ArchivedSession& a, const ArchivedSession& b) {
    if (a.first_message_time != b.first_message_time) return a.first_message_time > b.first_message_time;
    return a.file_name > b.file_name;
  });
  return out;
}

// Hands back the id because the caller must use it from now on: after a move the old one no longer
// names an archive.
Result<Json> rename_archive_cmd(const Args& args, App&) {
  auto id = args.required<std::string>("archiveId");
  auto name = args.required<std::string>("newName");
  LRV_TRY_ASSIGN(auto archives, archives_dir());
  LRV_TRY_ASSIGN(auto new_id, rename_archive(archives, id, name));
  return Json(new_id);
}

Result<Json> delete_archive_cmd(const Args& args, App&) {
  auto id = args.required<std::string>("archiveId");
  LRV_TRY_ASSIGN(auto archives, archives_dir());
  LRV_TRY(delete_archive(archives, id));
  return Json(nullptr);
}

// An archive without session files gives an empty array; an id without a folder is an error.
Result<Json> get_archive_sessions_cmd(const Args& args, App& app) {
  auto id = args.required<std::string>("archiveId");
  LRV_TRY_ASSIGN(auto archives, archives_dir());
  // A read-only server lists without writing the title cache.
  LRV_TRY_ASSIGN(auto rows, get_archive_sessions(archives, id, !app.read_only()));
  Json out = Json::array();
  for (const auto& r : rows) out.push_back(to_json(r));
  return out;
}

}  // namespace lorevane::commands::archive
