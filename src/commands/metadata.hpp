#pragma once
// The user data of ~/.lorevane/user-data.json: the store behind one lock,
// and the commands that load, change and question it.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app.hpp"
#include "records/user_data.hpp"

namespace lorevane::commands::metadata {

using records::ProjectMetadata;
using records::SessionMetadata;
using records::UserMetadata;

// One holder at a time, admitted strictly in the order the callers arrived,
// so a burst of changes is applied in the order it was issued.
class FifoLock {
 public:
  class [[nodiscard]] Guard {
   public:
    explicit Guard(FifoLock& lock);
    ~Guard();
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

   private:
    FifoLock& lock_;
  };
  Guard acquire() { return Guard(*this); }

 private:
  std::mutex mutex_;
  std::condition_variable turn_;
  std::uint64_t next_ticket_ = 0;
  std::uint64_t serving_ = 0;
};

// The last record a load or change completed. Its mutex is held only to copy
// a record in or out or to answer a question, never during file work. A
// holder that fails part-way leaves the guard unusable, since the record it
// was touching can no longer be trusted.
class MetadataCache {
 public:
  template <class F>
  auto ask(F&& question) -> Result<decltype(question(std::declval<const std::optional<UserMetadata>&>()))> {
    std::lock_guard lock(mutex_);
    if (poisoned_) return poisoned_error();
    PoisonOnThrow watch(poisoned_);
    return question(std::as_const(value_));
  }
  Result<std::optional<UserMetadata>> get() {
    return ask([](const std::optional<UserMetadata>& v) { return v; });
  }
  Result<void> put(UserMetadata record);

 private:
  struct PoisonOnThrow {
    explicit PoisonOnThrow(bool& flag) : flag_(flag), pending_(std::uncaught_exceptions()) {}
    ~PoisonOnThrow() {
      if (std::uncaught_exceptions() > pending_) flag_ = true;
    }
    bool& flag_;
    int pending_;
  };
  static Error poisoned_error();

  std::mutex mutex_;
  bool poisoned_ = false;
  std::optional<UserMetadata> value_;
};

// One version of the user-data file. Saves replace the file instead of
// writing into it, so another process's save changes at least one of these.
struct MetadataFileStamp {
  bool present = false;
  std::uint64_t device = 0, inode = 0, size = 0;
  std::int64_t modified_ns = 0;
  bool operator==(const MetadataFileStamp&) const = default;
};

// The managed state: created empty at start-up; the file is read on the
// first load, not before.
struct MetadataState {
  FifoLock lock;
  MetadataCache cache;
  // The file version the cached record was read from or saved as; used
  // only while `lock` is held.
  std::optional<MetadataFileStamp> cached_stamp;
  // Set by a front door that may not move the server to other data folders
  // (browser mode): a change that would make it read more folders is refused
  // with the data-folder refusal, whichever command makes it.
  std::atomic<bool> data_folders_fixed{false};
};

// ~/.lorevane; "Could not find home directory" without a home folder.
Result<std::filesystem::path> metadata_folder();
std::filesystem::path metadata_file_in(const std::filesystem::path& folder);

// A missing file is the default user data; any other failure is an error, so
// that a file we could not read is never taken for an empty one.
Result<UserMetadata> read_metadata_file(const std::filesystem::path& file);

// Writes the record whole into `folder` through a fresh temporary file and
// an atomic rename. A file already there that does not read as user data is
// first copied beside it ("user-data.json.unparsable-<time>"), so replacing
// it loses nothing.
Result<void> save_metadata_file(const std::filesystem::path& folder, const UserMetadata& record);

// Reads the file under the lock and makes it the cached record.
Result<UserMetadata> load_user_metadata(MetadataState& state, const std::filesystem::path& folder);

// How a change relates to the stored record.
enum class ChangeBase {
  Stored,    // edits part of it: starts from the cached record, or the file
  Replaced,  // replaces it whole: nothing is read
};
using Change = std::function<void(UserMetadata&)>;

// Under the lock, and under an exclusive lock on the file
// "user-data.json.lock" beside it that every process saving into `folder`
// takes: applies `change` to a copy of the record, saves it, and makes it
// the cached record. A partial change starts from the file instead of the
// cached record when another process saved since; with nothing cached and
// a file that cannot be read, it writes nothing. With `data_folders_fixed`
// set, a change that widens the data folders writes nothing either.
Result<UserMetadata> apply_metadata_change(MetadataState& state, const std::filesystem::path& folder, ChangeBase base,
                                           const Change& change);

// Removes the temporary files ("user-data.json.<pid>-<n>.tmp") that saves
// of processes no longer running left in `folder`, once older than `min_age`.
void remove_stale_temp_files(const std::filesystem::path& folder, std::chrono::seconds min_age);

// Entries carrying nothing are removed instead of stored.
void set_session_entry(UserMetadata& m, const std::string& session_id, SessionMetadata entry);
void set_project_entry(UserMetadata& m, const std::string& project_key, ProjectMetadata entry);

// The user's name for a session, else the fallback.
std::optional<std::string> session_display_name(const std::optional<UserMetadata>& cached,
                                                const std::string& session_id,
                                                const std::optional<std::string>& fallback);

// A project key is an absolute path or a provider's virtual project path,
// which that provider's row checks.
Result<void> validate_project_key(std::string_view key);

// `*` and `?` over Unicode characters, case-sensitive; no escapes, no sets.
// Runs without backtracking, so hostile patterns cost at most
// pattern length times text length.
bool glob_match(std::string_view pattern, std::string_view text);

// Hidden by the project's own flag or by a hidden pattern.
bool project_is_hidden(const UserMetadata& m, std::string_view project_key);

Result<Json> get_metadata_folder_path_cmd(const Args& args, App& app);
Result<Json> load_user_metadata_cmd(const Args& args, App& app);
Result<Json> save_user_metadata_cmd(const Args& args, App& app);
Result<Json> update_session_metadata_cmd(const Args& args, App& app);
Result<Json> update_project_metadata_cmd(const Args& args, App& app);
Result<Json> get_session_display_name_cmd(const Args& args, App& app);
Result<Json> update_user_settings_cmd(const Args& args, App& app);
Result<Json> is_project_hidden_cmd(const Args& args, App& app);

}  // namespace lorevane::commands::metadata
