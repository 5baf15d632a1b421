#pragma once
// Grok CLI: where it keeps its data, and its store (store.hpp) as project
// rows, session rows, messages and search hits. Read only.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "providers/context.hpp"
#include "providers/registry.hpp"

namespace lorevane::providers::grok {

inline constexpr std::string_view kScheme = "grok://";

// GROK_HOME when it names something that exists (a relative value against
// the current folder), else ~/.grok when it exists; canonical.
inline constexpr BaseFolderRule kBaseFolder{{"GROK_HOME"}, ".grok", BaseFolderRule::Check::ExistsCanonical,
                                            BaseFolderRule::Missing::TryHome};

std::optional<std::filesystem::path> get_base_path(const ReaderContext& ctx);
// Available once the base holds a `sessions` folder.
std::optional<ProviderInfo> detect(const ReaderContext& ctx);

// A project folder's name with its %XX escapes decoded; unchanged when the
// result is no UTF-8.
std::string decode_folder_name(std::string_view name);

Result<std::vector<records::QuorelProject>> scan_projects_at(std::string_view base);
// `project_path` with or without "grok://".
Result<std::vector<records::QuorelSession>> load_sessions_at(std::string_view base, std::string_view project_path);
// Hits in project, session and file order; the limit is tested after each
// hit, so 0 still lets one through. A project or session that fails is
// logged and skipped.
Result<std::vector<records::QuorelMessage>> search_at(std::string_view base, std::string_view query,
                                                      std::uint64_t limit);

// The same with the base found by the rule; "Grok base path not found" without one.
Result<std::vector<records::QuorelProject>> scan_projects(const ReaderContext& ctx);
Result<std::vector<records::QuorelSession>> load_sessions(const ReaderContext& ctx, std::string_view project_path);
Result<std::vector<records::QuorelMessage>> load_messages(const ReaderContext& ctx, std::string_view session_path);
Result<std::vector<records::QuorelMessage>> search(const ReaderContext& ctx, std::string_view query,
                                                   std::uint64_t limit);

const ProviderParts& parts();

}  // namespace lorevane::providers::grok
