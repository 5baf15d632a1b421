#pragma once
// The message search command over a primary-provider data folder.
#include "app.hpp"

namespace lorevane::commands::session {

// A command of the blocking pool, as is the search across providers: the
// search holds its thread for as long as it reads.
Result<Json> search_messages_cmd(const Args& args, App& app);

}  // namespace lorevane::commands::session
