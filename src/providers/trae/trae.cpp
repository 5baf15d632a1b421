// Trae's provider operations over its workspaces.
#include "providers/kit/parallel.hpp"
#include "providers/kit/path_guard.hpp"
#include "providers/kit/path_shapes.hpp"
#include "providers/kit/project_rows.hpp"
#include "providers/kit/search.hpp"
#include "providers/kit/text.hpp"
#include "providers/kit/text_screen.hpp"
#include "providers/trae/trae.hpp"
#include "utils/text.hpp"

namespace lorevane::providers::trae {
namespace fs = std::filesystem;
using records::QuorelMessage;
using records::QuorelProject;
using records::QuorelSession;

namespace {

constexpr std::size_t kScanThreads = 8;

std::string_view without_scheme(std::string_view path) {
  if (path.starts_with(kScheme)) path.remove_prefix(kScheme.size());
  return path;
}

// An id from the page names one entry of the base folder and nothing else.
bool is_safe_id(std::string_view id) {
  return !id.empty() && id.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos &&
         id.find("..") == std::string_view::npos;
}

// The chats of the workspace a page names, read as the listing would find
// it: a folder that is no link, holding a database file. None: nothing to
// show; an error: the database does not open.
struct OpenedWorkspace {
  fs::path db_path;
  std::vector<TraeConversation> conversations;
};
using Opened = std::optional<OpenedWorkspace>;
Result<Opened> open_named_workspace(const ReaderContext& ctx, std::string_view id) {
  if (!is_safe_id(id)) return Opened{};
  auto base = get_base_path(ctx);
  if (!base) return Opened{};
  const fs::path folder = *base / std::string(id);
  fs::path db_path = folder / "state.vscdb";
  if (kit::is_link_by_own_metadata(folder) || !kit::is_entry_kind(db_path, kit::EntryKind::File)) return Opened{};
  LRV_TRY_ASSIGN(auto db, open_database(db_path));
  auto conversations = load_chat_store(db);
  if (conversations.empty()) return Opened{};
  return Opened{OpenedWorkspace{std::move(db_path), std::move(conversations)}};
}

}  // namespace

std::optional<QuorelProject> scan_workspace(const Workspace& workspace) {
  auto db = open_database(workspace.db_path);
  if (!db) return std::nullopt;
  const auto conversations = load_chat_store(*db);
  if (conversations.empty()) return std::nullopt;
  kit::SessionTotals totals;
  for (const auto& c : conversations) totals.add(c.messages.size(), "");
  std::string actual = read_workspace_folder(workspace.db_path).value_or(workspace.id);
  std::string name = kit::last_component_text(actual, actual);
  return kit::project_row({.name = std::move(name), .path = std::string(kScheme) + workspace.id, .actual_path = std::move(actual)},
                          std::move(totals), {.provider = kId, .storage_type = "sqlite"});
}

std::optional<ProviderInfo> detect(const ReaderContext& ctx) {
  auto base = get_base_path(ctx);
  if (!base) return std::nullopt;
  return ProviderInfo{std::string(kId), std::string(kDisplayName), utils::to_valid_utf8(base->string()),
                      !list_workspaces(*base).empty()};
}

Result<std::vector<QuorelProject>> scan_projects(const ReaderContext& ctx) {
  std::vector<QuorelProject> projects;
  auto base = get_base_path(ctx);
  if (!base) return projects;
  for (auto& row : kit::parallel_map(list_workspaces(*base), scan_workspace, kScanThreads))
    if (row && *row) projects.push_back(std::move(**row));
  return projects;
}

Result<std::vector<QuorelSession>> load_sessions(const ReaderContext& ctx, std::string_view project_path) {
  const std::string_view id = without_scheme(project_path);
  std::vector<QuorelSession> sessions;
  LRV_TRY_ASSIGN(auto opened, open_named_workspace(ctx, id));
  if (!opened) return sessions;
  const std::string folder = read_workspace_folder(opened->db_path).value_or(std::string(id));
  const std::string project_name = kit::last_component_text(folder, "");
  sessions.reserve(opened->conversations.size());
  for (const auto& c : opened->conversations) sessions.push_back(conversation_to_session(c, id, project_name));
  return sessions;
}

Result<std::vector<QuorelMessage>> load_messages(const ReaderContext& ctx, std::string_view session_path) {
  const std::string_view rest = without_scheme(session_path);
  const auto hash = rest.find('#');
  if (hash == std::string_view::npos) return Error("Invalid Trae session path: " + std::string(session_path));
  const std::string_view conversation_id = rest.substr(hash + 1);
  LRV_TRY_ASSIGN(auto opened, open_named_workspace(ctx, rest.substr(0, hash)));
  if (!opened) return std::vector<QuorelMessage>{};
  for (const auto& c : opened->conversations)
    if (c.id == conversation_id) return conversation_to_messages(c);
  return std::vector<QuorelMessage>{};
}

namespace {

// Whether the lowered query could lie in a text the conversion writes
// itself, whatever a chat store's text spells: the block kind, the line
// feed between an entry's texts; nodes of other kinds written back as JSON
// text (the screen's written-back test).
bool conversion_text_may_hold(std::string_view lowered) {
  constexpr std::string_view kOwnTexts[] = {"text"};
  constexpr std::string_view kAround[] = {"\n"};
  return lowered.empty() || kit::some_text_holds(kOwnTexts, lowered) || kit::some_text_meets(kAround, lowered);
}

}  // namespace

Result<std::vector<QuorelMessage>> search(const ReaderContext& ctx, std::string_view query, std::uint64_t limit) {
  kit::SearchHits hits(query, limit, kit::ZeroLimit::NoHit);
  auto base = get_base_path(ctx);
  if (!base || hits.full()) return std::move(hits).take();
  // A chat store whose text cannot give a hit is not parsed; without the
  // screen (a query the literal engine refuses) every one is. One
  // workspace after another: a store holds many conversations, so a list
  // that fills stops in the first few.
  const std::string lowered = utils::to_lower_unicode(query);
  const auto screen = kit::TextScreen::build(lowered, conversion_text_may_hold(lowered));
  ChatStoreScreen may_hit;
  if (screen) may_hit = [&](std::string_view text) { return screen->some_message_may_hold_written_back(text); };
  for (const Workspace& workspace : list_workspaces(*base)) {
    auto db = open_database(workspace.db_path);
    if (!db) continue;
    const auto conversations = load_chat_store(*db, may_hit);
    if (conversations.empty()) continue;
    const auto folder = read_workspace_folder(workspace.db_path);
    const std::string project_name = folder ? kit::last_component_text(*folder, *folder) : "";
    for (const auto& c : conversations)
      for (auto& m : conversation_to_messages(c))
        if (hits.offer(std::move(m), project_name)) return std::move(hits).take();
  }
  return std::move(hits).take();
}

}  // namespace lorevane::providers::trae
