#include "providers/pi/pi.hpp"

#include "providers/path_shapes.hpp"

namespace lorevane::providers::pi {
namespace fs = std::filesystem;

std::optional<fs::path> get_base_path(const ReaderContext& ctx, Variant variant) {
  return resolve_base_folder(variant == Variant::Pi ? kPiBaseFolder : kOmpiBaseFolder, ctx);
}

std::optional<std::string> watch_root(const ReaderContext& ctx, Variant variant) {
  auto p = get_base_path(ctx, variant);
  std::error_code ec;
  if (!p || !fs::is_directory(*p, ec)) return std::nullopt;
  return p->string();
}

std::optional<Classification> classify_path(const ReaderContext& ctx, const fs::path& path) {
  for (auto variant : {Variant::Pi, Variant::Ompi}) {
    auto root_text = watch_root(ctx, variant);
    if (!root_text) continue;
    std::error_code ec;
    fs::path root = fs::canonical(*root_text, ec);
    if (ec) continue;
    fs::path canon = canonical_or_self(path);
    auto rel = relative_components(canon, root);
    if (!rel || rel->size() != 2) continue;
    if (is_link_by_own_metadata(canon.parent_path())) continue;
    return Classification{canon.parent_path().string(), canon.string()};
  }
  return std::nullopt;
}

namespace {
// One rule for both variants' folders: it sits on the Pi row.
std::optional<Classification> classify(const ReaderContext& ctx, const fs::path& path, std::string_view extension) {
  if (extension != "jsonl") return std::nullopt;
  return classify_path(ctx, path);
}
}  // namespace

const ProviderParts& pi_parts() {
  static const ProviderParts p{.base_folder = kPiBaseFolder, .classify = classify};
  return p;
}

const ProviderParts& ompi_parts() {
  static const ProviderParts p{.base_folder = kOmpiBaseFolder};
  return p;
}

}  // namespace lorevane::providers::pi
