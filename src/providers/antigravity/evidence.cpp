/*
 * Turns one conversation's evidence files into a PersistedSessionState. build_session_state feeds
 * each listed file to one Tally, which goes by extension, gathers text and counts step and usage
 * records. The token figures come from the usage records when there is at least one, and otherwise
 * from the size of the gathered text. The label is looked for separately in the planning
 * documents, with the caller's fallback behind it. Sums saturate instead of wrapping, and a file
 * that cannot be read is passed over without an error.
 */
#include "providers/antigravity/evidence.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <system_error>

#include "providers/antigravity/files.hpp"
#include "providers/kit/json_files.hpp"
#include "utils/lines.hpp"
#include "utils/paths.hpp"
#include "utils/text.hpp"
#include "utils/time_format.hpp"

namespace lorevane::providers::antigravity {
namespace {
namespace fs = std::filesystem;

// Compares b with the room left above a before adding, so the sum cannot wrap: with a five below
// the maximum and b at 10, the answer is the maximum.
std::uint64_t add_sat(std::uint64_t a, std::uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; }

// The whole file as text, when it leads to a regular file and reads as UTF-8.
std::optional<std::string> read_text(const fs::path& p) {
  auto bytes = kit::read_file_capped(p, kit::kMaxJsonFileBytes);
  if (!bytes || !utils::is_valid_utf8(*bytes)) return std::nullopt;
  return std::move(*bytes);
}

// The same for an evidence file, which must be a regular file itself.
std::optional<std::string> read_evidence_text(const fs::path& p) {
  if (!is_own_regular_file(p)) return std::nullopt;
  return read_text(p);
}

bool has_record_type(const Json& v, std::string_view type) {
  if (!v.is_object()) return false;
  auto it = v.find("recordType");
  return it != v.end() && it->is_string() && it->get_ref<const std::string&>() == type;
}

// A token count: a non-negative integer, anything else 0.
std::uint64_t token_field(const Json& record, std::string_view key) {
  auto it = record.find(key);
  if (it == record.end()) return 0;
  // Unsigned is tested first because is_number_integer is true for it too, and a value above
  // 2^63-1 read as signed would turn negative and count as 0.
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  if (it->is_number_integer()) {
    auto v = it->get<std::int64_t>();
    return v < 0 ? 0 : static_cast<std::uint64_t>(v);
  }
  return 0;
}

// raw.chatModel.chatStartMetadata.createdAt as milliseconds since 1970.
std::optional<std::uint64_t> call_start(const Json& record) {
  const Json* v = &record;
  for (std::string_view key : {"raw", "chatModel", "chatStartMetadata", "createdAt"}) {
    if (!v->is_object()) return std::nullopt;
    auto it = v->find(key);
    if (it == v->end()) return std::nullopt;
    v = &*it;
  }
  if (!v->is_string()) return std::nullopt;
  auto at = utils::parse_rfc3339(v->get_ref<const std::string&>());
  // Times before 1970 are refused because the result is unsigned. The division drops what is below
  // a millisecond: 2 seconds and 345,678,901 nanoseconds give 2345.
  if (!at || at->seconds < 0) return std::nullopt;
  return static_cast<std::uint64_t>(at->seconds) * 1000 + at->nanos / 1'000'000;
}

// Running sums over a conversation's files. The text is gathered even when usage records turn up,
// because the choice between reported and estimated figures is made after the last file.
struct Tally {
  std::string text;
  std::uint64_t input = 0, output = 0, cache_read = 0, cache_write = 0, reasoning = 0, total = 0;
  std::uint32_t usage_records = 0;
  std::uint32_t steps = 0;
  ModelTotals models;
  std::optional<std::uint64_t> latest_call;

  void step() {
    // Stops at the ceiling, since wrapping to 0 would read as no steps at all.
    if (steps < UINT32_MAX) ++steps;
  }

  void usage(const Json& record) {
    const std::uint64_t in = token_field(record, "inputTokens");
    const std::uint64_t out = token_field(record, "outputTokens");
    const std::uint64_t read = token_field(record, "cacheReadTokens");
    const std::uint64_t write = token_field(record, "cacheWriteTokens");
    const std::uint64_t reason = token_field(record, "reasoningTokens");
    input = add_sat(input, in);
    output = add_sat(output, out);
    cache_read = add_sat(cache_read, read);
    cache_write = add_sat(cache_write, write);
    reasoning = add_sat(reasoning, reason);
    if (usage_records < UINT32_MAX) ++usage_records;
    const std::uint64_t five = add_sat(add_sat(add_sat(add_sat(in, out), read), write), reason);
    // A stated total can raise the figure but not lower it: parts of 100, 50, 30, 0 and 20 make
    // 200, so a totalTokens of 180 counts as 200 and one of 250 as 250.
    const std::uint64_t record_total = std::max(token_field(record, "totalTokens"), five);
    total = add_sat(total, record_total);

    std::string model = "unknown";
    if (auto it = record.find("model"); it != record.end() && it->is_string()) model = it->get<std::string>();
    const auto& table = model_id_table();
    // Ids are replaced before the sum, so an id and its readable name share one entry; a model
    // outside the table keeps its own text.
    if (auto named = table.find(model); named != table.end()) model = std::string(named->second);
    auto& per_model = models[model];
    per_model = add_sat(per_model, record_total);

    if (auto at = call_start(record); at && (!latest_call || *at > *latest_call)) latest_call = at;
  }

  void json_document(const std::string& body) {
    // The raw body goes in before parsing, so a document that does not parse still weighs in the
    // estimate.
    text += '\n';
    text += utils::trim_unicode_whitespace(body);
    auto value = kit::parse_json_text(body);
    if (!value) return;
    if (value->is_object()) {
      auto records = value->find("records");
      // A records array decides alone: when it is there, the outer object's own recordType is not
      // looked at.
      if (records != value->end() && records->is_array()) {
        for (const auto& r : *records)
          if (has_record_type(r, "step")) step();
      } else if (has_record_type(*value, "step")) {
        step();
      }
    }
    append_json_strings(*value, text);
  }

  void json_lines(std::string_view body) {
    while (!body.empty()) {
      std::string_view line = utils::trim_unicode_whitespace(utils::take_line(body));
      if (line.empty()) continue;
      text += '\n';
      text += line;
      auto value = kit::parse_json_text(line);
      // The line's text is already kept at this point, so a line that does not parse loses its
      // record and nothing else.
      if (!value) continue;
      if (has_record_type(*value, "step")) step();
      else if (has_record_type(*value, "usage")) usage(*value);
    }
  }

  void file(const fs::path& p) {
    auto ext = lower_extension(p);
    if (!ext) return;
    const bool json = *ext == "json", jsonl = *ext == "jsonl";
    const bool plain = *ext == "md" || *ext == "txt" || *ext == "log" || *ext == "yml" || *ext == "yaml";
    if (!json && !jsonl && !plain) return;
    auto body = read_evidence_text(p);
    if (!body) return;
    if (json) {
      json_document(*body);
    } else if (jsonl) {
      json_lines(*body);
    } else {
      text += '\n';
      text += *body;
    }
  }
};

// The first heading ("# " at the start of a trimmed line) of the planning
// documents, without "Task:" prefixes; none when no document has one.
std::optional<std::string> heading_label(const fs::path& folder) {
  // The order sets the priority: a heading in task.md wins over one in implementation_plan.md. An
  // unreadable document or one without a heading passes the search on.
  for (const char* doc : {"task.md", "implementation_plan.md", "walkthrough.md"}) {
    auto body = read_text(folder / doc);
    if (!body) continue;
    std::string_view rest = *body;
    while (!rest.empty()) {
      std::string_view line = utils::trim_unicode_whitespace(utils::take_line(rest));
      // The space matters: "## Plan" is not taken, nor is a bare "#", whose trailing space the
      // trim removed.
      if (!line.starts_with("# ")) continue;
      std::string_view label = utils::trim_unicode_whitespace(line.substr(2));
      while (label.starts_with("Task:")) label.remove_prefix(5);
      return std::string(utils::trim_unicode_whitespace(label));
    }
  }
  return std::nullopt;
}

}  // namespace

std::uint64_t round_to_u64(double value) {
  double r = std::round(value);
  // Written as a negation so that NaN ends here too, along with zero and negatives.
  if (!(r > 0)) return 0;
  // The bound is 2^64, the first double beyond the range; converting it or anything larger to the
  // integer type would be undefined.
  if (r >= 18446744073709551616.0) return UINT64_MAX;
  return static_cast<std::uint64_t>(r);
}

const std::unordered_map<std::string_view, std::string_view>& model_id_table() {
  // Keys and values are views of string literals, which last for the whole run; a view of a
  // temporary string would dangle.
  static const std::unordered_map<std::string_view, std::string_view> table{
      {"MODEL_PLACEHOLDER_M37", "gemini-3.1-pro-high"},
      {"MODEL_PLACEHOLDER_M36", "gemini-3.1-pro-low"},
      {"MODEL_PLACEHOLDER_M18", "gemini-3-flash"},
      {"MODEL_PLACEHOLDER_M8", "gemini-3-pro-high"},
      {"MODEL_PLACEHOLDER_M7", "gemini-3-pro-low"},
      {"MODEL_PLACEHOLDER_M9", "gemini-3-pro-image"},
      {"MODEL_PLACEHOLDER_M26", "quorel-summit-4-6-thinking"},
      {"MODEL_PLACEHOLDER_M35", "quorel-meridian-4-6-thinking"},
      {"MODEL_PLACEHOLDER_M12", "quorel-summit-4-5-thinking"},
      {"MODEL_OPENAI_GPT_OSS_120B_MEDIUM", "gpt-oss-120b-medium"},
      {"MODEL_QUOREL_4_5_MERIDIAN", "quorel-meridian-4-5"},
      {"MODEL_QUOREL_4_5_MERIDIAN_THINKING", "quorel-meridian-4-5-thinking"},
  };
  return table;
}

void append_json_strings(const Json& value, std::string& buffer) {
  if (value.is_string()) {
    const auto& s = value.get_ref<const std::string&>();
    if (utils::trim_unicode_whitespace(s).empty()) return;
    buffer += '\n';
    buffer += s;
  } else if (value.is_array()) {
    for (const auto& e : value) append_json_strings(e, buffer);
  } else if (value.is_object()) {
    std::vector<std::pair<std::string_view, const Json*>> members;
    members.reserve(value.size());
    for (auto it = value.begin(); it != value.end(); ++it) members.emplace_back(it.key(), &it.value());
    // Sorting by key makes the text independent of the order in which a file lists its members.
    std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [key, member] : members) append_json_strings(*member, buffer);
  }
}

PersistedSessionState build_session_state(const SessionEvidence& e) {
  Tally tally;
  for (const auto& f : e.files) tally.file(f);

  PersistedSessionState out;
  out.signature = std::string(e.source) + ":" + e.session_id + ":" + std::to_string(e.last_modified);
  SessionTotals& t = out.latest;
  t.session_id = e.session_id;
  t.label = heading_label(e.document_folder).value_or(e.fallback_label);
  t.file_path = utils::path_to_string(e.file_path);
  t.last_modified_ms = e.last_modified;
  t.source = std::string(e.source);
  t.evidence_count = tally.usage_records;
  t.message_count = tally.steps > 0 ? tally.steps : tally.usage_records;
  t.cache_read_tokens = tally.cache_read;
  t.cache_write_tokens = tally.cache_write;
  t.reasoning_tokens = tally.reasoning;
  // One usage record is enough for reported mode, even when its counts are 0.
  if (tally.usage_records > 0) {
    t.mode = "reported";
    t.input_tokens = tally.input;
    t.output_tokens = tally.output;
    t.total_tokens = tally.total;
    t.model_totals = std::move(tally.models);
  } else {
    t.mode = "estimated";
    const auto n = static_cast<double>(utils::trim_unicode_whitespace(tally.text).size());
    // A quarter token per byte, and at least 1 for text that is not empty: 10 bytes give 2.5,
    // rounded to 3; input is 1.86, rounded to 2, and output the remaining 1. Taking output as the
    // rest makes both parts add up to the total.
    const std::uint64_t total = n == 0 ? 0 : std::max<std::uint64_t>(1, round_to_u64(n * 0.25));
    const std::uint64_t input = round_to_u64(static_cast<double>(total) * 0.62);
    t.input_tokens = input;
    t.output_tokens = total > input ? total - input : 0;
    t.total_tokens = total;
  }
  out.lifecycle.status = e.archived ? SessionLifecycleStatus::archived : SessionLifecycleStatus::active;
  out.lifecycle.last_seen_at = tally.latest_call.value_or(e.last_modified);
  if (e.archived) out.lifecycle.archived_at = e.last_modified;
  return out;
}

}  // namespace lorevane::providers::antigravity
