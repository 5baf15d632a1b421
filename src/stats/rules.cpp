/*
 * Applies the counting rules to converted messages and gathers the amounts the statistics are
 * built from. should_count_message decides whether a message counts, extract_token_usage reads its
 * counters, and message_token_delta turns those into what the message adds beyond earlier lines
 * with the same key. JsonAccess supplies the basic reads through which the shared templates in
 * access work on dynamic JSON. The high-water, tool and key maps belong to the callers and carry
 * the state between entries; here only a key buffer per thread is kept.
 */
#include "stats/rules.hpp"

#include <algorithm>

#include "stats/rules_access.hpp"
#include "utils/log.hpp"
#include "utils/project_paths.hpp"

namespace lorevane::stats {
namespace {

// Dynamic values of converted messages. Their objects hold each key once.
struct JsonAccess {
  using V = const Json*;
  // The result points into the object, so it is valid only as long as the message is unchanged. A
  // key holding null is found as well; only a missing key or a value that is no object gives
  // nullopt.
  static std::optional<V> member(V v, std::string_view key) {
    if (!v->is_object()) return std::nullopt;
    for (auto it = v->begin(); it != v->end(); ++it)
      if (it.key() == key) return &it.value();
    return std::nullopt;
  }
  // Unsigned is asked first because the library reports unsigned numbers as integers too: a value
  // above the signed 64-bit range would read as negative and be dropped. A signed 5 gives 5, while
  // -1, 5.0 and "5" give nothing.
  static std::optional<std::uint64_t> count(V v) {
    if (v->is_number_unsigned()) return v->get<std::uint64_t>();
    if (v->is_number_integer()) {
      auto i = v->get<std::int64_t>();
      if (i >= 0) return static_cast<std::uint64_t>(i);
    }
    return std::nullopt;
  }
  // get_ref reaches the stored string itself. A view on the result of get<std::string>() would
  // point into a temporary.
  static std::optional<std::string_view> text(V v) {
    if (!v->is_string()) return std::nullopt;
    return std::string_view(v->get_ref<const std::string&>());
  }
  // The type is tested first because get<bool>() throws on other kinds. The text "true" does not
  // count as true.
  static bool is_true(V v) { return v->is_boolean() && v->get<bool>(); }
  static bool is_object(V v) { return v->is_object(); }
  // False means that the value is no array; an empty array gives true.
  template <class F>
  static bool for_each_item(V v, F f) {
    if (!v->is_array()) return false;
    for (const auto& item : *v) f(&item);
    return true;
  }
};

}  // namespace

StatsMode parse_stats_mode(const std::optional<std::string>& text) {
  if (!text || *text == "billing_total") return StatsMode::billing_total;
  if (*text == "conversation_only") return StatsMode::conversation_only;
  utils::log::warn(kLogTarget, "Unknown stats_mode '{}', defaulting to 'billing_total'", *text);
  return StatsMode::billing_total;
}

std::optional<utils::Instant> parse_date_bound(const std::optional<std::string>& text, std::string_view name) {
  if (!text) return std::nullopt;
  if (auto at = utils::parse_rfc3339(*text)) return at;
  // An unreadable bound leaves its side of the window open, so a mistyped date widens the result
  // instead of failing the request.
  utils::log::warn(kLogTarget, "Invalid RFC3339 {} '{}': {}", name, *text,
            "expected a date, a time of day and an offset, such as 2025-01-01T00:00:00Z");
  return std::nullopt;
}

bool DateWindow::contains(const std::optional<utils::Instant>& at) const {
  if (!bounded()) return true;
  if (!at) return false;
  return (!start || *at >= *start) && (!end || *at <= *end);
}

// A summary does not count even with usage. Billing mode takes sidechains and any other type that
// carries usage; conversation mode ignores has_usage, so a "system" line with tokens counts in
// billing mode only.
bool should_count_entry(std::string_view type, bool is_sidechain, bool has_usage, StatsMode mode) {
  if (type == "summary") return false;
  if (mode == StatsMode::billing_total) return type == "assistant" || type == "system" || type == "user" || has_usage;
  if (is_sidechain) return false;
  return type == "assistant" || type == "user";
}

bool should_count_message(const records::QuorelMessage& m, StatsMode mode, bool bare_user_uncounted) {
  // Looks at the typed usage alone, before the content or tool result is searched. A user message
  // that names no provider goes on to the common rule.
  if (bare_user_uncounted && m.type == "user" && !m.usage && m.provider) return false;
  return should_count_entry(m.type, m.is_sidechain.value_or(false), extract_token_usage(m).any(), mode);
}

void read_usage_counters(const Json& usage, UsageCounters& counters) {
  access::read_usage_counters<JsonAccess>(&usage, counters);
}

UsageCounters usage_counters_of(const records::TokenUsage& u) {
  UsageCounters c;
  c.input = u.input_tokens;
  c.output = u.output_tokens;
  c.cache_creation = u.cache_creation_input_tokens;
  c.cache_read = u.cache_read_input_tokens;
  c.cache_creation_5m = u.cache_creation_input_tokens_5m;
  c.cache_creation_1h = u.cache_creation_input_tokens_1h;
  c.reasoning = u.reasoning_tokens;
  // The view borrows from u, so the counters must not outlive the usage.
  if (u.service_tier) c.service_tier = *u.service_tier;
  // Counts the usage gives itself win over its cache_creation object.
  if (const auto& parts = u.cache_creation) {
    if (!c.cache_creation_5m) c.cache_creation_5m = parts->ephemeral_5m_input_tokens;
    if (!c.cache_creation_1h) c.cache_creation_1h = parts->ephemeral_1h_input_tokens;
    // A reported total of 0 is present and stays 0; the parts fill in only for an absent one.
    if (!c.cache_creation)
      c.cache_creation = access::saturating_sum32(parts->ephemeral_5m_input_tokens, parts->ephemeral_1h_input_tokens);
  }
  return c;
}

UsageCounters extract_token_usage(const records::QuorelMessage& m) {
  if (m.usage) return usage_counters_of(*m.usage);
  UsageCounters c;
  if (m.content) {
    if (auto usage = JsonAccess::member(&*m.content, "usage")) access::read_usage_counters<JsonAccess>(*usage, c);
  }
  if (m.tool_use_result) {
    const Json* result = &*m.tool_use_result;
    // Read after the content into the same counters, so the tool result wins where both give a
    // count. The total has to come last, as it depends on what both left unset.
    if (auto usage = JsonAccess::member(result, "usage")) access::read_usage_counters<JsonAccess>(*usage, c);
    if (auto total = JsonAccess::member(result, "totalTokens")) {
      if (auto n = JsonAccess::count(*total)) access::assign_total_tokens(c, *n, m.type);
    }
  }
  return c;
}

TokenDelta usage_delta(const UsageCounters& c) {
  TokenDelta d;
  d.input = c.input.value_or(0);
  d.output = c.output.value_or(0);
  d.cache_creation = c.cache_creation.value_or(0);
  d.cache_read = c.cache_read.value_or(0);
  d.reasoning = c.reasoning.value_or(0);
  // The counters were widened to 64 bits above, so five 32-bit values cannot overflow the sum.
  d.total = d.input + d.output + d.cache_creation + d.cache_read + d.reasoning;
  // The one-hour share is part of cache_creation, so it is capped by it and left out of the total:
  // 100 created with 120 for an hour gives 100.
  if (c.cache_creation && c.cache_creation_1h) d.cache_creation_1h = std::min(*c.cache_creation, *c.cache_creation_1h);
  return d;
}

// Lines of one message with outputs 10, 25 and 20 add 10, 15 and 0, so the message comes to 25.
// Each counter has its own mark, and an absent one counts as 0 and leaves its mark alone.
TokenDelta raise_high_water(HighWater& stored, const UsageCounters& c) {
  const TokenDelta now = usage_delta(c);
  auto grow = [](std::uint64_t& high, std::uint64_t value) {
    std::uint64_t inc = value > high ? value - high : 0;
    high = std::max(high, value);
    return inc;
  };
  TokenDelta d;
  d.input = grow(stored.input, now.input);
  d.output = grow(stored.output, now.output);
  d.cache_creation = grow(stored.cache_creation, now.cache_creation);
  d.cache_read = grow(stored.cache_read, now.cache_read);
  d.reasoning = grow(stored.reasoning, now.reasoning);
  d.total = d.input + d.output + d.cache_creation + d.cache_read + d.reasoning;
  // The hour mark can rise while cache_creation stands still. If creation stays at 100 and the
  // share goes from 0 to 40, the growths are 0 and 40, and the cap gives 0.
  d.cache_creation_1h = std::min(d.cache_creation, grow(stored.cache_creation_1h, now.cache_creation_1h));
  return d;
}

bool message_key(std::string& out, std::string_view scope, std::optional<std::string_view> message_id,
                 std::string_view uuid) {
  out.clear();
  if (message_id && !message_id->empty()) {
    // The markers keep a message id and a uuid of the same text apart: "s" with "a" gives "s|m:a"
    // or "s|u:a".
    out.append(scope).append("|m:").append(*message_id);
    return true;
  }
  if (uuid.empty()) return false;
  out.append(scope).append("|u:").append(uuid);
  return true;
}

TokenDelta message_token_delta(HighWaterMap& high, std::string_view scope,
                               std::optional<std::string_view> message_id, std::string_view uuid,
                               const UsageCounters& counters) {
  // Each thread has its own buffer, but high has no such protection and must not be changed by two
  // threads at once.
  thread_local std::string key;
  if (!message_key(key, scope, message_id, uuid)) return usage_delta(counters);
  return raise_high_water(utils::text_map_entry(high, key), counters);
}

void count_tool_uses(const records::QuorelMessage& m, ToolCountMap& tools) {
  if (m.type == "assistant" && m.content && access::count_tool_blocks<JsonAccess>(&*m.content, tools)) return;
  if (!m.tool_use) return;
  auto name = access::member_text<JsonAccess>(&*m.tool_use, "name");
  if (!name) return;
  ToolCount& c = utils::text_map_entry(tools, *name);
  ++c.uses;
  // A use without any result adds to the uses alone and so lowers the success rate.
  if (m.tool_use_result && !access::member_is_true<JsonAccess>(&*m.tool_use_result, "is_error")) ++c.successes;
}

void count_skills_and_subagents(const records::QuorelMessage& m, ToolCountMap& skills, ToolCountMap& subagents) {
  if (m.type == "assistant" && m.content && access::count_skill_blocks<JsonAccess>(&*m.content, skills, subagents))
    return;
  if (m.tool_use) access::count_skills_and_subagents<JsonAccess>(&*m.tool_use, skills, subagents);
}

void count_named_tool_use(const Json& tool_use, ToolCountMap& counts, std::string_view tool_name,
                          std::string_view input_key) {
  access::count_named_tool_use<JsonAccess>(&tool_use, counts, tool_name, input_key);
}

std::vector<ToolUsageStats> collect_tool_usage_rows(const ToolCountMap& counts) {
  std::vector<ToolUsageStats> rows;
  rows.reserve(counts.size());
  for (const auto& [name, c] : counts) {
    // Converted before dividing, since integer division would make 2 of 3 a 0 instead of about
    // 66.67. The zero test avoids the NaN of 0/0.
    float rate = c.uses == 0 ? 0.0f : static_cast<float>(c.successes) / static_cast<float>(c.uses) * 100.0f;
    rows.push_back(ToolUsageStats{name, c.uses, rate, std::nullopt});
  }
  return rows;
}

std::vector<ToolUsageStats> build_tool_usage_list(const ToolCountMap& counts) {
  std::vector<ToolUsageStats> rows = collect_tool_usage_rows(counts);
  // The comparison has to stay strict; with >= two equal rows would each come before the other,
  // which the sort does not allow.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const ToolUsageStats& a, const ToolUsageStats& b) { return a.usage_count > b.usage_count; });
  return rows;
}

// Counts are merged before rates are made from them: averaging finished rates would give a tool
// used once the weight of one used 100 times.
void merge_count_pairs(ToolCountMap& target, const ToolCountMap& source) {
  for (const auto& [name, c] : source) {
    ToolCount& t = utils::text_map_entry(target, name);
    t.uses += c.uses;
    t.successes += c.successes;
  }
}

void collect_project_keys(std::span<const ProjectKeyRow> rows, utils::TextSet& keys) {
  std::string key;
  for (const auto& row : rows) {
    key.assign(row.provider_id).append(":").append(row.label);
    // key is reused for the next row, so the set gets a copy, made only for a key not seen before.
    if (!keys.contains(key)) keys.insert(key);
  }
}

void extend_key_set(utils::TextSet& target, utils::TextSet&& source) {
  target.merge(source);
  source.clear();
}

// The set drops a path met twice and orders the result by path, whatever the order of the session
// files.
std::set<std::filesystem::path> collect_subagent_paths(std::span<const std::filesystem::path> session_files) {
  std::set<std::filesystem::path> out;
  for (const auto& file : session_files)
    for (auto& sub : utils::list_subagent_files(file)) out.insert(std::move(sub));
  return out;
}

}  // namespace lorevane::stats
