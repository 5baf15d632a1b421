#pragma once
// The search filters, under the names the session commands use.
#include "records/message_filters.hpp"

namespace lorevane::providers::quorel {

using records::error_matcher;
using records::filter_messages_by_filters;
using records::filter_value_text;
using records::has_errors;
using records::has_file_changes;
using records::has_tool_calls;
using records::message_matches_filters;
using records::validate_date_range_filter;
using records::value_contains_match;

}  // namespace lorevane::providers::quorel
