#include "records/session.hpp"

namespace lorevane::records {

Json to_json(const QuorelSession& s) {
  Json o = Json::object();
  o["session_id"] = s.session_id;
  o["actual_session_id"] = s.actual_session_id;
  o["file_path"] = s.file_path;
  o["project_name"] = s.project_name;
  o["message_count"] = s.message_count;
  o["first_message_time"] = s.first_message_time;
  o["last_message_time"] = s.last_message_time;
  o["last_modified"] = s.last_modified;
  o["has_tool_use"] = s.has_tool_use;
  o["has_errors"] = s.has_errors;
  o["summary"] = s.summary ? Json(*s.summary) : Json(nullptr);
  o["is_renamed"] = s.is_renamed;
  if (s.provider) o["provider"] = *s.provider;
  if (s.storage_type) o["storage_type"] = *s.storage_type;
  if (s.entrypoint) o["entrypoint"] = *s.entrypoint;
  return o;
}

}  // namespace lorevane::records

namespace lorevane::json_read {

records::QuorelSession Reader<records::QuorelSession>::read(const Json& v) {
  if (!v.is_object()) throw ReadError(invalid_type(v, expected));
  records::QuorelSession s;
  s.session_id = field<std::string>(v, "session_id");
  s.actual_session_id = field<std::string>(v, "actual_session_id");
  s.file_path = field<std::string>(v, "file_path");
  s.project_name = field<std::string>(v, "project_name");
  s.message_count = field<std::uint64_t>(v, "message_count");
  s.first_message_time = field<std::string>(v, "first_message_time");
  s.last_message_time = field<std::string>(v, "last_message_time");
  s.last_modified = field<std::string>(v, "last_modified");
  s.has_tool_use = field<bool>(v, "has_tool_use");
  s.has_errors = field<bool>(v, "has_errors");
  s.summary = optional_field<std::string>(v, "summary");
  if (auto it = v.find("is_renamed"); it != v.end()) s.is_renamed = Reader<bool>::read(*it);
  s.provider = optional_field<std::string>(v, "provider");
  s.storage_type = optional_field<std::string>(v, "storage_type");
  s.entrypoint = optional_field<std::string>(v, "entrypoint");
  return s;
}

}  // namespace lorevane::json_read
