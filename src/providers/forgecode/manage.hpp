#pragma once
// The only writes to ForgeCode's database: deleting one conversation row,
// and setting or clearing its stored title. Each call opens its own
// read-write connection, refuses a base folder that is not absolute (a
// relative one would name a database below whatever the current folder
// is), and runs its look-up and change in one immediate transaction, so a
// failure leaves the database as it was.
#include <string_view>

#include "providers/context.hpp"
#include "records/session_rename.hpp"
#include "utils/result.hpp"

namespace lorevane::providers::forgecode {

// Every row of the path's workspace and conversation.
Result<void> delete_conversation(const ReaderContext& ctx, std::string_view session_path);

// The title trimmed, NULL when nothing is left (the reset); the update
// column, when there is one, set to now. `previous_title` is the stored
// title untrimmed, "" for a blank one.
Result<records::SessionRenameResult> rename_conversation(const ReaderContext& ctx, std::string_view session_path,
                                                         std::string_view title);

}  // namespace lorevane::providers::forgecode
