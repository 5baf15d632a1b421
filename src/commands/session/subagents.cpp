/*
 * Lists the sub-agent sessions that belong to one session. The command first offers the path to
 * the provider rows whose stores keep sub-agents as child sessions, and only when no such row's
 * scheme fits does it treat the path as a file, test it against the readable roots and look for
 * transcripts. Either way ends in SubagentInfo rows that are turned into JSON. A file row is put
 * together from the file's name, its size, one pass over its lines and a meta file beside it.
 */
#include "commands/session/subagents.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <memory>

#include "commands/session/load_commands.hpp"
#include "providers/quorel/load.hpp"
#include "providers/quorel/subagent_files.hpp"
#include "providers/registry.hpp"
#include "records/log_views.hpp"
#include "utils/fs.hpp"
#include "utils/line_readers.hpp"
#include "utils/paths.hpp"
#include "utils/project_paths.hpp"
#include "utils/text.hpp"

namespace lorevane::commands::session {
using namespace providers::quorel;
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kStatsBuffer = 8 * 1024;
constexpr std::size_t kSummaryChars = 100;

// lstat looks at the entry itself, where stat would follow a link; read_subagent_tool_use_id needs
// this to recognise a link.
bool own_stat(const fs::path& p, struct stat& st) { return ::lstat(p.c_str(), &st) == 0; }

// The first `n` Unicode scalar values of valid UTF-8 text.
std::string first_chars(std::string_view text, std::size_t n) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a character, so only the first byte of each character is
    // counted.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    // The cut falls where character n + 1 begins, so no character is split: for "aéb" and n = 2
    // the third character starts at byte 3, and the three bytes of "aé" are returned.
    if (count++ == n) return std::string(text.substr(0, i));
  }
  return std::string(text);
}

// Both the entry's type and the message's role must say user. Content is either a plain string or
// an array of blocks; in an array the first block with a string under "text" wins, whatever else
// the block holds. An empty string is still a text, not none.
std::optional<std::string> user_text(const records::MinimalEntry& e) {
  if (e.type != "user" || !e.message || e.message->role != "user" || !e.message->content) return std::nullopt;
  const Json& content = *e.message->content;
  if (content.is_string()) return content.get<std::string>();
  if (!content.is_array()) return std::nullopt;
  for (const auto& block : content) {
    if (!block.is_object()) continue;
    auto text = block.find("text");
    if (text != block.end() && text->is_string()) return text->get<std::string>();
  }
  return std::nullopt;
}

// One name: no separator of either kind left in it, not "." or "..".
bool plain_component(std::string_view text) {
  return text.find_first_of("/\\") == std::string_view::npos && utils::is_single_path_segment(text);
}

}  // namespace

// None and an empty list mean different things to the command: none sends it on to the file
// lookup, while an empty list is already the answer. The first scheme that fits decides, and later
// rows are not asked.
std::optional<std::vector<SubagentInfo>> list_child_session_subagents(std::string_view session_path,
                                                                      const providers::ReaderContext& ctx,
                                                                      std::span<const providers::ProviderRow> rows) {
  for (const auto& row : rows) {
    const auto* parts = row.parts_or_null();
    // A row without the child-session hook is passed over even if its scheme would fit.
    if (!parts || !parts->hooks || !parts->hooks->child_sessions) continue;
    for (std::string_view scheme : parts->session_schemes) {
      if (!session_path.starts_with(scheme)) continue;
      std::vector<SubagentInfo> out;
      const std::string_view rest = session_path.substr(scheme.size());
      // Splits at the first slash: after the scheme, "proj/sess" gives project "proj" and session
      // "sess". A further slash stays in the session part, which plain_component then refuses.
      const auto slash = rest.find('/');
      if (slash == std::string_view::npos) return out;
      const std::string_view project = rest.substr(0, slash);
      const std::string_view session = rest.substr(slash + 1);
      if (!plain_component(project) || !plain_component(session)) return out;
      for (auto& child : parts->hooks->child_sessions(ctx, project, session)) {
        SubagentInfo info;
        // The path must be built before the next line moves child.id away.
        info.file_path = std::string(scheme) + std::string(project) + "/" + child.id;
        info.agent_id = std::move(child.id);
        info.message_count = child.message_count;
        info.first_message_time = std::move(child.time_created);
        info.last_message_time = std::move(child.time_updated);
        if (!utils::trim_unicode_whitespace(child.title).empty()) info.summary = std::move(child.title);
        out.push_back(std::move(info));
      }
      return out;
    }
  }
  return std::nullopt;
}

// An absent value is written as null, so each object carries the same nine keys.
Json to_json(const SubagentInfo& s) {
  auto opt = [](const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); };
  Json o = Json::object();
  o["agent_id"] = s.agent_id;
  o["file_path"] = s.file_path;
  o["message_count"] = s.message_count;
  o["file_size"] = s.file_size;
  o["first_message_time"] = opt(s.first_message_time);
  o["last_message_time"] = opt(s.last_message_time);
  o["summary"] = opt(s.summary);
  o["tool_use_id"] = opt(s.tool_use_id);
  o["workflow_run_id"] = opt(s.workflow_run_id);
  return o;
}

// One pass in file order. A file that cannot be opened gives the default result: zero messages and
// no times or summary.
SubagentFileStats read_subagent_file_stats(const fs::path& path) {
  SubagentFileStats stats;
  auto fd = utils::open_regular_file(path);
  if (!fd) return stats;
  utils::LenientLines lines(std::move(fd).value(), kStatsBuffer);
  while (auto line = lines.next()) {
    if (utils::trim_unicode_whitespace(*line).empty()) continue;
    // Counted before parsing, so a line that is no readable entry still adds to the count.
    ++stats.message_count;
    auto entry = records::parse_minimal_entry(*line);
    if (!entry) continue;
    if (entry->timestamp) {
      // First and last go by position in the file, not by comparing the times.
      if (!stats.first_message_time) stats.first_message_time = entry->timestamp;
      stats.last_message_time = entry->timestamp;
    }
    if (!stats.summary)
      if (auto text = user_text(*entry)) stats.summary = first_chars(*text, kSummaryChars);
  }
  return stats;
}

std::optional<std::string> read_subagent_tool_use_id(const fs::path& meta_path) {
  struct stat st {};
  // The link test comes before the read, so a linked meta file is never opened here.
  if (!own_stat(meta_path, st) || S_ISLNK(st.st_mode)) return std::nullopt;
  auto text = utils::read_regular_file(meta_path);
  // If conversion to valid UTF-8 changes the text, the file was not valid UTF-8 and gives no id.
  if (!text || utils::to_valid_utf8(*text) != *text) return std::nullopt;
  auto meta = records::parse_subagent_meta(*text);
  if (!meta || !meta->tool_use_id || meta->tool_use_id->empty()) return std::nullopt;
  return meta->tool_use_id;
}

// For "s/workflows/run1/agent-a.jsonl" the parent is "run1" and its own parent "workflows", so the
// result is "run1". A bare file name has no parent and gives none.
std::optional<std::string> subagent_workflow_run_id(const fs::path& path) {
  fs::path run = path.parent_path();
  if (run.empty() || run.parent_path().filename() != "workflows") return std::nullopt;
  return utils::path_to_string(run.filename());
}

std::vector<SubagentInfo> list_file_subagents(const fs::path& session_path) {
  std::vector<SubagentInfo> rows;
  for (const fs::path& file : list_subagent_session_files(session_path)) {
    SubagentInfo row;
    std::string stem = file.stem().native();
    // A name that is not valid UTF-8 leaves agent_id empty; file_path is still filled in.
    if (utils::to_valid_utf8(stem) != stem) stem.clear();
    // Six is the length of "agent-": the stem "agent-7f" gives the id "7f", and a stem without the
    // prefix is used whole.
    row.agent_id = stem.starts_with("agent-") ? stem.substr(6) : stem;
    row.file_path = utils::path_to_string(file);
    struct stat st {};
    // A failed stat gives size 0 and keeps the row.
    row.file_size = ::stat(file.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    auto stats = read_subagent_file_stats(file);
    row.message_count = stats.message_count;
    row.first_message_time = std::move(stats.first_message_time);
    row.last_message_time = std::move(stats.last_message_time);
    row.summary = std::move(stats.summary);
    // The meta file's name uses the whole stem, prefix included: "agent-7f.meta.json" for the id
    // "7f".
    row.tool_use_id = read_subagent_tool_use_id(file.parent_path() / (stem + ".meta.json"));
    row.workflow_run_id = subagent_workflow_run_id(file);
    rows.push_back(std::move(row));
  }
  // Times are compared as text. Rows with equal times, or with none, stay in the order in which
  // the files were listed.
  std::stable_sort(rows.begin(), rows.end(), [](const SubagentInfo& a, const SubagentInfo& b) {
    return a.first_message_time < b.first_message_time;  // none orders first
  });
  return rows;
}

Result<Json> get_session_subagents_cmd(const Args& args, App& app) {
  auto session_path = args.required<std::string>("sessionPath");
  if (auto children = list_child_session_subagents(session_path, providers::ReaderContext::process()))
    return records::to_json(*children);
  // The page asks for every opened session; sub-agent transcripts live only beside the primary
  // store's sessions, so another provider's session (a virtual path or a file outside the
  // roots) has none, rather than an error the page would show on each open.
  if (session_path.find("://") != std::string::npos) return Json::array();
  // Virtual paths have been answered by now, so what remains must be a file path, and a relative
  // one is an error.
  if (!fs::path(session_path).is_absolute()) return Error("session_path must be an absolute path");
  const auto roots = readable_session_roots(custom_quorel_folders(app));
  // Normalising first resolves ".." by text, so "<root>/../x" does not count as inside the root.
  if (!utils::path_is_within_any(fs::path(session_path).lexically_normal(), roots)) return Json::array();
  LRV_TRY_ASSIGN(auto path, check_session_path(session_path, roots));
  return records::to_json(list_file_subagents(path));
}

}  // namespace lorevane::commands::session
