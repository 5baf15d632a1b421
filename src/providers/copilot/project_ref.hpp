#pragma once
// The virtual project path of the merged Copilot provider: "copilot://" and
// the base64url (unpadded) text of a compact JSON ProjectRef that names the
// real folder and the product-specific projects behind it.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/result.hpp"

namespace lorevane::providers::copilot {

enum class SourceKind { Cli, Desktop, VsCode };

struct SourceRef {
  SourceKind kind = SourceKind::Cli;
  std::string path;
  bool operator==(const SourceRef&) const = default;
};

struct ProjectRef {
  std::string actual;
  std::vector<SourceRef> sources;
  bool operator==(const ProjectRef&) const = default;
};

inline constexpr std::string_view kCopilotScheme = "copilot://";

// Compact JSON: `actual` then `sources`, each source `kind` then `path`.
std::string project_ref_json(const ProjectRef& ref);
Result<ProjectRef> parse_project_ref_json(std::string_view text);

std::string encode_project_ref(const ProjectRef& ref);
// None when the path is not "copilot://" followed by a reference that
// decodes and reads; the caller then handles the path by its other rules.
std::optional<ProjectRef> decode_project_ref(std::string_view path);


}  // namespace lorevane::providers::copilot
