#pragma once
// The counting rules that look into JSON, written once over an accessor so
// that converted messages (dynamic values) and the light line view (parsed
// elements) count alike. An accessor `A` over value handles `V` offers:
//   static std::optional<V> member(V v, std::string_view key);  // none unless an object with the key
//   static std::optional<std::uint64_t> count(V v);              // a non-negative integer
//   static std::optional<std::string_view> text(V v);
//   static bool is_true(V v);                                    // the JSON value true
//   static bool is_object(V v);
//   template <class F> static bool for_each_item(V v, F f);      // false unless an array
// Included only by the .cpp files that define an accessor.
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string_view>

#include "stats/rules.hpp"

namespace lorevane::stats::access {

inline constexpr std::uint64_t kMax32 = std::numeric_limits<std::uint32_t>::max();

inline std::uint32_t saturating_sum32(std::optional<std::uint32_t> a, std::optional<std::uint32_t> b) {
  std::uint64_t s = std::uint64_t{a.value_or(0)} + b.value_or(0);
  return static_cast<std::uint32_t>(s > kMax32 ? kMax32 : s);
}

// The first spelling that holds a non-negative integer decides; a value
// above 32 bits is dropped and the counter keeps what it held.
template <class A, class V>
void take_count(std::optional<std::uint32_t>& slot, V object, std::initializer_list<std::string_view> keys) {
  for (std::string_view key : keys) {
    auto value = A::member(object, key);
    if (!value) continue;
    auto n = A::count(*value);
    if (!n) continue;
    if (*n <= kMax32) slot = static_cast<std::uint32_t>(*n);
    return;
  }
}

template <class A, class V>
void read_usage_counters(V usage, UsageCounters& c) {
  if (!A::is_object(usage)) return;
  take_count<A>(c.input, usage, {"input_tokens", "inputTokens"});
  take_count<A>(c.output, usage, {"output_tokens", "outputTokens"});
  take_count<A>(c.cache_creation, usage, {"cache_creation_input_tokens", "cacheCreationInputTokens", "cacheWrite"});
  if (auto parts = A::member(usage, "cache_creation")) {
    take_count<A>(c.cache_creation_5m, *parts, {"ephemeral_5m_input_tokens", "ephemeral5mInputTokens"});
    take_count<A>(c.cache_creation_1h, *parts, {"ephemeral_1h_input_tokens", "ephemeral1hInputTokens"});
    if (!c.cache_creation) c.cache_creation = saturating_sum32(c.cache_creation_5m, c.cache_creation_1h);
  }
  take_count<A>(c.cache_read, usage, {"cache_read_input_tokens", "cacheReadInputTokens", "cacheRead"});
  take_count<A>(c.reasoning, usage, {"reasoning_tokens", "reasoningTokens", "reasoning", "thoughtsTokenCount"});
  for (std::string_view key : {"service_tier", "serviceTier"}) {
    auto value = A::member(usage, key);
    if (!value) continue;
    if (auto tier = A::text(*value)) c.service_tier = *tier;
    break;
  }
}

// A `totalTokens` stands for the whole exchange when nothing else said how
// many tokens went in or out.
inline void assign_total_tokens(UsageCounters& c, std::uint64_t total, std::string_view type) {
  if (c.input || c.output || total > kMax32) return;
  (type == "assistant" ? c.output : c.input) = static_cast<std::uint32_t>(total);
}

inline bool is_text(std::optional<std::string_view> v, std::string_view want) { return v && *v == want; }

template <class A, class V>
std::optional<std::string_view> member_text(V v, std::string_view key) {
  auto m = A::member(v, key);
  return m ? A::text(*m) : std::nullopt;
}

template <class A, class V>
bool member_is_true(V v, std::string_view key) {
  auto m = A::member(v, key);
  return m && A::is_true(*m);
}

// The counter of `name`, in a map or as a new note of a line's uses.
inline ToolCount& use_entry(ToolCountMap& counts, std::string_view name) { return utils::text_map_entry(counts, name); }
inline ToolCount& use_entry(UseNotes& counts, std::string_view name) {
  return counts.notes.emplace_back(UseNote{counts.counter, name, {}}).count;
}

// Whether a "tool_result" block of `content` marked `is_error: true`
// answers the call `id`.
template <class A, class V>
bool has_failed_result(V content, std::string_view id) {
  bool failed = false;
  A::for_each_item(content, [&](V block) {
    failed = failed || (is_text(member_text<A>(block, "type"), "tool_result") &&
                        is_text(member_text<A>(block, "tool_use_id"), id) && member_is_true<A>(block, "is_error"));
  });
  return failed;
}

// Each "tool_use" block with a text name: one use, and one success unless
// the block says `is_error: true` or a result folded in beside it (readers
// that pair a call with its output put both in one message) is an error.
// True when a block was counted: a message's own `toolUse` is then a copy
// of one of them.
template <class A, class V, class Counts>
bool count_tool_blocks(V content, Counts& tools) {
  // Whether any result here failed, looked at once a call with an id asks.
  std::optional<bool> any_failed_result;
  auto may_have_failed = [&](std::string_view id) {
    if (!any_failed_result) {
      any_failed_result = false;
      A::for_each_item(content, [&](V block) {
        *any_failed_result = *any_failed_result || (is_text(member_text<A>(block, "type"), "tool_result") &&
                                                    member_is_true<A>(block, "is_error"));
      });
    }
    return *any_failed_result && has_failed_result<A>(content, id);
  };
  bool counted = false;
  A::for_each_item(content, [&](V block) {
    if (!is_text(member_text<A>(block, "type"), "tool_use")) return;
    auto name = member_text<A>(block, "name");
    if (!name) return;
    counted = true;
    ToolCount& c = use_entry(tools, *name);
    ++c.uses;
    if (member_is_true<A>(block, "is_error")) return;
    if (auto id = member_text<A>(block, "id"); id && may_have_failed(*id)) return;
    ++c.successes;
  });
  return counted;
}

template <class A, class V, class Counts>
void count_named_tool_use(V tool_use, Counts& counts, std::string_view tool_name, std::string_view input_key) {
  if (!is_text(member_text<A>(tool_use, "name"), tool_name)) return;
  auto input = A::member(tool_use, "input");
  if (!input) return;
  auto name = member_text<A>(*input, input_key);
  if (!name) return;
  ToolCount& c = use_entry(counts, *name);
  ++c.uses;
  if (!member_is_true<A>(tool_use, "is_error")) ++c.successes;
}

template <class A, class V, class Counts>
void count_skills_and_subagents(V tool_use, Counts& skills, Counts& subagents) {
  count_named_tool_use<A>(tool_use, skills, "Skill", "skill");
  count_named_tool_use<A>(tool_use, subagents, "Agent", "subagent_type");
}

// True, as count_tool_blocks, when a "tool_use" block with a text name was met.
template <class A, class V, class Counts>
bool count_skill_blocks(V content, Counts& skills, Counts& subagents) {
  bool named = false;
  A::for_each_item(content, [&](V block) {
    if (!is_text(member_text<A>(block, "type"), "tool_use")) return;
    named = named || member_text<A>(block, "name").has_value();
    count_skills_and_subagents<A>(block, skills, subagents);
  });
  return named;
}

}  // namespace lorevane::stats::access
