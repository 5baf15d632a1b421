#pragma once
// Trae keeps one editor key-value database per workspace, at
// `<config>/Trae/User/workspaceStorage/<workspace id>/state.vscdb`; one row
// of its `ItemTable` holds the workspace's chats as JSON text. A workspace
// with chats is a project "trae://<workspace id>", each conversation in it a
// session "trae://<workspace id>#<conversation id>", and each stored message
// entry with a known role and some text one message. Every operation opens
// its own read-only connections and reads the whole chat store again.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "providers/context.hpp"
#include "providers/kit/sqlite.hpp"
#include "providers/registry.hpp"
#include "records/message.hpp"
#include "records/project.hpp"
#include "records/session.hpp"
#include "utils/json.hpp"
#include "utils/result.hpp"

namespace lorevane::providers::trae {

inline constexpr std::string_view kId = "trae";
inline constexpr std::string_view kDisplayName = "Trae";
inline constexpr std::string_view kScheme = "trae://";
inline constexpr std::string_view kLogTarget = "lorevane_lib::providers::trae";

// One workspace folder of the base folder.
struct Workspace {
  std::string id;  // the folder's name, ill-formed UTF-8 replaced
  std::filesystem::path db_path;
  bool operator==(const Workspace&) const = default;
};

// One conversation of a chat store; `messages` is never empty and holds the
// stored entries as they are.
struct TraeConversation {
  std::string id;
  std::optional<std::string> title;
  std::vector<Json> messages;
  bool operator==(const TraeConversation&) const = default;
};

// `<config>/Trae/User/workspaceStorage` when it is a folder (links followed).
std::optional<std::filesystem::path> get_base_path(const ReaderContext& ctx);
// The direct entries of `base` that are folders themselves (not links) and
// hold a "state.vscdb" file (a link to a file counts), in listing order.
std::vector<Workspace> list_workspaces(const std::filesystem::path& base);
Result<kit::SqliteDb> open_database(const std::filesystem::path& db_path);

// Whether a chat store's JSON text could give a hit: for a search that
// passes over stores that cannot.
using ChatStoreScreen = std::function<bool(std::string_view text)>;

// The conversations of the workspace's chat store: the first row of the
// known keys, then of the newest key under each known prefix, that is text
// within the JSON cap, parses and holds a conversation. Empty: no chat
// store. With `may_hit`, also empty when the store's text cannot give a
// hit (a text turned away is parsed only when a later candidate passes).
std::vector<TraeConversation> load_chat_store(kit::SqliteDb& db, const ChatStoreScreen& may_hit = nullptr);
std::vector<TraeConversation> extract_conversations(Json store);
std::optional<TraeConversation> extract_conversation(Json candidate);

// The text of one node: a string as it is, an object by its summary,
// content or text member, anything else as compact JSON; none for null.
std::optional<std::string> value_text(const Json& node);
// The text of one message entry; none when it has none.
std::optional<std::string> extract_content_text(const Json& entry);
// "user" or "assistant"; none for any other role.
std::optional<std::string> map_role(const Json& entry);
// Words collapsed to single spaces, cut at 80 characters with "…".
std::string summarize_text(std::string_view text);
// "folder" of the workspace.json beside the database; a "file://" address
// less its scheme and percent-decoded (kept as written where that gives no
// UTF-8 text).
std::optional<std::string> read_workspace_folder(const std::filesystem::path& db_path);

std::optional<records::QuorelProject> scan_workspace(const Workspace& workspace);
records::QuorelSession conversation_to_session(const TraeConversation& conversation, std::string_view workspace_id,
                                               std::string_view project_name);
std::vector<records::QuorelMessage> conversation_to_messages(const TraeConversation& conversation);

std::optional<ProviderInfo> detect(const ReaderContext& ctx);
// In workspace order; always a list.
Result<std::vector<records::QuorelProject>> scan_projects(const ReaderContext& ctx);
// In conversation order; an unsafe id, a missing database or no chat store: empty.
Result<std::vector<records::QuorelSession>> load_sessions(const ReaderContext& ctx, std::string_view project_path);
Result<std::vector<records::QuorelMessage>> load_messages(const ReaderContext& ctx, std::string_view session_path);
// Hits in workspace, conversation and message order; at most `limit`.
Result<std::vector<records::QuorelMessage>> search(const ReaderContext& ctx, std::string_view query,
                                                   std::uint64_t limit);

const ProviderParts& parts();

}  // namespace lorevane::providers::trae
