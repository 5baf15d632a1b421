#pragma once
// ForgeCode's numbers in the program's forms. Its versions wrote token
// counts under snake_case and camelCase keys or wrapped in small objects,
// costs as numbers or texts, times as epoch seconds, milliseconds, RFC 3339
// or date-times without an offset, and a metrics document per
// conversation. Unreadable values count as absent; nothing here fails.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/raw_log_entry.hpp"
#include "utils/json.hpp"

namespace lorevane::providers::forgecode {

// A non-negative integer below 2^32, a text of its decimal digits (a "+"
// allowed), or an object's first present "actual", "value" or "count".
std::optional<std::uint32_t> value_as_u32(const Json& value);
// Any number, a text of a decimal float (inf and nan too), or an object's
// first present "actual", "value" or "amount".
std::optional<double> value_as_f64(const Json& value);

// From the payload's "usage" when it has one, else from the payload; a
// prompt count less the cached count stands in for a missing input count.
std::optional<records::TokenUsage> message_usage(const Json& payload);
std::optional<double> message_cost(const Json& payload);
// The first present of the payload's time members, converted.
std::optional<std::string> message_time(const Json& payload);

// RFC 3339 in UTC ("+00:00", fraction digits only as needed) for epoch
// seconds or milliseconds (as numbers or digit texts) and for texts with an
// offset; "YYYY-MM-DDThh:mm:ssZ" for a date-time without one; any other
// text trimmed. None for blank texts, floats, instants past the calendar
// and values of other kinds.
std::optional<std::string> convert_time_value(const Json& value);

// "fileOperations", "filesAccessed", "rawContent", "reasoningDetails" and
// "relatedConversationIds", those present; none when no member came out.
std::optional<Json> message_metadata(const Json& payload);
// The ids under all six related-conversation keys, once each, in byte order.
std::vector<std::string> related_conversation_ids(const Json& value);
// "fileOperations", "filesAccessed", "relatedConversationIds" and
// "sessionStartTime" of a conversation's metrics text; none when the text
// is no JSON or no member came out.
std::optional<Json> conversation_metrics(std::string_view text);

}  // namespace lorevane::providers::forgecode
