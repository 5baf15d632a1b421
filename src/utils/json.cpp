/*
 * Carries finished JSON text inside a dynamic value, turns values into compact text, and copies
 * values with their keys sorted. Finished text travels as a binary value whose subtype marks it,
 * so it can pass wherever a value can. Writing checks for that mark first and copies such text
 * unchanged; reading it back runs the parser.
 */
#include "utils/json.hpp"
#include "utils/json_parse.hpp"
#include "utils/json_write.hpp"

#include <algorithm>

namespace lorevane {

Json raw_json(std::string_view text) {
  return Json::binary(std::vector<std::uint8_t>(text.begin(), text.end()), kRawJsonSubtype);
}

// The view points into the bytes of `v`, so it lasts only while `v` lives unchanged.
std::optional<std::string_view> raw_json_text(const Json& v) {
  if (!v.is_binary()) return std::nullopt;
  const auto& bytes = v.get_binary();
  if (!bytes.has_subtype() || bytes.subtype() != kRawJsonSubtype) return std::nullopt;
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

Json answer_value(Json v) {
  if (auto text = raw_json_text(v)) {
    Json out;
    // The parse returns a fault or nothing. Text that does not parse falls through, and the raw
    // value comes back as it was.
    if (!utils::json_parse::parse(*text, out)) return out;
  }
  return v;
}

void write_compact_json(std::ostream& out, const Json& v) {
  const std::string text = compact_json_text(v);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

std::string compact_json_text(const Json& v) {
  if (auto text = raw_json_text(v)) return std::string(*text);
  // A thread keeps the room of its largest answer up to this size: a page
  // of messages fits, and a server with dozens of threads holds little.
  constexpr std::size_t kKeep = std::size_t{1} << 20;
  thread_local std::string buffer;
  buffer.clear();
  append_compact_json(buffer, v);
  // The result is a copy, so the buffer and its room stay with the thread for the next call.
  std::string out(buffer);
  if (buffer.capacity() > kKeep) std::string().swap(buffer);
  return out;
}

Json sort_keys(const Json& v) {
  if (v.is_array()) {
    Json out = Json::array();
    for (const auto& e : v) out.push_back(sort_keys(e));
    return out;
  }
  if (!v.is_object()) return v;
  std::vector<std::pair<std::string, const Json*>> members;
  members.reserve(v.size());
  // Pointers into `v`, so that sorting moves no values; `v` outlives them.
  for (auto it = v.begin(); it != v.end(); ++it) members.emplace_back(it.key(), &it.value());
  std::stable_sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  Json out = Json::object();
  for (const auto& [k, val] : members) out[k] = sort_keys(*val);
  return out;
}

std::vector<std::string> collect_json_strings(const Json& array) {
  std::vector<std::string> out;
  if (!array.is_array()) return out;
  for (const auto& e : array)
    if (e.is_string()) out.push_back(e.get<std::string>());
  return out;
}

}  // namespace lorevane
