#include "providers/registry.hpp"

#include <algorithm>

#include "platform/known_folders.hpp"
#include "utils/fs.hpp"
#include "utils/paths.hpp"

namespace lorevane::providers {

const std::array<ProviderName, 31> kDetectionOrder = {{
    {"quorel", "Quorel Code"},
    {"codex", "Codex CLI"},
    {"continue", "Continue"},
    {"pearai", "PearAI"},
    {"gemini", "Gemini CLI"},
    {"goose", "Goose"},
    {"grok", "Grok CLI"},
    {"kilo", "Kilo Code"},
    {"kimi", "Kimi"},
    {"forgecode", "ForgeCode"},
    {"opencode", "OpenCode"},
    {"openinterpreter", "Open Interpreter"},
    {"pi", "Pi"},
    {"ompi", "oh-my-pi"},
    {"openhands", "OpenHands"},
    {"qwen", "Qwen Code"},
    {"zed", "Zed"},
    {"trae", "Trae"},
    {"cline", "Cline"},
    {"cursor", "Cursor"},
    {"cursor-agent", "Cursor Agent"},
    {"crush", "Crush"},
    {"aider", "Aider"},
    {"amazonq", "Amazon Q CLI"},
    {"antigravity", "Antigravity"},
    {"codebuddy", "CodeBuddy Code"},
    {"kiro", "Kiro CLI"},
    {"llm", "llm"},
    {"copilot", "Copilot"},
    {"vibe", "Mistral Vibe"},
    {"zcode", "Z Code"},
}};

const std::array<std::string_view, 31> kDefaultActiveProviders = {
    "quorel", "codex", "continue", "pearai", "copilot", "gemini", "goose", "grok", "kilo", "kimi",
    "forgecode", "opencode", "openinterpreter", "pi", "ompi", "qwen", "cline", "crush", "cursor",
    "cursor-agent", "aider", "amazonq", "antigravity", "codebuddy", "kiro", "llm", "zed", "openhands", "trae",
    "vibe", "zcode",
};

const std::array<std::string_view, 30> kScanOrder = {
    "codex", "continue", "pearai", "gemini", "goose", "grok", "kilo", "kimi", "forgecode", "opencode",
    "openinterpreter", "pi", "ompi", "qwen", "zed", "openhands", "trae", "vibe", "cline", "cursor", "crush",
    "cursor-agent", "aider", "amazonq", "antigravity", "codebuddy", "kiro", "llm", "copilot", "zcode",
};

namespace {

// One row per provider reader, in any order; the orders above place them.
const std::vector<ProviderReader>& reader_rows() {
  static const std::vector<ProviderReader> rows = {
  };
  return rows;
}

}  // namespace

Json to_json(const ProviderInfo& info) {
  Json j = Json::object();
  j["id"] = info.id;
  j["display_name"] = info.display_name;
  j["base_path"] = info.base_path;
  j["is_available"] = info.is_available;
  return j;
}

std::optional<std::string_view> provider_display_name(std::string_view id) {
  for (const auto& p : kDetectionOrder)
    if (p.id == id) return p.display_name;
  return std::nullopt;
}

bool is_known_provider(std::string_view id) { return provider_display_name(id).has_value(); }

std::span<const ProviderReader> provider_readers() { return reader_rows(); }

const ProviderReader* find_reader(std::string_view id, std::span<const ProviderReader> readers) {
  for (const auto& r : readers)
    if (r.id == id) return &r;
  return nullptr;
}

std::vector<std::string> active_or_default(const std::optional<std::vector<std::string>>& active) {
  if (active) return *active;
  return std::vector<std::string>(kDefaultActiveProviders.begin(), kDefaultActiveProviders.end());
}

bool lists_provider(const std::vector<std::string>& ids, std::string_view id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

Result<std::vector<records::QuorelMessage>> search_provider(const ProviderReader& reader, std::string_view query,
                                                            std::uint64_t limit, const Json& filters) {
  LRV_TRY_ASSIGN(auto hits, reader.search(query, limit, filters));
  if (hits.size() > limit) hits.resize(static_cast<std::size_t>(limit));
  return hits;
}

std::vector<ScanEntry> provider_scan_table() {
  std::vector<ScanEntry> table;
  for (std::string_view id : kScanOrder)
    if (const auto* r = find_reader(id)) table.push_back({r->id, r->scan_projects});
  return table;
}

std::optional<ProviderInfo> detect_quorel_provider() {
  auto home = platform::home_dir();
  if (!home) return std::nullopt;
  const auto base = *home / ".quorel";
  return ProviderInfo{std::string(kPrimaryProvider), "Quorel Code", utils::path_to_string(base),
                      utils::is_directory_followed(base / "projects")};
}

std::vector<ProviderInfo> detect_providers() {
  std::vector<ProviderInfo> found;
  for (const auto& p : kDetectionOrder) {
    std::optional<ProviderInfo> info;
    if (p.id == kPrimaryProvider)
      info = detect_quorel_provider();
    else if (const auto* r = find_reader(p.id))
      info = r->detect();
    if (info) found.push_back(std::move(*info));
  }
  return found;
}

std::string unroutable_provider_error(std::string_view id) {
  if (id != kPrimaryProvider && is_known_provider(id))
    return "Provider reader not available in this build: " + std::string(id);
  return "Unknown provider: " + std::string(id);
}

}  // namespace lorevane::providers
