/*
 * Sorts startup arguments into an export request and a session hint, a kind plus its value. Values
 * are judged by their text alone; the disk is not consulted. The command at the end parses
 * nothing: it answers from the hint held in the App's managed state, which must be stored before
 * the call to be seen.
 */
#include "cli.hpp"

#include "utils/flags.hpp"

namespace lorevane::cli {
namespace {

constexpr std::string_view kExport = "--export";

bool is_hex_or_dash(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '-';
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool looks_like_id(std::string_view v) {
  // A full dashed UUID has 36 characters; shorter pieces count from 8 on, so "deadbeef" passes and
  // "deadbee" does not.
  if (v.size() < 8 || v.size() > 36) return false;
  for (char c : v)
    if (!is_hex_or_dash(c)) return false;
  return true;
}

// Absolute paths of either system: "/x", "\\server\share", "C:\x" or "C:/x".
bool looks_like_path(std::string_view v) {
  if (v.starts_with('/') || v.starts_with("\\\\")) return true;
  return v.size() >= 3 && is_ascii_letter(v[0]) && v[1] == ':' && (v[2] == '/' || v[2] == '\\');
}

}  // namespace

bool is_export_switch(std::string_view arg) {
  if (arg == kExport) return true;
  // The size test keeps the index in range: "--export=x" matches, while "--exporter" has 'e' at
  // index 8 and fails.
  return arg.size() > kExport.size() && arg.starts_with(kExport) && arg[kExport.size()] == '=';
}

bool wants_export(const std::vector<std::string>& args) {
  for (const auto& a : args)
    if (is_export_switch(a)) return true;
  return false;
}

std::string_view kind_name(SessionHintKind kind) {
  switch (kind) {
    case SessionHintKind::Uuid: return "uuid";
    case SessionHintKind::Path: return "path";
    case SessionHintKind::Folder: return "folder";
    case SessionHintKind::Title: return "title";
  }
  return "uuid";
}

Json to_json(const SessionHint& hint) {
  Json j = Json::object();
  j["kind"] = kind_name(hint.kind);
  j["value"] = hint.value;
  return j;
}

std::optional<SessionHint> parse_startup_session_hint(const std::vector<std::string>& args) {
  using utils::find_flag_value;
  // The first flag found decides: a --session value that is neither id nor path yields no hint,
  // even if --session-folder is also given.
  if (auto session = find_flag_value(args, "--session")) {
    if (looks_like_id(*session)) return SessionHint{SessionHintKind::Uuid, *session};
    if (looks_like_path(*session)) return SessionHint{SessionHintKind::Path, *session};
    return std::nullopt;
  }
  if (auto folder = find_flag_value(args, "--session-folder")) {
    if (folder->empty()) return std::nullopt;
    return SessionHint{SessionHintKind::Folder, *folder};
  }
  if (auto title = find_flag_value(args, "--session-title")) {
    if (title->empty()) return std::nullopt;
    return SessionHint{SessionHintKind::Title, *title};
  }
  return std::nullopt;
}

Result<Json> get_startup_session_hint_cmd(const Args&, App& app) {
  const auto& stored = app.managed<StartupSessionHint>();
  // Having no hint is a normal answer, JSON null, not an error.
  if (!stored.hint) return Json(nullptr);
  return to_json(*stored.hint);
}

}  // namespace lorevane::cli
