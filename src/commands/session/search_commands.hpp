#pragma once
// The message search command over a primary-provider data folder.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "app.hpp"
#include "records/message.hpp"

namespace lorevane::commands::session {

// search_quorel_sessions as one task on the blocking pool, awaited, with
// the app state's cache.
Result<std::vector<records::QuorelMessage>> search_quorel_folder(App& app, std::string_view quorel_path,
                                                                 std::string_view query, const Json& filters,
                                                                 std::optional<std::uint64_t> limit);

Result<Json> search_messages_cmd(const Args& args, App& app);

}  // namespace lorevane::commands::session
