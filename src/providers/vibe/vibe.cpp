#include "providers/vibe/vibe.hpp"

#include "providers/path_shapes.hpp"
#include "utils/fs.hpp"
#include "utils/json.hpp"

namespace lorevane::providers::vibe {
namespace fs = std::filesystem;

std::optional<Classification> classify_path(const ReaderContext& ctx, const fs::path& path) {
  std::string name = path.filename().string();
  if (name != "meta.json" && name != "messages.jsonl") return std::nullopt;
  auto base = resolve_base_folder(kBaseFolder, ctx);
  if (!base) return std::nullopt;
  fs::path root = canonical_or_self(fs::path(base->string() + "/logs/session"));
  fs::path folder = canonical_or_self(path).parent_path();
  auto rel = relative_components(folder, root);
  if (!rel || rel->size() != 1) return std::nullopt;
  fs::path meta = folder / "meta.json";
  if (is_link_by_own_metadata(meta)) return std::nullopt;
  auto text = utils::read_regular_file(meta);
  if (!text) return std::nullopt;
  try {
    auto j = SortedJson::parse(text.value());
    const auto& wd = j.at("environment").at("working_directory");
    if (!wd.is_string()) return std::nullopt;
    return Classification{"vibe://" + wd.get<std::string>(), folder.string()};
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

namespace {
std::optional<Classification> classify(const ReaderContext& ctx, const fs::path& path, std::string_view) {
  return classify_path(ctx, path);
}
}  // namespace

const ProviderParts& parts() {
  static const ProviderParts p{.base_folder = kBaseFolder, .classify = classify};
  return p;
}

}  // namespace lorevane::providers::vibe
