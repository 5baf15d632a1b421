#include "providers/codex/codex.hpp"

#include "providers/path_shapes.hpp"

namespace lorevane::providers::codex {
namespace fs = std::filesystem;

std::optional<Classification> classify_path(const fs::path& path) {
  if (!path.filename().string().starts_with("rollout-")) return std::nullopt;
  for (const auto& c : path_components(path.parent_path()))
    if (c == "sessions" || c == "archived_sessions") return Classification{"codex://watch", path.string()};
  return std::nullopt;
}

namespace {
std::optional<Classification> classify(const ReaderContext&, const fs::path& path, std::string_view extension) {
  if (extension != "jsonl") return std::nullopt;
  return classify_path(path);
}
}  // namespace

const ProviderParts& parts() {
  static const ProviderParts p{.base_folder = std::nullopt, .classify = classify};
  return p;
}

}  // namespace lorevane::providers::codex
