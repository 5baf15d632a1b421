/*
 * Reads Qwen chats from JSONL files under a `projects` folder and turns them into the shared
 * project, session and message rows. Scans and session lists go through `counted_chats`, which
 * reduces each file to a `QwenChatSummary` on several threads; loading and searching go through
 * `convert_record`, which builds whole messages. Both sides accept the same three record types and
 * read lines with the same options. `get_base_path` locates the store for each reader operation,
 * and an absent folder yields an empty result or, for messages, an error. `parts` hands the
 * operations to the rest of the program.
 */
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

// The summary, load and search passes must agree on which lines are records, so they share these
// options.
const kit::JsonlOptions kChatLines{.require_utf8 = true, .trim_unicode_space = true};

using kit::Element;
using kit::json_member;
using kit::json_string_member;

const Json* parts_of(const Json& record) {
  const Json* message = json_member(record, "message");
  const Json* parts = message ? json_member(*message, "parts") : nullptr;
  return parts && parts->is_array() ? parts : nullptr;
}

// Records of other types still give a session id and working folder to the summary, but are not
// counted and never become messages.
bool is_counted_type(std::optional<std::string_view> type) {
  return type && (*type == "user" || *type == "assistant" || *type == "tool_result");
}
bool is_counted_type(const std::string* type) {
  return type && is_counted_type(std::optional<std::string_view>(*type));
}

// Chats that name no working folder share one key and so form one project.
std::string project_key(const QwenChatSummary& s) { return s.working_folder.value_or(std::string(kit::kUnknown)); }

struct Chat {
  fs::path file;
  QwenChatSummary summary;
};

std::string title_of(std::string_view text) {
  // Words are collapsed before the cut, so runs of blanks and line breaks do not use up the limit.
  return kit::cut_chars(kit::collapse_words(text), kTitleChars, kit::Ellipsis::Char);
}

// summarize_records on the fast parser's records, reading only the keys the
// summary needs.
class SummaryPass {
 public:
  // Keeps the same rules as `summarize_records`; a change to one belongs in both. The id and
  // folder are taken ahead of the type test, from whichever record names them first. An empty
  // `sessionId` leaves the search open, while an empty `cwd` settles the folder.
  void add(kit::Element record) {
    if (s_.session_id.empty())
      if (auto id = kit::element_string_member(record, "sessionId")) s_.session_id = *id;
    if (!s_.working_folder)
      if (auto cwd = kit::element_string_member(record, "cwd")) s_.working_folder = std::string(*cwd);
    const auto type = kit::element_string_member(record, "type");
    if (!type || (*type != "user" && *type != "assistant" && *type != "tool_result")) return;
    if (auto ts = kit::element_string_member(record, "timestamp")) {
      // First and last follow file order; the instants are not compared.
      if (!s_.first_timestamp) s_.first_timestamp = std::string(*ts);
      s_.last_timestamp = std::string(*ts);
    }
    simdjson::dom::array parts;
    auto message = kit::element_member(record, "message");
    auto parts_member = message ? kit::element_member(*message, "parts") : std::nullopt;
    const bool has_parts = parts_member && parts_member->get(parts) == simdjson::SUCCESS;
    // The title comes from the first user record with a non-empty text part that is not a thought;
    // a user record with none leaves it to a later one.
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
    // Nothing is returned only when no id, folder or counted record was found; a chat with an id
    // alone still gives a summary.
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
  // One bad byte rejects the whole chat, not just its line.
  if (!bytes || !kit::valid_utf8(*bytes)) return std::nullopt;
  SummaryPass pass;
  const bool whole = kit::for_each_record_element(*bytes, kChatLines, [&](kit::Element record) {
    pass.add(record);
    // Reading goes on until a folder is named. Since the summary keeps the first one, a chat of
    // `/w/b` stops at the record that says so when `/w/a` is wanted, and `whole` turns false.
    return !project || !pass.summary().working_folder || *pass.summary().working_folder == *project;
  });
  if (!whole) return std::nullopt;
  auto summary = std::move(pass).take();
  if (!summary || summary->record_count == 0) return std::nullopt;
  // Catches the chat that never named a folder: it ran to its end above, but belongs to the wanted
  // project only when that is the unknown key.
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
  // The first variable that yields a text wins, and the home folder is then not tried, even if the
  // named folder has no `projects` in it.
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
    // Chats are looked for in this one subfolder, which may be a link; a project folder without it
    // adds nothing.
    const fs::path chats = folder / "chats";
    if (!utils::is_directory_followed(chats)) continue;
    for (auto& file : kit::list_files(chats, ".jsonl")) out.push_back(std::move(file));
  }
  return out;
}

// The same summary from records already parsed into dynamic values; its rules mirror
// `SummaryPass::add` step by step.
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

namespace {

std::string element_text(std::optional<std::string_view> v) { return v ? std::string(*v) : std::string(); }

// A part's result as the block keeps it: a string as it stands, any other
// value as its compact JSON text.
std::string compact_text(Element v) {
  std::string_view text;
  if (v.get(text) == simdjson::SUCCESS) return std::string(text);
  return utils::json_fast::to_json(v).dump();
}

// A count as the dynamic value's json_count reads it, its low 32 bits kept.
std::optional<std::uint32_t> count_at(Element usage, std::string_view key) {
  auto v = kit::element_member(usage, key);
  if (!v) return std::nullopt;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  // simdjson reports an integer that fits a signed 64-bit value as INT64 and larger ones as
  // UINT64, so both are tried. Negative, fractional and textual values give no count; 4294967297
  // gives 1.
  if (v->type() == simdjson::dom::element_type::UINT64 && v->get(u) == simdjson::SUCCESS) return kit::low32(u);
  if (v->type() == simdjson::dom::element_type::INT64 && v->get(i) == simdjson::SUCCESS && i >= 0)
    return kit::low32(static_cast<std::uint64_t>(i));
  return std::nullopt;
}

records::TokenUsage usage_of(Element meta) {
  records::TokenUsage u;
  auto prompt = count_at(meta, "promptTokenCount");
  auto cached = count_at(meta, "cachedContentTokenCount");
  // Cached tokens are taken out of the prompt count so that they are not counted twice: 1000 with
  // 800 cached gives 200 input and 800 cache reads. More cached than prompted gives 0 instead of
  // wrapping.
  if (prompt) u.input_tokens = cached ? (*prompt > *cached ? *prompt - *cached : 0u) : *prompt;
  u.output_tokens = count_at(meta, "candidatesTokenCount");
  u.cache_read_input_tokens = cached;
  u.reasoning_tokens = count_at(meta, "thoughtsTokenCount");
  return u;
}

// The members a message is made of, found in one walk over the record;
// the last of a repeated key, as the dynamic value keeps it.
struct RecordMembers {
  std::optional<Element> type, message, session_id, uuid, timestamp, model, parent_uuid, usage;
};

RecordMembers members_of(Element record) {
  RecordMembers r;
  simdjson::dom::object object;
  // A record that is not an object leaves all members unset, and `convert_record` then drops it
  // for want of a type.
  if (record.get(object) != simdjson::SUCCESS) return r;
  for (auto field : object) {
    const std::string_view key = field.key;
    std::optional<Element>* slot = key == "type"            ? &r.type
                                   : key == "message"       ? &r.message
                                   : key == "sessionId"     ? &r.session_id
                                   : key == "uuid"          ? &r.uuid
                                   : key == "timestamp"     ? &r.timestamp
                                   : key == "model"         ? &r.model
                                   : key == "parentUuid"    ? &r.parent_uuid
                                   : key == "usageMetadata" ? &r.usage
                                                            : nullptr;
    if (slot) *slot = field.value;
  }
  return r;
}

// A member of another JSON type is treated as absent.
std::optional<std::string_view> string_of(const std::optional<Element>& v) {
  std::string_view text;
  if (!v || v->get(text) != simdjson::SUCCESS) return std::nullopt;
  return text;
}

// A block's object with room for its `size` keys, which the caller adds
// once each in ascending byte order.
Json block_of(std::size_t size, Json::object_t*& items) {
  Json o = Json::object();
  // Points into the returned object, so it may be used only as long as that block lives, and is
  // set anew by each call.
  items = &o.get_ref<Json::object_t&>();
  items->reserve(size);
  return o;
}

// The block of one part, or none for a part that gives none.
std::optional<Json> convert_part(Element part) {
  Json::object_t* items = nullptr;
  // The order decides which block a mixed part gives: a call beats a response, a response beats
  // text, and the rest is not read.
  if (auto call = kit::element_member(part, "functionCall")) {
    auto args = kit::element_member(*call, "args");
    auto name = kit::element_string_member(*call, "name");
    Json block = block_of(4, items);
    items->emplace_back("id", element_text(kit::element_string_member(*call, "id")));
    // A call without `args` gets an empty object, so the member is there in each `tool_use` block.
    items->emplace_back("input", args ? utils::json_fast::to_json(*args) : Json::object());
    items->emplace_back("name", name ? std::string(*name) : std::string(kit::kUnknown));
    items->emplace_back("type", "tool_use");
    return block;
  }
  if (auto response = kit::element_member(part, "functionResponse")) {
    auto body = kit::element_member(*response, "response");
    auto output = body ? kit::element_member(*body, "output") : std::nullopt;
    Json block = block_of(3, items);
    // Prefers the `output` member, then the whole response, then empty text: `{"output":"ok"}`
    // gives ok, `{"error":"x"}` is kept as its JSON text.
    items->emplace_back("content", output ? compact_text(*output) : body ? compact_text(*body) : std::string());
    items->emplace_back("tool_use_id", element_text(kit::element_string_member(*response, "id")));
    items->emplace_back("type", "tool_result");
    return block;
  }
  auto text = kit::element_string_member(part, "text");
  // An empty text gives no block, so a record made of nothing else gives no message.
  if (!text || text->empty()) return std::nullopt;
  Json block = block_of(3, items);
  if (kit::element_member_is_true(part, "thought")) {
    items->emplace_back("signature", "");
    items->emplace_back("thinking", std::string(*text));
    items->emplace_back("type", "thinking");
  } else {
    items->emplace_back("text", std::string(*text));
    items->emplace_back("type", "text");
  }
  return block;
}

}  // namespace

// Keys in ascending byte order, as every block the readers build.
std::vector<Json> convert_parts(Element parts) {
  std::vector<Json> blocks;
  simdjson::dom::array list;
  if (parts.get(list) != simdjson::SUCCESS) return blocks;
  blocks.reserve(list.size());
  for (Element part : list)
    if (auto block = convert_part(part)) blocks.push_back(std::move(*block));
  return blocks;
}

bool conversion_text_may_hold(std::string_view lowered) {
  // The block kinds, the name of a call that has none, and the empty
  // strings of ids, signatures and results a record lacks: each a string
  // of its own, never joined with the chat's text.
  constexpr std::string_view kOwnTexts[] = {"text", "thinking", "tool_use", "tool_result", kit::kUnknown};
  // Such texts need not occur in the chat's bytes, so a screen over the bytes alone could miss
  // hits in them: the query `use` occurs in `tool_use`, gives true, and no chat is then screened
  // out. A new fixed text in `convert_part` needs a place in this list. The query must be lower
  // case already.
  return lowered.empty() || kit::some_text_holds(kOwnTexts, lowered);
}

// Read from the parsed record where it lies: only the blocks' values are
// built, each part's arguments from its own element.
std::optional<QuorelMessage> convert_record(Element record) {
  const RecordMembers r = members_of(record);
  const auto type = string_of(r.type);
  // A record gives a message only with a counted type, an array of parts and at least one block,
  // so fewer messages may load than `record_count` says.
  if (!is_counted_type(type)) return std::nullopt;
  const auto parts = r.message ? kit::element_member(*r.message, "parts") : std::nullopt;
  if (!parts || !parts->is_array()) return std::nullopt;
  auto blocks = convert_parts(*parts);
  if (blocks.empty()) return std::nullopt;
  Json content = Json::array();
  content.get_ref<Json::array_t&>() = std::move(blocks);
  // Tool results are shown as coming from the user: only `assistant` keeps its kind.
  const std::string kind = *type == "assistant" ? "assistant" : "user";
  std::string session_id = element_text(string_of(r.session_id));
  const auto uuid = string_of(r.uuid);
  const auto model = string_of(r.model);
  // Must copy the session id here, since the call below moves it away. An empty uuid counts as
  // none. Records without one share the session id as their id.
  std::string id = uuid && !uuid->empty() ? std::string(*uuid) : session_id;
  auto m = records::new_quorel_message(std::string(kId), std::move(id), std::move(session_id),
                                       element_text(string_of(r.timestamp)), kind, kind, std::move(content),
                                       model ? std::optional<std::string>(*model) : std::nullopt);
  if (auto parent = string_of(r.parent_uuid)) m.parent_uuid = std::string(*parent);
  if (r.usage) m.usage = usage_of(*r.usage);
  return m;
}

std::string file_modified_rfc3339(const fs::path& path) { return kit::file_mtime_seconds_text(path); }

std::optional<ProviderInfo> detect(const ReaderContext& ctx) {
  auto base = get_base_path(ctx);
  if (!base) return std::nullopt;
  // The last field tells whether there is any chat file; contents are not read, so it can be true
  // while a scan finds no project.
  return ProviderInfo{std::string(kId), "Qwen Code", utils::path_to_string(*base), !list_chat_files(*base).empty()};
}

std::vector<QuorelProject> scan_projects(const ReaderContext& ctx) {
  auto base = get_base_path(ctx);
  if (!base) return {};
  kit::ProjectGroups groups(kit::ProjectGroups::Order::ByKey);
  // A chat without timestamps is dated by its file's modification time.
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
    // The file path serves as the session's id, which is what `load_messages` takes; the id found
    // in the records goes into `actual_session_id`.
    s.session_id = utils::path_to_string(chat.file);
    s.actual_session_id = chat.summary.session_id;
    s.file_path = s.session_id;
    s.project_name = project_name;
    s.message_count = chat.summary.record_count;
    s.first_message_time = chat.summary.first_timestamp.value_or(file_time);
    s.last_message_time = chat.summary.last_timestamp.value_or(file_time);
    // Set from the last message, not the file's time, unless no record carries a timestamp; the
    // sort below compares this text.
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
  // Both sides are resolved before they are compared, so that links and `..` in either path do not
  // distort the test.
  auto real_base = kit::resolve_real_path(*base);
  if (!real_base) return Error("Failed to resolve Qwen base: " + real_base.message());
  auto real = kit::resolve_real_path(path);
  if (!real) return Error("Failed to resolve session path: " + real.message());
  if (!utils::path_is_within(*real, *real_base))
    return Error("Path is outside the Qwen projects root: " + std::string(session_path));
  // Asked of the path as given, because the resolved one no longer shows the link.
  if (kit::is_link_by_own_metadata(path)) return Error("Session file must not be a symlink");
  // The resolved path is read, so nothing swapped in on the way is followed.
  LRV_TRY_ASSIGN(const auto mapped,
                 kit::map_jsonl_file(*real, kit::JsonlTexts{.link = "", .read_failed = "Failed to read session file: "},
                                     kChatLines));
  std::vector<QuorelMessage> out;
  kit::for_each_record_element(mapped.bytes(), kChatLines, [&](Element record) {
    if (auto m = convert_record(record)) out.push_back(std::move(*m));
    return true;
  });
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
    auto mapped = utils::MappedFile::open(file);
    if (!mapped) continue;
    const std::string_view bytes = mapped->bytes();
    // A result that is not a string is written back as JSON text.
    if (screen && !screen->some_message_may_hold_written_back(bytes)) continue;
    // Bytes that are not UTF-8 are no chat.
    if (!kit::valid_utf8(bytes)) continue;
    // The project is named by the chat's first working folder, which may
    // come after the records that give hits.
    std::string project_name;
    // This pass ends at the first record with a string `cwd`; without one the name stays empty. It
    // costs a second parse of the lines up to there.
    kit::for_each_record_element(bytes, kChatLines, [&](Element record) {
      auto cwd = kit::element_string_member(record, "cwd");
      if (cwd) project_name = kit::last_component_text(*cwd, *cwd);
      return !cwd;
    });
    kit::for_each_record_element(bytes, kChatLines, [&](Element record) {
      auto m = convert_record(record);
      // Stops the chat as soon as `offer` returns true; a record that gives no message goes on.
      return !(m && hits.offer(std::move(*m), project_name));
    });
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
// The same text as `kScheme`, which is passed on for the project rows and stripped in
// `load_sessions`; the two have to change together.
constexpr std::string_view kSchemes[] = {"qwen://"};
constexpr StatsPathTests kStatsPaths{.session_in_roots = true};

std::vector<fs::path> store_roots(const ReaderContext& ctx) {
  auto base = base_path_string(ctx);
  return base ? std::vector<fs::path>{fs::path(*base)} : std::vector<fs::path>{};
}
}  // namespace

const ProviderParts& parts() {
  // Built once, on the first call; it holds addresses of constants with static storage, which stay
  // valid as long as the program runs.
  static const ProviderParts p{.base_folder = std::nullopt,
                               .reader = &kReader,
                               .project_schemes = kSchemes,
                               .session_schemes = kSchemes,
                               .store_roots = store_roots,
                               .stats_paths = &kStatsPaths};
  return p;
}

}  // namespace lorevane::providers::qwen
