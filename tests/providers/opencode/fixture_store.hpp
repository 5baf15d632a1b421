#pragma once
// What the OpenCode tests share: the committed fixture store and the
// tables of a database the tests write themselves.
#include <filesystem>
#include <string_view>

namespace lorevane::providers::opencode::fixture {

// Written by scripts/fixtures/opencode.
inline const std::filesystem::path kFixtureBase =
    std::filesystem::path(LOREVANE_FIXTURES_DIR) / "opencode" / "home" / ".local" / "share" / "opencode";

// Written by scripts/fixtures/kilo: the home that holds `.local/share/kilo`.
inline const std::filesystem::path kKiloFixtureHome = std::filesystem::path(LOREVANE_FIXTURES_DIR) / "kilo" / "home";

inline constexpr std::string_view kSchema =
    "CREATE TABLE project (id TEXT PRIMARY KEY, worktree TEXT, name TEXT, time_created INTEGER,"
    " time_updated INTEGER);"
    "CREATE TABLE session (id TEXT PRIMARY KEY, project_id TEXT, parent_id TEXT, title TEXT, directory TEXT,"
    " time_created INTEGER, time_updated INTEGER);"
    "CREATE TABLE message (id TEXT PRIMARY KEY, session_id TEXT, time_created INTEGER, data TEXT);"
    "CREATE TABLE part (id TEXT PRIMARY KEY, message_id TEXT, session_id TEXT, data TEXT);";

}  // namespace lorevane::providers::opencode::fixture
