#include "providers/codex/search.hpp"

#include <array>
#include <thread>

#include "providers/codex/codex.hpp"
#include "providers/codex/store.hpp"
#include "providers/kit/json_files.hpp"
#include "providers/kit/json_members.hpp"
#include "providers/kit/parallel.hpp"
#include "providers/kit/sort.hpp"
#include "providers/kit/text.hpp"
#include "records/message_filters.hpp"
#include "utils/lines.hpp"
#include "utils/text.hpp"
#include "utils/value_search.hpp"

namespace lorevane::providers::codex {
namespace fs = std::filesystem;
using records::QuorelMessage;

namespace {

// U+212A KELVIN SIGN lower-cases to "k", U+0130 to "i" and U+0307.
constexpr std::string_view kKelvin = "\xE2\x84\xAA";
constexpr std::string_view kDottedCapitalI = "\xC4\xB0";

bool is_ascii(std::string_view text) {
  for (unsigned char c : text)
    if (c >= 0x80) return false;
  return true;
}

bool kind_matches(const Json& value, std::string_view query) {
  const std::string* type = kit::json_string_member(value, "type");
  const Json* payload = kit::json_member(value, "payload");
  if (!payload) return false;
  const std::string_view kind = type ? std::string_view(*type) : std::string_view();
  if (kind == "event_msg") {
    const std::string* event = kit::json_string_member(*payload, "type");
    if (event && (*event == "agent_message" || *event == "user_message")) return false;
    return utils::json_value_contains(*payload, query);
  }
  if (kind == "compacted") return std::string_view("conversation compacted").find(query) != std::string_view::npos;
  if (kind == "response_item") {
    if (const std::string* item = kit::json_string_member(*payload, "type"); item && *item == "message") {
      // A role that is missing or no text counts as the user's.
      const std::string* role = kit::json_string_member(*payload, "role");
      if (role && *role != "user" && *role != "assistant") return false;
    }
    return utils::json_value_contains(*payload, query);
  }
  return false;
}

// The threads of a search step: the processors, at most 8; 1 runs it on the caller's thread.
constexpr std::size_t kMaxSearchThreads = 8;
std::size_t default_threads() {
  const std::size_t cores = std::thread::hardware_concurrency();
  return cores < 2 ? 1 : std::min(cores, kMaxSearchThreads);
}

template <class T, class F>
auto map_files(const std::vector<T>& items, F&& f, std::size_t threads) {
  using R = std::invoke_result_t<F&, const T&>;
  std::vector<R> out;
  if (threads < 2 || items.size() < 2) {
    out.reserve(items.size());
    for (const auto& item : items) out.push_back(f(item));
    return out;
  }
  for (auto& r : kit::parallel_map(items, f, threads)) out.push_back(r ? std::move(r).value() : R{});
  return out;
}

bool has_content(const QuorelMessage& m) { return m.content && !m.content->is_null(); }

std::size_t rank_group(const QuorelMessage& m, std::string_view query) {
  if (!records::message_text_contains(m, query)) return 3;
  if (m.type == "user") return 0;
  if (m.type == "assistant") return 1;
  return 2;
}

void sort_group(std::vector<QuorelMessage>& group) {
  kit::sort_newest_first_by_instant(group, [](const QuorelMessage& m) -> const std::string& { return m.timestamp; });
}

}  // namespace

Result<RolloutQuery> RolloutQuery::build(std::string lowered) {
  RolloutQuery q;
  q.ascii_ = is_ascii(lowered);
  q.has_k_ = lowered.find('k') != std::string::npos;
  q.has_i_ = lowered.find('i') != std::string::npos;
  if (q.ascii_ && !lowered.empty()) {
    auto matcher = utils::LiteralMatcher::build(lowered, true);
    if (!matcher) return std::move(matcher).take_error();
    q.matcher_.emplace(std::move(matcher).value());
  }
  q.lowered_ = std::move(lowered);
  return q;
}

bool RolloutQuery::line_may_match(std::string_view line) const {
  if (lowered_.empty()) return true;
  if (line.find('\\') != std::string_view::npos) return true;
  if (!ascii_) return utils::to_lower_unicode(utils::to_valid_utf8(line)).find(lowered_) != std::string::npos;
  if (line.size() >= lowered_.size() && matcher_->matches(line)) return true;
  // Full lower-casing turns these into ASCII letters the raw bytes lack.
  return (has_k_ && line.find(kKelvin) != std::string_view::npos) ||
         (has_i_ && line.find(kDottedCapitalI) != std::string_view::npos);
}

bool rollout_line_matches(std::string_view line, const RolloutQuery& query, bool pre_test) {
  if (pre_test && !query.line_may_match(line)) return false;
  auto value = kit::parse_json_text(line);
  return value && kind_matches(*value, query.text());
}

bool rollout_matches_query(const fs::path& path, const RolloutQuery& query) {
  auto bytes = read_rollout(path);
  if (!bytes) return false;
  const std::string_view text = bytes->bytes();
  for (const auto& range : utils::split_lines_to_ranges(text))
    if (rollout_line_matches(utils::line_text(text, range), query)) return true;
  return false;
}

bool rollout_matches_query(const fs::path& path, std::string_view lowered_query) {
  auto query = RolloutQuery::build(std::string(lowered_query));
  return query && rollout_matches_query(path, *query);
}

std::optional<std::string> rollout_project_name(const fs::path& path) {
  auto folder = read_session_meta(path);
  if (!folder || !*folder || (*folder)->empty()) return std::nullopt;
  const std::string& text = **folder;
  return utils::to_valid_utf8(kit::last_component_text(text, text));
}

std::vector<QuorelMessage> select_search_hits(std::vector<QuorelMessage> messages, std::string_view lowered_query) {
  std::erase_if(messages, [&](const QuorelMessage& m) {
    if (m.role && (*m.role == "developer" || *m.role == "system")) return true;
    return !has_content(m) || !utils::json_value_contains(*m.content, lowered_query);
  });
  return messages;
}

std::vector<QuorelMessage> search_rollout_file(const ReaderContext& ctx, const fs::path& path,
                                               std::string_view lowered_query, const records::SearchFilters& filters) {
  auto messages = load_messages(ctx, path.string());
  if (!messages) return {};
  auto hits = select_search_hits(std::move(*messages), lowered_query);
  if (hits.empty()) return hits;
  const auto project = rollout_project_name(path);
  for (auto& hit : hits) hit.project_name = project;
  return records::filter_messages_by_filters(std::move(hits), filters);
}

Result<std::vector<QuorelMessage>> search(const ReaderContext& ctx, std::string_view query, std::uint64_t limit,
                                          const records::SearchFilters& filters) {
  return search(ctx, query, limit, filters, default_threads());
}

Result<std::vector<QuorelMessage>> search(const ReaderContext& ctx, std::string_view query, std::uint64_t limit,
                                          const records::SearchFilters& filters, std::size_t max_threads) {
  LRV_TRY_ASSIGN(auto dirs, session_dirs(ctx));
  if (dirs.empty() || limit == 0) return std::vector<QuorelMessage>{};
  LRV_TRY_ASSIGN(auto rollout_query, RolloutQuery::build(utils::to_lower_unicode(query)));
  const std::string& lowered = rollout_query.text();

  std::vector<fs::path> rollouts;
  for (const auto& dir : dirs)
    for (auto& file : walk_rollouts(dir)) rollouts.push_back(std::move(file));
  const auto may_hold = map_files(
      rollouts, [&](const fs::path& file) { return rollout_matches_query(file, rollout_query); }, max_threads);
  std::vector<fs::path> kept;
  for (std::size_t i = 0; i < rollouts.size(); ++i)
    if (may_hold[i]) kept.push_back(rollouts[i]);
  auto per_file = map_files(
      kept, [&](const fs::path& file) { return search_rollout_file(ctx, file, lowered, filters); }, max_threads);

  // Each group is cut back to the limit after every file, which bounds the sorting.
  std::array<std::vector<QuorelMessage>, 4> groups;
  for (auto& hits : per_file) {
    for (auto& hit : hits) groups[rank_group(hit, lowered)].push_back(std::move(hit));
    for (auto& group : groups) {
      if (group.size() <= limit) continue;
      sort_group(group);
      group.resize(static_cast<std::size_t>(limit));
    }
  }
  std::vector<QuorelMessage> out;
  for (auto& group : groups) {
    sort_group(group);
    for (auto& hit : group) {
      if (out.size() >= limit) return out;
      out.push_back(std::move(hit));
    }
  }
  return out;
}

}  // namespace lorevane::providers::codex
