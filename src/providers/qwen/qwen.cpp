#include "providers/qwen/qwen.hpp"

#include "providers/kit/counts.hpp"
#include "providers/kit/env_text.hpp"
#include "providers/kit/json_files.hpp"
#include "providers/kit/json_members.hpp"
#include "providers/kit/listing.hpp"
#include "providers/kit/path_guard.hpp"
#include "providers/kit/parallel.hpp"
#include "providers/kit/path_shapes.hpp"
#include "providers/kit/project_rows.hpp"
#include "providers/kit/record_elements.hpp"
#include "providers/kit/search.hpp"
#include "providers/kit/sort.hpp"
#include "providers/kit/text.hpp"
#include "providers/kit/text_screen.hpp"
#include "providers/kit/time_text.hpp"
#include "utils/fs.hpp"
#include "utils/paths.hpp"
#include "utils/text.hpp"

namespace lorevane::providers::qwen {
namespace fs = std::filesystem;
using records::QuorelMessage;
using records::QuorelProject;
using records::QuorelSession;

namespace {

constexpr std::size_t kTitleChars = 80;
constexpr std::string_view kScheme = "qwen://";
// Chats read side by side in a scan or a session list.
constexpr std::size_t kReadThreads = 8;

const kit::JsonlOptions kChatLines{.require_utf8 = true, .trim_unicode_space = true};

using kit::json_member;
using kit::json_string_member;

const Json* parts_of(const Json& record) {
  const Json* message = json_member(record, "message");
  const Json* parts = message ? json_member(*message, "parts") : nullptr;
  return parts && parts->is_array() ? parts : nullptr;
}

bool is_counted_type(const std::string* type) {
  return type && (*type == "user" || *type == "assistant" || *type == "tool_result");
}

std::string compact_text(const Json& v) { return v.is_string() ? v.get<std::string>() : v.dump(); }

std::optional<std::uint32_t> count_at(const Json& usage, std::string_view key) {
  return kit::json_low32_at(usage, key);
}

records::TokenUsage usage_of(const Json& meta) {
  records::TokenUsage u;
  auto prompt = count_at(meta, "promptTokenCount");
  auto cached = count_at(meta, "cachedContentTokenCount");
  if (prompt) u.input_tokens = cached ? (*prompt > *cached ? *prompt - *cached : 0u) : *prompt;
  u.output_tokens = count_at(meta, "candidatesTokenCount");
  u.cache_read_input_tokens = cached;
  u.reasoning_tokens = count_at(meta, "thoughtsTokenCount");
  return u;
}

// The records of a chat's bytes as a chat file reads: bytes that are not
// UTF-8 count as no chat.
std::optional<std::vector<Json>> records_of_bytes(std::string_view bytes) {
  if (!kit::valid_utf8(bytes)) return std::nullopt;
  return kit::json_values(bytes, kChatLines);
}

std::string project_key(const QwenChatSummary& s) { return s.working_folder.value_or(std::string(kit::kUnknown)); }

struct Chat {
  fs::path file;
  QwenChatSummary summary;
};

std::string title_of(std::string_view text) {
  return kit::cut_chars(kit::collapse_words(text), kTitleChars, kit::Ellipsis::Char);
}

// summarize_records on the fast parser's records, reading only the keys the
// summary needs.
class SummaryPass {
 public:
  void add(kit::Element record) {
    if (s_.session_id.empty())
      if (auto id = kit::element_string_member(record, "sessionId")) s_.session_id = *id;
    if (!s_.working_folder)
      if (auto cwd = kit::element_string_member(record, "cwd")) s_.working_folder = std::string(*cwd);
    const auto type = kit::element_string_member(record, "type");
    if (!type || (*type != "user" && *type != "assistant" && *type != "tool_result")) return;
    if (auto ts = kit::element_string_member(record, "timestamp")) {
      if (!s_.first_timestamp) s_.first_timestamp = std::string(*ts);
      s_.last_timestamp = std::string(*ts);
    }
    simdjson::dom::array parts;
    auto message = kit::element_member(record, "message");
    auto parts_member = message ? kit::element_member(*message, "parts") : std::nullopt;
    const bool has_parts = parts_member && parts_member->get(parts) == simdjson::SUCCESS;
    if (!s_.title && *type == "user" && has_parts) {
      for (kit::Element part : parts) {
        if (kit::element_member_is_true(part, "thought")) continue;
        auto text = kit::element_string_member(part, "text");
        if (!text || text->empty()) continue;
        s_.title = title_of(*text);
        break;
      }
    }
    if (*type == "tool_result") {
      s_.has_tool_use = true;
    } else if (has_parts) {
      for (kit::Element part : parts)
        if (kit::element_member(part, "functionCall")) s_.has_tool_use = true;
    }
    ++s_.record_count;
  }
  const QwenChatSummary& summary() const { return s_; }
  std::optional<QwenChatSummary> take() && {
    if (s_.session_id.empty() && !s_.working_folder && s_.record_count == 0) return std::nullopt;
    return std::move(s_);
  }

 private:
  QwenChatSummary s_;
};

// A chat with at least one counted record, in `project` when one is named:
// the first record that names another working folder ends the reading.
std::optional<QwenChatSummary> counted_chat(const fs::path& file, const std::string* project) {
  kit::ThreadFileBytes read(file);
  const auto& bytes = read.bytes();
  if (!bytes || !kit::valid_utf8(*bytes)) return std::nullopt;
  SummaryPass pass;
  const bool whole = kit::for_each_record_element(*bytes, kChatLines, [&](kit::Element record) {
    pass.add(record);
    return !project || !pass.summary().working_folder || *pass.summary().working_folder == *project;
  });
  if (!whole) return std::nullopt;
  auto summary = std::move(pass).take();
  if (!summary || summary->record_count == 0) return std::nullopt;
  if (project && project_key(*summary) != *project) return std::nullopt;
  return summary;
}

// Every chat with at least one counted record, of one project key or of
// all, in listing order.
std::vector<Chat> counted_chats(const fs::path& projects, const std::string* project = nullptr) {
  const auto files = list_chat_files(projects);
  auto read = kit::parallel_map(files, [&](const fs::path& file) { return counted_chat(file, project); }, kReadThreads);
  std::vector<Chat> out;
  for (std::size_t i = 0; i < files.size(); ++i)
    if (read[i] && *read[i]) out.push_back({files[i], std::move(**read[i])});
  return out;
}

}  // namespace

std::optional<fs::path> get_base_path(const ReaderContext& ctx) {
  std::optional<fs::path> base;
  for (std::string_view name : {"QWEN_RUNTIME_DIR", "QWEN_HOME"}) {
    if (auto folder = kit::trimmed_env_text(ctx, name)) {
      base = fs::path(*folder);
      break;
    }
  }
  if (!base) {
    if (!ctx.home) return std::nullopt;
    base = *ctx.home / ".qwen";
  }
  fs::path projects = *base / "projects";
  if (!utils::is_directory_followed(projects)) return std::nullopt;
  return projects;
}

std::optional<std::string> base_path_string(const ReaderContext& ctx) {
  auto base = get_base_path(ctx);
  if (!base) return std::nullopt;
  return utils::path_to_string(*base);
}

std::vector<fs::path> list_chat_files(const fs::path& projects) {
  std::vector<fs::path> out;
  for (const auto& folder : kit::list_folders(projects)) {
    const fs::path chats = folder / "chats";
    if (!utils::is_directory_followed(chats)) continue;
    for (auto& file : kit::list_files(chats, ".jsonl")) out.push_back(std::move(file));
  }
  return out;
}

std::optional<QwenChatSummary> summarize_records(const std::vector<Json>& records) {
  QwenChatSummary s;
  for (const Json& record : records) {
    if (s.session_id.empty())
      if (const auto* id = json_string_member(record, "sessionId")) s.session_id = *id;
    if (!s.working_folder)
      if (const auto* cwd = json_string_member(record, "cwd")) s.working_folder = *cwd;
    const std::string* type = json_string_member(record, "type");
    if (!is_counted_type(type)) continue;
    if (const auto* ts = json_string_member(record, "timestamp")) {
      if (!s.first_timestamp) s.first_timestamp = *ts;
      s.last_timestamp = *ts;
    }
    const Json* parts = parts_of(record);
    if (!s.title && *type == "user" && parts) {
      for (const Json& part : *parts) {
        const Json* thought = json_member(part, "thought");
        if (thought && thought->is_boolean() && thought->get<bool>()) continue;
        const std::string* text = json_string_member(part, "text");
        if (!text || text->empty()) continue;
        s.title = title_of(*text);
        break;
      }
    }
    if (*type == "tool_result") {
      s.has_tool_use = true;
    } else if (parts) {
      for (const Json& part : *parts)
        if (json_member(part, "functionCall")) s.has_tool_use = true;
    }
    ++s.record_count;
  }
  if (s.session_id.empty() && !s.working_folder && s.record_count == 0) return std::nullopt;
  return s;
}

std::optional<QwenChatSummary> read_chat_summary(std::string_view chat_text) {
  return summarize_records(kit::json_values(chat_text, kChatLines));
}

// Keys in ascending byte order, as every block the readers build.
std::vector<Json> convert_parts(const Json& parts) {
  std::vector<Json> blocks;
  if (!parts.is_array()) return blocks;
  for (const Json& part : parts) {
    if (const Json* call = json_member(part, "functionCall")) {
      const std::string* id = json_string_member(*call, "id");
      const std::string* name = json_string_member(*call, "name");
      const Json* args = json_member(*call, "args");
      Json block = Json::object();
      block["id"] = id ? *id : std::string();
      block["input"] = args ? *args : Json::object();
      block["name"] = name ? *name : std::string(kit::kUnknown);
      block["type"] = "tool_use";
      blocks.push_back(std::move(block));
    } else if (const Json* response = json_member(part, "functionResponse")) {
      const std::string* id = json_string_member(*response, "id");
      const Json* body = json_member(*response, "response");
      const Json* output = body ? json_member(*body, "output") : nullptr;
      Json block = Json::object();
      block["content"] = output ? compact_text(*output) : body ? compact_text(*body) : std::string();
      block["tool_use_id"] = id ? *id : std::string();
      block["type"] = "tool_result";
      blocks.push_back(std::move(block));
    } else if (const std::string* text = json_string_member(part, "text"); text && !text->empty()) {
      const Json* thought = json_member(part, "thought");
      Json block = Json::object();
      if (thought && thought->is_boolean() && thought->get<bool>()) {
        block["signature"] = "";
        block["thinking"] = *text;
        block["type"] = "thinking";
      } else {
        block["text"] = *text;
        block["type"] = "text";
      }
      blocks.push_back(std::move(block));
    }
  }
  return blocks;
}

bool conversion_text_may_hold(std::string_view lowered) {
  // The block kinds, the name of a call that has none, and the empty
  // strings of ids, signatures and results a record lacks: each a string
  // of its own, never joined with the chat's text.
  constexpr std::string_view kOwnTexts[] = {"text", "thinking", "tool_use", "tool_result", kit::kUnknown};
  return lowered.empty() || kit::some_text_holds(kOwnTexts, lowered);
}

std::optional<QuorelMessage> convert_record(const Json& record) {
  const std::string* type = json_string_member(record, "type");
  if (!is_counted_type(type)) return std::nullopt;
  const std::string kind = *type == "assistant" ? "assistant" : "user";
  const Json* parts = parts_of(record);
  if (!parts) return std::nullopt;
  auto blocks = convert_parts(*parts);
  if (blocks.empty()) return std::nullopt;
  const std::string* sid = json_string_member(record, "sessionId");
  const std::string session_id = sid ? *sid : std::string();
  const std::string* uuid = json_string_member(record, "uuid");
  const std::string* ts = json_string_member(record, "timestamp");
  const std::string* model = json_string_member(record, "model");
  Json content = Json::array();
  for (auto& b : blocks) content.push_back(std::move(b));
  auto m = records::new_quorel_message(std::string(kId), uuid && !uuid->empty() ? *uuid : session_id, session_id,
                                       ts ? *ts : std::string(), kind, kind, std::move(content),
                                       model ? std::optional<std::string>(*model) : std::nullopt);
  if (const auto* parent = json_string_member(record, "parentUuid")) m.parent_uuid = *parent;
  if (const Json* meta = json_member(record, "usageMetadata")) m.usage = usage_of(*meta);
  return m;
}

std::string file_modified_rfc3339(const fs::path& path) { return kit::file_mtime_seconds_text(path); }

std::optional<ProviderInfo> detect(const ReaderContext& ctx) {
  auto base = get_base_path(ctx);
  if (!base) return std::nullopt;
  return ProviderInfo{std::string(kId), "Qwen Code", utils::path_to_string(*base), !list_chat_files(*base).empty()};
}

std::vector<QuorelProject> scan_projects(const ReaderContext& ctx) {
  auto base = get_base_path(ctx);
  if (!base) return {};
  kit::ProjectGroups groups(kit::ProjectGroups::Order::ByKey);
  for (const auto& chat : counted_chats(*base))
    groups.add(project_key(chat.summary), chat.summary.record_count,
               chat.summary.last_timestamp.value_or(file_modified_rfc3339(chat.file)));
  return std::move(groups).rows(kScheme, {.provider = kId});
}

std::vector<QuorelSession> load_sessions(const ReaderContext& ctx, std::string_view project_path) {
  auto base = get_base_path(ctx);
  if (!base) return {};
  std::string_view wanted = project_path;
  if (wanted.starts_with(kScheme)) wanted.remove_prefix(kScheme.size());
  const std::string project_name = kit::last_component_text(wanted, "");
  const std::string key(wanted);
  std::vector<QuorelSession> rows;
  for (auto& chat : counted_chats(*base, &key)) {
    const std::string file_time = file_modified_rfc3339(chat.file);
    QuorelSession s;
    s.session_id = utils::path_to_string(chat.file);
    s.actual_session_id = chat.summary.session_id;
    s.file_path = s.session_id;
    s.project_name = project_name;
    s.message_count = chat.summary.record_count;
    s.first_message_time = chat.summary.first_timestamp.value_or(file_time);
    s.last_message_time = chat.summary.last_timestamp.value_or(file_time);
    s.last_modified = s.last_message_time;
    s.has_tool_use = chat.summary.has_tool_use;
    s.summary = std::move(chat.summary.title);
    s.provider = std::string(kId);
    rows.push_back(std::move(s));
  }
  kit::sort_newest_first_by_text(rows, [](const QuorelSession& s) -> const std::string& { return s.last_modified; });
  return rows;
}

Result<std::vector<QuorelMessage>> load_messages(const ReaderContext& ctx, std::string_view session_path) {
  const fs::path path{std::string(session_path)};
  if (!utils::exists_followed(path)) return Error("Session file not found: " + std::string(session_path));
  auto base = get_base_path(ctx);
  if (!base) return Error("Qwen projects path not found");
  auto real_base = kit::resolve_real_path(*base);
  if (!real_base) return Error("Failed to resolve Qwen base: " + real_base.message());
  auto real = kit::resolve_real_path(path);
  if (!real) return Error("Failed to resolve session path: " + real.message());
  if (!utils::path_is_within(*real, *real_base))
    return Error("Path is outside the Qwen projects root: " + std::string(session_path));
  if (kit::is_link_by_own_metadata(path)) return Error("Session file must not be a symlink");
  // The resolved path is read, so nothing swapped in on the way is followed.
  std::vector<QuorelMessage> out;
  LRV_TRY(kit::for_each_jsonl_value(
      *real, kit::JsonlTexts{.link = "", .read_failed = "Failed to read session file: "},
      [&](Json&& record) {
        if (auto m = convert_record(record)) out.push_back(std::move(*m));
        return true;
      },
      kChatLines));
  return out;
}

std::vector<QuorelMessage> search(const ReaderContext& ctx, std::string_view query, std::uint64_t limit) {
  auto base = get_base_path(ctx);
  if (!base) return {};
  kit::SearchHits hits(query, limit, kit::ZeroLimit::NoHit);
  // A chat whose bytes cannot give a hit is not parsed. Without the screen
  // (a query the literal engine refuses) every chat is, and every one
  // passes it for a query the conversion's own texts could hold.
  const std::string lowered = utils::to_lower_unicode(query);
  const auto screen = kit::TextScreen::build(lowered, conversion_text_may_hold(lowered));
  for (const auto& file : list_chat_files(*base)) {
    if (hits.full()) break;
    std::optional<std::vector<Json>> records;
    {
      // Unmapped once parsed: the records are copies.
      auto mapped = utils::MappedFile::open(file);
      if (!mapped) continue;
      // A result that is not a string is written back as JSON text.
      if (screen && !screen->some_message_may_hold_written_back(mapped->bytes())) continue;
      records = records_of_bytes(mapped->bytes());
    }
    if (!records) continue;
    auto summary = summarize_records(*records);
    std::string project_name;
    if (summary && summary->working_folder)
      project_name = kit::last_component_text(*summary->working_folder, *summary->working_folder);
    for (const Json& record : *records)
      if (auto m = convert_record(record); m && hits.offer(std::move(*m), project_name)) return std::move(hits).take();
  }
  return std::move(hits).take();
}

namespace {

Result<std::vector<QuorelProject>> scan_op(const ReaderContext& ctx) { return scan_projects(ctx); }

constexpr ReaderOps kReader{
    .detect = detect,
    .scan_projects = scan_op,
    .load_sessions = sessions_of_project<load_sessions>,
    .load_messages = load_messages,
    .search = search_unfiltered<search>,
};

}  // namespace

namespace {
constexpr std::string_view kSchemes[] = {"qwen://"};
constexpr StatsPathTests kStatsPaths{.session_in_roots = true};

std::vector<fs::path> store_roots(const ReaderContext& ctx) {
  auto base = base_path_string(ctx);
  return base ? std::vector<fs::path>{fs::path(*base)} : std::vector<fs::path>{};
}
}  // namespace

const ProviderParts& parts() {
  static const ProviderParts p{.base_folder = std::nullopt,
                               .reader = &kReader,
                               .project_schemes = kSchemes,
                               .session_schemes = kSchemes,
                               .store_roots = store_roots,
                               .stats_paths = &kStatsPaths};
  return p;
}

}  // namespace lorevane::providers::qwen
