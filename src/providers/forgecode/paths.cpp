/*
 * Joins a workspace id and a conversation id into a session path and splits such a path back into
 * its ids, checking them when splitting.
 */
#include "providers/forgecode/paths.hpp"

#include <algorithm>

namespace lorevane::providers::forgecode {

bool is_forgecode_id(std::string_view id) {
  // The test for empty is needed because all_of is true for an empty range.
  return !id.empty() && std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

std::string session_id_path(std::string_view workspace_id, std::string_view conversation_id) {
  std::string out(kWorkspacePrefix);
  out += workspace_id;
  out += kConversationMarker;
  out += conversation_id;
  return out;
}

std::optional<ConversationRef> parse_session_path(std::string_view path) {
  if (path.starts_with(kDbWorkspacePrefix))
    path.remove_prefix(kDbWorkspacePrefix.size());
  else if (path.starts_with(kWorkspacePrefix))
    path.remove_prefix(kWorkspacePrefix.size());
  // The first marker splits the path: "w1/conversation/c2" gives "w1" and "c2". A second marker
  // would stay in the conversation part, where its "/" fails the id check.
  const auto at = path.find(kConversationMarker);
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view workspace = path.substr(0, at);
  const std::string_view conversation = path.substr(at + kConversationMarker.size());
  if (!is_forgecode_id(workspace) || !is_forgecode_id(conversation)) return std::nullopt;
  return ConversationRef{std::string(workspace), std::string(conversation)};
}

}  // namespace lorevane::providers::forgecode
