#pragma once
// The search filters every message search applies, read once from the
// page's JSON object: each filter is present only when its key held a value
// of the type it asks for.
#include <optional>
#include <string>
#include <vector>

#include "utils/json.hpp"
#include "utils/time_format.hpp"

namespace lorevane::records {

struct SearchFilters {
  std::optional<std::string> message_type;           // "all" lets every type pass
  std::optional<std::vector<std::string>> projects;  // the list's strings; none of them: no filter
  std::optional<bool> has_tool_calls;
  std::optional<bool> has_errors;
  std::optional<bool> has_file_changes;
  // [start, end], both included; an end that is no RFC 3339 text fails every
  // message.
  struct DateRange {
    std::optional<utils::Instant> start;
    std::optional<utils::Instant> end;
  };
  std::optional<DateRange> date_range;
};

// Anything but an object filters nothing; so does a `dateRange` that is not
// an array of two elements.
SearchFilters search_filters_from_json(const Json& filters);

}  // namespace lorevane::records
