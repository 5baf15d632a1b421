/*
 * Holds the rules that the archive commands share: where the store lies, which ids are valid, how
 * manifests are read and replaced, and how a session log is summed up. An id is validated before
 * it is joined to a path, and manifest writes go through a temporary file next to the target.
 * Loading and saving take no lock themselves, so a command that changes the store first acquires a
 * `StoreLock` and then loads the manifest afresh. Logs are read value by value, and a line that
 * does not parse is skipped without spoiling the rest.
 */
#include "commands/archive/store.hpp"

#include <fcntl.h>
#include <re2/re2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "platform/known_folders.hpp"
#include "platform/process.hpp"
#include "records/message.hpp"
#include "records/view_reader.hpp"
#include "utils/fs.hpp"
#include "utils/json_fast.hpp"
#include "utils/json_read.hpp"
#include "utils/line_readers.hpp"
#include "utils/paths.hpp"
#include "utils/text.hpp"
#include "utils/write_replace.hpp"

namespace lorevane::commands::archive {
namespace fs = std::filesystem;
using utils::os_error_text;
using records::view::bind;

namespace {

// Counted in characters, not bytes. The message in `validate_archive_id` spells out 120 and has to
// change along with it.
constexpr std::size_t kMaxIdChars = 120;
// With an underscore and an 8-character tail the longest id made from a slug has 50 + 1 + 8 = 59
// characters, well within the limit for ids.
constexpr std::size_t kMaxSlugChars = 50;
constexpr std::size_t kSummaryBuffer = 8 * 1024;

using E = ArchiveEntry;
// Ties each JSON key to its member for reading. `to_json` below writes the same keys by hand, so a
// new member has to be added in both places and the count of 10 raised.
constexpr records::view::Record<E, 10> kEntry{"struct ArchiveEntry",
                                              bind<&E::id>("id"),
                                              bind<&E::name>("name"),
                                              bind<&E::description>("description"),
                                              bind<&E::created_at>("createdAt"),
                                              bind<&E::source_provider>("sourceProvider"),
                                              bind<&E::source_project_path>("sourceProjectPath"),
                                              bind<&E::source_project_name>("sourceProjectName"),
                                              bind<&E::session_count>("sessionCount"),
                                              bind<&E::total_size_bytes>("totalSizeBytes"),
                                              bind<&E::include_subagents>("includeSubagents")};
constexpr records::view::Record<ArchiveManifest, 2> kManifest{
    "struct ArchiveManifest", bind<&ArchiveManifest::version>("version"),
    records::view::nested_list<&ArchiveManifest::archives, kEntry>("archives", true)};

std::string shown(const fs::path& p) { return utils::path_to_string(p); }

// Whole text of a manifest file; a file that is not UTF-8 is unreadable.
utils::IoResult<std::string> read_utf8_file(const fs::path& path) {
  auto text = utils::read_regular_file(path);
  if (!text) return text.error();
  // Bad UTF-8 is reported in the same error type as a failed read, so that callers handle both in
  // one branch.
  if (!utils::is_valid_utf8(*text)) return utils::IoError{EINVAL, true, "stream did not contain valid UTF-8"};
  return std::move(text).value();
}

// Counts the bytes that do not continue a character (those not of the form 10xxxxxx): "é" takes
// two bytes and counts once.
std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// The hyphen is left out on purpose of the loop in `slugify_archive_name`: there it is treated
// like a replaced character, so that runs of it collapse too.
bool is_slug_char(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// One mutex for the whole process, whatever store path is used. It is not recursive: a thread that
// holds a `StoreLock` must not acquire a second one.
std::mutex& store_mutex() {
  static std::mutex m;
  return m;
}

// The values of a session log, line by line, by the summary's reading rules.
template <class OnValue>
void for_each_session_value(const fs::path& path, OnValue&& on_value) {
  // A file that cannot be opened gives no values, so callers see a count of 0 and no title, not an
  // error.
  auto fd = utils::open_regular_file(path);
  if (!fd) return;
  utils::LenientLines lines(std::move(fd).value(), kSummaryBuffer, UINT64_MAX, utils::InvalidUtf8::end_reading);
  while (auto line = lines.next()) {
    if (utils::trim_unicode_whitespace(*line).empty()) continue;
    utils::json_fast::Element value;
    try {
      value = utils::json_fast::parse(*line);
    } catch (const utils::json_fast::ReadError&) {
      continue;
    }
    // The value and the strings taken from it point into the parser's document, which may be gone
    // once the next line is parsed. A callback must copy what it wants to keep.
    on_value(value);
  }
}

// The members a summary looks at; of a key given twice the later counts.
struct SummaryKeys {
  // Unset means that the key is absent. A key with a value of the wrong type is set, and the
  // readers below ignore it.
  std::optional<utils::json_fast::Element> is_sidechain, timestamp, type, ai_title, summary;
};

SummaryKeys summary_keys(utils::json_fast::Element v) {
  SummaryKeys keys;
  simdjson::dom::object obj;
  // A line that is no object, such as `42`, gives no keys; without a sidechain flag it still
  // counts as a message.
  if (v.get(obj) != simdjson::SUCCESS) return keys;
  // Walks through the members because a lookup by key in simdjson would give the first of two
  // equal keys, not the later one.
  for (auto member : obj) {
    std::string_view k = member.key;
    if (k == "isSidechain") keys.is_sidechain = member.value;
    else if (k == "timestamp") keys.timestamp = member.value;
    else if (k == "type") keys.type = member.value;
    else if (k == "aiTitle") keys.ai_title = member.value;
    else if (k == "summary") keys.summary = member.value;
  }
  return keys;
}

// The view is valid only as long as the parsed line it points into.
std::optional<std::string_view> string_of(const std::optional<utils::json_fast::Element>& v) {
  std::string_view s;
  if (v && v->get(s) == simdjson::SUCCESS) return s;
  return std::nullopt;
}

// Only a boolean `true` takes a line out of the count; `false`, a missing flag and the text
// `"true"` leave it in.
bool counts_as_message(const SummaryKeys& keys) {
  bool flag = false;
  return !(keys.is_sidechain && keys.is_sidechain->get(flag) == simdjson::SUCCESS && flag);
}

}  // namespace

// ---------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------
Json to_json(const ArchiveEntry& e) {
  // A missing description is written as null, so the key is there in any case.
  Json j = Json::object();
  j["id"] = e.id;
  j["name"] = e.name;
  j["description"] = e.description ? Json(*e.description) : Json(nullptr);
  j["createdAt"] = e.created_at;
  j["sourceProvider"] = e.source_provider;
  j["sourceProjectPath"] = e.source_project_path;
  j["sourceProjectName"] = e.source_project_name;
  j["sessionCount"] = e.session_count;
  j["totalSizeBytes"] = e.total_size_bytes;
  j["includeSubagents"] = e.include_subagents;
  return j;
}

Json to_json(const ArchiveManifest& m) {
  Json archives = Json::array();
  for (const auto& e : m.archives) archives.push_back(to_json(e));
  Json j = Json::object();
  j["version"] = m.version;
  j["archives"] = std::move(archives);
  return j;
}

Result<ArchiveManifest> parse_archive_manifest(std::string_view text) {
  // The JSON parser would step over a byte-order mark; the format has none.
  if (text.starts_with("\xEF\xBB\xBF")) return Error("expected value at line 1 column 1");
  return records::view::read_text_into(text, kManifest);
}

// ---------------------------------------------------------------------------
// Folders
// ---------------------------------------------------------------------------
Result<fs::path> archives_dir() {
  // Gives the path only; nothing is created or checked until `ensure_archives_dir` runs before a
  // lock or a save.
  auto home = platform::home_dir();
  if (!home) return Error("Could not find home directory");
  return *home / ".lorevane" / "archives";
}

Result<void> ensure_archives_dir(const fs::path& archives) {
  struct stat st {};
  // Follows links, so a link to a directory will do as the store. Whatever makes stat fail leads
  // to the attempt to create the folder, whose error is the one reported.
  if (::stat(archives.c_str(), &st) != 0) {
    std::error_code ec;
    // Creates missing parents as well, and a directory that another process has made in the
    // meantime is no error.
    fs::create_directories(archives, ec);
    if (ec) return Error("Failed to create archives directory: " + os_error_text(ec.value()));
    return ok();
  }
  if (!S_ISDIR(st.st_mode)) return Error("Archives path exists but is not a directory: " + shown(archives));
  return ok();
}

// Says nothing about whether the folder exists; callers that need it ask `check_existing_dir`.
Result<fs::path> archive_dir_for_id(const fs::path& archives, std::string_view id) {
  LRV_TRY(validate_archive_id(id));
  return archives / std::string(id);
}

// ---------------------------------------------------------------------------
// Ids
// ---------------------------------------------------------------------------
Result<void> validate_archive_id(std::string_view id) {
  // The pattern at the end would by itself refuse whatever these checks refuse, except an id that
  // is too long; the earlier ones give a more exact message. `a/b` is reported for forbidden
  // characters, `.a` for its dot, and `a b` only fails at the pattern.
  if (id.empty()) return Error("Archive ID must not be empty");
  if (char_count(id) > kMaxIdChars)
    return Error(fmt::format("Invalid archive ID '{}': exceeds maximum length of 120 characters", id));
  if (utils::trim_unicode_whitespace(id).size() != id.size())
    return Error(fmt::format("Invalid archive ID '{}': must not have leading or trailing whitespace", id));
  if (id.find_first_of("/\\") != id.npos || id.find("..") != id.npos || id.find('\0') != id.npos)
    return Error(fmt::format("Invalid archive ID '{}': contains forbidden characters", id));
  if (id.front() == '.' || id.back() == '.')
    return Error(fmt::format("Invalid archive ID '{}': must not start or end with a dot", id));
  // Compiled on the first call and then shared; matching against a constant RE2 object may run in
  // several threads at once.
  static const RE2 allowed("^[A-Za-z0-9_-]+$");
  if (!RE2::FullMatch(re2::StringPiece(id.data(), id.size()), allowed))
    return Error(fmt::format("Invalid archive ID '{}': only letters, numbers, underscores, and hyphens are allowed", id));
  return ok();
}

bool is_uuid_id(std::string_view id) {
  // Lower-case digits only: an id with upper-case ones is not taken for a bare UUID, and the
  // listing does not migrate it.
  static const RE2 uuid("^[a-f0-9]{8}-[a-f0-9]{4}-[a-f0-9]{4}-[a-f0-9]{4}-[a-f0-9]{12}$");
  return RE2::FullMatch(re2::StringPiece(id.data(), id.size()), uuid);
}

std::string slugify_archive_name(std::string_view name) {
  // "Café notes!" becomes `Caf-notes-` in the loop, as "é" and the space share one hyphen, and
  // `Caf-notes` once the ends are stripped.
  std::string_view trimmed = utils::trim_unicode_whitespace(name);
  std::string slug;
  slug.reserve(trimmed.size());
  // Every character that is not kept becomes one "-", whatever its length in
  // bytes; runs of them collapse into one.
  for (std::size_t i = 0; i < trimmed.size(); ++i) {
    auto c = static_cast<unsigned char>(trimmed[i]);
    if ((c & 0xC0) == 0x80) continue;  // the rest of a character already replaced
    char out = is_slug_char(c) ? static_cast<char>(c) : '-';
    // Also applies to hyphens in the name itself: `a--b` gives `a-b`.
    if (out == '-' && !slug.empty() && slug.back() == '-') continue;
    slug.push_back(out);
  }
  auto first = slug.find_first_not_of("-.");
  // A name such as "!!!" leaves only a hyphen and so has no slug; rename and migration then keep
  // the old id.
  if (first == slug.npos) return {};
  slug = slug.substr(first, slug.find_last_not_of("-.") - first + 1);
  // The slug is plain ASCII by now, so the cut cannot split a character. It may leave a hyphen at
  // the new end, which is why the end is stripped once more below.
  if (slug.size() > kMaxSlugChars) slug.resize(kMaxSlugChars);
  while (!slug.empty() && slug.back() == '-') slug.pop_back();
  return slug;
}

// ---------------------------------------------------------------------------
// Manifests
// ---------------------------------------------------------------------------
Result<ArchiveManifest> load_archive_manifest(const fs::path& archives) {
  const fs::path path = archives / kRootManifestName;
  struct stat st {};
  // A store that was never written to has no root manifest and reads as an empty one. A file that
  // is there but cannot be read or parsed is an error, so that a later save does not replace it
  // with an empty list.
  if (::stat(path.c_str(), &st) != 0) return ArchiveManifest{};
  auto text = read_utf8_file(path);
  if (!text) return Error("Failed to read archive manifest: " + text.message());
  auto manifest = parse_archive_manifest(*text);
  if (!manifest) return Error("Failed to parse archive manifest: " + manifest.error());
  return std::move(manifest).value();
}

// The caller should hold the store lock and have loaded `manifest` under it; otherwise the save
// may drop an entry that another process has just added.
Result<void> save_archive_manifest(const fs::path& archives, const ArchiveManifest& manifest) {
  LRV_TRY(ensure_archives_dir(archives));
  const fs::path path = archives / kRootManifestName;
  std::string text;
  try {
    // Throws on text that is not UTF-8, for example in a name. It is caught here, before any file
    // is touched.
    text = to_json(manifest).dump(2);
  } catch (const std::exception& e) {
    return Error(fmt::format("Failed to serialize archive manifest: {}", e.what()));
  }
  static constexpr utils::TempFileTexts kTexts{"Failed to create temp manifest file: {1}",
                                               "Failed to write temp manifest file: {1}",
                                               "Failed to sync temp manifest file: {1}"};
  return replace_manifest_file(path, text, kTexts);
}

Result<void> replace_manifest_file(const fs::path& target, std::string_view bytes, const utils::TempFileTexts& texts) {
  // `x.json` gets the temporary name `x.json.<uuid>.tmp`. It lies in the same folder, so that the
  // replacement stays within one file system, and the fresh UUID keeps two writers from sharing a
  // file.
  fs::path temp = target;
  temp.replace_extension(fmt::format("json.{}.tmp", records::new_uuid_v4()));
  return utils::write_and_replace(temp, target, bytes, texts);
}

Result<void> write_bytes_atomically(const fs::path& target, std::string_view bytes) {
  static constexpr utils::TempFileTexts kTexts{"Failed to create temp file '{0}': {1}",
                                               "Failed to write temp file '{0}': {1}",
                                               "Failed to sync temp file '{0}': {1}"};
  return replace_manifest_file(target, bytes, kTexts);
}

// May throw on text that is not UTF-8, so the call belongs inside a try block.
std::string archive_manifest_text(const Json& value) { return sort_keys(value).dump(2); }

Result<void> rewrite_archive_manifest_file(const fs::path& path, std::string_view new_id,
                                           const std::optional<std::string>& new_name) {
  struct stat st {};
  // A missing manifest counts as success, so an archive without one can still be renamed or
  // migrated.
  if (::stat(path.c_str(), &st) != 0) return ok();
  auto text = read_utf8_file(path);
  if (!text) return Error(fmt::format("Failed to read per-archive manifest '{}': {}", shown(path), text.message()));
  Json value;
  try {
    // The parsed value is changed in place, not read into a record, so members that this code does
    // not know survive the rewrite.
    value = utils::json_read::parse_text(*text);
  } catch (const utils::json_read::ReadError& e) {
    return Error(fmt::format("Failed to parse per-archive manifest '{}': {}", shown(path), e.what()));
  }
  // A file that holds just `null` is treated as an empty object and gets its first members here.
  if (value.is_null()) value = Json::object();
  if (!value.is_object())
    return Error(fmt::format("Failed to update per-archive manifest '{}': its top level is not an object", shown(path)));
  value["archiveId"] = std::string(new_id);
  // The migration to new ids passes no name, and the stored one then stays as it is.
  if (new_name) value["name"] = *new_name;
  std::string bytes;
  try {
    bytes = archive_manifest_text(value);
  } catch (const std::exception& e) {
    return Error(fmt::format("Failed to serialize per-archive manifest '{}': {}", shown(path), e.what()));
  }
  return write_bytes_atomically(path, bytes);
}

// ---------------------------------------------------------------------------
// Store lock
// ---------------------------------------------------------------------------
Result<StoreLock> StoreLock::acquire(const fs::path& archives) {
  // The lock file lies inside the store folder, which therefore has to exist first.
  LRV_TRY(ensure_archives_dir(archives));
  // The mutex comes before the file lock, so threads of this process queue here. If the file lock
  // fails, `guard` frees the mutex on return; after success `release` gives it up still locked,
  // and the destructor takes over.
  std::unique_lock guard(store_mutex());
  auto fd = utils::lock_file_exclusive(archives / kLockFileName);
  if (!fd) return Error("Failed to lock the archive store: " + fd.message());
  guard.release();  // the lock object unlocks the mutex
  return StoreLock(std::move(fd).value());
}

// The duty to unlock the mutex travels with the descriptor: of the two objects only the one with
// `fd_` set may unlock it.
StoreLock::StoreLock(StoreLock&& other) noexcept : fd_(std::move(other.fd_)) {}

StoreLock::~StoreLock() {
  if (!fd_) return;
  // The reverse of the order in `acquire`: the file lock ends first, so the next thread to get the
  // mutex does not meet this object's file lock. The mutex must be unlocked by the thread that
  // locked it, so a `StoreLock` may not be destroyed on another one.
  fd_.reset();  // closing the descriptor ends the flock
  store_mutex().unlock();
}

// ---------------------------------------------------------------------------
// Checks
// ---------------------------------------------------------------------------
namespace {
// The entry's own metadata (links not followed); none when nothing is there.
Result<std::optional<struct stat>> own_metadata(const fs::path& path, std::string_view label) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) return std::optional<struct stat>(st);
  // Only ENOENT means that nothing is there; a denied permission, for instance, is an error and
  // must not pass for absence.
  if (errno == ENOENT) return std::optional<struct stat>();
  return Error(fmt::format("Failed to inspect {}: {}", label, os_error_text(errno)));
}
}  // namespace

Result<void> check_existing_file(const fs::path& path, std::string_view label) {
  LRV_TRY_ASSIGN(auto st, own_metadata(path, label));
  if (!st) return Error(fmt::format("{} not found: {}", label, shown(path)));
  if (S_ISLNK(st->st_mode)) return Error(fmt::format("{} must not be a symlink: {}", label, shown(path)));
  if (S_ISDIR(st->st_mode)) return Error(fmt::format("{} is not a file: {}", label, shown(path)));
  return ok();
}

// Three outcomes: true for a real directory, false when nothing is there, and an error for a link
// or anything else. The caller decides what false means: for an archive folder it is "not found",
// for its `sessions` folder an empty list.
Result<bool> check_existing_dir(const fs::path& path, std::string_view label) {
  LRV_TRY_ASSIGN(auto st, own_metadata(path, label));
  if (!st) return false;
  if (S_ISLNK(st->st_mode)) return Error(fmt::format("{} must not be a symlink: {}", label, shown(path)));
  if (S_ISDIR(st->st_mode)) return true;
  return Error(fmt::format("{} is not a directory: {}", label, shown(path)));
}

// ---------------------------------------------------------------------------
// Session files
// ---------------------------------------------------------------------------
SessionFileSummary summarize_archived_session(const fs::path& path) {
  SessionFileSummary out;
  std::optional<std::string> ai_title, summary;
  bool first = true;
  for_each_session_value(path, [&](utils::json_fast::Element v) {
    SummaryKeys keys = summary_keys(v);
    if (counts_as_message(keys)) ++out.message_count;
    // The first and last timestamps go by their place in the file, not by their value. Lines of a
    // sidechain add to them too, although they are not counted as messages.
    if (auto ts = string_of(keys.timestamp)) {
      if (first) out.first_timestamp = std::string(*ts);
      first = false;
      out.last_timestamp = std::string(*ts);
    }
    auto type = string_of(keys.type);
    // The last title that is not blank wins; a blank one leaves an earlier title in place.
    if (type == "ai-title")
      if (auto t = string_of(keys.ai_title)) {
        std::string_view trimmed = utils::trim_unicode_whitespace(*t);
        if (!trimmed.empty()) ai_title = std::string(trimmed);
      }
    // The last summary wins and is kept untrimmed.
    if (type == "summary")
      if (auto s = string_of(keys.summary)) summary = std::string(*s);
  });
  // A title from an `ai-title` line beats a summary wherever the two stand: a log with the title
  // "Plan" followed by the summary "Draft" gives "Plan".
  out.title = ai_title ? std::move(ai_title) : std::move(summary);
  return out;
}

// Counts by the same rule as `summarize_archived_session`, so both give the same number for one
// log. An unreadable file gives 0.
std::uint64_t count_session_messages(const fs::path& path) {
  std::uint64_t n = 0;
  for_each_session_value(path, [&](utils::json_fast::Element v) {
    if (counts_as_message(summary_keys(v))) ++n;
  });
  return n;
}

}  // namespace lorevane::commands::archive
