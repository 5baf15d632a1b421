/*
 * Answers each request straight from the files, with no cache; the one thing kept between calls is
 * the log of renames and removals. Scans and searches walk the store from its base folder down,
 * while paths handed in by a caller are first resolved and checked against that base. Scanning and
 * searching share their walking code between the home's own store and those of the WSL homes.
 * parts() gathers the functions and facts into static tables, which is all a row needs to point
 * to.
 */
#pragma once
// A stand-in reader as a new provider would bring one: everything it knows
// lives here, and it joins the table by its row's parts alone. Its store:
// `<home>/.stand-in/<project>/<session>.jsonl`, one message per line
// {"uuid", "type", "text", "timestamp"}. It also reads a store in each WSL
// home of the context, the home's text taken as a folder of this machine
// (where a real reader would map it to the distribution's share).
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "providers/registry.hpp"
#include "utils/json.hpp"
#include "utils/paths.hpp"
#include "utils/text.hpp"

namespace lorevane::providers::stand_in {
namespace fs = std::filesystem;

// An id the orders already name, so the reader gets its places in them without any change there.
inline constexpr std::string_view kId = "llm";
inline constexpr BaseFolderRule kBaseFolder{{}, ".stand-in", BaseFolderRule::Check::ExistsCanonical};

// Lists the subfolders, or with folders false the entries ending in .jsonl, by ascending path. A
// folder that is missing or cannot be opened gives an empty list, which lets callers pass a store
// that may not exist.
inline std::vector<fs::path> sorted_entries(const fs::path& folder, bool folders) {
  std::vector<fs::path> out;
  std::error_code ec;
  // The error_code forms are used so that a failed open or step ends the loop and does not throw.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (folders ? it->is_directory() : it->path().extension() == ".jsonl") out.push_back(it->path());
  // Directory iteration has no defined order; sorting keeps rows and hits the same from run to
  // run.
  std::sort(out.begin(), out.end());
  return out;
}

// Paths from the page must lie in the store once resolved.
inline Result<fs::path> inside_store(const ReaderContext& ctx, std::string_view path) {
  auto base = resolve_base_folder(kBaseFolder, ctx);
  if (!base) return Error("Stand-in store not found");
  // Resolved before the comparison, because text alone misleads: a path such as "<base>/../x"
  // begins with the base yet lies outside it. A path that cannot be resolved is turned down too.
  auto real = utils::real_path(fs::path(std::string(path)));
  if (!real || !utils::path_is_within(*real, *base)) return Error("Stand-in path is outside the store");
  // The resolved path is returned, and callers read that one and not the text they were given.
  return *real;
}

// Reads one message per line, in file order. A file that cannot be opened gives no messages and no
// error.
inline std::vector<records::QuorelMessage> read_session(const fs::path& file) {
  std::vector<records::QuorelMessage> out;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    // With exceptions off, a line that is not JSON comes back as a discarded value, which is no
    // object, so blank and broken lines are skipped along with arrays and plain values.
    auto j = Json::parse(line, nullptr, false);
    if (!j.is_object()) continue;
    // Absent keys become empty texts. The session's id is the file name without its extension, and
    // the line's "type" is passed twice.
    out.push_back(records::new_quorel_message(std::string(kId), j.value("uuid", ""), file.stem().string(),
                                              j.value("timestamp", ""), j.value("type", ""), j.value("type", ""),
                                              j.value("text", ""), std::nullopt));
  }
  return out;
}

// No store gives no entry; a store without a project folder gives an entry that is not available.
inline std::optional<ProviderInfo> detect(const ReaderContext& ctx) {
  auto base = resolve_base_folder(kBaseFolder, ctx);
  if (!base) return std::nullopt;
  return ProviderInfo{std::string(kId), "llm", base->string(), !sorted_entries(*base, true).empty()};
}

// One row per project folder. The label is left empty for the home's own store and set for WSL
// homes, so their rows can be told apart.
inline std::vector<records::QuorelProject> scan_store(const fs::path& base,
                                                      const std::optional<std::string>& label = std::nullopt) {
  std::vector<records::QuorelProject> rows;
  for (const auto& folder : sorted_entries(base, true)) {
    records::QuorelProject p;
    p.name = folder.filename().string();
    p.path = folder.string();
    p.actual_path = p.path;
    // Counts files without opening them, so a session with no readable message is counted too.
    p.session_count = sorted_entries(folder, false).size();
    // The same constant for every project, so rows do not depend on the times of the files.
    p.last_modified = "2025-03-02T10:01:00Z";
    p.provider = std::string(kId);
    p.custom_directory_label = label;
    rows.push_back(std::move(p));
  }
  return rows;
}

inline Result<std::vector<records::QuorelProject>> scan_projects(const ReaderContext& ctx) {
  auto base = resolve_base_folder(kBaseFolder, ctx);
  // A missing store is an error here, whereas search below treats it as no hits.
  if (!base) return Error("Stand-in store not found");
  return scan_store(*base);
}

inline Result<std::vector<records::QuorelProject>> scan_wsl_homes(const ReaderContext& ctx) {
  std::vector<records::QuorelProject> rows;
  // Rows follow the order of the homes in the context. A home without a store adds none, because
  // listing a missing folder gives an empty list.
  for (const auto& home : ctx.roots.wsl_homes)
    for (auto& p : scan_store(fs::path(home.home) / ".stand-in", "WSL: " + home.distro)) rows.push_back(std::move(p));
  return rows;
}

inline Result<std::vector<records::QuorelSession>> load_sessions(const ReaderContext& ctx, std::string_view project,
                                                                 bool) {
  // An error from the path check is handed back to the caller from here, before anything is read.
  LRV_TRY_ASSIGN(auto folder, inside_store(ctx, project));
  std::vector<records::QuorelSession> rows;
  for (const auto& file : sorted_entries(folder, false)) {
    // The whole session is read, since the count and both times come from its messages.
    auto messages = read_session(file);
    records::QuorelSession s;
    s.session_id = s.actual_session_id = file.stem().string();
    s.file_path = file.string();
    s.project_name = folder.filename().string();
    s.message_count = messages.size();
    // An empty session still gets a row, without times; front() and back() must not be called on
    // an empty list.
    if (!messages.empty()) {
      s.first_message_time = messages.front().timestamp;
      // First and last mean place in the file; the timestamps themselves are not compared.
      s.last_message_time = s.last_modified = messages.back().timestamp;
    }
    rows.push_back(std::move(s));
  }
  return rows;
}

inline Result<std::vector<records::QuorelMessage>> load_messages(const ReaderContext& ctx, std::string_view session) {
  LRV_TRY_ASSIGN(auto file, inside_store(ctx, session));
  return read_session(file);
}

// Adds to hits and does not replace them, so that one list can collect several stores. Hits come
// by project folder, then file, then line. The query is lowercased before it is compared.
inline void search_store(const fs::path& base, std::string_view query, std::vector<records::QuorelMessage>& hits) {
  for (const auto& folder : sorted_entries(base, true))
    for (const auto& file : sorted_entries(folder, false))
      for (auto& m : read_session(file))
        if (records::message_text_contains(m, utils::to_lower_unicode(query))) hits.push_back(std::move(m));
}

// Every hit it finds, whatever the limit: the table holds it to the limit.
inline Result<std::vector<records::QuorelMessage>> search(const ReaderContext& ctx, std::string_view query,
                                                          std::uint64_t, const records::SearchFilters&) {
  auto base = resolve_base_folder(kBaseFolder, ctx);
  // Success with nothing found, so a machine without this store does not make a search fail.
  if (!base) return std::vector<records::QuorelMessage>{};
  std::vector<records::QuorelMessage> hits;
  search_store(*base, query, hits);
  return hits;
}

inline Result<std::vector<records::QuorelMessage>> search_wsl_homes(const ReaderContext& ctx, std::string_view query,
                                                                    std::uint64_t, const records::SearchFilters&) {
  std::vector<records::QuorelMessage> hits;
  // Each home's hits are added after those of the homes before it, again without regard to the
  // limit.
  for (const auto& home : ctx.roots.wsl_homes) search_store(fs::path(home.home) / ".stand-in", query, hits);
  return hits;
}

// What session management did to the store, newest last.
inline std::vector<std::string>& store_log() {
  // One log for the whole process, also when several source files include this header. It outlives
  // a single test, so a test that reads it must allow for entries already there.
  static std::vector<std::string> log;
  return log;
}

// Any failure counts as not owning the path: no store, a path that does not resolve, or one
// outside the store.
inline bool owns_path(const ReaderContext& ctx, std::string_view path) { return inside_store(ctx, path).ok(); }

// Changes no file: it notes the call as "rename <path> <title>" and reports success with the title
// and path it was given.
inline Result<records::SessionRenameResult> rename(const ReaderContext&, std::string_view path, std::string_view title) {
  store_log().push_back("rename " + std::string(path) + " " + std::string(title));
  return records::SessionRenameResult{true, "", std::string(title), std::string(path)};
}

inline Result<void> remove(const ReaderContext&, std::string_view path) {
  store_log().push_back("remove " + std::string(path));
  return ok();
}

// Its sessions also go by "llm://" paths, which no file test may see.
inline constexpr std::string_view kSessionSchemes[] = {"llm://"};
// The prefix ends in a space, so a text like "llm resumed" does not begin with it.
inline constexpr ResumeCommand kResume[] = {{"llm resume ", "llm", "resume"}};

// Builds the tables on the first call and returns the same object afterwards. They are static
// because the parts hold pointers to them, which must stay valid as long as a row refers to the
// parts.
inline const ProviderParts& parts() {
  static const ReaderOps reader{.detect = detect,
                                .scan_projects = scan_projects,
                                .load_sessions = load_sessions,
                                .load_messages = load_messages,
                                .search = search,
                                .scan_wsl_homes = scan_wsl_homes,
                                .search_wsl_homes = search_wsl_homes};
  static const SessionHooks hooks{.rename = rename, .remove = remove, .owns_path = owns_path};
  static const StatsPathTests stats_paths{.session_in_roots = true, .project_in_roots = true};
  static const StatsNaming naming{.listing_label = "llm"};
  static const ProviderParts p{.base_folder = kBaseFolder,
                               .reader = &reader,
                               .hooks = &hooks,
                               .session_schemes = kSessionSchemes,
                               .routes_session_schemes = true,
                               .stats_paths = &stats_paths,
                               .stats_naming = &naming,
                               .resume = kResume};
  return p;
}

}  // namespace lorevane::providers::stand_in
