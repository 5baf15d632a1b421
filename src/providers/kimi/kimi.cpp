#include "providers/kimi/kimi.hpp"

#include "providers/path_shapes.hpp"

namespace lorevane::providers::kimi {
namespace fs = std::filesystem;

std::optional<Classification> classify_cli_path(const ReaderContext& ctx, const fs::path& path) {
  std::string name = path.filename().string();
  if (name != "wire.jsonl" && name != "state.json" && name != "context.jsonl") return std::nullopt;
  auto base = resolve_base_folder(kBaseFolder, ctx);
  if (!base) return std::nullopt;
  fs::path root = *base / "sessions";
  auto rel = relative_components(canonical_or_self(path), root);
  if (!rel || rel->size() != 3) return std::nullopt;
  return Classification{"kimi://" + (root / (*rel)[0]).string(), (root / (*rel)[0] / (*rel)[1]).string()};
}

std::optional<Classification> classify_code_path(const ReaderContext& ctx, const fs::path& path) {
  std::string name = path.filename().string();
  if (name != "wire.jsonl" && name != "state.json") return std::nullopt;
  auto base = resolve_base_folder(kCodeBaseFolder, ctx);
  if (!base) return std::nullopt;
  fs::path root = *base / "sessions";
  auto rel = relative_components(canonical_or_self(path), root);
  if (!rel) return std::nullopt;
  bool shape = name == "state.json" ? rel->size() == 3 : (rel->size() == 5 && (*rel)[2] == "agents");
  if (!shape) return std::nullopt;
  return Classification{"kimi-code://" + (root / (*rel)[0]).string(), (root / (*rel)[0] / (*rel)[1]).string()};
}

namespace {
std::optional<Classification> classify(const ReaderContext& ctx, const fs::path& path, std::string_view) {
  if (auto cli = classify_cli_path(ctx, path)) return cli;
  return classify_code_path(ctx, path);
}
}  // namespace

const ProviderParts& parts() {
  static const ProviderParts p{.base_folder = kBaseFolder, .classify = classify};
  return p;
}

}  // namespace lorevane::providers::kimi
