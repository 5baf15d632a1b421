/*
 * Writes session rows as JSON objects and reads them back under strict rules. All reading ends in
 * read_session_row, which works on a simdjson element; the reader for Json values gets there by
 * writing its value as text and parsing that. A missing required field or a value of the wrong
 * kind throws instead of giving a partial row.
 */
#include "records/session.hpp"

#include <array>

#include "records/session_read.hpp"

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
  // An absent summary is written as null, while the absent optional fields below are left out;
  // reading treats both forms alike.
  o["summary"] = s.summary ? Json(*s.summary) : Json(nullptr);
  o["is_renamed"] = s.is_renamed;
  if (s.provider) o["provider"] = *s.provider;
  if (s.storage_type) o["storage_type"] = *s.storage_type;
  if (s.entrypoint) o["entrypoint"] = *s.entrypoint;
  return o;
}

}  // namespace lorevane::records

namespace lorevane::records {

QuorelSession read_session_row(utils::json_fast::Element v) {
  // The order carries meaning: the ten fields up to HasErrors are required, and the check at the
  // end relies on their coming first. The numbers also index `names`.
  enum F {
    SessionId, ActualSessionId, FilePath, ProjectName, MessageCount, FirstTime, LastTime, LastModified,
    HasToolUse, HasErrors, Summary, IsRenamed, Provider, StorageType, Entrypoint, FieldCount
  };
  static constexpr std::array<std::string_view, FieldCount> names = {
      "session_id", "actual_session_id", "file_path", "project_name", "message_count",
      "first_message_time", "last_message_time", "last_modified", "has_tool_use", "has_errors",
      "summary", "is_renamed", "provider", "storage_type", "entrypoint"};
  static constexpr auto keys = [] {
    std::array<utils::json_fast::FieldKey, FieldCount> k{};
    for (int i = 0; i < FieldCount; ++i) k[static_cast<std::size_t>(i)] = {names[static_cast<std::size_t>(i)], i};
    return k;
  }();
  QuorelSession s;
  auto text = [](utils::json_fast::Element e) { return utils::json_fast::read_text(e); };
  // Null and a missing key both leave the slot empty. The required texts do not pass through here,
  // so null gets no such treatment there.
  auto optional_text = [](std::optional<std::string>& slot, utils::json_fast::Element e) {
    if (e.is_null()) {
      slot.reset();
    } else {
      slot = utils::json_fast::read_text(e);
    }
  };
  auto seen = utils::json_fast::read_fields(v, utils::json_read::Reader<QuorelSession>::expected, keys, names,
                                     [&](int f, utils::json_fast::Element e) {
    switch (f) {
      case SessionId: s.session_id = text(e); return;
      case ActualSessionId: s.actual_session_id = text(e); return;
      case FilePath: s.file_path = text(e); return;
      case ProjectName: s.project_name = text(e); return;
      case MessageCount: s.message_count = utils::json_fast::read_count64(e); return;
      case FirstTime: s.first_message_time = text(e); return;
      case LastTime: s.last_message_time = text(e); return;
      case LastModified: s.last_modified = text(e); return;
      case HasToolUse: s.has_tool_use = utils::json_fast::read_flag(e); return;
      case HasErrors: s.has_errors = utils::json_fast::read_flag(e); return;
      case Summary: return optional_text(s.summary, e);
      // May be missing, in which case the row keeps its default, but a value that is present goes
      // straight to the flag reader with no test for null.
      case IsRenamed: s.is_renamed = utils::json_fast::read_flag(e); return;
      case Provider: return optional_text(s.provider, e);
      case StorageType: return optional_text(s.storage_type, e);
      default: return optional_text(s.entrypoint, e);
    }
  });
  // Reports the first gap in enum order, whatever the order in the text: with file_path and
  // has_errors both missing, the error names file_path.
  for (int f = 0; f <= HasErrors; ++f) {
    if (!seen.test(static_cast<std::size_t>(f))) throw utils::json_read::ReadError(utils::json_read::missing_field(names[f]));
  }
  return s;
}

}  // namespace lorevane::records

namespace lorevane::utils::json_read {

// Dynamic values cannot hold a repeated key, so the one set of rules above
// serves them too, through the value's text.
records::QuorelSession Reader<records::QuorelSession>::read(const Json& v) {
  // The parser owns the memory behind the parsed element, so it has to live until the row is read.
  // The row copies its texts into its own strings and can outlast both.
  simdjson::dom::parser parser;
  return records::read_session_row(utils::json_fast::parse(v.dump(), parser));
}

}  // namespace lorevane::utils::json_read
