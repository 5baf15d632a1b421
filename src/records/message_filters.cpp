/*
 * Decides whether a message passes a set of search filters and removes from a list those that do
 * not. Filters given as Json are first turned into SearchFilters, and the typed overload of
 * message_matches_filters then does the deciding with the help of the has_ functions.
 * validate_date_range_filter stands apart: the matching functions never call it, so a caller who
 * wants its error texts has to run it first.
 */
#include "records/message_filters.hpp"

#include <algorithm>
#include <stdexcept>
#include <string_view>

#include "utils/time_format.hpp"

namespace lorevane::records {

namespace {

bool is_string(const Json& v, std::string_view text) {
  return v.is_string() && v.get_ref<const std::string&>() == text;
}

// Whether `content` is an array holding a block that passes `test`.
template <class Test>
bool any_block(const std::optional<Json>& content, Test&& test) {
  // The test runs only on object blocks whose type is a string, and the walk stops at the first
  // block that passes. Absent or string content gives false.
  if (!content || !content->is_array()) return false;
  for (const auto& block : *content) {
    if (!block.is_object()) continue;
    auto type = block.find("type");
    if (type != block.end() && type->is_string() && test(type->get_ref<const std::string&>(), block)) return true;
  }
  return false;
}

// The instant of a JSON string in RFC 3339; none for anything else.
std::optional<utils::Instant> json_instant(const Json& v) {
  return v.is_string() ? utils::parse_rfc3339(v.get_ref<const std::string&>()) : std::nullopt;
}

bool in_range(const QuorelMessage& m, const SearchFilters::DateRange& range) {
  auto at = utils::parse_rfc3339(m.timestamp);
  // Both ends are inclusive. If either bound is absent or the message's timestamp cannot be read
  // the result is false, so a range lacking a bound matches no message at all.
  return range.start && range.end && at && *range.start <= *at && *at <= *range.end;
}

}  // namespace

const utils::LiteralMatcher& error_matcher() {
  // Built on the first call and shared by later ones. If the build throws, the static stays unset
  // and the next call tries again.
  static const utils::LiteralMatcher matcher = [] {
    auto built = utils::LiteralMatcher::build("error");
    if (!built) throw std::runtime_error(built.error());
    return std::move(built).value();
  }();
  return matcher;
}

bool value_contains_match(const Json& value, const utils::LiteralMatcher& matcher) {
  switch (value.type()) {
    case Json::value_t::string:
      return matcher.matches(value.get_ref<const std::string&>());
    case Json::value_t::array:
    case Json::value_t::object:
      // Iterating an object yields its values and not its keys, so with the matcher for "error"
      // {"error":"none"} does not match while {"a":["error"]} does.
      for (const auto& e : value)
        if (value_contains_match(e, matcher)) return true;
      return false;
    default:
      return false;
  }
}

bool has_tool_calls(const QuorelMessage& m) {
  // A field that is present but holds JSON null does not count as a tool call.
  if ((m.tool_use && !m.tool_use->is_null()) || (m.tool_use_result && !m.tool_use_result->is_null())) return true;
  return any_block(m.content, [](const std::string& type, const Json&) { return type == "tool_use" || type == "tool_result"; });
}

bool has_errors(const QuorelMessage& m) {
  if (m.type == "error" || m.level == "error") return true;
  if (m.stop_reason_system && error_matcher().matches(*m.stop_reason_system)) return true;
  // Searches every string value in the content at any depth, so ordinary text holding the word
  // counts too.
  return m.content && value_contains_match(*m.content, error_matcher());
}

bool has_file_changes(const QuorelMessage& m) {
  // Looks only at blocks in the content, not at m.tool_use, and compares the tool's name exactly,
  // case included.
  return any_block(m.content, [](const std::string& type, const Json& block) {
    if (type != "tool_use") return false;
    auto name = block.find("name");
    if (name == block.end()) return false;
    for (std::string_view tool : {"Edit", "Write", "MultiEdit", "NotebookEdit"})
      if (is_string(*name, tool)) return true;
    return false;
  });
}

// A string is given without quotes, anything else as its JSON text, so error messages show x for
// "x" and null for a null.
std::string filter_value_text(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  return value.dump();
}

Result<void> validate_date_range_filter(const Json& filters) {
  if (!filters.is_object()) return ok();
  auto it = filters.find("dateRange");
  if (it == filters.end() || !it->is_array()) return ok();
  const Json& range = *it;
  // Checked before range[0] and range[1] are read, since indexing a const array past its end is
  // undefined. A dateRange that is not an array has already been accepted above.
  if (range.size() != 2)
    return Error{"Invalid dateRange filter: expected [start, end], got " + std::to_string(range.size()) + " item(s)"};
  auto start = json_instant(range[0]);
  if (!start) return Error{"Invalid dateRange start: " + filter_value_text(range[0]) + " (expected RFC3339 datetime)"};
  auto end = json_instant(range[1]);
  if (!end) return Error{"Invalid dateRange end: " + filter_value_text(range[1]) + " (expected RFC3339 datetime)"};
  // Equal bounds are accepted and describe a single instant.
  if (*start > *end)
    return Error{"Invalid dateRange filter: start (" + filter_value_text(range[0]) + ") is after end (" +
                 filter_value_text(range[1]) + ")"};
  return ok();
}

bool message_matches_filters(const QuorelMessage& m, const SearchFilters& filters) {
  if (filters.message_type && *filters.message_type != "all" && *filters.message_type != m.type) return false;
  // An empty project list refuses every message, since nothing can be found in it; only an absent
  // list leaves projects unrestricted.
  if (filters.projects &&
      (!m.project_name ||
       std::find(filters.projects->begin(), filters.projects->end(), *m.project_name) == filters.projects->end()))
    return false;
  // A wanted false is a demand as well: has_errors set to false keeps only messages without
  // errors. When want is absent the flag function is not run, which spares the walk through the
  // content.
  struct FlagFilter {
    const std::optional<bool>& want;
    bool (*flag)(const QuorelMessage&);
  };
  for (auto [want, flag] : {FlagFilter{filters.has_tool_calls, has_tool_calls}, FlagFilter{filters.has_errors, has_errors},
                            FlagFilter{filters.has_file_changes, has_file_changes}})
    if (want && *want != flag(m)) return false;
  if (filters.date_range && !in_range(m, *filters.date_range)) return false;
  return true;
}

// Converts the filters on each call; for a whole list, filter_messages_by_filters converts them
// once.
bool message_matches_filters(const QuorelMessage& m, const Json& filters) {
  return message_matches_filters(m, search_filters_from_json(filters));
}

std::vector<QuorelMessage> filter_messages_by_filters(std::vector<QuorelMessage> messages,
                                                      const SearchFilters& filters) {
  std::erase_if(messages, [&](const QuorelMessage& m) { return !message_matches_filters(m, filters); });
  return messages;
}

std::vector<QuorelMessage> filter_messages_by_filters(std::vector<QuorelMessage> messages, const Json& filters) {
  // Filters that are not an object, null included, restrict nothing, and the list comes back
  // whole.
  if (!filters.is_object()) return messages;
  return filter_messages_by_filters(std::move(messages), search_filters_from_json(filters));
}

}  // namespace lorevane::records
