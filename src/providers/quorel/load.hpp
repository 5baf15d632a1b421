#pragma once
// Reading a session's messages: whole, one page at a time counted from the
// newest end, or only their number, across the files of a compaction chain.
// Lines are classified with a narrow view first; only the lines a caller
// asks for get the full conversion into messages.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/message.hpp"
#include "records/pages.hpp"
#include "utils/json.hpp"
#include "utils/result.hpp"

namespace lorevane::providers::quorel {

using records::MessagePage;
struct SessionCaches;

Json to_json(const MessagePage& page);
// The same, taking the messages instead of copying them.
Json to_json(MessagePage&& page);

// The page of one file.
struct FileMessagePage {
  std::vector<records::QuorelMessage> messages;  // file order
  std::uint64_t total_count = 0;                 // visible lines of the file
  bool reached_start = false;                    // nothing visible older than the page
  std::uint64_t covered = 0;                     // visible lines the page cut, converted or not
};

// Whether one log line is a message for pages, offsets and counts.
bool is_visible_message_line(std::string_view line, bool exclude_sidechain);

// Position of the newest visible line carrying `message_uuid`, counted from
// the newest end; absent when no visible line carries it.
Result<std::optional<std::uint64_t>> find_message_offset(const std::filesystem::path& session_path,
                                                         std::string_view message_uuid, bool exclude_sidechain);

Result<FileMessagePage> load_file_message_page(SessionCaches& caches, const std::filesystem::path& session_path,
                                               std::uint64_t offset, std::uint64_t limit, bool exclude_sidechain);

Result<std::vector<records::QuorelMessage>> load_session_file_messages(const std::filesystem::path& session_path);
Result<std::uint64_t> count_session_file_messages(SessionCaches& caches, const std::filesystem::path& session_path,
                                                  bool exclude_sidechain);

Result<std::vector<records::QuorelMessage>> load_session_chain_messages(SessionCaches& caches,
                                                                        const std::filesystem::path& session_path);
Result<MessagePage> load_session_chain_page(SessionCaches& caches, const std::filesystem::path& session_path,
                                            std::uint64_t offset, std::uint64_t limit, bool exclude_sidechain);
Result<std::uint64_t> count_session_chain_messages(SessionCaches& caches, const std::filesystem::path& session_path,
                                                   bool exclude_sidechain);

// The same over a chain already resolved (oldest first, the requested file
// last): predecessors that fail are logged and skipped, the last file's
// failure is the call's.
Result<std::vector<records::QuorelMessage>> load_chain_messages(const std::vector<std::filesystem::path>& chain);
Result<MessagePage> load_chain_page(SessionCaches& caches, const std::vector<std::filesystem::path>& chain,
                                    std::uint64_t offset, std::uint64_t limit, bool exclude_sidechain);
Result<std::uint64_t> count_chain_messages(SessionCaches& caches, const std::vector<std::filesystem::path>& chain,
                                           bool exclude_sidechain);

// The folders a session path from the page may lie in: the `projects`
// folders of the primary provider's folder (`QUOREL_CONFIG_DIR` and
// `~/.quorel`) and of the user's extra data folders, as written and
// canonical.
std::vector<std::filesystem::path> allowed_session_roots(const std::vector<std::string>& custom_folders);

// Checks a session path from the page before anything reads it: absolute, a
// `.jsonl` name, no `..`, inside one of `roots`, not a link, a regular file
// once resolved. A missing file is left for the loader to report.
Result<std::filesystem::path> check_session_path(std::string_view session_path,
                                                 const std::vector<std::filesystem::path>& roots);

// The same for a project folder from the page: absolute, no `..`, inside one
// of `roots` as written and once resolved, not a link itself. Gives the
// resolved folder.
Result<std::filesystem::path> check_project_path(std::string_view project_path,
                                                 const std::vector<std::filesystem::path>& roots);

}  // namespace lorevane::providers::quorel
