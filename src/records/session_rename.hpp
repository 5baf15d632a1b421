#pragma once
// The answer of a rename or name reset of a session in its assistant's own
// store, the same whichever store took it.
#include <string>

#include "utils/json.hpp"

namespace lorevane::records {

struct SessionRenameResult {
  bool success = true;
  std::string previous_title;
  std::string new_title;
  std::string file_path;  // as the caller sent it
  bool operator==(const SessionRenameResult&) const = default;
};

// {"success", "previous_title", "new_title", "file_path"} in this order.
Json to_json(const SessionRenameResult& result);

}  // namespace lorevane::records
