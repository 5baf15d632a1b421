#pragma once
// llm, the command-line tool, logs every prompt with the model's response
// as a row of `responses` in one SQLite database, `logs.db`, optionally
// grouped into named `conversations`. The whole log is one project,
// "llm://__all__"; each conversation is a session "llm://<id>", and the
// rows of no conversation gather in "llm://__none__" ("Ungrouped
// prompts"). A row gives a user message (the prompt) and an assistant
// message (the response). Every operation opens its own read-only
// connection and closes it before it returns.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "providers/context.hpp"
#include "providers/kit/sqlite.hpp"
#include "providers/registry.hpp"
#include "records/message.hpp"
#include "records/project.hpp"
#include "records/session.hpp"
#include "utils/result.hpp"

namespace lorevane::providers::llm {

inline constexpr std::string_view kId = "llm";
inline constexpr std::string_view kDisplayName = "llm";
inline constexpr std::string_view kScheme = "llm://";
inline constexpr std::string_view kLogTarget = "lorevane_lib::providers::llm";
inline constexpr std::string_view kProjectPath = "llm://__all__";
inline constexpr std::string_view kUngroupedId = "__none__";
inline constexpr std::string_view kUngroupedTitle = "Ungrouped prompts";

// $LLM_USER_PATH/logs.db (the variable trimmed, blank as unset), else
// logs.db in the tool's folder under the roaming folder; not checked.
std::optional<std::filesystem::path> get_base_path(const ReaderContext& ctx);
Result<kit::SqliteDb> open_db(const ReaderContext& ctx);

// Trimmed, every space made "T", and "Z" appended to a time after its "T"
// that names no zone.
std::string normalize_timestamp(std::string_view stored);

// Only when the database file exists.
std::optional<ProviderInfo> detect(const ReaderContext& ctx);
// None or the one project.
Result<std::vector<records::QuorelProject>> scan_projects(const ReaderContext& ctx);
// Every conversation, whatever the project path; latest exchange first.
Result<std::vector<records::QuorelSession>> load_sessions(const ReaderContext& ctx, std::string_view project_path);
// By time, then id; the prompt of an exchange before its response.
Result<std::vector<records::QuorelMessage>> load_messages(const ReaderContext& ctx, std::string_view session_path);
// Newest exchanges first; at most `limit`.
Result<std::vector<records::QuorelMessage>> search(const ReaderContext& ctx, std::string_view query,
                                                   std::uint64_t limit);

const ProviderParts& parts();

}  // namespace lorevane::providers::llm
