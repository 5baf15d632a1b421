#pragma once
// The rollout files Codex writes, which other assistants write too: the
// name test, the bytes (plain JSONL or zstd-compressed), the working folder
// the leading records name, a cheap summary of one rollout, and the whole
// rollout turned into messages. For the messages each "response_item"
// payload is converted into the shared message record in the primary
// provider's vocabulary, then the whole file parsed in one pass, with tool
// results folded into their calls, event and compaction messages added, and
// the cumulative token counts spread over the assistant messages as deltas.
// A rollout whose response items hold no user message (the desktop app
// writes its prompts only as "user_message" events) gets its prompts from
// those events; where the items hold them, the events only repeat them and
// are passed over. The messages carry the provider id "codex".
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "providers/kit/json_files.hpp"
#include "records/message.hpp"
#include "utils/fs.hpp"
#include "utils/json.hpp"
#include "utils/result.hpp"

namespace lorevane::providers::kit::codex_rollout {

inline constexpr std::string_view kCodexId = "codex";

// A decoded rollout larger than this fails to read, so a small compressed
// file cannot take all of memory.
inline constexpr std::uint64_t kMaxRolloutBytes = 512ull * 1024 * 1024;

// The exact, case-sensitive name test: "rollout-" … ".jsonl" or ".jsonl.zst".
bool is_rollout_file_name(const std::filesystem::path& path);
// The name test, and a compressed rollout loses to a plain entry beside it.
bool is_rollout_file(const std::filesystem::path& path);
// The rollouts below `folder`, walked without following links and past
// entries that cannot be read; regular files only, in walk order.
std::vector<std::filesystem::path> walk_rollouts(const std::filesystem::path& folder);

// A rollout's bytes: a mapping of a plain file, or the decoded text of a
// compressed one. Either way one byte range.
class RolloutBytes {
 public:
  RolloutBytes(utils::MappedFile mapped) : mapped_(std::move(mapped)) {}  // NOLINT: implicit by design
  RolloutBytes(std::string decoded) : decoded_(std::move(decoded)), is_decoded_(true) {}  // NOLINT
  // Bytes in a buffer the caller keeps.
  static RolloutBytes borrowed(std::string_view bytes) {
    RolloutBytes b{utils::MappedFile()};
    b.borrowed_ = bytes;
    b.is_borrowed_ = true;
    return b;
  }
  std::string_view bytes() const {
    if (is_borrowed_) return borrowed_;
    return is_decoded_ ? std::string_view(decoded_) : mapped_.bytes();
  }

 private:
  utils::MappedFile mapped_;
  std::string decoded_;
  std::string_view borrowed_;
  bool is_decoded_ = false;
  bool is_borrowed_ = false;
};

Result<RolloutBytes> read_rollout(const std::filesystem::path& path);
// Same as read_rollout, with a cap of its own (tests use small caps).
Result<RolloutBytes> read_rollout(const std::filesystem::path& path, std::uint64_t max_decoded_bytes);
// Same as read_rollout, a plain rollout read into `buffer` (kept for the
// next file of a pass over many) instead of mapped.
Result<RolloutBytes> read_rollout(const std::filesystem::path& path, kit::ReadBuffer& buffer);

// Whether `line` holds `"type"` : `"<value>"` (JSON white space allowed
// around the colon). Only spares a parse; a line that passes is still parsed.
bool line_has_type(std::string_view line, std::string_view value);

// The first "session_meta" line's string `payload.cwd`, else the last
// "turn_context" line's. This one rule decides a rollout's project for the
// scan, the session list and the search.
Result<std::optional<std::string>> read_session_meta(const std::filesystem::path& path);
// The same over a rollout's text already read.
std::optional<std::string> session_meta_folder(std::string_view text);

// The same rule fed one line at a time, in file order, for passes that read
// every line anyway.
class SessionMetaReader {
 public:
  // False once a "session_meta" line named the folder: later lines change nothing.
  bool read_meta_line(std::string_view line);
  const std::optional<std::string>& folder() const { return meta_ ? meta_ : turn_; }

 private:
  std::optional<std::string> meta_;
  std::optional<std::string> turn_;
};

struct RolloutFileInfo {
  std::optional<std::string> cwd;
  std::string modified;
  std::uint64_t estimated_messages = 0;
};
Result<RolloutFileInfo> read_session_meta_with_mtime(const std::filesystem::path& path);

// One message per 1000 bytes, rounded up, at least 1; 0 when the size cannot be read.
std::uint64_t estimate_messages(const std::filesystem::path& path);
// The file time text, or the current time when the file cannot be examined.
std::string file_modified_text(const std::filesystem::path& path);

// Longer first user texts are cut to this many characters and "...".
inline constexpr std::size_t kFirstUserTextChars = 200;

struct RolloutSummary {
  std::string session_id;  // the first "session_meta" id, else the file name's UUID, else empty
  std::string first_timestamp;
  std::string last_timestamp;
  std::string last_modified;  // last_timestamp, else the file time
  std::string file_path;
  std::optional<std::string> cwd;  // the working-folder rule of read_session_meta
  std::optional<std::string> model;
  std::optional<std::string> first_user_text;
  // Messages of every role and tool items; where no response item is the
  // user's, the prompts of "user_message" events too (they give the first
  // user text and times as well).
  std::uint64_t message_count = 0;
  bool has_tool_use = false;
};

// Fails only when the rollout cannot be read (read_rollout's text).
Result<RolloutSummary> read_rollout_summary(const std::filesystem::path& path);

// The first text part of a message payload, cut to kFirstUserTextChars.
std::optional<std::string> first_message_text(const Json& payload);
// Whether the text begins, after white space, with "<environment_context>".
bool is_environment_context(std::string_view text);


records::QuorelMessage make_codex_message(std::string uuid, std::string session_id, std::string timestamp,
                                          std::string type, std::optional<std::string> role,
                                          std::optional<Json> content, std::optional<std::string> model);

// "shell", "exec_command" and "write_stdin" are "Bash"; the rest unchanged.
std::string map_tool_name(std::string_view name);
Json parse_tool_arguments(const Json* arguments);
void normalize_bash_input(std::string_view tool_name, Json& input);
void wrap_custom_tool_input(std::string_view tool_name, Json& input);
Json normalize_tool_output(const Json& output);
std::optional<Json> content_part_text(const Json& part);
std::optional<Json> convert_message_content(const Json* content);

// Whether a response item payload converts into a user message: a
// "message" whose role is "user", missing, or no text.
bool is_user_message_item(const Json& payload);

// One payload; the counter advances for every payload with a string `type`.
std::optional<records::QuorelMessage> parse_response_items(const Json& payload, const std::string& session_id,
                                                           const std::optional<std::string>& model,
                                                           const std::string& line_timestamp,
                                                           std::uint64_t& counter);

// The last 36 bytes of the stem (".jsonl" dropped) when they are UUID-shaped.
std::optional<std::string> session_id_from_path(const std::filesystem::path& path);
std::optional<Json> service_tier_of(const Json& payload);
void append_tool_result(records::QuorelMessage& message, Json block);

Result<std::vector<records::QuorelMessage>> parse_rollout(const std::filesystem::path& path);

// Whether a pass wants a line's message built.
using LineFilter = std::function<bool(std::string_view line)>;
// The messages of a rollout's text (`path` names the session). Without a
// filter, all of them. With one, the messages of the lines it wants, and a
// tool call a wanted result folds into, each exactly as the whole
// conversion builds it (the session, model, counter and usage it would
// have); other lines are only read for what those messages take from them,
// and may give messages of their own as well. A search wants the lines
// that can hold its query.
std::vector<records::QuorelMessage> parse_rollout_text(std::string_view text, const std::filesystem::path& path,
                                                       const LineFilter* wanted = nullptr);

// The same messages (no filter) with each line read as a dynamic value by
// parse_json_text, as the conversion once read them, rather than as the
// fast parser's element where it lies: the longer way, which the element
// reading is held to.
std::vector<records::QuorelMessage> parse_rollout_values(std::string_view text, const std::filesystem::path& path);

// When a rollout line converts into a message of the user's own, a "message"
// item in the user's role or a "user_message" event, the time that message
// carries: the item's `created_at`, else the line's `timestamp`, else the
// empty text. None for a line that converts into nothing of the kind. An
// event's prompt is a message only in a rollout none of whose response
// items is the user's.
struct UserLine {
  std::string timestamp;
  bool event = false;
};
std::optional<UserLine> user_message_line(std::string_view line);

// Whether a lower-cased query could be met in text the conversion writes
// itself (block types, tool names, defaults, prefixes, made-up ids, or
// pieces it joins) rather than in one string of a line. For such a query
// a line's bytes do not tell whether its message can hold it.
bool conversion_text_may_hold(std::string_view lowered_query);

}  // namespace lorevane::providers::kit::codex_rollout
