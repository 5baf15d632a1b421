#pragma once
// One session's row by its file path, checked against its project folder,
// for keeping a selected session that is not on the first page of a list.
#include <optional>
#include <string_view>

#include "records/session.hpp"
#include "utils/result.hpp"

namespace lorevane::providers::quorel {

// Absent for a missing file, for metadata without a row, and for a session
// that the sidechain filter empties. Reads the project's cache, never
// writes it.
Result<std::optional<records::QuorelSession>> validate_session_file_path(std::string_view project_path,
                                                                         std::string_view file_path,
                                                                         bool exclude_sidechain);

}  // namespace lorevane::providers::quorel
