#include "providers/kimi/messages.hpp"

#include "providers/kimi/kimi.hpp"
#include "providers/kimi/store.hpp"
#include "providers/kit/json_files.hpp"
#include "providers/kit/json_members.hpp"
#include "providers/kit/path_guard.hpp"
#include "providers/kit/path_shapes.hpp"
#include "providers/kit/search.hpp"
#include "providers/kit/text_screen.hpp"
#include "providers/kit/text.hpp"
#include "providers/kit/time_text.hpp"
#include "providers/kit/tool_calls.hpp"
#include "utils/fs.hpp"
#include "utils/paths.hpp"
#include "utils/text.hpp"

namespace lorevane::providers::kimi {
namespace fs = std::filesystem;
using records::QuorelMessage;

namespace {

const kit::GuardTexts kSessionTexts{.not_absolute = "Kimi session path is outside Kimi base path",
                                    .link = "Kimi session path is not a directory",
                                    .root_unresolved = "Failed to resolve Kimi base path: ",
                                    .path_unresolved = "Failed to resolve path: ",
                                    .outside = "Kimi session path is outside Kimi base path",
                                    .wrong_kind = "Kimi session path is not a directory"};

Json text_block(std::string text) {
  Json block = Json::object();
  block["text"] = std::move(text);
  block["type"] = "text";
  return block;
}

Json tool_result_content(const Json& record) {
  const std::string* call_id = kit::json_string_member(record, "tool_call_id");
  const Json* content = kit::json_member(record, "content");
  Json block = Json::object();
  block["content"] = content ? *content : Json();
  block["tool_use_id"] = call_id ? *call_id : std::string();
  block["type"] = "tool_result";
  return Json::array({std::move(block)});
}

// The session's one time for all its messages.
std::string session_time(const fs::path& folder) {
  auto wire = read_wire_timestamps(folder);
  if (!wire.empty()) return wire.front();
  return kit::file_mtime_text(folder / "context.jsonl").value_or(std::string());
}

}  // namespace

Json convert_content_part(const Json& part) {
  const std::string* type = kit::json_string_member(part, "type");
  if (!type || *type != "think") return part;
  const std::string* think = kit::json_string_member(part, "think");
  Json block = Json::object();
  block["thinking"] = think ? *think : std::string();
  block["type"] = "thinking";
  return block;
}

Json content_to_blocks(const Json* content) {
  Json blocks = Json::array();
  if (!content || content->is_null()) return blocks;
  if (content->is_string()) {
    blocks.push_back(text_block(content->get<std::string>()));
  } else if (content->is_array()) {
    for (const Json& part : *content) blocks.push_back(convert_content_part(part));
  } else {
    blocks.push_back(text_block(content->dump()));
  }
  return blocks;
}

namespace {

// A session's context as the load reads it, before any conversion.
struct CliSessionText {
  fs::path folder;
  std::string id;
  utils::MappedFile context;
};

Result<CliSessionText> read_cli_session(const fs::path& base, std::string_view session) {
  LRV_TRY(check_base(base));
  LRV_TRY_ASSIGN(const fs::path canonical_base, resolve_base_dir(base));
  // Containment comes first, so a link that leads out of the store reads as
  // outside; the resolved folder is read, so nothing swapped in is followed.
  LRV_TRY_ASSIGN(fs::path folder, kit::guard_store_path(session, canonical_base, kit::EntryKind::Directory,
                                                        kSessionTexts, kit::LinkTest::AfterContainment));
  std::string id = folder.has_filename() ? utils::path_to_string(folder.filename()) : std::string(kit::kUnknown);
  LRV_TRY_ASSIGN(auto context, map_jsonl(folder / "context.jsonl"));
  return CliSessionText{std::move(folder), std::move(id), std::move(context)};
}

std::vector<QuorelMessage> convert_cli_session(const CliSessionText& session) {
  const std::string& id = session.id;
  const std::string time = session_time(session.folder);
  std::vector<QuorelMessage> out;
  std::uint64_t n = 0;
  for (const Json& record : json_values_of(session.context.bytes())) {
    const std::string* role = kit::json_string_member(record, "role");
    if (role && role->starts_with('_')) continue;
    ++n;
    if (!role || (*role != "user" && *role != "assistant" && *role != "tool")) continue;
    const std::string* record_id = kit::json_string_member(record, "id");
    std::string uuid = record_id ? *record_id : id + "-" + std::to_string(n);
    Json content;
    if (*role == "tool") {
      content = tool_result_content(record);
    } else {
      content = content_to_blocks(kit::json_member(record, "content"));
      if (const Json* calls = kit::json_member(record, "tool_calls"); *role == "assistant" && calls && calls->is_array())
        for (const Json& call : *calls) content.push_back(kit::function_call_block(call));
    }
    out.push_back(records::new_quorel_message(std::string(kId), std::move(uuid), id, time, *role, *role,
                                              std::move(content), std::nullopt));
  }
  return out;
}

}  // namespace

bool cli_conversion_text_may_hold(std::string_view lowered) {
  if (lowered.empty()) return true;
  // Lower-cased, the block kinds the conversion writes (the name "tool" a
  // call without one gets is inside "tool_use").
  constexpr std::string_view kOwnTexts[] = {"text", "thinking", "tool_use", "tool_result"};
  return kit::some_text_holds(kOwnTexts, lowered);
}

Result<std::vector<QuorelMessage>> load_cli_messages(const fs::path& base, std::string_view session) {
  LRV_TRY_ASSIGN(const auto text, read_cli_session(base, session));
  return convert_cli_session(text);
}

namespace {

// Whether some session folder of a project holds a context whose bytes
// could give a hit. A folder or context that cannot be read is taken, so
// that the lists meet it as they would without the screen.
bool project_may_hold(const fs::path& project, const kit::TextScreen& screen) {
  std::error_code ec;
  fs::directory_iterator it(project, ec);
  if (ec) return true;
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return true;
    std::error_code kind_ec;
    if (it->symlink_status(kind_ec).type() != fs::file_type::directory) continue;
    const fs::path context = it->path() / "context.jsonl";
    // The session list leaves out a session whose context is a link or no file.
    if (kit::is_link_by_own_metadata(context) || !kit::is_entry_kind(context, kit::EntryKind::File)) continue;
    const kit::ThreadFileBytes read(context);
    if (!read.bytes() || screen.some_message_may_hold_written_back(*read.bytes())) return true;
  }
  return static_cast<bool>(ec);
}

}  // namespace

Result<std::vector<QuorelMessage>> search_cli(const fs::path& base, std::string_view query, std::uint64_t limit) {
  // A session whose context cannot give a hit is not converted, and a
  // project without one is not listed. Without the screen (a query the
  // literal engine refuses) every one is, and every one passes it for a
  // query the conversion's own texts could hold.
  const std::string lowered = utils::to_lower_unicode(query);
  const auto screen = kit::TextScreen::build(lowered, cli_conversion_text_may_hold(lowered));
  ProjectFilter keep;
  if (screen && !screen->passes_every_line())
    keep = [&](const fs::path& project) { return project_may_hold(project, *screen); };
  return kit::search_project_rows(
      {.projects = [&] { return scan_cli_projects(base, keep); },
       .sessions = [&](const records::QuorelProject& p) { return load_cli_sessions(base, p.path); },
       .messages = [&](const records::QuorelSession& s) -> Result<std::vector<QuorelMessage>> {
         LRV_TRY_ASSIGN(const auto text, read_cli_session(base, s.file_path));
         const std::string_view bytes = text.context.bytes();
         // Content that is neither text nor a list of parts is written back as JSON text.
         if (screen && !screen->some_message_may_hold_written_back(bytes)) return std::vector<QuorelMessage>{};
         return convert_cli_session(text);
       }},
      query, limit, kit::ZeroLimit::FirstHit);
}

}  // namespace lorevane::providers::kimi
