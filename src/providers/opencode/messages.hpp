#pragma once
// The messages of one OpenCode session, from the database when it holds
// any and from the `storage` tree otherwise, and the search over both. Each
// takes the base folder and the database file name, so that the Kilo
// variant runs them on its own store.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "providers/kit/sqlite.hpp"
#include "records/message.hpp"
#include "utils/json.hpp"
#include "utils/result.hpp"

namespace lorevane::providers::opencode {

// One message from its stored object (role, time.created, modelID,
// parentID, tokens, cost) and the parts it owns, in their order.
records::QuorelMessage build_message(std::string id, std::string session_id, const Json& data,
                                     std::vector<Json> parts);

// The session's messages by time and id; none when the database gave no
// message (never an empty list), so that the caller reads the storage tree.
std::optional<std::vector<records::QuorelMessage>> load_messages_from_db(kit::SqliteDb& db,
                                                                         std::string_view session_id);

// "opencode://<project>/<session>[/…]", the scheme optional.
Result<std::vector<records::QuorelMessage>> load_messages_in(const std::filesystem::path& base_path,
                                                             std::string_view database_file,
                                                             std::string_view session_path);

// Messages whose content holds the query (both sides lower-cased): the
// database's sessions first, then the storage sessions it did not give.
Result<std::vector<records::QuorelMessage>> search_in(const std::filesystem::path& base_path,
                                                      std::string_view database_file, std::string_view query,
                                                      std::uint64_t limit);

// The LIKE pattern of a lower-cased query: "\", "%" and "_" escaped by "\",
// the whole between two "%".
std::string like_pattern(std::string_view lowered_query);
// Whether raw part JSON lower-cased by the database (ASCII only) can hold
// the query wherever the content does: false for a query with a non-ASCII
// letter, a quotation mark, a backslash or a control character.
bool prefilter_is_exact(std::string_view lowered_query);

}  // namespace lorevane::providers::opencode
