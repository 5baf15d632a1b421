#pragma once
// The loaders' conversion for a loader that keeps no message of some
// kinds, apart from message.hpp so that its many includers need not know.
#include <cstdint>
#include <optional>
#include <string_view>

#include "records/message.hpp"

namespace lorevane::records {

// convert_log_line for such a loader: a line whose type and subtype (none
// when absent or null) `skip` names gives nothing and is read no further
// than its kind.
using LineKindTest = bool (*)(std::string_view type, const std::optional<std::string_view>& subtype);
std::optional<QuorelMessage> convert_log_line(std::string_view line, std::uint64_t line_index, LineKindTest skip);

}  // namespace lorevane::records
