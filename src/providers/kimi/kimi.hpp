#pragma once
// Kimi: where Kimi CLI and Kimi Code keep their sessions, and the shapes of
// their session files for the file watcher.
#include <filesystem>
#include <optional>

#include "providers/context.hpp"
#include "providers/registry.hpp"

namespace lorevane::providers::kimi {

// Kimi CLI: KIMI_SHARE_DIR, else KIMI_HOME, else ~/.kimi; only when it exists.
inline constexpr BaseFolderRule kBaseFolder{{"KIMI_SHARE_DIR", "KIMI_HOME"}, ".kimi",
                                            BaseFolderRule::Check::ExistsCanonical};
// Kimi Code: KIMI_CODE_HOME, else ~/.kimi-code; only when it exists.
inline constexpr BaseFolderRule kCodeBaseFolder{{"KIMI_CODE_HOME"}, ".kimi-code",
                                                BaseFolderRule::Check::ExistsCanonical};

// `sessions/<c0>/<c1>/{wire.jsonl,state.json,context.jsonl}` below the Kimi
// CLI folder: project "kimi://<root>/<c0>", session `<root>/<c0>/<c1>`.
std::optional<Classification> classify_cli_path(const ReaderContext& ctx, const std::filesystem::path& path);
// `sessions/<c0>/<c1>/state.json` or `sessions/<c0>/<c1>/agents/<x>/wire.jsonl`
// below the Kimi Code folder, with "kimi-code://".
std::optional<Classification> classify_code_path(const ReaderContext& ctx, const std::filesystem::path& path);

const ProviderParts& parts();

}  // namespace lorevane::providers::kimi
