#pragma once
// ForgeCode keeps every conversation in one database, so its projects and
// sessions are named by virtual paths: a workspace, and a conversation in
// it. Paths come back from the page; the ids they carry are checked here
// before any statement sees them (they are bound, never spliced, even so).
#include <optional>
#include <string>
#include <string_view>

namespace lorevane::providers::forgecode {

// A project's path is this and the workspace id; a session id adds
// "/conversation/" and the conversation id.
inline constexpr std::string_view kWorkspacePrefix = "forgecode://workspace/";
// The same for the file path of a session row, which the page sends back.
inline constexpr std::string_view kDbWorkspacePrefix = "forgecode-db://workspace/";
inline constexpr std::string_view kConversationMarker = "/conversation/";

struct ConversationRef {
  std::string workspace_id;
  std::string conversation_id;
  bool operator==(const ConversationRef&) const = default;
};

// One or more ASCII letters, digits, "-" and "_".
bool is_forgecode_id(std::string_view id);

// "forgecode://workspace/{w}/conversation/{c}".
std::string session_id_path(std::string_view workspace_id, std::string_view conversation_id);

// Both ids of a session's file path, of its id, or of the bare
// "{w}/conversation/{c}"; none for a project path or an id that fails
// `is_forgecode_id` (a further "/" included).
std::optional<ConversationRef> parse_session_path(std::string_view path);

}  // namespace lorevane::providers::forgecode
