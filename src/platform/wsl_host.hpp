#pragma once
// What the WSL discovery needs of the host: the registry key that lists the
// distributions and the file shares that expose their files. Neither exists
// on Linux, so here the key cannot be opened and no share path exists.
#include <optional>
#include <string>
#include <vector>

namespace lorevane::platform {

struct LxssDistribution {
  std::string subkey;  // the distribution's own key name
  std::string name;    // its "DistributionName" value
};

struct LxssKey {
  std::optional<std::string> default_distribution;  // the "DefaultDistribution" value
  std::vector<LxssDistribution> distributions;       // in the key's order; unreadable ones left out
};

// The per-user Lxss key, or none when it cannot be opened for reading.
std::optional<LxssKey> open_lxss_key();

// Whether the metadata of a share path ("\\wsl.localhost\..." or
// "\\wsl$\...") can be read, links followed.
bool wsl_share_path_exists(const std::string& share_path);

}  // namespace lorevane::platform
