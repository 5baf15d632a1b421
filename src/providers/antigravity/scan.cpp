/*
 * Turns a root folder into sessions in two passes: first the conversation folders below brain,
 * then the request cache for what the first pass did not settle. The passes share the `seen` set:
 * an id enters it when its brain folder gave a session or could not be read, and the cache pass
 * skips those ids, so the cache pass has to come second. In both passes a cache folder's
 * usage.jsonl and steps.jsonl, when present, become the session's files. The gathered paths, times
 * and source go to build_session_state, whose result is stored under the id.
 */
#include "providers/antigravity/scan.hpp"

#include <algorithm>
#include <optional>
#include <set>
#include <system_error>

#include "providers/antigravity/evidence.hpp"
#include "providers/antigravity/files.hpp"
#include "providers/antigravity/roots.hpp"
#include "providers/kit/json_files.hpp"
#include "providers/kit/time_text.hpp"
#include "utils/fs.hpp"
#include "utils/log.hpp"
#include "utils/paths.hpp"
#include "utils/text.hpp"

namespace lorevane::providers::antigravity {
namespace {
namespace fs = std::filesystem;

constexpr std::string_view kTarget = "lorevane_lib::providers::antigravity";

// `sep` words the two failures apart: ": " when the listing itself cannot start, " entry: " when
// reading one of its entries fails.
Error read_failed(const fs::path& dir, std::string_view sep, const std::error_code& ec) {
  return Error("Failed to read " + utils::path_to_string(dir) + std::string(sep) + utils::os_error_text(ec.value()));
}

// `own_type` comes from symlink_status, so a link shows as a link and not as its target; the
// callers rely on that to leave links unfollowed.
struct Entry {
  fs::path path;
  fs::file_type own_type;
};

// A folder's entries by their own kind, sorted by name. A listing that
// cannot start, or an entry that cannot be read, is an error only when
// `strict`; otherwise it is passed over.
Result<std::vector<Entry>> list_entries(const fs::path& dir, bool strict) {
  std::vector<Entry> out;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  // Returned whatever `strict` says: this is how scan_conversations comes to fail for a brain or
  // cache folder that cannot be listed.
  if (ec) return read_failed(dir, ": ", ec);
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code kind_ec;
    auto st = it->symlink_status(kind_ec);
    if (kind_ec) {
      if (strict) return read_failed(dir, " entry: ", kind_ec);
      continue;
    }
    out.push_back({it->path(), st.type()});
  }
  // A listing that breaks off midway leaves `ec` set after the loop. A lenient caller keeps the
  // entries read so far, a strict one gets an error instead of a short list.
  if (ec && strict) return read_failed(dir, " entry: ", ec);
  // Directory iteration has no specified order; sorting by name makes the walk repeatable.
  std::sort(out.begin(), out.end(),
            [](const Entry& a, const Entry& b) { return a.path.filename().native() < b.path.filename().native(); });
  return out;
}

bool is_litter(const fs::path& p) {
  const std::string name = utils::to_lower_unicode(p.filename().native());
  return name == ".ds_store" || name == "thumbs.db" || name.ends_with('~');
}

// A file whose time cannot be read is ignored, so with no readable file the result is `start`
// itself.
std::uint64_t latest_ms(const std::vector<fs::path>& files, std::uint64_t start = 0) {
  for (const auto& f : files)
    if (auto ms = modified_ms(f)) start = std::max(start, *ms);
  return start;
}

// usage.jsonl then steps.jsonl of a cache conversation folder, those that exist.
std::vector<fs::path> cache_evidence(const fs::path& folder) {
  std::vector<fs::path> out;
  for (const char* name : {"usage.jsonl", "steps.jsonl"})
    if (utils::exists_followed(folder / name)) out.push_back(folder / name);
  return out;
}

// The newest of the files' times, the manifest's two times and `start`. With files at 5000, an
// export at 7000 and a start of 6000 the result is 7000.
std::uint64_t cache_time(const std::vector<fs::path>& files, const CacheManifest& manifest, std::uint64_t start) {
  return latest_ms(files, std::max({start, manifest.exported_at, manifest.server_last_modified_ms}));
}

// Negative, fractional and non-numeric values count as 0, which never wins the maximum in
// cache_time.
std::uint64_t manifest_time(const Json& manifest, std::string_view key) {
  auto it = manifest.find(key);
  if (it == manifest.end()) return 0;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  if (it->is_number_integer() && it->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(it->get<std::int64_t>());
  return 0;
}

}  // namespace

// Ids are joined into paths below, as in cache / id. With no dot or separator allowed, an id stays
// a single component and cannot be "..".
bool is_conversation_id(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

std::optional<std::uint64_t> modified_ms(const fs::path& path) {
  auto at = kit::file_mtime(path);
  if (!at || at->seconds < 0) return std::nullopt;
  // The part below a millisecond is cut off: 12 s and 345678901 ns give 12345. The sign check
  // above keeps a negative time from wrapping into a huge unsigned one.
  return static_cast<std::uint64_t>(at->seconds) * 1000 + at->nanos / 1'000'000;
}

// On failure `out` keeps what was appended before the error, so a caller has to discard it, as
// scan_conversations does with its local list.
Result<void> collect_evidence_files(const fs::path& folder, std::vector<fs::path>& out) {
  // An explicit stack instead of recursion: a deep tree costs memory, not
  // the thread's stack. Each level keeps its sorted entries and a cursor.
  struct Level {
    std::vector<Entry> entries;
    std::size_t next = 0;
  };
  std::vector<Level> stack;
  auto open = [&](const fs::path& dir) -> Result<void> {
    auto entries = list_entries(dir, true);
    if (!entries) return std::move(entries).take_error();
    stack.push_back({std::move(*entries), 0});
    return {};
  };
  if (auto first = open(folder); !first) return first;
  while (!stack.empty()) {
    Level& level = stack.back();
    if (level.next == level.entries.size()) {
      stack.pop_back();
      continue;
    }
    // The entry is copied and the cursor advanced before open() runs, because its push_back can
    // reallocate the stack and leave `level` dangling.
    Entry entry = level.entries[level.next++];
    if (entry.own_type == fs::file_type::symlink || is_litter(entry.path)) continue;
    if (entry.own_type == fs::file_type::directory) {
      if (auto sub = open(entry.path); !sub) return sub;
    } else {
      out.push_back(std::move(entry.path));
    }
  }
  return {};
}

CacheManifest read_cache_manifest(const fs::path& folder) {
  CacheManifest out;
  auto bytes = kit::read_file_capped(folder / "manifest.json", kit::kMaxJsonFileBytes);
  if (!bytes || !utils::is_valid_utf8(*bytes)) return out;
  auto value = kit::parse_json_text(*bytes);
  if (!value || !value->is_object()) return out;
  out.exported_at = manifest_time(*value, "exportedAt");
  out.server_last_modified_ms = manifest_time(*value, "serverLastModifiedMs");
  return out;
}

Result<AntigravityState> scan_conversations(const fs::path& root) {
  AntigravityState state;
  std::set<std::string, std::less<>> seen;
  const fs::path cache = token_monitor_cache_dir(root);

  const fs::path brain = root / "brain";
  if (utils::exists_followed(brain)) {
    auto entries = list_entries(brain, false);
    if (!entries) return std::move(entries).take_error();
    for (const auto& entry : *entries) {
      const std::string id = entry.path.filename().native();
      if (entry.own_type != fs::file_type::directory || !is_conversation_id(id)) continue;
      std::vector<fs::path> evidence;
      if (auto walked = collect_evidence_files(entry.path, evidence); !walked) {
        // One unreadable folder costs only its own conversation, which is
        // not taken from the cache as archived either.
        utils::log::warn(kTarget, "Skipping unreadable Antigravity conversation {}: {}", id, walked.error());
        seen.insert(id);
        continue;
      }
      const fs::path pb = root / "conversations" / (id + ".pb");
      // Added after the walk, so the .pb file counts for the time and can be the only evidence of
      // an otherwise empty brain folder.
      if (is_own_regular_file(pb)) evidence.push_back(pb);
      // The id is not marked as seen here, so the cache pass can still take this conversation as
      // archived.
      if (evidence.empty()) continue;
      const std::uint64_t brain_time = latest_ms(evidence);

      const fs::path cached = cache / id;
      const CacheManifest manifest = read_cache_manifest(cached);
      SessionEvidence e;
      e.session_id = id;
      e.document_folder = entry.path;
      e.fallback_label = id;
      auto cached_files = cache_evidence(cached);
      // Cache files replace the brain evidence as a whole, they are not mixed. The brain time
      // still goes into cache_time, so a newer brain file moves the session's time even when its
      // files are not listed.
      if (cached_files.empty()) {
        e.file_path = entry.path;
        e.files = std::move(evidence);
        e.last_modified = brain_time;
        e.source = kSourceFilesystem;
      } else {
        e.file_path = cached;
        // Has to run before the next line moves `cached_files` away.
        e.last_modified = cache_time(cached_files, manifest, brain_time);
        e.files = std::move(cached_files);
        e.source = kSourceRpcArtifact;
      }
      state.sessions.insert_or_assign(id, build_session_state(e));
      seen.insert(id);
    }
  }

  if (!utils::exists_followed(cache)) return state;
  auto entries = list_entries(cache, false);
  if (!entries) return std::move(entries).take_error();
  for (const auto& entry : *entries) {
    const std::string id = entry.path.filename().native();
    // Whatever passes this check has no session from brain, which is why it is marked archived
    // below.
    if (entry.own_type != fs::file_type::directory || !is_conversation_id(id) || seen.contains(id)) continue;
    auto files = cache_evidence(entry.path);
    if (files.empty()) continue;
    SessionEvidence e;
    e.session_id = id;
    e.document_folder = entry.path;
    e.file_path = entry.path;
    e.fallback_label = id;
    e.last_modified = cache_time(files, read_cache_manifest(entry.path), 0);
    e.files = std::move(files);
    e.source = kSourceRpcArtifact;
    e.archived = true;
    state.sessions.insert_or_assign(id, build_session_state(e));
  }
  return state;
}

}  // namespace lorevane::providers::antigravity
