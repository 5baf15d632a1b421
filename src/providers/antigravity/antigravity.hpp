#pragma once
// Antigravity: where it keeps its data, and the provider's entry points. The
// command-line tool's store (cli.hpp) is read today; the desktop agent's
// token-monitor state (roots.hpp, state.hpp) is found but not yet shown.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "providers/context.hpp"
#include "providers/registry.hpp"

namespace lorevane::providers::antigravity {

// ~/.gemini/antigravity; only when it exists.
inline constexpr BaseFolderRule kBaseFolder{{}, ".gemini/antigravity", BaseFolderRule::Check::Exists};

// None without a desktop root; available when the command-line store is,
// whose folder is then the base path.
std::optional<ProviderInfo> detect(const ReaderContext& ctx);
Result<std::vector<records::QuorelProject>> scan_projects(const ReaderContext& ctx);
// "antigravity-cli://<workspace>" lists that workspace's conversations.
Result<std::vector<records::QuorelSession>> load_sessions(const ReaderContext& ctx, std::string_view project_path);
Result<std::vector<records::QuorelMessage>> load_messages(const ReaderContext& ctx, std::string_view session_path);
Result<std::vector<records::QuorelMessage>> search(const ReaderContext& ctx, std::string_view query,
                                                   std::uint64_t limit);

const ProviderParts& parts();

}  // namespace lorevane::providers::antigravity
