/*
 * Turns loosely typed filter JSON into typed optionals without reporting errors: a value of the
 * wrong type leaves its filter empty. Dates are parsed here, once per search object rather than
 * once per message.
 */
#include "records/search_filters.hpp"

namespace lorevane::records {

namespace {
std::optional<utils::Instant> json_instant(const Json& v) {
  return v.is_string() ? utils::parse_rfc3339(v.get_ref<const std::string&>()) : std::nullopt;
}
}  // namespace

SearchFilters search_filters_from_json(const Json& filters) {
  SearchFilters out;
  if (!filters.is_object()) return out;
  if (auto it = filters.find("messageType"); it != filters.end() && it->is_string())
    out.message_type = it->get<std::string>();
  if (auto it = filters.find("projects"); it != filters.end() && it->is_array()) {
    std::vector<std::string> names;
    for (const auto& p : *it)
      if (p.is_string()) names.push_back(p.get<std::string>());
    // ["a", 3] keeps just "a"; [] and [3] leave the filter absent, not present with an empty list.
    if (!names.empty()) out.projects = std::move(names);
  }
  auto flag = [&](const char* key, std::optional<bool>& to) {
    if (auto it = filters.find(key); it != filters.end() && it->is_boolean()) to = it->get<bool>();
  };
  flag("hasToolCalls", out.has_tool_calls);
  flag("hasErrors", out.has_errors);
  flag("hasFileChanges", out.has_file_changes);
  // The range is set even when an end cannot be parsed; that end stays empty instead of dropping
  // the whole filter.
  if (auto it = filters.find("dateRange"); it != filters.end() && it->is_array() && it->size() == 2)
    out.date_range = SearchFilters::DateRange{json_instant((*it)[0]), json_instant((*it)[1])};
  return out;
}

}  // namespace lorevane::records
