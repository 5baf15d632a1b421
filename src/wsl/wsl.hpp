#pragma once
// WSL distributions: which are installed, their home folders, and the
// Windows share paths of files inside them. The project scan and the search
// use these to add the distributions' folders as sources.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/wsl_host.hpp"
#include "utils/json.hpp"
#include "utils/result.hpp"

namespace lorevane::wsl {

struct WslDistro {
  std::string name;
  bool is_default = false;
  bool operator==(const WslDistro&) const = default;
};

// {"name", "isDefault"}
Json to_json(const WslDistro& d);

// The key's distributions, the default first, then by name in byte order;
// equal keys keep the key's order.
std::vector<WslDistro> distros_from_key(const platform::LxssKey& key);

// The installed distributions; empty without the registry key.
std::vector<WslDistro> list_wsl_distros();
bool is_wsl_available();

// Letters and numbers in the Unicode sense, '-', '.', '_'; nothing else.
bool is_valid_distro_name(std::string_view name);

// The output of `wsl`: UTF-8 when it is that, else UTF-16LE (an optional
// byte-order mark, NULs removed).
Result<std::string> decode_wsl_output(std::string_view bytes);

// The home folder from one `echo $HOME` run inside the distribution.
Result<std::string> home_from_wsl_run(std::string_view distro, int exit_code, std::string_view out,
                                      std::string_view err);

// Runs `wsl -d <name> -e sh -c 'echo $HOME'`; the name is one argument.
Result<std::string> wsl_home_dir(std::string_view distro);

struct WslHome {
  std::string distro;
  std::string home;  // a Linux path text
  bool operator==(const WslHome&) const = default;
};

// The homes of the listed distributions not excluded (exact names), one
// `wsl` run after another; failures are logged and left out.
std::vector<WslHome> resolve_wsl_homes(const std::vector<std::string>& excluded);

struct ServerDir {
  std::string path;
  std::string label;
  bool operator==(const ServerDir&) const = default;
};

// The three editor server folders below a home, not checked for existence.
std::vector<ServerDir> wsl_vscode_server_dirs(std::string_view home);

// The two share forms of a Linux path: "\\wsl.localhost\<distro>\..." and
// "\\wsl$\<distro>\...".
std::vector<std::string> wsl_share_candidates(std::string_view distro, std::string_view linux_path);

using ShareExists = bool (*)(const std::string&);

// The first share form whose metadata can be read; none when neither can.
std::optional<std::string> wsl_to_windows_path(std::string_view distro, std::string_view linux_path,
                                               ShareExists exists = platform::wsl_share_path_exists);

}  // namespace lorevane::wsl
