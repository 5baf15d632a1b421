#pragma once
// The command line of the desktop program: the export switch test and the
// start-up session hint that names a session to open.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app.hpp"

namespace lorevane::cli {

// True for "--export" and "--export=..." (not "--exporter", not "--Export").
bool is_export_switch(std::string_view arg);
// Whether any element, the program path included, selects export mode.
bool wants_export(const std::vector<std::string>& args);

enum class SessionHintKind { Uuid, Path, Folder, Title };

struct SessionHint {
  SessionHintKind kind;
  std::string value;
  bool operator==(const SessionHint&) const = default;
};

std::string_view kind_name(SessionHintKind kind);
// {"kind": ..., "value": ...} in that order.
Json to_json(const SessionHint& hint);

// The hint of one start's argument list (program path first), or nothing.
std::optional<SessionHint> parse_startup_session_hint(const std::vector<std::string>& args);

// Managed state: the hint of this process's own command line. Written once
// before the window is built and never again, so it is read without a lock.
struct StartupSessionHint {
  std::optional<SessionHint> hint;
};

// Answers the stored hint, or null.
Result<Json> get_startup_session_hint_cmd(const Args& args, App& app);

}  // namespace lorevane::cli
