#pragma once
// What the readers take from one composer record: its time, whether it has
// anything to show, and the workspace it belongs to.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "utils/json.hpp"

namespace lorevane::providers::cursor {

// The id of the bucket for composers of no workspace.
inline constexpr std::string_view kUnassigned = "unassigned";

// A JSON number of any form as a whole count: through a floating value,
// truncated toward zero, negatives as 0, beyond the range the largest
// value. None for anything that is not a number.
std::optional<std::uint64_t> json_number_u64(const Json& v);

// `lastUpdatedAt` when it is a number that is not 0, else `createdAt` when
// it is a number, else 0; milliseconds since the epoch.
std::uint64_t composer_timestamp(const Json& composer);

// Milliseconds since the epoch written as a message time (an instant past
// the formatter's range gives the empty text).
std::string millis_time_text(std::uint64_t millis);

// `composer_timestamp` written so.
std::string composer_time_text(const Json& composer);

// A non-empty `fullConversationHeadersOnly`, or a whole `totalUsedTokens`
// above 0 inside `promptTokenBreakdown` (5.0 is no whole number).
bool composer_has_content(const Json& composer);

// The composer's token total: a whole, non-negative `totalUsedTokens`
// inside `promptTokenBreakdown`; none otherwise.
std::optional<std::uint64_t> composer_token_total(const Json& composer);

// (workspace id, folder path): the non-empty string `id` of
// `workspaceIdentifier` or "unassigned"; the folder from its `uri`, the
// `fsPath` member when present (a non-string one gives ""), else `path`.
std::pair<std::string, std::string> composer_workspace(const Json& composer);

// "", "unassigned" and "empty-window" name one bucket, "unassigned".
std::string normalize_workspace_id(std::string_view id);

}  // namespace lorevane::providers::cursor
