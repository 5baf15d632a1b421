#pragma once
// The Codex thread index, `state_5.sqlite` in the base folder: one row per
// session with its title. The session list reads the titles; a rename
// writes one, and a delete drops the row. The database is never created
// and its schema never changed.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "providers/kit/sqlite.hpp"
#include "providers/registry.hpp"

namespace lorevane::providers::codex {

inline constexpr std::string_view kStateDbName = "state_5.sqlite";

// Thread id to a title the user gave (not merely the first user message).
using ThreadTitles = std::unordered_map<std::string, std::string>;

// Never fails: a missing, locked or malformed index gives no titles.
ThreadTitles read_thread_titles(const ReaderContext& ctx);
ThreadTitles read_thread_titles_at(const std::filesystem::path& base);

// Read-write on the existing index of `base`.
Result<kit::SqliteDb> open_state_db(const std::filesystem::path& base);

// Sets the title of the rollout's thread; an empty or blank title resets it
// to the thread's first user message. The rollout is never written.
Result<records::SessionRenameResult> rename_thread(const ReaderContext& ctx, std::string_view file_path,
                                                   std::string_view new_title);

// The thread id of a rollout that can have a row to drop, read from the
// rollout while it is still in place; none without an index or an id.
Result<std::optional<std::string>> thread_id_for_rollout(const ReaderContext& ctx, std::string_view file_path);
// Drops the row of `thread_id`; nothing to do without an index.
Result<void> delete_thread_row(const ReaderContext& ctx, std::string_view thread_id);

}  // namespace lorevane::providers::codex
