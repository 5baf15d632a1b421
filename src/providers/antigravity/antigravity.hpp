#pragma once
// Antigravity: where it keeps its data, and the provider's entry points over
// its two stores: the desktop agent's token-monitor state (desktop.hpp) and
// the command-line tool's conversations (cli.hpp).
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "providers/context.hpp"
#include "providers/registry.hpp"

namespace lorevane::providers::antigravity {

// ~/.gemini/antigravity; only when it exists.
inline constexpr BaseFolderRule kBaseFolder{{}, ".gemini/antigravity", BaseFolderRule::Check::Exists};

// None without a desktop root; available when either store is. The base
// path is the command-line folder only when that store alone is available.
std::optional<ProviderInfo> detect(const ReaderContext& ctx);
Result<std::vector<records::QuorelProject>> scan_projects(const ReaderContext& ctx);
// "antigravity-cli://<workspace>" lists that workspace's conversations,
// any other path a desktop root's sessions; messages go to the command-line
// reader when it claims the path. The search gives the desktop hits first.
Result<std::vector<records::QuorelSession>> load_sessions(const ReaderContext& ctx, std::string_view project_path);
Result<std::vector<records::QuorelMessage>> load_messages(const ReaderContext& ctx, std::string_view session_path);
Result<std::vector<records::QuorelMessage>> search(const ReaderContext& ctx, std::string_view query,
                                                   std::uint64_t limit);

const ProviderParts& parts();

}  // namespace lorevane::providers::antigravity
