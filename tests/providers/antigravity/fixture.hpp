/*
 * Gives tests a ready-made store to work on: building a MonitorHome fills it, and its methods then
 * hand out a reader context and paths inside it. Each object has its own copy, so a test may
 * change files freely.
 */
#pragma once
// A home holding the token monitor's fixture store (tests/fixtures/
// antigravity-monitor, written by scripts/fixtures/antigravity-monitor) with
// its recorded file times.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "providers/antigravity/records.hpp"
#include "providers/kit/fixture_home.hpp"

namespace lorevane::providers::antigravity::testing {

struct MonitorHome {
  kit::fixtures::FixtureHome home;

  MonitorHome() {
    const std::filesystem::path fixture = std::filesystem::path(LOREVANE_FIXTURES_DIR) / "antigravity-monitor";
    // Links are copied as links, not as the files they point to.
    std::filesystem::copy(fixture / "home", home.home(),
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks |
                              std::filesystem::copy_options::overwrite_existing);
    // Must follow the copy, which gives the files new times.
    apply_fixture_mtimes(fixture, home.home());
  }
  ReaderContext ctx() const { return home.context(); }
  std::filesystem::path root() const { return home.at(".gemini/antigravity"); }
  std::filesystem::path at(const std::string& rel) const { return home.at(rel); }
};

// The sessions' keys, sorted.
inline std::vector<std::string> keys(const AntigravityState& state) {
  // Sorting lets a test compare the ids without relying on the map's order.
  std::vector<std::string> out;
  for (const auto& [id, s] : state.sessions) out.push_back(id);
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace lorevane::providers::antigravity::testing
