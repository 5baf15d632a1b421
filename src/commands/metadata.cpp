/*
 * Keeps the user data in one JSON file, with a cached copy in memory and a stamp telling which
 * version of the file that copy matches. A change takes the in-process lock, then the lock file
 * shared between processes, picks its base record, edits it, saves it through a temporary file and
 * a replace, and then updates cache and stamp. Loading takes the in-process lock alone. Questions
 * about display names and hidden projects are answered from the cache without touching the file,
 * so they see nothing until a load or change has filled it.
 */
#include "commands/metadata.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <optional>
#include <vector>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "commands/data_folders.hpp"
#include "platform/known_folders.hpp"
#include "platform/process.hpp"
#include "providers/registry.hpp"
#include "utils/fs.hpp"
#include "utils/log.hpp"
#include "utils/paths.hpp"
#include "utils/text.hpp"
#include "utils/write_replace.hpp"

namespace lorevane::commands::metadata {
namespace {

namespace fs = std::filesystem;
using utils::os_error_text;
using records::UserSettings;

constexpr std::string_view kTarget = "lorevane_lib::commands::metadata";
constexpr std::string_view kFileName = "user-data.json";
constexpr std::string_view kLockName = "user-data.json.lock";
// project_is_hidden skips a pattern over either limit, which bounds the work glob_match does per
// project. The length is in bytes, not characters.
constexpr std::size_t kMaxPatternBytes = 256;
constexpr std::size_t kMaxPatternWildcards = 10;

// U8_NEXT moves i past one sequence and gives a negative value for ill-formed bytes, which become
// U+FFFD so that matching can go on. The byte count is enough to reserve, since a code point takes
// at least one byte: "é*" is 3 bytes and gives 2 entries.
std::vector<UChar32> code_points(std::string_view s) {
  std::vector<UChar32> out;
  out.reserve(s.size());
  std::int32_t i = 0;
  const auto n = static_cast<std::int32_t>(s.size());
  while (i < n) {
    UChar32 c;
    U8_NEXT(s.data(), i, n, c);
    out.push_back(c < 0 ? 0xFFFD : c);
  }
  return out;
}

bool is_valid_utf8(std::string_view s) {
  std::int32_t i = 0;
  const auto n = static_cast<std::int32_t>(s.size());
  while (i < n) {
    UChar32 c;
    U8_NEXT(s.data(), i, n, c);
    if (c < 0) return false;
  }
  return true;
}

// ENOTDIR means that a parent in the path is not a directory, so the file cannot exist there
// either.
bool is_missing(int err) { return err == ENOENT || err == ENOTDIR; }

Error read_error(std::string_view cause) { return Error{fmt::format("Failed to read metadata file: {}", cause)}; }

// What the file holds, checked as text and as user data.
Result<UserMetadata> parse_file_text(std::string_view text) {
  // Checked before parsing, so bad bytes are reported as a read error and not as a parse error.
  if (!is_valid_utf8(text)) return read_error("stream did not contain valid UTF-8");
  auto parsed = records::parse_user_metadata(text);
  if (!parsed) return Error{fmt::format("Failed to parse metadata: {}", parsed.error())};
  return parsed;
}

// Writes `bytes` to a file beside `file` under a name not yet taken.
Result<fs::path> keep_copy(const fs::path& file, std::string_view bytes) {
  // UTC to the second. Copies made within the same second get the same stamp, which is why the
  // loop below adds -1, -2 and so on up to -999.
  const std::string stamp = fmt::format(
      "{:%Y%m%dT%H%M%S}", fmt::gmtime(std::chrono::system_clock::to_time_t(std::chrono::system_clock::now())));
  for (int n = 0; n < 1000; ++n) {
    fs::path copy = file;
    copy += n == 0 ? fmt::format(".unparsable-{}", stamp) : fmt::format(".unparsable-{}-{}", stamp, n);
    struct stat st {};
    // lstat does not follow links, so a dangling symlink also counts as a taken name. When lstat
    // fails for a reason other than a missing file, the write below is still tried and its error
    // is the one reported.
    if (::lstat(copy.c_str(), &st) == 0) continue;
    auto written = utils::write_temp_file(copy, bytes);
    if (!written) return Error{fmt::format("Failed to keep a copy of the unparsable metadata file: {}", written.error())};
    return copy;
  }
  return Error{"Failed to keep a copy of the unparsable metadata file: no free name"};
}

// Before the stored file is replaced: a file we cannot read stops the save,
// and one that does not read as user data is copied aside.
Result<void> guard_existing_file(const fs::path& file) {
  auto bytes = utils::read_regular_file(file);
  if (!bytes) {
    // With no file there is nothing to preserve, so a first save passes. The code is compared with
    // errno values just for errors not flagged as invalid input.
    if (!bytes.error().invalid_input && is_missing(bytes.error().code)) return ok();
    return read_error(bytes.message());
  }
  if (parse_file_text(*bytes).ok()) return ok();
  // A failed copy returns here, before the caller replaces the file, so the unparsable bytes stay
  // where they are.
  LRV_TRY_ASSIGN(auto copy, keep_copy(file, *bytes));
  utils::log::warn(kTarget, "kept the unparsable metadata file as {}", utils::path_to_string(copy));
  return ok();
}

// A fresh name per save: two writers never share a temporary file.
fs::path temp_path_for(const fs::path& file) {
  // The process id separates processes and the counter separates saves within one, as in
  // user-data.json.4321-0.tmp. temp_file_owner parses this form, so the two must change together.
  static std::atomic<std::uint64_t> counter{0};
  fs::path temp = file;
  temp += fmt::format(".{}-{}.tmp", ::getpid(), counter.fetch_add(1));
  return temp;
}

// The process that named a temporary file of `temp_path_for`, by its name.
std::optional<pid_t> temp_file_owner(std::string_view name) {
  const std::string prefix = std::string(kFileName) + ".";
  if (!name.starts_with(prefix) || !name.ends_with(".tmp")) return std::nullopt;
  // For user-data.json.4321-7.tmp the prefix is 15 characters and the ending 4, which leaves
  // "4321-7". In user-data.json.tmp the prefix and the ending share a dot, so the length wraps to
  // the maximum, rest becomes "tmp", and the missing dash rejects it.
  std::string_view rest = name.substr(prefix.size(), name.size() - prefix.size() - 4);
  const auto dash = rest.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  auto all_digits = [](std::string_view t) {
    return !t.empty() && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  // Both sides must be non-empty digits. A second dash, as in "12-3-4", fails because it lands in
  // the right-hand part.
  if (!all_digits(rest.substr(0, dash)) || !all_digits(rest.substr(dash + 1))) return std::nullopt;
  pid_t pid = 0;
  auto [end, ec] = std::from_chars(rest.data(), rest.data() + dash, pid);
  // A number too large for pid_t is refused. Zero and negative values are refused because kill
  // would take them as process groups, not as one process.
  if (ec != std::errc{} || pid <= 0) return std::nullopt;
  return pid;
}

// A process we may not signal still exists.
bool process_exists(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

// Seconds and nanoseconds are joined into one count: 2 s and 5 ns become 2000000005. The leading
// true marks the file as present.
MetadataFileStamp stamp_of(const struct stat& st) {
  return {true, static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
          static_cast<std::uint64_t>(st.st_size),
          static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

// The file's version now: not present when it is missing, unknown when it
// cannot be examined.
std::optional<MetadataFileStamp> current_stamp(const fs::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) == 0) return stamp_of(st);
  // Two missing-file stamps compare equal, so defaults cached from a missing file stay valid until
  // a file appears.
  if (is_missing(errno)) return MetadataFileStamp{};
  return std::nullopt;
}

// The stamp is empty when the file was read but could not be examined. stored_record then does not
// trust the cached record and reads the file again.
struct StampedRecord {
  UserMetadata record;
  std::optional<MetadataFileStamp> stamp;
};

// Looks for the file first, to tell a missing file, which yields the defaults, from one that fails
// to open. A file that vanishes between the two steps is therefore an error and not an empty
// record.
Result<StampedRecord> read_stamped(const fs::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) {
    // Saved at once, because later calls may overwrite errno.
    int err = errno;
    if (is_missing(err)) return StampedRecord{records::default_user_metadata(), MetadataFileStamp{}};
    return read_error(os_error_text(err));
  }
  auto fd = utils::open_regular_file(file);
  if (!fd) return read_error(fd.message());
  auto bytes = utils::read_to_end(*fd);
  if (!bytes) return read_error(bytes.message());
  // From the descriptor that was read, so the stamp is that of these bytes
  // even when a save replaced the file meanwhile.
  std::optional<MetadataFileStamp> stamp;
  if (::fstat(fd->get(), &st) == 0) stamp = stamp_of(st);
  LRV_TRY_ASSIGN(auto record, parse_file_text(*bytes));
  return StampedRecord{std::move(record), stamp};
}

Result<void> ensure_folder(const fs::path& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) == 0) return ok();
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return Error{fmt::format("Failed to create metadata folder: {}", os_error_text(ec.value()))};
  return ok();
}

// Held by every process around a whole read-modify-write of the file. The
// lock file is never removed: a process that removed it could leave two
// others locking two different files.
Result<utils::UniqueFd> lock_folder(const fs::path& folder) {
  // The caller keeps the returned descriptor in scope for as long as it needs the lock.
  auto fd = utils::lock_file_exclusive(folder / kLockName);
  if (!fd) return Error{fmt::format("Failed to lock metadata file: {}", fd.message())};
  return std::move(fd).value();
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

}  // namespace

// ---------------------------------------------------------------------------
// Lock and cache
// ---------------------------------------------------------------------------
FifoLock::Guard::Guard(FifoLock& lock) : lock_(lock) {
  std::unique_lock l(lock_.mutex_);
  // Both counters start at 0, so the first caller draws ticket 0 and enters at once; the second
  // draws 1 and waits until the first guard's destructor raises serving_ to 1. The lock is not
  // recursive: a thread that acquires it again while holding it waits for itself forever.
  const std::uint64_t ticket = lock_.next_ticket_++;
  lock_.turn_.wait(l, [&] { return lock_.serving_ == ticket; });
}

FifoLock::Guard::~Guard() {
  {
    std::lock_guard l(lock_.mutex_);
    ++lock_.serving_;
  }
  // Waiters share one condition variable but wait for different tickets. Waking a single one could
  // pick the wrong thread, which would go back to sleep and leave the next in line waiting.
  lock_.turn_.notify_all();
}

// Returned by ask, get and put once an exception has escaped from a holder. The flag is never
// cleared, so the cache stays unusable for the life of the object.
Error MetadataCache::poisoned_error() {
  return Error{"Failed to lock metadata: poisoned lock: another task failed inside"};
}

Result<void> MetadataCache::put(UserMetadata record) {
  std::lock_guard lock(mutex_);
  if (poisoned_) return poisoned_error();
  // Declared after the lock guard and so destroyed before it, which means the flag is set while
  // the mutex is still held.
  PoisonOnThrow watch(poisoned_);
  value_ = std::move(record);
  return ok();
}

// ---------------------------------------------------------------------------
// The file
// ---------------------------------------------------------------------------
Result<fs::path> metadata_folder() {
  auto home = platform::home_dir();
  if (!home) return Error{"Could not find home directory"};
  return *home / ".lorevane";
}

fs::path metadata_file_in(const fs::path& folder) { return folder / kFileName; }

// Takes no lock and leaves the cache alone; the stamp is dropped.
Result<UserMetadata> read_metadata_file(const fs::path& file) {
  LRV_TRY_ASSIGN(auto read, read_stamped(file));
  return std::move(read.record);
}

// Takes no lock itself; apply_metadata_change calls it while holding both. The guard has to run
// before the replace, since afterwards the old bytes are gone. The temporary file sits in the same
// folder as its target, which keeps the rename within one file system.
Result<void> save_metadata_file(const fs::path& folder, const UserMetadata& record) {
  LRV_TRY(ensure_folder(folder));
  const fs::path file = metadata_file_in(folder);
  LRV_TRY(guard_existing_file(file));
  return utils::write_and_replace(temp_path_for(file), file, records::serialize_user_metadata_pretty(record));
}

// ---------------------------------------------------------------------------
// Load and change
// ---------------------------------------------------------------------------
Result<UserMetadata> load_user_metadata(MetadataState& state, const fs::path& folder) {
  // Held over the read and both updates, so the cached record and its stamp describe the same
  // version. The lock file is not needed: saves swap the file whole, so a reader gets the old or
  // the new one. A failed read leaves the cache as it was.
  auto held = state.lock.acquire();
  LRV_TRY_ASSIGN(auto read, read_stamped(metadata_file_in(folder)));
  LRV_TRY(state.cache.put(read.record));
  state.cached_stamp = read.stamp;
  return std::move(read.record);
}

namespace {

// The record a partial change starts from: the cached one while the file is
// the version it came from, else the file.
Result<UserMetadata> stored_record(MetadataState& state, const fs::path& file) {
  LRV_TRY_ASSIGN(auto cached, state.cache.get());
  // The check that cached_stamp has a value matters: two unknown stamps would otherwise compare
  // equal and pass off an unverified record as current.
  if (cached && state.cached_stamp && current_stamp(file) == state.cached_stamp) return std::move(*cached);
  auto read = read_stamped(file);
  // Nothing cached yet, or another process saved since.
  if (read) return std::move(read->record);
  // If the file cannot even be read, as opposed to parsed, the change still ends without writing,
  // because guard_existing_file returns that error during the save.
  if (cached) {
    // The save keeps a copy of a file that does not read as user data.
    utils::log::warn(kTarget, "changing the cached user data; the file could not be read again: {}", read.error());
    return std::move(*cached);
  }
  // Starting from defaults would overwrite every stored entry.
  return std::move(read).take_error();
}

}  // namespace

Result<UserMetadata> apply_metadata_change(MetadataState& state, const fs::path& folder, ChangeBase base,
                                           const Change& change) {
  // This process's lock first, then the one shared with other processes.
  auto held = state.lock.acquire();
  // Comes before the lock, whose file is created inside this folder.
  LRV_TRY(ensure_folder(folder));
  // Lives until the function returns, so the choice of base, the edit and the save form one step
  // for other processes. Releasing it earlier could lose a save made in between.
  LRV_TRY_ASSIGN(auto across_processes, lock_folder(folder));
  const fs::path file = metadata_file_in(folder);
  const bool fixed = state.data_folders_fixed.load();
  UserMetadata record;
  std::optional<records::UserSettings> before;
  if (base == ChangeBase::Stored) {
    LRV_TRY_ASSIGN(record, stored_record(state, file));
    // Copied before the change runs, as the refusal check below needs the old settings beside the
    // new ones.
    if (fixed) before = record.settings;
  } else if (fixed) {
    // What the server reads now: a file that cannot be read adds nothing.
    auto stored = stored_record(state, file);
    // When the stored record cannot be had, the new settings are compared with the defaults.
    before = stored ? stored->settings : records::default_user_metadata().settings;
  }
  // Works on a local record outside the cache mutex, so a change that throws neither alters nor
  // poisons the cache.
  change(record);
  // Runs before the save, so a refused change leaves both the user data file and the cache as they
  // were.
  if (before)
    if (auto why = data_folders::settings_change_refusal(*before, record.settings, data_folders::own_data_folders()))
      return Error{std::move(*why)};
  // The file goes first: if writing fails, the cache still holds the record it had before.
  LRV_TRY(save_metadata_file(folder, record));
  LRV_TRY(state.cache.put(record));
  // Taken again because the replace made a new file. The lock file is still held, so another
  // process that honours it cannot have saved in between. If the file cannot be examined, the
  // stamp is empty and the next partial change reads the file.
  state.cached_stamp = current_stamp(file);
  return record;
}

void remove_stale_temp_files(const fs::path& folder, std::chrono::seconds min_age) {
  const auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::error_code ec;
  // A folder that cannot be opened or a failed step sets ec and ends the loop quietly.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& path = it->path();
    auto owner = temp_file_owner(path.filename().native());
    // This process's own files are skipped, since a save may be under way in another thread. If
    // the process id has been reused by a running process, the file is left for a later run.
    if (!owner || *owner == ::getpid() || process_exists(*owner)) continue;
    struct stat st {};
    // Symlinks and other non-regular entries are left alone. With a min_age of 60 a file 59
    // seconds old stays and one of exactly 60 goes.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || now - st.st_mtime < min_age.count()) continue;
    if (::unlink(path.c_str()) == 0)
      utils::log::info(kTarget, "removed {}, left by a save that did not finish", utils::path_to_string(path));
  }
}

// The entry takes the place of the old one whole; fields absent from it are not carried over.
// set_project_entry works the same way.
void set_session_entry(UserMetadata& m, const std::string& session_id, SessionMetadata entry) {
  if (entry.empty())
    m.sessions.erase(session_id);
  else
    m.sessions.insert_or_assign(session_id, std::move(entry));
}

void set_project_entry(UserMetadata& m, const std::string& project_key, ProjectMetadata entry) {
  if (entry.empty())
    m.projects.erase(project_key);
  else
    m.projects.insert_or_assign(project_key, std::move(entry));
}

std::optional<std::string> session_display_name(const std::optional<UserMetadata>& cached,
                                                const std::string& session_id,
                                                const std::optional<std::string>& fallback) {
  if (cached) {
    auto it = cached->sessions.find(session_id);
    // A session that is known but has no custom name also gets the fallback.
    if (it != cached->sessions.end() && it->second.custom_name) return it->second.custom_name;
  }
  return fallback;
}

// ---------------------------------------------------------------------------
// Project keys and visibility
// ---------------------------------------------------------------------------
Result<void> validate_project_key(std::string_view key) {
  // A provider's virtual project path is checked by its own row.
  for (const auto& row : providers::provider_rows()) {
    const providers::ProviderParts* parts = row.parts_or_null();
    // The first row that has a key check and a scheme matching the key decides alone. A key whose
    // scheme belongs to a row without a check goes on to the absolute path test below.
    if (!parts || !parts->project_key_error || !providers::begins_with_any(key, parts->project_schemes)) continue;
    if (auto error = parts->project_key_error(key)) return Error{std::move(*error)};
    return ok();
  }
  if (!starts_with(key, "/"))
    return Error{fmt::format("Project key must be absolute path or provider virtual path, got: {}", key)};
  return ok();
}

// Walks both texts once, returning to the last star on a mismatch. For "a*c" against "abcbc" the
// star first stands for nothing, grows to "b" so that c matches, and then, as text is left over,
// grows to "bcb" so that the final c ends both. A star also matches "/", and an empty pattern
// matches just an empty text.
bool glob_match(std::string_view pattern, std::string_view text) {
  const auto p = code_points(pattern);
  const auto t = code_points(text);
  constexpr std::size_t none = static_cast<std::size_t>(-1);
  std::size_t pi = 0, ti = 0;
  // The last `*` seen and the text position it currently stands for: on a
  // mismatch only that star needs to grow, earlier ones never do.
  std::size_t star = none, star_text = 0;
  while (ti < t.size()) {
    // Tested before equality, so a star in the pattern stays a wildcard even where the text has a
    // star too.
    if (pi < p.size() && p[pi] == '*') {
      star = pi++;
      star_text = ti;
    } else if (pi < p.size() && (p[pi] == '?' || p[pi] == t[ti])) {
      ++pi;
      ++ti;
    } else if (star != none) {
      pi = star + 1;
      ti = ++star_text;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  // Pattern left over after trailing stars means the text ended too early: "a?" does not match
  // "a".
  return pi == p.size();
}

bool project_is_hidden(const UserMetadata& m, std::string_view project_key) {
  auto it = m.projects.find(std::string(project_key));
  // A flag set to false does not exempt the project; the patterns are still tried.
  if (it != m.projects.end() && it->second.hidden.value_or(false)) return true;
  for (const auto& pattern : m.settings.hidden_patterns) {
    // An oversized pattern hides nothing: 256 bytes are accepted, 257 are skipped.
    if (pattern.size() > kMaxPatternBytes) continue;
    // Counting bytes is enough, because * and ? are ASCII and cannot occur inside a multi-byte
    // UTF-8 sequence.
    auto wildcards = std::count_if(pattern.begin(), pattern.end(), [](char c) { return c == '*' || c == '?'; });
    if (static_cast<std::size_t>(wildcards) > kMaxPatternWildcards) continue;
    if (glob_match(pattern, project_key)) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Commands
// ---------------------------------------------------------------------------
Result<Json> get_metadata_folder_path_cmd(const Args&, App&) {
  LRV_TRY_ASSIGN(auto folder, metadata_folder());
  return Json(utils::path_to_string(folder));
}

Result<Json> load_user_metadata_cmd(const Args&, App& app) {
  auto& state = app.managed<MetadataState>();
  LRV_TRY_ASSIGN(auto folder, metadata_folder());
  LRV_TRY_ASSIGN(auto record, load_user_metadata(state, folder));
  return records::to_json(record);
}

Result<Json> save_user_metadata_cmd(const Args& args, App& app) {
  auto metadata = args.required<UserMetadata>("metadata");
  auto& state = app.managed<MetadataState>();
  LRV_TRY_ASSIGN(auto folder, metadata_folder());
  // Moving out of the captured record is fine because apply_metadata_change calls the change once.
  LRV_TRY(apply_metadata_change(state, folder, ChangeBase::Replaced,
                                [&](UserMetadata& m) { m = std::move(metadata); }));
  return Json(nullptr);
}

Result<Json> update_session_metadata_cmd(const Args& args, App& app) {
  auto session_id = args.required<std::string>("sessionId");
  auto update = args.required<SessionMetadata>("update");
  auto& state = app.managed<MetadataState>();
  LRV_TRY_ASSIGN(auto folder, metadata_folder());
  LRV_TRY_ASSIGN(auto record, apply_metadata_change(state, folder, ChangeBase::Stored, [&](UserMetadata& m) {
                   set_session_entry(m, session_id, std::move(update));
                 }));
  return records::to_json(record);
}

Result<Json> update_project_metadata_cmd(const Args& args, App& app) {
  auto project_path = args.required<std::string>("projectPath");
  auto update = args.required<ProjectMetadata>("update");
  // Checked before the folder or a lock is touched, so a bad key leaves no trace on disk.
  LRV_TRY(validate_project_key(project_path));
  auto& state = app.managed<MetadataState>();
  LRV_TRY_ASSIGN(auto folder, metadata_folder());
  LRV_TRY_ASSIGN(auto record, apply_metadata_change(state, folder, ChangeBase::Stored, [&](UserMetadata& m) {
                   set_project_entry(m, project_path, std::move(update));
                 }));
  return records::to_json(record);
}

Result<Json> get_session_display_name_cmd(const Args& args, App& app) {
  auto session_id = args.required<std::string>("sessionId");
  auto fallback = args.optional<std::string>("fallbackSummary");
  auto& state = app.managed<MetadataState>();
  // Asked inside the cache, so the name is copied out and not the whole record. Before the first
  // load the fallback is returned.
  LRV_TRY_ASSIGN(auto name, state.cache.ask([&](const std::optional<UserMetadata>& cached) {
                   return session_display_name(cached, session_id, fallback);
                 }));
  return name ? Json(*name) : Json(nullptr);
}

Result<Json> update_user_settings_cmd(const Args& args, App& app) {
  auto settings = args.required<UserSettings>("settings");
  auto& state = app.managed<MetadataState>();
  LRV_TRY_ASSIGN(auto folder, metadata_folder());
  LRV_TRY_ASSIGN(auto record, apply_metadata_change(state, folder, ChangeBase::Stored, [&](UserMetadata& m) {
                   // Replaces the settings as a whole and leaves sessions and projects as stored.
                   m.settings = std::move(settings);
                 }));
  return records::to_json(record);
}

Result<Json> is_project_hidden_cmd(const Args& args, App& app) {
  auto project_path = args.required<std::string>("projectPath");
  LRV_TRY(validate_project_key(project_path));
  auto& state = app.managed<MetadataState>();
  LRV_TRY_ASSIGN(auto hidden, state.cache.ask([&](const std::optional<UserMetadata>& cached) {
                   // With nothing cached yet the answer is false, even if the file holds a
                   // matching pattern.
                   return cached.has_value() && project_is_hidden(*cached, project_path);
                 }));
  return Json(hidden);
}

}  // namespace lorevane::commands::metadata
