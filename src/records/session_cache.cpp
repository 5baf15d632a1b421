/*
 * Reads the session metadata cache from JSON text and writes it back as compact JSON. Reading goes
 * from the root object down to read_entry for the value under each path, and a ReadError thrown at
 * either level unwinds the whole parse and comes out as an Error. A loader that goes through
 * usable_session_cache sees neither read errors nor other versions, just an empty cache in their
 * place. The enum, the names table and the switch in read_entry are tied by position, so their
 * order has to change together.
 */
#include "records/session_cache.hpp"

#include <array>

#include "records/session_read.hpp"
#include "utils/json_fast.hpp"

namespace lorevane::records {
namespace {

using utils::json_fast::Element;
using utils::json_fast::FieldKey;

// Numbers the names by position, the same numbers the read_fields callbacks below choose by:
// last_byte_offset stands at place 2, which is the value of Offset.
template <std::size_t N>
constexpr std::array<FieldKey, N> keys_of(const std::array<std::string_view, N>& names) {
  std::array<FieldKey, N> k{};
  for (std::size_t i = 0; i < N; ++i) k[i] = {names[i], static_cast<int>(i)};
  return k;
}

// Throws for the lowest-numbered absent name among the first `count`, so the order of the names
// decides which one the message gives.
void require(const utils::json_fast::FieldSet& seen, std::span<const std::string_view> names, std::size_t count) {
  for (std::size_t f = 0; f < count; ++f)
    if (!seen.test(f)) throw utils::json_read::ReadError(utils::json_read::missing_field(names[f]));
}

std::optional<std::string> optional_text(Element e) {
  if (e.is_null()) return std::nullopt;
  return utils::json_fast::read_text(e);
}

CachedSessionMetadata read_entry(Element v) {
  // The first six are required; the rest may be missing or null.
  enum F { Modified, Size, Offset, Sidechain, ToolUse, Errors, Session, FirstUser, LastUser, FirstAssistant, Rename };
  static constexpr std::array<std::string_view, 11> names = {
      "modified_time", "file_size",          "last_byte_offset",  "sidechain_count",
      "has_tool_use",  "has_errors",         "session",           "first_user_content",
      "last_user_content", "first_assistant_text", "rename_name"};
  static constexpr auto keys = keys_of(names);
  // Keys the text lacks leave these defaults in place, which is how the five members from session
  // on may be missing.
  CachedSessionMetadata m;
  auto seen = utils::json_fast::read_fields(v, "struct CachedSessionMetadata", keys, names, [&](int f, Element e) {
    switch (f) {
      case Modified: m.modified_time = utils::json_fast::read_count64(e); return;
      case Size: m.file_size = utils::json_fast::read_count64(e); return;
      case Offset: m.last_byte_offset = utils::json_fast::read_count64(e); return;
      case Sidechain: m.sidechain_count = utils::json_fast::read_count64(e); return;
      case ToolUse: m.has_tool_use = utils::json_fast::read_flag(e); return;
      case Errors: m.has_errors = utils::json_fast::read_flag(e); return;
      case Session:
        if (!e.is_null()) m.session = read_session_row(e);
        return;
      case FirstUser: m.first_user_content = optional_text(e); return;
      case LastUser: m.last_user_content = optional_text(e); return;
      case FirstAssistant: m.first_assistant_text = optional_text(e); return;
      default: m.rename_name = optional_text(e); return;
    }
  });
  // Session is 6, so places 0 to 5 are checked: an entry without has_errors (5) fails, while one
  // without session (6) still reads.
  require(seen, names, Session);
  return m;
}

Json text_or_null(const std::optional<std::string>& s) { return s ? Json(*s) : Json(nullptr); }

}  // namespace

Result<SessionMetadataCache> parse_session_metadata_cache(std::string_view text) {
  static constexpr std::array<std::string_view, 2> names = {"version", "entries"};
  static constexpr auto keys = keys_of(names);
  try {
    Element root = utils::json_fast::parse(text);
    SessionMetadataCache cache;
    auto seen = utils::json_fast::read_fields(root, "struct SessionMetadataCache", keys, names, [&](int f, Element e) {
      if (f == 0) {
        cache.version = utils::json_fast::read_count32(e);
        return;
      }
      simdjson::dom::object entries;
      if (e.get(entries) != simdjson::SUCCESS) utils::json_fast::fail_type(e, "a map");
      // The first bad entry throws out of this loop, and the entries stored before it are lost
      // with the local cache.
      for (auto member : entries) cache.entries.insert_or_assign(std::string(member.key), read_entry(member.value));
    });
    require(seen, names, names.size());
    return cache;
  } catch (const utils::json_read::ReadError& e) {
    return Error(e.what());
  }
}

SessionMetadataCache usable_session_cache(std::string_view text) {
  auto parsed = parse_session_metadata_cache(text);
  // The version is compared after a full parse, so a wrong version and a failed read look the same
  // to the caller.
  if (!parsed || parsed->version != kSessionCacheVersion) return SessionMetadataCache{};
  return std::move(parsed).value();
}

std::string session_metadata_cache_text(const SessionMetadataCache& cache) {
  Json entries = Json::object();
  for (const auto& [path, m] : cache.entries) {
    Json e = Json::object();
    e["modified_time"] = m.modified_time;
    e["file_size"] = m.file_size;
    e["last_byte_offset"] = m.last_byte_offset;
    // An unset field is written as null instead of being left out, and read_entry takes that null
    // back as unset.
    e["session"] = m.session ? to_json(*m.session) : Json(nullptr);
    e["sidechain_count"] = m.sidechain_count;
    e["has_tool_use"] = m.has_tool_use;
    e["has_errors"] = m.has_errors;
    e["first_user_content"] = text_or_null(m.first_user_content);
    e["last_user_content"] = text_or_null(m.last_user_content);
    e["first_assistant_text"] = text_or_null(m.first_assistant_text);
    e["rename_name"] = text_or_null(m.rename_name);
    entries[path] = std::move(e);
  }
  Json root = Json::object();
  root["version"] = kSessionCacheVersion;  // whatever version was read
  root["entries"] = std::move(entries);
  // Compact; control characters as \u00xx with lower-case digits; text
  // that is not valid UTF-8 is written with replacement characters.
  return root.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace lorevane::records
