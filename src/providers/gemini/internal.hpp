#pragma once
// What the files of the Gemini reader share.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "providers/kit/json_members.hpp"
#include "providers/kit/listing.hpp"
#include "utils/json.hpp"
#include "utils/result.hpp"

namespace lorevane::providers::gemini {

// The string member `key` of `obj`, else `fallback`.
inline std::string string_or(const Json& obj, std::string_view key, std::string_view fallback) {
  const std::string* s = kit::json_string_member(obj, key);
  return s ? *s : std::string(fallback);
}

inline Json text_block(std::string text) { return Json{{"text", std::move(text)}, {"type", "text"}}; }

// The whole file as UTF-8 text (size-capped, links followed); the error is
// the system's text or the UTF-8 refusal.
Result<std::string> read_text(const std::filesystem::path& path);

// The entries of a listing that pass `is_chat_file`, in listing order.
std::vector<std::filesystem::path> chat_files(const std::vector<kit::ListedEntry>& entries);

// A folder of a project (`chats`) that is no link and, links followed, a folder.
bool is_unlinked_folder(const std::filesystem::path& path);

}  // namespace lorevane::providers::gemini
