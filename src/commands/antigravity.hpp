#pragma once
// The Antigravity token monitor's state as three commands: the default
// root's whole state, one session's stored record, and a summary of one
// root with a row per session. Each call reads the state afresh.
#include "app.hpp"
#include "providers/antigravity/records.hpp"
#include "utils/json.hpp"
#include "utils/result.hpp"

namespace lorevane::commands::antigravity {

// Totals over every session, archived ones included; rows by their total
// tokens, largest first, equal totals in the order of their keys' bytes.
providers::antigravity::AntigravityProjectSummary summarize_project(const providers::antigravity::AntigravityState& state);

Result<Json> load_antigravity_state_cmd(const Args& args, App& app);
// `sessionId`: ASCII letters, digits, "-" and "_" only, checked before any read.
Result<Json> get_antigravity_session_cmd(const Args& args, App& app);
// `rootPath`: a known root, or a path inside one; anything else summarises the default root.
Result<Json> get_antigravity_project_summary_cmd(const Args& args, App& app);

}  // namespace lorevane::commands::antigravity
