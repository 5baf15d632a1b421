#pragma once
// The search filters shared by every message search, and the three message
// flags they test (tool call, error, file change). They work on records
// alone, so that provider readers whose searches filter before they cut to a
// limit can call them too.
#include <string>
#include <vector>

#include "records/message.hpp"
#include "records/search_filters.hpp"
#include "utils/json.hpp"
#include "utils/literal_match.hpp"
#include "utils/result.hpp"

namespace lorevane::records {

// The matcher for "error", ASCII letters in any case; built once.
const utils::LiteralMatcher& error_matcher();

// Whether a string inside `value` (array elements, object values; never
// keys) holds a match.
bool value_contains_match(const Json& value, const utils::LiteralMatcher& matcher);

bool has_tool_calls(const QuorelMessage& m);
bool has_errors(const QuorelMessage& m);
bool has_file_changes(const QuorelMessage& m);

// A JSON string's own text, any other value in compact JSON.
std::string filter_value_text(const Json& value);

// Refuses a `dateRange` that is an array but not two RFC 3339 texts with
// start <= end. Anything else passes here.
Result<void> validate_date_range_filter(const Json& filters);

// Every present filter holds.
bool message_matches_filters(const QuorelMessage& m, const SearchFilters& filters);
// The same for the page's object (a value of another type than its key asks
// for is ignored); filters that are no object pass everything.
bool message_matches_filters(const QuorelMessage& m, const Json& filters);

std::vector<QuorelMessage> filter_messages_by_filters(std::vector<QuorelMessage> messages,
                                                               const SearchFilters& filters);
std::vector<QuorelMessage> filter_messages_by_filters(std::vector<QuorelMessage> messages,
                                                               const Json& filters);

}  // namespace lorevane::records
