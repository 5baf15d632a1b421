/*
 * Reads conversations kept as one folder each under "brain", with a JSON-lines transcript inside,
 * and joins them by folder name to a history file that supplies workspace, title and time. Scans
 * and lists take only facts from a transcript, while opening and searching parse its messages. The
 * history is loaded first on each of these paths, since grouping, titles and fallback times depend
 * on it. Folders are read in parallel against that shared history, which stays unchanged
 * meanwhile. Conversations without messages are left out of the listings.
 */
#include "providers/antigravity/cli.hpp"

#include <algorithm>

#include "providers/antigravity/format.hpp"
#include "providers/antigravity/transcript.hpp"
#include "providers/kit/counts.hpp"
#include "providers/kit/json_files.hpp"
#include "providers/kit/json_members.hpp"
#include "providers/kit/listing.hpp"
#include "providers/kit/parallel.hpp"
#include "providers/kit/path_guard.hpp"
#include "providers/kit/path_shapes.hpp"
#include "providers/kit/search.hpp"
#include "providers/kit/sort.hpp"
#include "providers/kit/text.hpp"
#include "providers/kit/text_screen.hpp"
#include "providers/kit/time_text.hpp"
#include "utils/paths.hpp"
#include "utils/text.hpp"

namespace lorevane::providers::antigravity_cli {
namespace fs = std::filesystem;
using records::QuorelMessage;
using records::QuorelProject;
using records::QuorelSession;

namespace {

// The desktop store uses the same id, so the records of both belong to one provider.
constexpr std::string_view kProvider = "antigravity";
constexpr std::string_view kStorage = "jsonl";
constexpr std::size_t kTitleChars = 200;
// Transcripts read side by side in a scan or a list.
constexpr std::size_t kReadThreads = 8;
const kit::ProjectOwner kOwner{.provider = kProvider, .storage_type = kStorage};

// Usable as a folder or file: not itself a link, then the kind (links followed).
bool usable_folder(const fs::path& p) {
  return !kit::is_link_by_own_metadata(p) && kit::is_entry_kind(p, kit::EntryKind::Directory);
}
bool usable_file(const fs::path& p) {
  return !kit::is_link_by_own_metadata(p) && kit::is_entry_kind(p, kit::EntryKind::File);
}

// The store's folder when it can be read as one.
std::optional<fs::path> usable_base(const ReaderContext& ctx) {
  auto base = get_base_path(ctx);
  if (!base || !usable_folder(*base)) return std::nullopt;
  return base;
}

// A member that is absent, not a string or only whitespace gives none, so a value that is present
// is never blank: "  Fix build " gives "Fix build".
std::optional<std::string> trimmed_member(const Json& line, std::string_view key) {
  const std::string* s = kit::json_string_member(line, key);
  if (!s) return std::nullopt;
  std::string_view t = utils::trim_unicode_whitespace(*s);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

// The first text of the first user message, trimmed, when not empty.
std::optional<std::string> first_user_text(const std::vector<QuorelMessage>& messages) {
  // Only the first user message is considered; when it has no usable text, later user messages are
  // not tried.
  auto user = std::find_if(messages.begin(), messages.end(), [](const QuorelMessage& m) { return m.type == "user"; });
  if (user == messages.end() || !user->content || !user->content->is_array()) return std::nullopt;
  for (const Json& block : *user->content) {
    const std::string* text = kit::json_string_member(block, "text");
    if (!text) continue;
    std::string_view t = utils::trim_unicode_whitespace(*text);
    // A blank text ends the search instead of passing to the next block. Blocks without a text
    // string are skipped above, so an image followed by "hello" gives "hello", but " " followed by
    // "hello" gives none.
    if (t.empty()) return std::nullopt;
    return std::string(t);
  }
  return std::nullopt;
}

bool has_tool_use(const std::vector<QuorelMessage>& messages) {
  return std::any_of(messages.begin(), messages.end(), [](const QuorelMessage& m) {
    if (!m.content || !m.content->is_array()) return false;
    return std::any_of(m.content->begin(), m.content->end(), [](const Json& block) {
      const std::string* type = kit::json_string_member(block, "type");
      return type && *type == "tool_use";
    });
  });
}

// The workspace the history gives a conversation: its own transcript never
// says, so a list need not read the transcripts of other workspaces.
std::string_view workspace_of(const CliHistory& history, const std::string& id) {
  // The view points into the history or at the constant, so the history must outlive it.
  // Conversations without an entry or a workspace share the unknown workspace, which is compared
  // and listed like a real one.
  const auto entry = history.find(id);
  if (entry == history.end() || !entry->second.workspace) return kUnknownWorkspace;
  return *entry->second.workspace;
}

}  // namespace

std::optional<fs::path> get_base_path(const ReaderContext& ctx) {
  if (!ctx.home) return std::nullopt;
  return *ctx.home / ".gemini" / "antigravity-cli";
}

bool is_available(const ReaderContext& ctx) {
  auto base = usable_base(ctx);
  if (!base) return false;
  // The history file alone is enough, even without conversations. The folder listing, which costs
  // more, runs only when that file is absent.
  if (kit::is_entry_kind(*base / "history.jsonl", kit::EntryKind::File)) return true;
  return !list_brain_dirs(*base).empty();
}

// Has no error result: a missing, linked, unreadable or non-UTF-8 file gives an empty history.
// Conversations are then still found by their folders, but fall into the unknown workspace and
// take title and time from their transcripts.
CliHistory load_history(const fs::path& cli_dir) {
  CliHistory history;
  const fs::path file = cli_dir / "history.jsonl";
  if (!usable_file(file)) return history;
  auto bytes = kit::read_file_capped(file, kit::kMaxJsonFileBytes);
  if (!bytes || !utils::is_valid_utf8(*bytes)) return history;
  kit::for_each_line(*bytes, [&](std::string_view line) {
    auto value = kit::parse_json_text(line);
    // True asks for the next line, so one broken line costs only its own entry.
    if (!value) return true;
    const std::string* id = kit::json_string_member(*value, "conversationId");
    // The first line of a conversation wins. If its lines display "fix" and then "test", the entry
    // keeps "fix", and a later line does not fill in members the first one lacked.
    if (!id || history.contains(*id)) return true;
    const Json* at = kit::json_member(*value, "timestamp");
    history.emplace(*id, AntigravityCliHistoryEntry{.display = trimmed_member(*value, "display"),
                                                    .timestamp = at ? kit::json_count(*at) : std::nullopt,
                                                    .workspace = trimmed_member(*value, "workspace")});
    return true;
  });
  return history;
}

namespace {

// Every brain folder, usable transcript or not, sorted by id bytes.
std::vector<AntigravityCliBrainDir> brain_folders(const fs::path& cli_dir) {
  std::vector<AntigravityCliBrainDir> out;
  const fs::path brain = cli_dir / "brain";
  if (!usable_folder(brain)) return out;
  // The braces evaluate from left to right, so the id is taken from the path before the path is
  // moved away.
  for (auto& folder : kit::list_folders(brain)) out.push_back({utils::path_to_string(folder.filename()), std::move(folder)});
  // Ids compare byte by byte, so "10" comes before "9". The order does not depend on how the file
  // system lists the folders.
  std::stable_sort(out.begin(), out.end(),
                   [](const AntigravityCliBrainDir& a, const AntigravityCliBrainDir& b) { return a.id < b.id; });
  return out;
}

}  // namespace

std::vector<AntigravityCliBrainDir> list_brain_dirs(const fs::path& cli_dir) {
  auto dirs = brain_folders(cli_dir);
  // This check touches each conversation's transcript file, which is why load_sessions starts from
  // brain_folders and narrows by workspace first.
  std::erase_if(dirs, [](const AntigravityCliBrainDir& dir) { return !usable_file(transcript_path(dir.path)); });
  return dirs;
}

fs::path transcript_path(const fs::path& conversation_dir) {
  return conversation_dir / ".system_generated" / "logs" / "transcript_full.jsonl";
}

std::string fallback_time(const CliHistory& history, std::string_view id, const fs::path& transcript) {
  // The history's timestamp, in milliseconds, comes before the transcript's write time. The result
  // is empty when there is no timestamp and the file cannot be read.
  if (auto it = history.find(std::string(id)); it != history.end() && it->second.timestamp)
    return antigravity::millis_to_rfc3339(*it->second.timestamp);
  return kit::file_mtime_text(transcript, kit::Digits::Fewest, kit::WhenUnreadable::Empty);
}

namespace {

// The history's display, else the first user text, cut for a title.
std::optional<std::string> title_of(const CliHistory& history, const std::string& id,
                                    std::optional<std::string> user_text) {
  const auto entry = history.find(id);
  std::optional<std::string> title =
      entry != history.end() && entry->second.display ? entry->second.display : std::move(user_text);
  if (title) title = kit::cut_chars(*title, kTitleChars);
  return title;
}

// A conversation as a list or a scan reads it: its transcript's facts, no messages.
struct ListedConversation {
  std::string id;
  fs::path path;
  std::string workspace;
  TranscriptFacts facts;
};

std::optional<ListedConversation> listed_conversation(const CliHistory& history, const AntigravityCliBrainDir& dir) {
  const fs::path transcript = transcript_path(dir.path);
  // The light counterpart of build_session: the same transcript and fallback time, but only facts
  // are kept, so a scan does not hold the messages of the whole store.
  auto facts = transcript_facts(transcript, fallback_time(history, dir.id, transcript));
  if (facts.messages == 0) return std::nullopt;
  return ListedConversation{
      .id = dir.id, .path = dir.path, .workspace = std::string(workspace_of(history, dir.id)), .facts = std::move(facts)};
}

std::vector<ListedConversation> listed_conversations(const CliHistory& history,
                                                     const std::vector<AntigravityCliBrainDir>& dirs) {
  std::vector<ListedConversation> out;
  auto read = kit::parallel_map(
      dirs, [&](const AntigravityCliBrainDir& dir) { return listed_conversation(history, dir); }, kReadThreads);
  // Two filters in a row: successes drops the calls that failed, and the test below drops
  // conversations without a message. Neither ends the listing.
  for (auto& listed : kit::successes(std::move(read)))
    if (listed) out.push_back(std::move(*listed));
  return out;
}

QuorelSession row_of(std::string id, const fs::path& path, std::string_view workspace, TranscriptFacts facts,
                     std::optional<std::string> title) {
  QuorelSession row;
  // Copied here and moved on the next line; the other way round, session_id would be empty.
  row.session_id = id;
  row.actual_session_id = std::move(id);
  // The conversation's folder, not its transcript file, because resolve_session_dir accepts only a
  // folder when the session is opened.
  row.file_path = utils::path_to_string(path);
  row.project_name = project_display_name(workspace);
  row.message_count = facts.messages;
  row.first_message_time = std::move(facts.first_time);
  row.last_message_time = std::move(facts.last_time);
  row.last_modified = row.last_message_time;
  row.has_tool_use = facts.tool_use;
  row.has_errors = false;
  row.summary = std::move(title);
  row.is_renamed = false;
  row.provider = std::string(kProvider);
  row.storage_type = std::string(kStorage);
  return row;
}

}  // namespace

std::optional<AntigravityCliSession> build_session(const CliHistory& history, const AntigravityCliBrainDir& dir) {
  const fs::path transcript = transcript_path(dir.path);
  auto messages = parse_transcript(transcript, dir.id, fallback_time(history, dir.id, transcript));
  if (messages.empty()) return std::nullopt;
  // The title must be settled before the messages are moved into the session below, as it may come
  // from the first user message.
  std::optional<std::string> title = title_of(history, dir.id, first_user_text(messages));
  return AntigravityCliSession{.id = dir.id,
                               .path = dir.path,
                               .workspace = std::string(workspace_of(history, dir.id)),
                               .messages = std::move(messages),
                               .title = std::move(title)};
}

QuorelSession session_row(AntigravityCliSession session) {
  // Rebuilds from parsed messages the facts a listing takes straight from the transcript, so
  // row_of fills both kinds of row alike. The emptiness tests guard front and back, which are
  // undefined on an empty vector. The first user text stays unset because the session already has
  // its title.
  TranscriptFacts facts{.messages = session.messages.size(),
                        .first_time = session.messages.empty() ? std::string() : session.messages.front().timestamp,
                        .last_time = session.messages.empty() ? std::string() : session.messages.back().timestamp,
                        .tool_use = has_tool_use(session.messages),
                        .first_user_text = std::nullopt};
  return row_of(std::move(session.id), session.path, session.workspace, std::move(facts), std::move(session.title));
}

std::string project_display_name(std::string_view workspace) {
  // The marker for an unknown workspace is not a folder, so it gets a fixed name. A real one is
  // named by its last part: "/home/a/demo" gives "demo".
  if (workspace == kUnknownWorkspace) return "Antigravity CLI";
  return kit::last_component_text(workspace, workspace);
}

std::vector<AntigravityCliSession> collect_cli_sessions(const CliHistory& history,
                                                        std::vector<AntigravityCliBrainDir> dirs) {
  std::vector<AntigravityCliSession> out;
  auto built = kit::parallel_map(dirs, [&](const AntigravityCliBrainDir& dir) { return build_session(history, dir); },
                                 kReadThreads);
  for (auto& session : kit::successes(std::move(built)))
    if (session) out.push_back(std::move(*session));
  return out;
}

std::vector<QuorelSession> collect_cli_session_rows(std::vector<AntigravityCliSession> sessions,
                                                    std::string_view workspace) {
  std::vector<QuorelSession> rows;
  for (auto& session : sessions)
    if (session.workspace == workspace) rows.push_back(session_row(std::move(session)));
  return rows;
}

std::vector<QuorelProject> collect_cli_project_rows(CliProjectTotals totals) {
  std::vector<QuorelProject> rows;
  rows.reserve(totals.size());
  // The workspace is the map's key and can only be read, while its sums are moved out. Rows follow
  // the map's order until the caller sorts them.
  for (auto& [workspace, sums] : totals) rows.push_back(cli_project_row(workspace, std::move(sums)));
  return rows;
}

QuorelProject cli_project_row(std::string_view workspace, kit::SessionTotals totals) {
  return kit::project_row({.name = project_display_name(workspace),
                           .path = std::string(kProjectScheme) + std::string(workspace),
                           .actual_path = std::string(workspace)},
                          std::move(totals), kOwner);
}

std::vector<QuorelSession> load_sessions(const ReaderContext& ctx, std::string_view workspace) {
  auto base = usable_base(ctx);
  if (!base) return {};
  const CliHistory history = load_history(*base);
  // The other workspaces' transcripts are not even looked at; an unusable
  // one gives no message, so no row.
  std::vector<AntigravityCliBrainDir> dirs = brain_folders(*base);
  // The comparison is exact, so a trailing slash makes another workspace. The history must already
  // be loaded, since it alone tells which folders can be skipped.
  std::erase_if(dirs, [&](const AntigravityCliBrainDir& dir) { return workspace_of(history, dir.id) != workspace; });
  std::vector<QuorelSession> rows;
  for (auto& listed : listed_conversations(history, dirs)) {
    // Takes the user text out of the facts and needs the id, so it has to run before the next line
    // moves both into the row.
    auto title = title_of(history, listed.id, std::move(listed.facts.first_user_text));
    rows.push_back(row_of(std::move(listed.id), listed.path, listed.workspace, std::move(listed.facts), std::move(title)));
  }
  kit::sort_newest_first_by_text(rows, [](const QuorelSession& s) -> const std::string& { return s.last_modified; });
  return rows;
}

std::vector<QuorelProject> scan_projects(const ReaderContext& ctx) {
  auto base = usable_base(ctx);
  if (!base) return {};
  CliProjectTotals totals;
  // Each listed conversation owns its workspace text, so the temporary history may be gone once
  // the loop starts. Conversations of one workspace feed the same total: two with 4 and 6 messages
  // count as one project.
  for (auto& listed : listed_conversations(load_history(*base), brain_folders(*base)))
    totals[listed.workspace].add(listed.facts.messages, listed.facts.last_time);
  auto rows = collect_cli_project_rows(std::move(totals));
  kit::sort_newest_first_by_text(rows, [](const QuorelProject& p) -> const std::string& { return p.last_modified; });
  return rows;
}

Result<fs::path> resolve_session_dir(const fs::path& cli_dir, std::string_view session_path) {
  // A relative path would depend on the process's working directory.
  if (!kit::is_absolute_text(session_path)) return Error("Antigravity CLI session path must be absolute");
  const fs::path path{std::string(session_path)};
  // Checked on the path as given, since resolving it below would hide that its last part is a
  // link.
  if (!usable_folder(path)) return Error("Antigravity CLI session path is not a directory");
  // Both sides are resolved before they are compared, so links higher up and ".." parts do not
  // mislead the test. A path such as "brain/../other" starts with the brain folder as text but
  // resolves outside it and is refused. The resolved path is what the caller gets.
  auto brain = kit::resolve_real_path(cli_dir / "brain");
  if (!brain) return Error("Failed to resolve Antigravity CLI brain root: " + brain.message());
  auto real = kit::resolve_real_path(path);
  if (!real) return Error("Failed to resolve Antigravity CLI session path: " + real.message());
  if (!utils::path_is_within(*real, *brain)) return Error("Antigravity CLI session path is outside the brain directory");
  return std::move(real).value();
}

bool is_cli_session_path(const ReaderContext& ctx, std::string_view session_path) {
  auto base = get_base_path(ctx);
  // Each failure of the resolution, a missing folder included, simply means that the path is not a
  // command-line session.
  return base && resolve_session_dir(*base, session_path);
}

Result<std::vector<QuorelMessage>> load_messages(const ReaderContext& ctx, std::string_view session_path) {
  auto base = get_base_path(ctx);
  if (!base) return Error("Antigravity CLI root not found");
  LRV_TRY_ASSIGN(const fs::path folder, resolve_session_dir(*base, session_path));
  // Taken from the resolved folder, so the id is the real name on disk, the same key that the
  // history lookup on the last line uses.
  const fs::path name = folder.filename();
  if (name.empty()) return Error("Antigravity CLI session path has no directory name");
  const std::string id = utils::path_to_string(name);
  const fs::path transcript = transcript_path(folder);
  return parse_transcript(transcript, id, fallback_time(load_history(*base), id, transcript));
}

namespace {

// Whether the lowered query could lie in a text the conversion writes
// itself, whatever a transcript's bytes spell: the kinds of its blocks, and
// a call's id, "<conversation id>-step-<number>-tool", which only the
// folder's name spells. For the id, a query made only of characters it
// could hold.
bool conversion_text_may_hold(std::string_view lowered, std::string_view lowered_id) {
  constexpr std::string_view kOwnTexts[] = {"text", "tool_use"};
  if (lowered.empty() || kit::some_text_holds(kOwnTexts, lowered)) return true;
  constexpr std::string_view kAround = "-steptool0123456789";
  // Errs towards true, which costs only a parse. For the id "ab12", the query "step-3" passes and
  // so does "tops", though no call id spells it; "hello" fails on its "h", so the screen may rule
  // the transcript out.
  return lowered.find_first_not_of(std::string(lowered_id) + std::string(kAround)) == std::string_view::npos;
}

}  // namespace

std::vector<QuorelMessage> search(const ReaderContext& ctx, std::string_view query, std::uint64_t limit) {
  kit::SearchHits hits(query, limit, kit::ZeroLimit::NoHit);
  auto base = usable_base(ctx);
  if (!base || hits.full()) return std::move(hits).take();
  const CliHistory history = load_history(*base);
  const auto dirs = list_brain_dirs(*base);
  // A transcript whose bytes cannot give a hit is not parsed; without the
  // screen (a query the literal engine refuses) every one is.
  const std::string lowered = utils::to_lower_unicode(query);
  const auto screen = kit::TextScreen::build(lowered);
  kit::offer_file_messages(hits, dirs.size(), [&](std::size_t i) -> std::vector<QuorelMessage> {
    const AntigravityCliBrainDir& dir = dirs[i];
    // The screen sees only the file's bytes, so it is skipped when the query might match text that
    // the conversion adds. Otherwise a transcript that cannot be read or cannot hold the query
    // gives no messages here.
    if (screen && !conversion_text_may_hold(lowered, utils::to_lower_unicode(dir.id))) {
      const kit::ThreadFileBytes read(transcript_path(dir.path));
      if (!read.bytes() || !screen->some_message_may_hold(*read.bytes())) return {};
    }
    auto session = build_session(history, dir);
    if (!session) return {};
    const std::string project = project_display_name(session->workspace);
    // Set before the messages are offered as hits, because the workspace comes from the history
    // and is known only at this level.
    for (auto& m : session->messages) m.project_name = project;
    return std::move(session->messages);
  });
  return std::move(hits).take();
}

}  // namespace lorevane::providers::antigravity_cli
