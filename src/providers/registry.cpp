/*
 * Holds the table of chat-history providers and answers questions about it: which row an id names,
 * in what order providers are asked for a given job, and which one owns a path. Lookups start from
 * a row, go through its parts to the reader or hooks, and treat a null at either step as "this
 * provider does not take part". Each order is a plain list of ids, joined to the rows by find_row
 * when it is used. Functions that take a span of rows work on that span alone, so a caller can
 * pass a smaller or different table. The tables are constants and nothing here keeps state between
 * calls, so no call has to come before another.
 */
#include "providers/registry.hpp"

#include <algorithm>
#include <array>
#include <iterator>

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

// One row per provider, in detection order.
constexpr ProviderRow kRows[] = {
    {"quorel", "Quorel Code", "", quorel::parts},
    {"codex", "Codex CLI", "Codex", codex::parts},
    {"continue", "Continue", "Continue", continue_format::continue_parts},
    {"pearai", "PearAI", "PearAI", continue_format::pearai_parts},
    {"gemini", "Gemini CLI", "Gemini", gemini::parts},
    {"goose", "Goose", "Goose", goose::parts},
    {"grok", "Grok CLI", "Grok", grok::parts},
    {"kilo", "Kilo Code", "Kilo", kilo::parts},
    {"kimi", "Kimi", "Kimi", kimi::parts},
    {"forgecode", "ForgeCode", "ForgeCode", forgecode::parts},
    {"opencode", "OpenCode", "OpenCode", opencode::parts},
    {"openinterpreter", "Open Interpreter", "Open Interpreter", openinterpreter::parts},
    {"pi", "Pi", "", pi::pi_parts},
    {"ompi", "oh-my-pi", "", pi::ompi_parts},
    {"openhands", "OpenHands", "OpenHands", openhands::parts},
    {"qwen", "Qwen Code", "Qwen", qwen::parts},
    {"zed", "Zed", "Zed", zed::parts},
    {"trae", "Trae", "Trae", trae::parts},
    {"cline", "Cline", "Cline", cline::parts},
    {"cursor", "Cursor", "Cursor", cursor::parts},
    {"cursor-agent", "Cursor Agent", "Cursor Agent", cursor_agent::parts},
    {"crush", "Crush", "Crush", crush::parts},
    {"aider", "Aider", "Aider", aider::parts},
    {"amazonq", "Amazon Q CLI", "Amazon Q", amazon_q::parts},
    {"antigravity", "Antigravity", "Antigravity", antigravity::parts},
    {"codebuddy", "CodeBuddy Code", "CodeBuddy", codebuddy::parts},
    {"kiro", "Kiro CLI", "Kiro", kiro::parts},
    {"llm", "llm", "llm", llm::parts},
    {"copilot", "Copilot", "", copilot::parts},
    {"vibe", "Mistral Vibe", "Vibe", vibe::parts},
    {"zcode", "Z Code", "Z Code", zcode::parts},
};

// The active list when the page sends none.
constexpr std::string_view kDefaultActive[] = {
    "quorel", "codex", "continue", "pearai", "copilot", "gemini", "goose", "grok", "kilo", "kimi", "forgecode",
    "opencode", "openinterpreter", "pi", "ompi", "qwen", "cline", "crush", "cursor", "cursor-agent", "aider",
    "amazonq", "antigravity", "codebuddy", "kiro", "llm", "zed", "openhands", "trae", "vibe", "zcode",
};
// The scan table.
constexpr std::string_view kScan[] = {
    "quorel", "codex", "continue", "pearai", "gemini", "goose", "grok", "kilo", "kimi", "forgecode", "opencode",
    "openinterpreter", "pi", "ompi", "qwen", "zed", "openhands", "trae", "vibe", "cline", "cursor", "crush",
    "cursor-agent", "aider", "amazonq", "antigravity", "codebuddy", "kiro", "llm", "copilot", "zcode",
};
// The search across providers.
constexpr std::string_view kSearch[] = {
    "quorel", "codex", "continue", "pearai", "gemini", "goose", "grok", "kimi", "vibe", "forgecode", "kilo",
    "opencode", "openinterpreter", "pi", "ompi", "zcode", "qwen", "cline", "crush", "cursor", "cursor-agent",
    "aider", "amazonq", "antigravity", "codebuddy", "kiro", "llm", "zed", "openhands", "trae", "copilot",
};
// The change classification: the first of these that claims a changed path
// takes it.
constexpr std::string_view kClassify[] = {
    "vibe", "kimi", "pi", "quorel", "codex", "opencode",
};
// The statistics' numbering: an id's place is its number.
constexpr std::string_view kStatsNumber[] = {
    "quorel", "aider", "amazonq", "cline", "codebuddy", "codex", "continue", "forgecode", "kilo", "opencode",
    "openhands", "openinterpreter", "pearai", "qwen", "trae", "vibe", "zed", "crush", "cursor-agent", "goose",
    "kiro", "llm", "grok", "kimi", "antigravity", "copilot", "ompi", "pi", "gemini", "cursor", "zcode",
};
// The statistics' path tests, the first that holds deciding; a path none
// claims is the fallback provider's.
constexpr std::string_view kStatsClassify[] = {
    "aider", "amazonq", "cline", "crush", "goose", "llm", "zed", "kiro", "openhands", "trae", "zcode",
    "cursor-agent", "continue", "pearai", "qwen", "vibe", "openinterpreter", "opencode", "kilo", "cursor", "grok",
    "kimi", "antigravity", "gemini", "ompi", "pi", "forgecode", "copilot", "codebuddy", "codex",
};
// The global summary's providers.
constexpr std::string_view kStatsSummary[] = {
    "quorel", "codebuddy", "codex", "forgecode", "opencode", "kilo", "grok", "cursor", "kimi", "antigravity",
    "copilot", "ompi", "pi", "gemini", "aider", "amazonq", "cline", "continue", "crush", "cursor-agent", "goose",
    "kiro", "llm", "openhands", "openinterpreter", "pearai", "qwen", "trae", "vibe", "zed", "zcode",
};

// What no row claims is the primary provider's: its logs are plain files
// anywhere below its folders.
constexpr std::string_view kFallback = "quorel";

// The detection order is the rows' own.
constexpr auto kDetection = [] {
  // The array takes its size and contents from kRows at compile time, so a new row joins detection
  // by itself. The other orders are written by hand: a row whose id is not added to one of them is
  // silently absent from whatever walks that order.
  std::array<std::string_view, std::size(kRows)> ids{};
  for (std::size_t i = 0; i < ids.size(); ++i) ids[i] = kRows[i].id;
  return ids;
}();

}  // namespace

// Null has two causes that callers cannot tell apart here: the row yields no parts, or its parts
// carry no reader.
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

// The span covers a table with static lifetime, so row pointers taken from it stay valid for the
// whole run. Pointers found in a caller's own span last only as long as the rows behind it.
std::span<const ProviderRow> provider_rows() { return kRows; }

// Maps an order to its constant list. The ids come back as written, not checked against any rows;
// rows_in_order and place_in_order do that check.
std::span<const std::string_view> order_ids(Order order) {
  switch (order) {
    case Order::detection: return kDetection;
    case Order::default_active: return kDefaultActive;
    case Order::scan: return kScan;
    case Order::search: return kSearch;
    case Order::classify: return kClassify;
    case Order::stats_number: return kStatsNumber;
    case Order::stats_classify: return kStatsClassify;
    case Order::stats_summary: return kStatsSummary;
  }
  // Reached only by a value outside the cases above. The empty span makes such an order list
  // nobody.
  return {};
}

// Walks the order's list and looks each id up in the given rows, so the list decides both sequence
// and membership. An id without a row is skipped, and a row the list does not name is left out.
// The results point into the caller's rows, which must outlive them.
std::vector<const ProviderRow*> rows_in_order(Order order, std::span<const ProviderRow> rows) {
  std::vector<const ProviderRow*> out;
  for (std::string_view id : order_ids(order))
    if (const ProviderRow* r = find_row(id, rows)) out.push_back(r);
  return out;
}

std::vector<std::string_view> ids_in_order(Order order, std::span<const ProviderRow> rows) {
  std::vector<std::string_view> ids;
  for (const ProviderRow* r : rows_in_order(order, rows)) ids.push_back(r->id);
  return ids;
}

// The place is counted in the full order list, not among the rows passed in, so a number stays the
// same when rows are missing. In the statistics' numbering "codex" is 5 even if the rows hold only
// quorel and codex, where ids_in_order would put it at index 1. Inserting an id in the middle of a
// list shifts the place of those after it.
std::optional<std::size_t> place_in_order(Order order, std::string_view id, std::span<const ProviderRow> rows) {
  const auto ids = order_ids(order);
  const auto it = std::find(ids.begin(), ids.end(), id);
  // An id must be both in the list and among the rows; one that is listed but has no row gets no
  // place.
  if (it == ids.end() || !find_row(id, rows)) return std::nullopt;
  return static_cast<std::size_t>(it - ids.begin());
}

std::string_view fallback_provider() { return kFallback; }

// Asks the rows in their own order, and the first whose owns_path accepts the path wins. Null
// means that no row but the fallback can be the owner, as far as the hooks tell.
const ProviderRow* other_path_owner(std::string_view session_path, const ReaderContext& ctx,
                                    std::span<const ProviderRow> rows, bool (*have)(const SessionHooks& hooks)) {
  for (const auto& row : rows) {
    // The fallback is what remains when nobody claims a path, so it is not asked and never
    // returned.
    if (row.id == kFallback) continue;
    const ProviderParts* parts = row.parts_or_null();
    const SessionHooks* hooks = parts ? parts->hooks : nullptr;
    // The tests run from left to right: hooks must exist before owns_path is read, and have sees
    // only hooks that can claim paths. A null have accepts them all. Filtering comes before the
    // ownership question, so a row that lacks the wanted hook cannot stop a later one from
    // claiming the path.
    if (!hooks || !hooks->owns_path || (have && !have(*hooks))) continue;
    if (hooks->owns_path(ctx, session_path)) return &row;
  }
  return nullptr;
}

// Compares ids exactly, case included. Should two rows share an id, the earlier one is found.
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

// Null stands for an unknown id as well as for a known row without parts. Where the difference
// matters, ask find_row too, as unroutable_provider_error does.
const ProviderParts* find_parts(std::string_view id, std::span<const ProviderRow> rows) {
  const auto* r = find_row(id, rows);
  return r ? r->parts_or_null() : nullptr;
}

const ReaderOps* find_reader(std::string_view id, std::span<const ProviderRow> rows) {
  const auto* r = find_row(id, rows);
  return r ? r->reader() : nullptr;
}

// Keeps the sequence of the rows passed in and consults no order list, unlike rows_in_order.
std::vector<const ProviderRow*> rows_with_readers(std::span<const ProviderRow> rows) {
  std::vector<const ProviderRow*> out;
  for (const auto& r : rows)
    if (r.reader()) out.push_back(&r);
  return out;
}

// Empty when the row has no parts or its parts describe no base folder; otherwise the answer is
// whatever resolve_base_folder makes of that description in this context.
std::optional<std::filesystem::path> base_folder(const ProviderRow& row, const ReaderContext& ctx) {
  const ProviderParts* p = row.parts_or_null();
  if (!p || !p->base_folder) return std::nullopt;
  return resolve_base_folder(*p->base_folder, ctx);
}

std::optional<std::filesystem::path> base_folder(std::string_view id, const ReaderContext& ctx) {
  const auto* r = find_row(id);
  return r ? base_folder(*r, ctx) : std::nullopt;
}

// Only a missing list brings in the defaults. A list that is present but empty is returned empty,
// meaning no provider is active, and ids in a given list are not checked against the rows.
std::vector<std::string> active_or_default(const std::optional<std::vector<std::string>>& active,
                                           std::span<const ProviderRow> rows) {
  if (active) return *active;
  std::vector<std::string> ids;
  for (std::string_view id : ids_in_order(Order::default_active, rows)) ids.emplace_back(id);
  return ids;
}

bool lists_provider(const std::vector<std::string>& ids, std::string_view id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

namespace {
// Cuts a successful result to its first limit hits and passes an error through untouched. With a
// limit of 10, 12 hits become the first 10 and 7 stay as they are; a limit of 0 empties the list.
// The cast cannot lose bits, because it runs only when limit is below size().
Result<std::vector<records::QuorelMessage>> held_to_limit(Result<std::vector<records::QuorelMessage>> hits,
                                                          std::uint64_t limit) {
  if (hits && hits->size() > limit) hits->resize(static_cast<std::size_t>(limit));
  return hits;
}
}  // namespace

// The reader receives the limit so that it can stop early, but the count is enforced again on what
// it returns, so callers can rely on it whatever the reader does.
Result<std::vector<records::QuorelMessage>> search_provider(const ReaderOps& reader, const ReaderContext& ctx,
                                                            std::string_view query, std::uint64_t limit,
                                                            const records::SearchFilters& filters) {
  return held_to_limit(contained([&] { return reader.search(ctx, query, limit, filters); }), limit);
}

// Same handling as search_provider, applied to the reader's separate search over WSL homes; its
// limit is counted apart from that of the ordinary search.
Result<std::vector<records::QuorelMessage>> search_provider_wsl_homes(const ReaderOps& reader, const ReaderContext& ctx,
                                                                      std::string_view query, std::uint64_t limit,
                                                                      const records::SearchFilters& filters) {
  return held_to_limit(contained([&] { return reader.search_wsl_homes(ctx, query, limit, filters); }), limit);
}

// A provider gets an entry only if its reader has scan_projects. Its scan_wsl_homes is copied
// along untested and does not decide whether the entry exists.
std::vector<ScanEntry> provider_scan_table(std::span<const ProviderRow> rows) {
  std::vector<ScanEntry> table;
  for (const ProviderRow* r : rows_in_order(Order::scan, rows))
    if (const auto* reader = r->reader(); reader && reader->scan_projects) table.push_back({r->id, reader->scan_projects, reader->scan_wsl_homes});
  return table;
}

// A provider is missing from the result if it has no reader, its reader has no detect, or detect
// returns nothing. An entry can therefore be present with is_available set either way, as detect
// filled it in.
std::vector<ProviderInfo> detect_providers(const ReaderContext& ctx, std::span<const ProviderRow> rows) {
  std::vector<ProviderInfo> found;
  for (const ProviderRow* r : rows_in_order(Order::detection, rows)) {
    const auto* reader = r->reader();
    if (!reader || !reader->detect) continue;
    if (auto info = reader->detect(ctx)) found.push_back(std::move(*info));
  }
  return found;
}

// Works from the path's text and the providers' own tests. The cheap checks on the name come
// first, so a path with an unsuitable extension is dropped before any provider is asked.
std::optional<Classification> classify_changed_path(const std::filesystem::path& path, const ReaderContext& ctx,
                                                    std::span<const ProviderRow> rows) {
  const std::string name = path.filename().string();
  if (name == "..") return std::nullopt;
  // The last dot counts, so "chat.json.tmp" has the extension "tmp".
  const auto dot = name.rfind('.');
  // A name whose only dot leads it has no extension.
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  // The extension has no dot and keeps its case. It is a view into the local name, so a classify
  // function must not hold on to it after returning.
  const std::string_view extension = std::string_view(name).substr(dot + 1);
  // Two to six bytes pass: "db" and "jsonl" do, while "c" and the seven bytes of "sqlite3" do not.
  // A name that ends in a dot has an empty extension and is dropped here too.
  if (extension.size() < 2 || extension.size() > 6) return std::nullopt;
  // Only providers named in the classify list are asked. Giving a provider a classify function has
  // no effect here until its id is added to that list, at a place that suits its claim, since an
  // earlier match hides later ones.
  for (const ProviderRow* r : rows_in_order(Order::classify, rows)) {
    const ProviderParts* p = r->parts_or_null();
    if (!p || !p->classify) continue;
    if (auto found = p->classify(ctx, path, extension)) return found;
  }
  return std::nullopt;
}

// An empty list matches nothing, whereas an empty string inside the list would match every text.
// The comparison is case sensitive.
bool begins_with_any(std::string_view text, std::span<const std::string_view> schemes) {
  return std::any_of(schemes.begin(), schemes.end(), [&](std::string_view s) { return text.starts_with(s); });
}

// Having schemes is not enough to be routed by them: the parts must also set
// routes_session_schemes. If prefixes overlap, the earlier row takes the path.
const ProviderRow* scheme_routed_row(std::string_view session_path, std::span<const ProviderRow> rows) {
  for (const auto& r : rows) {
    const ProviderParts* p = r.parts_or_null();
    if (p && p->routes_session_schemes && begins_with_any(session_path, p->session_schemes)) return &r;
  }
  return nullptr;
}

// A provider's own store_roots replaces the base folder altogether: if it returns no roots, the
// base folder is not tried. Without it the answer is the base folder alone, or an empty list when
// that cannot be resolved.
std::vector<std::filesystem::path> store_roots(const ProviderRow& row, const ReaderContext& ctx) {
  const ProviderParts* p = row.parts_or_null();
  if (p && p->store_roots) return p->store_roots(ctx);
  auto base = base_folder(row, ctx);
  return base ? std::vector<std::filesystem::path>{std::move(*base)} : std::vector<std::filesystem::path>{};
}

// Meant for an id whose routing has already failed. It separates a known row without a reader from
// everything else, so an id that does have a reader would also be reported as unknown. For "foo",
// which no row carries, the text is "Unknown provider: foo".
std::string unroutable_provider_error(std::string_view id, std::span<const ProviderRow> rows) {
  if (find_row(id, rows) && !find_reader(id, rows))
    return "Provider reader not available in this build: " + std::string(id);
  return "Unknown provider: " + std::string(id);
}

}  // namespace lorevane::providers
