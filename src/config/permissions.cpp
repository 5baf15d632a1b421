/*
 * Decides whether a page may call a service command and which URLs it may pass. check_command
 * looks the command up in the tables from default_permissions and hands back the matching entry;
 * that entry leads through PermissionTables::scope to the patterns url_in_scope tests. Window
 * labels and URLs share one matcher, glob_match.
 */
#include "config/permissions.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace lorevane::config {

namespace {
constexpr int kOpenerScope = 1;

// The 19 shell commands the capability `default` grants to "main".
constexpr std::string_view kGranted[] = {
    "plugin:app|version",
    "plugin:dialog|open",
    "plugin:dialog|save",
    "plugin:event|listen",
    "plugin:event|unlisten",
    "plugin:opener|open_url",
    "plugin:opener|reveal_item_in_dir",
    "plugin:os|locale",
    "plugin:process|restart",
    "plugin:store|get",
    "plugin:store|load",
    "plugin:store|save",
    "plugin:store|set",
    "plugin:updater|check",
    "plugin:updater|download",
    "plugin:updater|download_and_install",
    "plugin:updater|install",
    "plugin:window|internal_toggle_maximize",
    "plugin:window|start_dragging",
};

const AllowedCommand* find_entry(const std::vector<AllowedCommand>& table, std::string_view key) {
  // The first entry with the key wins, so a second one for the same command, say for another
  // window, is not consulted. The pointer refers into the table.
  auto it = std::find_if(table.begin(), table.end(), [&](const auto& e) { return e.key == key; });
  return it == table.end() ? nullptr : &*it;
}

bool applies(const AllowedCommand& e, const CallOrigin& origin) {
  // One matching label, window or web view, is enough, but the origin kind must agree as well. An
  // empty list matches nothing, so the default entries depend on the window label alone.
  bool window = std::any_of(e.windows.begin(), e.windows.end(),
                            [&](const auto& p) { return glob_match(p, origin.window); });
  bool webview = std::any_of(e.webviews.begin(), e.webviews.end(),
                             [&](const auto& p) { return glob_match(p, origin.webview); });
  bool kind = (e.origin == OriginKind::Local) == origin.local;
  return (window || webview) && kind;
}
}  // namespace

const CommandScope* PermissionTables::scope(const AllowedCommand& entry) const {
  // Null stands both for an entry without a scope and for an id that has no scope stored.
  if (!entry.scope_id) return nullptr;
  auto it = scopes.find(*entry.scope_id);
  return it == scopes.end() ? nullptr : &it->second;
}

PermissionTables default_permissions() {
  PermissionTables t;
  for (auto key : kGranted) {
    AllowedCommand e{std::string(key), {"main"}, {}, OriginKind::Local, std::nullopt};
    if (key == "plugin:opener|open_url") e.scope_id = kOpenerScope;
    t.allowed.push_back(std::move(e));
  }
  t.scopes[kOpenerScope] = {{{{"url", "http://*"}}, {{"url", "https://*"}}, {{"url", "mailto:*"}}}, {}};
  return t;
}

Result<const AllowedCommand*> check_command(const PermissionTables& tables, std::string_view command,
                                            const CallOrigin& origin) {
  // Success with a null entry differs from a refusal, so callers must test the pointer before
  // using it.
  if (!command.starts_with("plugin:")) return static_cast<const AllowedCommand*>(nullptr);
  auto refused = [&] { return Error{fmt::format("Command {} not allowed by ACL", command)}; };
  // Denials are checked first and override a grant, but only for the origins they apply to.
  if (const AllowedCommand* denied = find_entry(tables.denied, command); denied && applies(*denied, origin))
    return refused();
  const AllowedCommand* entry = find_entry(tables.allowed, command);
  if (!entry || !applies(*entry, origin)) return refused();
  return entry;
}

bool glob_match(std::string_view pattern, std::string_view text) {
  // Iterative wildcard match with one backtrack point: linear enough for URLs.
  std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p, ++t;
    } else if (star != std::string_view::npos) {
      // Lets the latest star swallow one more character and retries. For "a*bc" on "abbc", the
      // star first takes nothing, "c" fails against the second "b", then the star takes the first
      // "b" and the rest fits.
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool url_in_scope(const CommandScope& scope, std::string_view url) {
  auto matches = [&](const Json& v) {
    if (!v.is_object()) return false;
    auto it = v.find("url");
    return it != v.end() && it->is_string() && glob_match(it->get_ref<const std::string&>(), url);
  };
  // An empty allow list refuses every URL, and one matching deny pattern overrules any number of
  // allowed ones.
  return std::any_of(scope.allow.begin(), scope.allow.end(), matches) &&
         std::none_of(scope.deny.begin(), scope.deny.end(), matches);
}

}  // namespace lorevane::config
