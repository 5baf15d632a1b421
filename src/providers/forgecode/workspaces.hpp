#pragma once
// ForgeCode's workspaces as projects and its conversations as sessions. A
// workspace has no folder in the database, so its project is named after
// the folder its conversations ran in: the `cwd` values inside the stored
// contexts. What does not read (no database, no such table, no row) gives an
// empty list and one debug record, never an error.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "providers/context.hpp"
#include "providers/forgecode/store.hpp"
#include "records/message.hpp"
#include "records/project.hpp"
#include "records/session.hpp"
#include "utils/json.hpp"
#include "utils/result.hpp"

namespace lorevane::providers::forgecode {

// The message list of a stored context: its "messages" array, or the
// context itself when it is an array; empty for anything else.
std::vector<Json> context_messages(std::string_view context);
// The same of a context already parsed; none when it holds no list.
const Json* message_list(const Json& context);

// A stored time in its normalized form; empty when it is no time.
std::string normalize_time(std::string_view stored);
// Milliseconds since the epoch of a stored time; none when it is no time.
std::optional<std::int64_t> time_to_millis(std::string_view stored);
// Whether `a` sorts before `b` newest first: readable times first, later
// first; the others by text, greater first.
bool newest_first(std::string_view a, std::string_view b);
// A conversation's update time, its creation time standing in for an
// empty one, normalized.
std::string conversation_time(const ConversationRow& row);
// The later of the time kept so far and a new one, an empty one losing.
std::string later_time(std::string kept, std::string_view next);

using CountMap = std::map<std::string, std::uint64_t, std::less<>>;

// What a session list or a scan takes of one stored context, read from the
// fast parser's elements without building its tree (where the text lies
// when the string has room past its end, as a column read leaves).
struct ContextFacts {
  bool parsed = false;  // the text is one JSON value
  // The length of its message list (see message_list).
  std::uint64_t messages = 0;
  // Each trimmed, non-blank "cwd" string at any depth, every occurrence.
  CountMap paths;
  // The last folder name of each such "cwd" that is not the home folder.
  CountMap names;
  // Whether some message is a tool message or carries a tool call; only
  // read when asked for.
  bool tool_use = false;
};
ContextFacts context_facts(const std::string& context, const std::optional<std::filesystem::path>& home,
                           bool read_tool_use);
// True without a home; else whether `path` names another folder, component
// by component with either separator.
bool is_not_home(const std::optional<std::filesystem::path>& home, std::string_view path);
// The highest count, then the shortest text, then the greatest text.
std::optional<std::string> most_frequent(const CountMap& counts);
// The most frequent `cwd` path that is not the home folder.
std::optional<std::string> most_frequent_cwd_path(const CountMap& paths,
                                                  const std::optional<std::filesystem::path>& home);
// The most frequent name, else "Workspace {id}".
std::string workspace_display_name(std::string_view workspace_id, const CountMap& names);

// One row per workspace, newest first.
Result<std::vector<records::QuorelProject>> scan_projects(const ReaderContext& ctx);
// The conversations of "forgecode://workspace/{id}" (or the bare id) with a
// non-blank context, newest first.
Result<std::vector<records::QuorelSession>> load_sessions(const ReaderContext& ctx, std::string_view project_path);
// The messages of one conversation; none for one that is gone.
Result<std::vector<records::QuorelMessage>> load_messages(const ReaderContext& ctx, std::string_view session_path);

}  // namespace lorevane::providers::forgecode
