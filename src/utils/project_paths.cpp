/*
 * Maps a project's dash-encoded folder name back to the working folder it stands for, lists a
 * session's sub-agent transcripts and checks a custom data folder. The name lookups share one
 * path: the text after the projects marker is decoded by probing the disk, splitting at one dash
 * after another until an existing path is found. The functions differ in what they do around that
 * search: some read the sessions index first, and some fall back to a guess when nothing is found.
 * No result is cached, so an answer follows the state of the disk at the time of the call.
 */
#include "utils/project_paths.hpp"

#include <fmt/format.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "utils/fs.hpp"
#include "utils/json_read.hpp"
#include "utils/paths.hpp"
#include "utils/text.hpp"

namespace lorevane::utils {
namespace fs = std::filesystem;

namespace {

constexpr unsigned kMaxDashDepth = 20;

// lstat describes a link itself, not its target, which is how the callers can refuse links. `st`
// is meaningful only when this returns true.
bool own_stat(const fs::path& p, struct stat& st) { return ::lstat(p.c_str(), &st) == 0; }
bool followed_exists(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0;
}
bool is_real_folder(const fs::path& p) {
  struct stat st {};
  return own_stat(p, st) && S_ISDIR(st.st_mode);
}
bool is_link(const struct stat& st) { return S_ISLNK(st.st_mode); }

// `originalPath` of the project's sessions-index.json, when it is a string.
std::optional<std::string> index_original_path(std::string_view project_folder) {
  // An unreadable file, broken JSON, a root that is not an object and a missing or non-string key
  // all end the same way, with no value, so callers simply go on to decoding the name.
  auto text = read_utf8_file(fs::path(project_folder) / "sessions-index.json");
  if (!text) return std::nullopt;
  try {
    Json j = utils::json_read::parse_text(*text);
    auto it = j.is_object() ? j.find("originalPath") : j.end();
    if (it == j.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool is_absolute_text(std::string_view p) { return !p.empty() && p.front() == '/'; }

}  // namespace

std::optional<std::string_view> strip_quorel_projects_prefix(std::string_view path) {
  // The slash form is searched through the whole text first, so it wins even where the backslash
  // form stands earlier. All that follows the marker is returned, further separators included.
  for (std::string_view marker : {std::string_view(".quorel/projects/"), std::string_view(".quorel\\projects\\")}) {
    auto at = path.find(marker);
    if (at != std::string_view::npos) return path.substr(at + marker.size());
  }
  return std::nullopt;
}

std::optional<std::string> drive_letter_base(std::string_view name) {
  // The size test comes first because substr(1, 2) and the caller's substr(3) rely on it. "C--"
  // alone passes and leaves an empty rest.
  if (name.size() < 3 || name.substr(1, 2) != "--") return std::nullopt;
  char c = name[0];
  if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return std::nullopt;
  return std::string(1, c) + ":\\";
}

// With "home-u-my-repo" under "/", the first dash gives the folder /home; if /home/u-my-repo does
// not exist, the search goes on in /home with "u-my-repo". There /home/u is a folder and
// /home/u/my-repo exists, so that is returned. The depth limit bounds the recursion for names with
// many dashes.
std::optional<fs::path> resolve_dashed_path(std::string_view rest, const fs::path& base, unsigned depth) {
  if (depth > kMaxDashDepth) return std::nullopt;
  // Only a call with an empty rest gets here, since the loop below returns before recursing on an
  // empty tail.
  if (rest.empty()) return followed_exists(base) ? std::optional<fs::path>(base) : std::nullopt;
  for (std::size_t i : dash_offsets(rest)) {
    // Splitting at a leading dash would give an empty component and make the candidate `base`
    // again. The dash is kept as part of the name instead.
    if (i == 0) continue;
    fs::path candidate = base / std::string(rest.substr(0, i));
    if (!is_real_folder(candidate)) continue;
    std::string_view tail = rest.substr(i + 1);
    // A trailing dash counts as a separator with nothing after it, so "repo-" gives the folder
    // "repo" when there is one, before "repo-" is tried.
    if (tail.empty()) return candidate;
    fs::path whole = candidate / std::string(tail);
    struct stat st {};
    // A link is not taken at this point. The recursion tries the tail's own dashes first, and its
    // last check, which follows links, may then accept it.
    if (own_stat(whole, st) && !is_link(st)) return whole;
    if (auto found = resolve_dashed_path(tail, candidate, depth + 1)) return found;
  }
  // No split led to an existing path, so the rest is tried as one name, dashes included. For a
  // rest without dashes this is the only test.
  fs::path whole = base / std::string(rest);
  if (followed_exists(whole)) return whole;
  return std::nullopt;
}

std::optional<std::string> decode_project_dir_name(std::string_view name) {
  std::optional<fs::path> found;
  // The size test keeps a lone "-" from decoding to "/" itself.
  if (name.size() > 1 && name.front() == '-') {
    found = resolve_dashed_path(name.substr(1), "/", 0);
  } else if (auto base = drive_letter_base(name)) {
    found = resolve_dashed_path(name.substr(3), *base, 0);
  }
  if (!found) return std::nullopt;
  return path_to_string(*found);
}

std::string resolve_project_actual_path(std::string_view project_folder) {
  // The index's text is returned as it stands, without a look at the disk, so the folder may be
  // gone or on a volume that is not mounted.
  if (auto original = index_original_path(project_folder); original && is_absolute_text(*original)) return *original;
  std::string_view name = strip_quorel_projects_prefix(project_folder).value_or(project_folder);
  if (auto decoded = decode_project_dir_name(name)) return *decoded;
  if (name.starts_with('-')) {
    // The leading dash makes the first part empty, hence the loop from 1. At most four parts are
    // made, so "-home-u-my-repo" gives "/home/u/my-repo", with the dashes after the third level
    // kept.
    auto parts = collect_split_parts(name, 4, '-');
    std::string out;
    for (std::size_t i = 1; i < parts.size(); ++i) out += "/" + std::string(parts[i]);
    return out;
  }
  return std::string(project_folder);
}

std::optional<std::string> read_sessions_index_original_path(std::string_view project_folder) {
  if (auto original = index_original_path(project_folder)) {
    std::string trimmed(trim_unicode_whitespace(*original));
    struct stat st {};
    // Unlike resolve_project_actual_path, this requires a real folder on disk; a stale or linked
    // one falls through to decoding the name.
    if (is_absolute_text(trimmed) && own_stat(trimmed, st) && S_ISDIR(st.st_mode)) return trimmed;
  }
  // Without the projects marker there is no name to decode, and the whole text is not tried in its
  // place.
  if (auto name = strip_quorel_projects_prefix(project_folder)) return decode_project_dir_name(*name);
  return std::nullopt;
}

std::string project_display_name(std::string_view name) {
  if (auto decoded = decode_project_dir_name(name)) {
    fs::path p(*decoded);
    // A path ending in a separator or ".." has no file name of its own.
    auto file = p.filename();
    if (!file.empty() && file != "." && file != "..") return path_to_string(file);
  }
  if (name.starts_with('-')) {
    auto parts = collect_split_parts(name, 4, '-');
    // An undecodable "-home-u-my-repo" is shown as "my-repo". "-tmp-x" has only three parts and is
    // shown whole.
    if (parts.size() == 4) return std::string(parts[3]);
  }
  return std::string(name);
}

std::vector<fs::path> list_subagent_files(const fs::path& session_file) {
  std::vector<fs::path> out;
  fs::path folder = session_file.parent_path();
  std::string id = session_file.stem().native();
  if (folder.empty() || id.empty() || !is_valid_utf8(id)) return out;

  // Uses the error_code forms, so a folder that cannot be opened or read to its end stops its own
  // listing without an exception; entries visited before that stay in the result.
  auto list_dir = [](const fs::path& dir, auto&& visit) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) return;
      visit(it->path());
    }
  };
  auto is_jsonl = [](const fs::path& p) { return p.filename().extension() == ".jsonl"; };

  for (const fs::path& candidate : {folder / id / "subagents", folder / "subagents" / id}) {
    if (!is_real_folder(candidate)) continue;
    list_dir(candidate, [&](const fs::path& entry) {
      struct stat st {};
      bool known = own_stat(entry, st);
      if (known && is_link(st)) return;
      if (known && S_ISDIR(st.st_mode) && entry.filename() == "workflows") {
        list_dir(entry, [&](const fs::path& run) {
          if (!is_real_folder(run)) return;
          list_dir(run, [&](const fs::path& file) {
            struct stat fst {};
            if (!own_stat(file, fst) || S_ISDIR(fst.st_mode) || is_link(fst)) return;
            std::string name = file.filename().native();
            if (is_valid_utf8(name) && name.starts_with("agent-") && is_jsonl(file)) out.push_back(file);
          });
        });
        return;
      }
      if (is_jsonl(entry)) out.push_back(entry);
    });
  }
  // unique drops only neighbouring equals, so the sort has to come first.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

Result<fs::path> validate_custom_quorel_path(const fs::path& folder) {
  std::string shown = path_to_string(folder);
  if (auto nul = nul_refusal(folder.native(), "Custom path")) return Error(std::move(*nul));
  if (!folder.is_absolute()) return Error(fmt::format("Custom path must be absolute: {}", shown));
  struct stat st {};
  // Links are refused before anything is resolved, because realpath below would follow them
  // silently. A plain file given as the folder passes this step and fails at the lstat of
  // projects/ beneath it.
  if (!own_stat(folder, st)) return Error(fmt::format("Cannot read metadata for {}: {}", shown, io_error(errno).message));
  if (is_link(st)) return Error(fmt::format("Custom path must not be a symlink: {}", shown));
  fs::path projects = folder / "projects";
  if (!own_stat(projects, st)) return Error(fmt::format("No projects/ directory in {}", shown));
  if (is_link(st)) return Error(fmt::format("projects/ must not be a symlink in {}", shown));
  if (!S_ISDIR(st.st_mode)) return Error(fmt::format("projects/ is not a directory in {}", shown));

  // A null result runs no deleter, so errno still holds realpath's reason when the messages below
  // read it.
  auto canonical = [](const fs::path& p) -> std::optional<fs::path> {
    std::unique_ptr<char, decltype(&::free)> real(::realpath(p.c_str(), nullptr), &::free);
    if (!real) return std::nullopt;
    return fs::path(real.get());
  };
  auto base = canonical(folder);
  if (!base) return Error(fmt::format("Failed to canonicalize {}: {}", shown, io_error(errno).message));
  auto real_projects = canonical(projects);
  if (!real_projects) return Error(fmt::format("Failed to canonicalize projects/: {}", io_error(errno).message));
  auto b = base->begin();
  auto p = real_projects->begin();
  // Compares whole components: a base of /data/q holds /data/q/projects but not /data/q2/projects.
  // The end test comes before the dereference, for a projects path shorter than the base.
  for (; b != base->end(); ++b, ++p) {
    if (p == real_projects->end() || *p != *b) return Error(std::string("projects/ path escapes the base directory"));
  }
  return *real_projects;
}

}  // namespace lorevane::utils
