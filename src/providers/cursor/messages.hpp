#pragma once
// The messages of one composer, for reading and for the statistics, and
// the search over every stored bubble of the global database.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "providers/context.hpp"
#include "records/message.hpp"
#include "utils/json.hpp"
#include "utils/result.hpp"

namespace lorevane::providers::cursor {

// The composer's messages in the order of its conversation headers, each
// header's kind deciding how its bubble reads; a placeholder carrying the
// token total when no assistant message results and the composer has
// content. Fails with the composer's error, "Cursor not found",
// "Failed to open Cursor DB: ...", "No conversation headers found" or
// "Query failed: ...".
Result<std::vector<records::QuorelMessage>> load_messages(const ReaderContext& ctx, std::string_view session_path);

// One empty message per user or assistant header, without reading a bubble:
// uuids "<composer>-<bubble id or "stats">-<position>", the composer time on
// all of them, and the token total on the last assistant one.
std::vector<records::QuorelMessage> messages_from_headers(std::string_view composer_id, const Json& composer);

// `messages_from_headers` of the composer a session path names.
Result<std::vector<records::QuorelMessage>> load_messages_for_stats(const ReaderContext& ctx,
                                                                    std::string_view session_path);

// The composer's non-zero token total, capped at 2^32 - 1, as the input
// tokens of the last assistant message, which also gets the model "cursor"
// and the composer time (unless that text is empty).
void apply_composer_token_total(const Json& composer, std::vector<records::QuorelMessage>& messages);

// How the database narrows the bubbles before they are decoded: by the
// query as a literal inside the stored text, or not at all. The stored text
// is JSON, whose escapes can hide a quote, a backslash, a control character
// or any non-ASCII character, and LIKE folds ASCII letters only; a query
// holding one of those is answered by the decoded content alone.
enum class ValueFilter { Like, None };
ValueFilter value_filter_for(std::string_view query);

// `query` as the literal text of a LIKE pattern with the escape "\".
std::string like_literal(std::string_view query);

// The bubbles whose converted content holds the lower-cased query, at most
// `limit`, in the database's order. None without reading anything when the
// query is empty, the limit 0 or the global database missing. Fails with
// "Cursor not found", "Failed to open Cursor DB: ..." or "Query failed: ...".
Result<std::vector<records::QuorelMessage>> search(const ReaderContext& ctx, std::string_view query, std::size_t limit);
// The same with the narrowing chosen by the caller.
Result<std::vector<records::QuorelMessage>> search_with(const ReaderContext& ctx, std::string_view query,
                                                        std::size_t limit, ValueFilter filter);

}  // namespace lorevane::providers::cursor
