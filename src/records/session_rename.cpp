/*
 * Builds the JSON object for a rename result, copying its four fields across unchanged, empty
 * strings included.
 */
#include "records/session_rename.hpp"

namespace lorevane::records {

Json to_json(const SessionRenameResult& r) {
  Json j = Json::object();
  j["success"] = r.success;
  j["previous_title"] = r.previous_title;
  j["new_title"] = r.new_title;
  j["file_path"] = r.file_path;
  return j;
}

}  // namespace lorevane::records
