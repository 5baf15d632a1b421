#pragma once
// Which of the shell's own service commands the page may call, from which
// window. The program's own commands need no entry.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/json.hpp"
#include "utils/result.hpp"

namespace lorevane::config {

enum class OriginKind { Local, Remote };

struct AllowedCommand {
  std::string key;  // "plugin:opener|open_url"
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
  OriginKind origin = OriginKind::Local;
  std::optional<int> scope_id;
};

struct CommandScope {
  std::vector<Json> allow;
  std::vector<Json> deny;
};

struct PermissionTables {
  std::vector<AllowedCommand> allowed;
  std::vector<AllowedCommand> denied;
  std::map<int, CommandScope> scopes;
  const CommandScope* scope(const AllowedCommand& entry) const;
};

// The tables the `default` capability resolves to for the window "main".
PermissionTables default_permissions();

struct CallOrigin {
  std::string_view window;   // label of the calling window
  std::string_view webview;  // label of the calling web view
  bool local = false;        // the page comes from the program's own origin
};

// nullptr for one of the program's own commands (no "plugin:" prefix), the
// matching entry when granted, else "Command <name> not allowed by ACL".
Result<const AllowedCommand*> check_command(const PermissionTables& tables, std::string_view command,
                                            const CallOrigin& origin);

// "*" stands for any run of characters; everything else matches itself.
bool glob_match(std::string_view pattern, std::string_view text);
// An opener URL passes when some allowed {"url": pattern} matches and no denied one.
bool url_in_scope(const CommandScope& scope, std::string_view url);

}  // namespace lorevane::config
