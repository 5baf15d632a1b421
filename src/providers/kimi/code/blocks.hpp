#pragma once
// Kimi Code: the context records that the event-log replay builds, the
// content blocks of their parts and tool calls, and the messages they give.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/message.hpp"
#include "utils/json.hpp"

namespace lorevane::providers::kimi::code {

// Blob files larger than this are never embedded.
inline constexpr std::uint64_t kMaxBlobBytes = 8ull * 1024 * 1024;

// The key of the part that carries a tool's raw output.
inline constexpr std::string_view kToolOutputKey = "__kimi_code_output";

struct ContextRecord {
  std::string role;
  std::vector<Json> content;
  std::vector<Json> tool_calls;
  std::string time;
  std::optional<std::string> tool_call_id;
  std::optional<std::string> message_id;
  std::optional<std::string> model;
  std::optional<records::TokenUsage> usage;
  std::optional<Json> origin;
  bool open_step = false;
  std::optional<bool> is_error;
};

// "think" parts become thinking blocks, resolvable "image_url" parts image
// blocks; every other part passes unchanged. Without a blob folder no blob
// file is opened.
Json convert_part(const Json& part, const std::optional<std::filesystem::path>& blob_dir);

// "blobref:<media>;<name>", "data:<media>;base64,<data>" or an http(s) URL.
// Only allowed image types and well-formed Base64 pass; none otherwise.
std::optional<Json> image_source(std::string_view address, const std::optional<std::filesystem::path>& blob_dir);
Json image_block(Json source);

// The tool use block of a recorded call.
Json convert_tool_call(const Json& call);
Json tool_output_part(Json value);

// None for a role that gives no message.
std::optional<records::QuorelMessage> build_message(const ContextRecord& record, std::size_t position,
                                                    const std::string& session_id);

}  // namespace lorevane::providers::kimi::code
