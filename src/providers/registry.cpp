#include "providers/registry.hpp"

#include <algorithm>

#include "utils/paths.hpp"

namespace lorevane::providers {

// The entry point of each provider module, defined in its folder under
// src/providers/ and named by its row below. A module without a reader yet
// holds only the facts other places ask of it.
namespace aider { const ProviderParts& parts(); }
namespace amazon_q { const ProviderParts& parts(); }
namespace antigravity { const ProviderParts& parts(); }
namespace cline { const ProviderParts& parts(); }
namespace codebuddy { const ProviderParts& parts(); }
namespace codex { const ProviderParts& parts(); }
namespace continue_format { const ProviderParts& continue_parts(); const ProviderParts& pearai_parts(); }
namespace copilot { const ProviderParts& parts(); }
namespace crush { const ProviderParts& parts(); }
namespace cursor { const ProviderParts& parts(); }
namespace cursor_agent { const ProviderParts& parts(); }
namespace forgecode { const ProviderParts& parts(); }
namespace gemini { const ProviderParts& parts(); }
namespace goose { const ProviderParts& parts(); }
namespace grok { const ProviderParts& parts(); }
namespace kilo { const ProviderParts& parts(); }
namespace kimi { const ProviderParts& parts(); }
namespace kiro { const ProviderParts& parts(); }
namespace llm { const ProviderParts& parts(); }
namespace opencode { const ProviderParts& parts(); }
namespace openhands { const ProviderParts& parts(); }
namespace openinterpreter { const ProviderParts& parts(); }
namespace pi { const ProviderParts& pi_parts(); const ProviderParts& ompi_parts(); }
namespace quorel { const ProviderParts& parts(); }
namespace qwen { const ProviderParts& parts(); }
namespace trae { const ProviderParts& parts(); }
namespace vibe { const ProviderParts& parts(); }
namespace zcode { const ProviderParts& parts(); }
namespace zed { const ProviderParts& parts(); }

namespace {

// One row per provider, in detection order. Places: detection, default
// active list, scan table, search, change classification, statistics
// numbering, statistics path tests, global summary (0: not in it).
constexpr ProviderRow kRows[] = {
    {"quorel", "Quorel Code", {1, 1, 1, 1, 4, 1, 0, 0}, "", quorel::parts},
    {"codex", "Codex CLI", {2, 2, 2, 2, 5, 6, 30, 2}, "Codex", codex::parts},
    {"continue", "Continue", {3, 3, 3, 3, 0, 7, 13, 17}, "Continue", continue_format::continue_parts},
    {"pearai", "PearAI", {4, 4, 4, 4, 0, 13, 14, 25}, "PearAI", continue_format::pearai_parts},
    {"gemini", "Gemini CLI", {5, 6, 5, 5, 0, 29, 24, 13}, "Gemini", gemini::parts},
    {"goose", "Goose", {6, 7, 6, 6, 0, 20, 5, 20}, "Goose", goose::parts},
    {"grok", "Grok CLI", {7, 8, 7, 7, 0, 23, 21, 6}, "Grok", grok::parts},
    {"kilo", "Kilo Code", {8, 9, 8, 11, 0, 9, 19, 5}, "Kilo", kilo::parts},
    {"kimi", "Kimi", {9, 10, 9, 8, 2, 24, 22, 8}, "Kimi", kimi::parts},
    {"forgecode", "ForgeCode", {10, 11, 10, 10, 0, 8, 27, 3}, "ForgeCode", forgecode::parts},
    {"opencode", "OpenCode", {11, 12, 11, 12, 6, 10, 18, 4}, "OpenCode", opencode::parts},
    {"openinterpreter", "Open Interpreter", {12, 13, 12, 13, 0, 12, 17, 24}, "Open Interpreter", openinterpreter::parts},
    {"pi", "Pi", {13, 14, 13, 14, 3, 28, 26, 12}, "", pi::pi_parts},
    {"ompi", "oh-my-pi", {14, 15, 14, 15, 0, 27, 25, 11}, "", pi::ompi_parts},
    {"openhands", "OpenHands", {15, 28, 17, 29, 0, 11, 9, 23}, "OpenHands", openhands::parts},
    {"qwen", "Qwen Code", {16, 16, 15, 17, 0, 14, 15, 26}, "Qwen", qwen::parts},
    {"zed", "Zed", {17, 27, 16, 28, 0, 17, 7, 29}, "Zed", zed::parts},
    {"trae", "Trae", {18, 29, 18, 30, 0, 15, 10, 27}, "Trae", trae::parts},
    {"cline", "Cline", {19, 17, 20, 18, 0, 4, 3, 16}, "Cline", cline::parts},
    {"cursor", "Cursor", {20, 19, 21, 20, 0, 30, 20, 7}, "Cursor", cursor::parts},
    {"cursor-agent", "Cursor Agent", {21, 20, 23, 21, 0, 19, 12, 19}, "Cursor Agent", cursor_agent::parts},
    {"crush", "Crush", {22, 18, 22, 19, 0, 18, 4, 18}, "Crush", crush::parts},
    {"aider", "Aider", {23, 21, 24, 22, 0, 2, 1, 14}, "Aider", aider::parts},
    {"amazonq", "Amazon Q CLI", {24, 22, 25, 23, 0, 3, 2, 15}, "Amazon Q", amazon_q::parts},
    {"antigravity", "Antigravity", {25, 23, 26, 24, 0, 25, 23, 9}, "Antigravity", antigravity::parts},
    {"codebuddy", "CodeBuddy Code", {26, 24, 27, 25, 0, 5, 29, 1}, "CodeBuddy", codebuddy::parts},
    {"kiro", "Kiro CLI", {27, 25, 28, 26, 0, 21, 8, 21}, "Kiro", kiro::parts},
    {"llm", "llm", {28, 26, 29, 27, 0, 22, 6, 22}, "llm", llm::parts},
    {"copilot", "Copilot", {29, 5, 30, 31, 0, 26, 28, 10}, "", copilot::parts},
    {"vibe", "Mistral Vibe", {30, 30, 19, 9, 1, 16, 16, 28}, "Vibe", vibe::parts},
    {"zcode", "Z Code", {31, 31, 31, 16, 0, 31, 11, 30}, "Z Code", zcode::parts},
};

}  // namespace

const ReaderOps* ProviderRow::reader() const {
  const ProviderParts* p = parts_or_null();
  return p ? p->reader : nullptr;
}

Json to_json(const ProviderInfo& info) {
  Json j = Json::object();
  j["id"] = info.id;
  j["display_name"] = info.display_name;
  j["base_path"] = info.base_path;
  j["is_available"] = info.is_available;
  return j;
}

std::span<const ProviderRow> provider_rows() { return kRows; }

std::vector<const ProviderRow*> rows_in_order(int OrderPlaces::*order, std::span<const ProviderRow> rows) {
  std::vector<const ProviderRow*> out;
  for (const auto& r : rows)
    if (r.places.*order > 0) out.push_back(&r);
  std::stable_sort(out.begin(), out.end(),
                   [order](const ProviderRow* a, const ProviderRow* b) { return a->places.*order < b->places.*order; });
  return out;
}

std::vector<std::string_view> ids_in_order(int OrderPlaces::*order, std::span<const ProviderRow> rows) {
  std::vector<std::string_view> ids;
  for (const ProviderRow* r : rows_in_order(order, rows)) ids.push_back(r->id);
  return ids;
}

const ProviderRow* find_row(std::string_view id, std::span<const ProviderRow> rows) {
  for (const auto& r : rows)
    if (r.id == id) return &r;
  return nullptr;
}

bool is_known_provider(std::string_view id) { return find_row(id) != nullptr; }

std::optional<std::string_view> provider_display_name(std::string_view id) {
  if (const auto* r = find_row(id)) return r->display_name;
  return std::nullopt;
}

const ProviderParts* find_parts(std::string_view id, std::span<const ProviderRow> rows) {
  const auto* r = find_row(id, rows);
  return r ? r->parts_or_null() : nullptr;
}

const ReaderOps* find_reader(std::string_view id, std::span<const ProviderRow> rows) {
  const auto* r = find_row(id, rows);
  return r ? r->reader() : nullptr;
}

std::vector<const ProviderRow*> rows_with_readers(std::span<const ProviderRow> rows) {
  std::vector<const ProviderRow*> out;
  for (const auto& r : rows)
    if (r.reader()) out.push_back(&r);
  return out;
}

std::optional<std::filesystem::path> base_folder(const ProviderRow& row, const ReaderContext& ctx) {
  const ProviderParts* p = row.parts_or_null();
  if (!p || !p->base_folder) return std::nullopt;
  return resolve_base_folder(*p->base_folder, ctx);
}

std::optional<std::filesystem::path> base_folder(std::string_view id, const ReaderContext& ctx) {
  const auto* r = find_row(id);
  return r ? base_folder(*r, ctx) : std::nullopt;
}

std::vector<std::string> active_or_default(const std::optional<std::vector<std::string>>& active,
                                           std::span<const ProviderRow> rows) {
  if (active) return *active;
  std::vector<std::string> ids;
  for (std::string_view id : ids_in_order(&OrderPlaces::default_active, rows)) ids.emplace_back(id);
  return ids;
}

bool lists_provider(const std::vector<std::string>& ids, std::string_view id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

namespace {
Result<std::vector<records::QuorelMessage>> held_to_limit(Result<std::vector<records::QuorelMessage>> hits,
                                                          std::uint64_t limit) {
  if (hits && hits->size() > limit) hits->resize(static_cast<std::size_t>(limit));
  return hits;
}
}  // namespace

Result<std::vector<records::QuorelMessage>> search_provider(const ReaderOps& reader, const ReaderContext& ctx,
                                                            std::string_view query, std::uint64_t limit,
                                                            const records::SearchFilters& filters) {
  return held_to_limit(contained([&] { return reader.search(ctx, query, limit, filters); }), limit);
}

Result<std::vector<records::QuorelMessage>> search_provider_wsl_homes(const ReaderOps& reader, const ReaderContext& ctx,
                                                                      std::string_view query, std::uint64_t limit,
                                                                      const records::SearchFilters& filters) {
  return held_to_limit(contained([&] { return reader.search_wsl_homes(ctx, query, limit, filters); }), limit);
}

std::vector<ScanEntry> provider_scan_table(std::span<const ProviderRow> rows) {
  std::vector<ScanEntry> table;
  for (const ProviderRow* r : rows_in_order(&OrderPlaces::scan, rows))
    if (const auto* reader = r->reader(); reader && reader->scan_projects) table.push_back({r->id, reader->scan_projects, reader->scan_wsl_homes});
  return table;
}

std::vector<ProviderInfo> detect_providers(const ReaderContext& ctx, std::span<const ProviderRow> rows) {
  std::vector<ProviderInfo> found;
  for (const ProviderRow* r : rows_in_order(&OrderPlaces::detection, rows)) {
    const auto* reader = r->reader();
    if (!reader || !reader->detect) continue;
    if (auto info = reader->detect(ctx)) found.push_back(std::move(*info));
  }
  return found;
}

std::optional<Classification> classify_changed_path(const std::filesystem::path& path, const ReaderContext& ctx,
                                                    std::span<const ProviderRow> rows) {
  const std::string name = path.filename().string();
  if (name == "..") return std::nullopt;
  const auto dot = name.rfind('.');
  // A name whose only dot leads it has no extension.
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  const std::string_view extension = std::string_view(name).substr(dot + 1);
  if (extension.size() < 2 || extension.size() > 6) return std::nullopt;
  for (const ProviderRow* r : rows_in_order(&OrderPlaces::classify, rows)) {
    const ProviderParts* p = r->parts_or_null();
    if (!p || !p->classify) continue;
    if (auto found = p->classify(ctx, path, extension)) return found;
  }
  return std::nullopt;
}

bool begins_with_any(std::string_view text, std::span<const std::string_view> schemes) {
  return std::any_of(schemes.begin(), schemes.end(), [&](std::string_view s) { return text.starts_with(s); });
}

const ProviderRow* scheme_routed_row(std::string_view session_path, std::span<const ProviderRow> rows) {
  for (const auto& r : rows) {
    const ProviderParts* p = r.parts_or_null();
    if (p && p->routes_session_schemes && begins_with_any(session_path, p->session_schemes)) return &r;
  }
  return nullptr;
}

std::vector<std::filesystem::path> store_roots(const ProviderRow& row, const ReaderContext& ctx) {
  const ProviderParts* p = row.parts_or_null();
  if (p && p->store_roots) return p->store_roots(ctx);
  auto base = base_folder(row, ctx);
  return base ? std::vector<std::filesystem::path>{std::move(*base)} : std::vector<std::filesystem::path>{};
}

std::string unroutable_provider_error(std::string_view id, std::span<const ProviderRow> rows) {
  if (find_row(id, rows) && !find_reader(id, rows))
    return "Provider reader not available in this build: " + std::string(id);
  return "Unknown provider: " + std::string(id);
}

}  // namespace lorevane::providers
