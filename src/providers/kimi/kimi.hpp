#pragma once
// Kimi: one provider id over two stores, Kimi CLI (store.hpp, messages.hpp)
// and Kimi Code (code/). The front below decides which store answers, or
// asks Kimi CLI first and Kimi Code second and merges. Also
// where both keep their sessions, and their session files' shapes for the
// file watcher.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "providers/context.hpp"
#include "providers/registry.hpp"

namespace lorevane::providers::kimi {

inline constexpr std::string_view kId = "kimi";
inline constexpr std::string_view kCliScheme = "kimi://";
inline constexpr std::string_view kCodeScheme = "kimi-code://";

// Kimi CLI: KIMI_SHARE_DIR, else KIMI_HOME, else ~/.kimi; only when it
// exists. A variable naming a missing folder falls to ~/.kimi.
inline constexpr BaseFolderRule kBaseFolder{{"KIMI_SHARE_DIR", "KIMI_HOME"}, ".kimi",
                                            BaseFolderRule::Check::ExistsCanonical,
                                            BaseFolderRule::Missing::TryHome};
// Kimi Code: KIMI_CODE_HOME, else ~/.kimi-code; only when it exists.
inline constexpr BaseFolderRule kCodeBaseFolder{{"KIMI_CODE_HOME"}, ".kimi-code",
                                                BaseFolderRule::Check::ExistsCanonical};

// Available whenever either store is there: Kimi CLI's folder while it
// holds a session, or its `sessions` folder when Kimi Code holds none.
std::optional<ProviderInfo> detect(const ReaderContext& ctx);
// Kimi CLI rows then Kimi Code rows, newest first; ties keep that order.
Result<std::vector<records::QuorelProject>> scan_projects(const ReaderContext& ctx);
// "kimi-code://<workspace>" goes to Kimi Code, every other path to Kimi CLI.
Result<std::vector<records::QuorelSession>> load_sessions(const ReaderContext& ctx, std::string_view project_path);
// Kimi Code when its store takes the path, else Kimi CLI.
Result<std::vector<records::QuorelMessage>> load_messages(const ReaderContext& ctx, std::string_view session_path);
// Both stores' hits, newest timestamp text first, cut to `limit`.
Result<std::vector<records::QuorelMessage>> search(const ReaderContext& ctx, std::string_view query,
                                                   std::uint64_t limit);

// `sessions/<c0>/<c1>/{wire.jsonl,state.json,context.jsonl}` below the Kimi
// CLI folder: project "kimi://<root>/<c0>", session `<root>/<c0>/<c1>`.
std::optional<Classification> classify_cli_path(const ReaderContext& ctx, const std::filesystem::path& path);
// `sessions/<c0>/<c1>/state.json` or `sessions/<c0>/<c1>/agents/<x>/wire.jsonl`
// below the Kimi Code folder, with "kimi-code://".
std::optional<Classification> classify_code_path(const ReaderContext& ctx, const std::filesystem::path& path);

// Whether `path` lies under Kimi Code's `sessions` folder of `code_base`,
// by whole components.
bool is_under_kimi_code_sessions(const std::filesystem::path& path, const std::filesystem::path& code_base);

const ProviderParts& parts();

}  // namespace lorevane::providers::kimi
