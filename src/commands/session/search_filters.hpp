#pragma once
// The search filters shared by every message search, and the three message
// flags they test (tool call, error, file change).
#include <string>
#include <vector>

#include "records/message.hpp"
#include "records/search_filters.hpp"
#include "utils/json.hpp"
#include "utils/literal_match.hpp"
#include "utils/result.hpp"

namespace lorevane::commands::session {

// The matcher for "error", ASCII letters in any case; built once.
const utils::LiteralMatcher& error_matcher();

// Whether a string inside `value` (array elements, object values; never
// keys) holds a match.
bool value_contains_match(const Json& value, const utils::LiteralMatcher& matcher);

bool has_tool_calls(const records::QuorelMessage& m);
bool has_errors(const records::QuorelMessage& m);
bool has_file_changes(const records::QuorelMessage& m);

// A JSON string's own text, any other value in compact JSON.
std::string filter_value_text(const Json& value);

// Refuses a `dateRange` that is an array but not two RFC 3339 texts with
// start <= end. Anything else passes here.
Result<void> validate_date_range_filter(const Json& filters);

// Every present filter holds.
bool message_matches_filters(const records::QuorelMessage& m, const records::SearchFilters& filters);
// The same for the page's object (a value of another type than its key asks
// for is ignored); filters that are no object pass everything.
bool message_matches_filters(const records::QuorelMessage& m, const Json& filters);

std::vector<records::QuorelMessage> filter_messages_by_filters(std::vector<records::QuorelMessage> messages,
                                                               const records::SearchFilters& filters);
std::vector<records::QuorelMessage> filter_messages_by_filters(std::vector<records::QuorelMessage> messages,
                                                               const Json& filters);

}  // namespace lorevane::commands::session
