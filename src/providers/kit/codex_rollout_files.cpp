// The rollout as a file: its name, its bytes, its working folder and its summary.
#include "providers/kit/codex_rollout.hpp"

#include <algorithm>
#include <cmath>
#include <sys/stat.h>

#include "providers/kit/json_members.hpp"
#include "providers/kit/record_elements.hpp"
#include "providers/kit/text.hpp"
#include "providers/kit/time_text.hpp"
#include "providers/kit/zstd.hpp"
#include "utils/json_fast.hpp"
#include "utils/lines.hpp"
#include "utils/paths.hpp"
#include "utils/text.hpp"
#include "utils/walk.hpp"

namespace lorevane::providers::kit::codex_rollout {
namespace fs = std::filesystem;
using utils::json_fast::Element;

namespace {

// The name tests compare these bytes as they stand, so case counts. A compressed name ends in
// ".zst" and so never matches the plain suffix, which is why both are tested.
constexpr std::string_view kPlainSuffix = ".jsonl";
constexpr std::string_view kZstSuffix = ".jsonl.zst";

// Decides by name alone whether a rollout is decoded or mapped; the content is not looked at. A
// name that is not valid UTF-8 counts as not compressed.
bool has_zst_name(const fs::path& path) {
  std::string name = path.filename().string();
  return utils::is_valid_utf8(name) && name.size() >= kZstSuffix.size() && name.ends_with(kZstSuffix);
}

// Whole multiples of a MiB read as such, anything else as plain bytes: 536870912 gives "512 MiB",
// 1000 gives "1000 bytes".
std::string cap_text(std::uint64_t bytes) {
  constexpr std::uint64_t kMiB = 1024ull * 1024;
  if (bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
  return std::to_string(bytes) + " bytes";
}

std::optional<std::string> json_string(const Json& obj, std::string_view key) {
  if (!obj.is_object()) return std::nullopt;
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The string `payload.cwd` of a line whose `type` is `kind`.
std::optional<std::string> line_cwd(std::string_view line, std::string_view kind) {
  // line_has_type also matches a "type" nested deeper in the line, so the parsed top-level `type`
  // is what decides here. An absent or non-string one compares unequal to `kind`.
  auto parsed = kit::parse_json_text(line);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  if (json_string(*parsed, "type") != kind) return std::nullopt;
  auto payload = parsed->find("payload");
  if (payload == parsed->end()) return std::nullopt;
  return json_string(*payload, "cwd");
}

// The last of repeated keys, as the message parse reads the line.
constexpr auto member = element_member;

// None for an absent value and for one that is not a string. The view does not own its text, so
// callers copy what they keep past the current line.
std::optional<std::string_view> string_of(std::optional<Element> value) {
  std::string_view text;
  if (!value || value->get(text) != simdjson::SUCCESS) return std::nullopt;
  return text;
}

bool is_tool_call(std::string_view type) {
  return type == "function_call" || type == "web_search_call" || type == "local_shell_call" ||
         type == "custom_tool_call";
}

bool is_tool_output(std::string_view type) { return type == "function_call_output" || type == "custom_tool_call_output"; }

// What the "user_message" events add to a summary, kept apart until the
// end: they count only when no response item was the user's.
struct EventPrompts {
  std::uint64_t count = 0;
  std::string first_timestamp, last_timestamp;
  // Line positions, by which take_event_prompts orders the event times against the item times
  // without comparing the timestamp texts.
  std::size_t first_line = 0, last_line = 0;
  std::optional<std::string> first_user_text;
};

// Gathers a summary from the lines in file order. line_index must be advanced before each line,
// and take_event_prompts must run once after the last, since only then is it known that no item
// was the user's.
struct SummaryPass {
  RolloutSummary out;
  SessionMetaReader folder;
  bool folder_settled = false;
  bool meta_seen = false;
  std::size_t line_index = 0;
  // The lines of out's first and last timestamps.
  std::size_t first_line = 0, last_line = 0;
  // A "message" item that converts into a user message was seen.
  bool item_prompts = false;
  EventPrompts events;

  void message(Element line, Element payload) {
    ++out.message_count;
    // `created_at` decides when present, even when it holds no usable text.
    auto created = member(payload, "created_at");
    auto stamp = created ? string_of(created) : string_of(member(line, "timestamp"));
    // First and last mean file order, not the earliest and latest time: the first usable stamp
    // stays and each later one replaces the last. A message without a stamp is still counted.
    if (stamp && !stamp->empty()) {
      if (out.first_timestamp.empty()) {
        out.first_timestamp = std::string(*stamp);
        first_line = line_index;
      }
      out.last_timestamp = std::string(*stamp);
      last_line = line_index;
    }
    const auto role = string_of(member(payload, "role"));
    // A missing or non-string role counts as the user's here, as in is_user_message_item, but the
    // next step takes the first user text only from an explicit "user".
    item_prompts = item_prompts || !role || *role == "user";
    if (out.first_user_text || role != "user") return;
    auto text = first_message_text(utils::json_fast::to_json(payload));
    // A user message holding only the environment context leaves the text unset, so the next user
    // message is tried.
    if (text && !is_environment_context(*text)) out.first_user_text = std::move(text);
  }

  // A prompt kept as an event, read as the conversion takes it.
  void event(Element line, Element payload) {
    // Once an item was the user's, events can add nothing and are passed over. Those gathered
    // before it are dropped in take_event_prompts.
    if (item_prompts || string_of(member(payload, "type")) != "user_message") return;
    auto text = string_of(member(payload, "message"));
    if (!text || text->empty()) return;
    ++events.count;
    // An event has only its line's `timestamp` to go by; `created_at` is not consulted.
    if (auto stamp = string_of(member(line, "timestamp")); stamp && !stamp->empty()) {
      if (events.first_timestamp.empty()) {
        events.first_timestamp = std::string(*stamp);
        events.first_line = line_index;
      }
      events.last_timestamp = std::string(*stamp);
      events.last_line = line_index;
    }
    if (events.first_user_text) return;
    std::string cut = kit::cut_chars(*text, kFirstUserTextChars);
    // An environment context still counts as a prompt above; it is only kept from being the first
    // user text.
    if (!is_environment_context(cut)) events.first_user_text = std::move(cut);
  }

  void take_event_prompts() {
    if (item_prompts || events.count == 0) return;
    out.message_count += events.count;
    if (!events.first_timestamp.empty() && (out.first_timestamp.empty() || events.first_line < first_line))
      out.first_timestamp = std::move(events.first_timestamp);
    if (!events.last_timestamp.empty() && (out.last_timestamp.empty() || events.last_line > last_line))
      out.last_timestamp = std::move(events.last_timestamp);
    if (!out.first_user_text) out.first_user_text = std::move(events.first_user_text);
  }

  void line(Element value) {
    auto type = string_of(member(value, "type"));
    if (!type) return;
    auto payload = member(value, "payload");
    if (*type == "session_meta") {
      if (meta_seen) return;
      // Set before the payload is looked at, so only the first "session_meta" line can give the
      // id. If it has none, the id stays empty and read_rollout_summary turns to the file name.
      meta_seen = true;
      if (payload) out.session_id = std::string(string_of(member(*payload, "id")).value_or(""));
    } else if (*type == "turn_context") {
      // The first turn that names a model as a string decides; turns without one leave the choice
      // open to later lines.
      if (!payload || out.model) return;
      if (auto model = string_of(member(*payload, "model"))) out.model = std::string(*model);
    } else if (*type == "response_item") {
      if (!payload) return;
      auto kind = string_of(member(*payload, "type"));
      if (!kind) return;
      if (*kind == "message") {
        message(value, *payload);
      } else if (is_tool_call(*kind)) {
        // A call and its output are counted separately, so one finished tool use adds 2 to the
        // count. Only the call sets has_tool_use.
        ++out.message_count;
        out.has_tool_use = true;
      } else if (is_tool_output(*kind)) {
        ++out.message_count;
      }
    } else if (*type == "event_msg") {
      if (payload) event(value, *payload);
    }
  }
};

}  // namespace

bool is_rollout_file_name(const fs::path& path) {
  std::string name = path.filename().string();
  if (!utils::is_valid_utf8(name) || name.size() < 8 || !name.starts_with("rollout-")) return false;
  return name.ends_with(kPlainSuffix) || (name.size() >= kZstSuffix.size() && name.ends_with(kZstSuffix));
}

bool is_rollout_file(const fs::path& path) {
  if (!is_rollout_file_name(path)) return false;
  if (!has_zst_name(path)) return true;
  std::string plain = path.string();
  // The suffix test above guarantees these four bytes: "rollout-a.jsonl.zst" becomes
  // "rollout-a.jsonl".
  plain.resize(plain.size() - 4);  // the final ".zst"
  struct stat st {};
  // lstat does not follow links, so any entry under the plain name, even a dangling link, makes
  // the compressed one lose. If the plain name cannot be examined, the compressed file is kept.
  return ::lstat(plain.c_str(), &st) != 0;
}

std::vector<fs::path> walk_rollouts(const fs::path& folder) {
  std::vector<fs::path> out;
  for (auto& file : utils::list_project_session_files(folder, is_rollout_file)) {
    std::error_code ec;
    // The walk's filter tests names only, so a directory or a link with a rollout name is dropped
    // here. An entry whose status cannot be read has another type and is dropped too.
    if (fs::symlink_status(file, ec).type() == fs::file_type::regular)
      out.push_back(std::move(file));
  }
  return out;
}

Result<RolloutBytes> read_rollout(const fs::path& path) { return read_rollout(path, kMaxRolloutBytes); }

Result<RolloutBytes> read_rollout(const fs::path& path, kit::ReadBuffer& buffer) {
  if (has_zst_name(path)) return read_rollout(path, kMaxRolloutBytes);
  auto bytes = kit::read_file_reusing(path, buffer);
  if (!bytes) return Error(bytes.message());
  // The result points into `buffer`, which must outlive it and must not be read into again while
  // the bytes are in use.
  return RolloutBytes::borrowed(*bytes);
}

Result<RolloutBytes> read_rollout(const fs::path& path, std::uint64_t max_decoded_bytes) {
  // Opened first for both kinds, so a path that cannot be opened as a regular file fails with the
  // same error whether compressed or not.
  auto fd = utils::open_regular_file(path);
  if (!fd) return Error(fd.message());
  if (!has_zst_name(path)) {
    // The cap is not applied to a plain file, which is mapped rather than decoded into memory.
    auto mapped = utils::MappedFile::map(*fd);
    if (!mapped) return Error(mapped.message());
    return RolloutBytes(std::move(mapped).value());
  }
  // The decoder takes the path, not this descriptor, so it is released before decoding starts.
  fd->reset();
  auto decoded = kit::zstd_decode_file(path, max_decoded_bytes);
  if (!decoded) {
    // Tied to the wording of the decoder's error: if that prefix changes, an oversized rollout is
    // reported through the general message below.
    if (decoded.error().starts_with("decoded data is larger than"))
      return Error("Failed to decompress rollout: decompressed size exceeds " + cap_text(max_decoded_bytes));
    return Error("Failed to decompress rollout: " + decoded.error());
  }
  return RolloutBytes(std::move(decoded).value());
}

bool line_has_type(std::string_view line, std::string_view value) {
  constexpr std::string_view kKey = "\"type\"";
  auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  // Every "type" key in the line is tried, at any depth, because the first may belong to a nested
  // object. The bytes are compared raw, so a key or value written with JSON escapes is not found.
  for (std::size_t at = line.find(kKey); at != std::string_view::npos; at = line.find(kKey, at + 1)) {
    std::size_t i = at + kKey.size();
    while (i < line.size() && is_space(line[i])) ++i;
    if (i >= line.size() || line[i] != ':') continue;
    ++i;
    while (i < line.size() && is_space(line[i])) ++i;
    if (i >= line.size() || line[i] != '"') continue;
    ++i;
    // `i` is at most the line's length here, so substr cannot throw; a line cut short gives a
    // shorter piece that does not match.
    if (line.substr(i, value.size()) != value) continue;
    i += value.size();
    // The closing quote must follow at once, so "session_meta_x" does not pass for "session_meta".
    if (i < line.size() && line[i] == '"') return true;
  }
  return false;
}

bool SessionMetaReader::read_meta_line(std::string_view line) {
  if (meta_) return false;
  if (line_has_type(line, "session_meta")) {
    // A "session_meta" line without a string `cwd` settles nothing, and reading goes on to later
    // lines.
    if (auto cwd = line_cwd(line, "session_meta")) {
      meta_ = std::move(cwd);
      return false;
    }
  }
  if (line_has_type(line, "turn_context")) {
    // Each turn that names a folder replaces the one before; a turn without one leaves it as it
    // was.
    if (auto cwd = line_cwd(line, "turn_context")) turn_ = std::move(cwd);
  }
  return true;
}

Result<std::optional<std::string>> read_session_meta(const fs::path& path) {
  auto bytes = read_rollout(path);
  if (!bytes) return std::move(bytes).take_error();
  return session_meta_folder(bytes->bytes());
}

std::optional<std::string> session_meta_folder(std::string_view text) {
  SessionMetaReader reader;
  while (!text.empty()) {
    std::string_view line = utils::take_line(text);
    // Lines ending in CRLF keep their '\r' after the split.
    if (line.ends_with('\r')) line.remove_suffix(1);
    // Stops at the line that settles the folder, so the rest of a long rollout is not scanned.
    // Without such a line the whole text is read, as the last turn decides.
    if (!reader.read_meta_line(line)) break;
  }
  return reader.folder();
}

std::uint64_t estimate_messages(const fs::path& path) {
  std::error_code ec;
  auto size = fs::file_size(path, ec);
  if (ec) return 0;
  // 1000 bytes give 1, 1001 give 2, and an empty file gives 1 through the max. For a compressed
  // rollout this is the size on disk, not the decoded size.
  return std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::ceil(static_cast<double>(size) / 1000.0)));
}

std::string file_modified_text(const fs::path& path) {
  return kit::file_mtime_text(path, kit::Digits::Fewest, kit::WhenUnreadable::Now);
}

Result<RolloutFileInfo> read_session_meta_with_mtime(const fs::path& path) {
  auto cwd = read_session_meta(path);
  if (!cwd) return std::move(cwd).take_error();
  // Only a failed read of the rollout is an error; the time and the estimate have fallbacks of
  // their own.
  return RolloutFileInfo{std::move(*cwd), file_modified_text(path), estimate_messages(path)};
}

std::optional<std::string> first_message_text(const Json& payload) {
  const Json* content = kit::json_member(payload, "content");
  // Content given as a bare string gives none; only an array of parts is searched.
  if (!content || !content->is_array()) return std::nullopt;
  for (const auto& part : *content) {
    const std::string* type = kit::json_string_member(part, "type");
    if (!type || (*type != "text" && *type != "input_text" && *type != "output_text")) continue;
    const std::string* text = kit::json_string_member(part, "text");
    // A part of a text type without a string `text` is passed over, but an empty string is taken
    // and ends the search.
    if (!text) continue;
    return kit::cut_chars(*text, kFirstUserTextChars);
  }
  return std::nullopt;
}

bool is_environment_context(std::string_view text) {
  return utils::trim_unicode_whitespace(text).starts_with("<environment_context>");
}

Result<RolloutSummary> read_rollout_summary(const fs::path& path) {
  auto bytes = read_rollout(path);
  if (!bytes) return std::move(bytes).take_error();
  const std::string_view text = bytes->bytes();
  SummaryPass pass;
  utils::json_fast::LineParser parser;
  for (const auto& range : utils::split_lines_to_ranges(text)) {
    const std::string_view line = utils::line_text(text, range);
    // The reader sees the raw line before the parse, and is no longer asked once the folder is
    // settled, which spares its scan of the remaining lines.
    if (!pass.folder_settled) pass.folder_settled = !pass.folder.read_meta_line(line);
    Element value;
    // Advanced before the parse, so lines that fail to parse are numbered too and positions stay
    // in file order.
    ++pass.line_index;
    // A line that does not parse, such as one cut off in mid-write, is skipped without failing the
    // summary.
    if (parser.parse(line, value) != simdjson::SUCCESS) continue;
    pass.line(value);
  }
  // Must come before last_modified is chosen below, as the events may supply or move
  // last_timestamp.
  pass.take_event_prompts();
  RolloutSummary out = std::move(pass.out);
  out.cwd = pass.folder.folder();
  if (out.session_id.empty()) out.session_id = session_id_from_path(path).value_or("");
  out.last_modified = out.last_timestamp.empty() ? file_modified_text(path) : out.last_timestamp;
  out.file_path = utils::path_to_string(path);
  return out;
}

}  // namespace lorevane::providers::kit::codex_rollout
