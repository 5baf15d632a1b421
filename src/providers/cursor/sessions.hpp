#pragma once
// One Cursor project's composers as session rows: those of a workspace's
// own (older) list when it has one, else the global database's composers
// of that workspace.
#include <optional>
#include <string_view>
#include <vector>

#include "providers/context.hpp"
#include "records/session.hpp"
#include "utils/json.hpp"
#include "utils/result.hpp"

namespace lorevane::providers::cursor {

// The row of one composer record: none without a non-empty string
// `composerId`, or for an archived one.
std::optional<records::QuorelSession> composer_to_session(std::string_view project_name, const Json& composer);

// The sessions of a project path (either form), greatest `last_modified`
// first. Fails with "Cursor workspace path must be absolute",
// "Cursor workspace path is outside workspaceStorage", the workspace
// database's error, "Cursor not found", or the global database's open or
// query error.
Result<std::vector<records::QuorelSession>> load_sessions(const ReaderContext& ctx, std::string_view project_path);

}  // namespace lorevane::providers::cursor
