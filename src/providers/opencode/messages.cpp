#include "providers/opencode/messages.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "providers/kit/blocks.hpp"
#include "providers/kit/counts.hpp"
#include "providers/kit/json_files.hpp"
#include "providers/kit/json_members.hpp"
#include "providers/kit/parallel.hpp"
#include "providers/kit/search.hpp"
#include "providers/kit/text.hpp"
#include "providers/kit/text_screen.hpp"
#include "providers/opencode/parts.hpp"
#include "providers/opencode/store.hpp"
#include "utils/fs.hpp"
#include "utils/log.hpp"
#include "utils/paths.hpp"
#include "utils/text.hpp"

namespace lorevane::providers::opencode {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMessagesSql =
    "SELECT id, data FROM message\n"
    "             WHERE session_id = ?1\n"
    "             ORDER BY time_created, id";

// The parts of all the session's messages at once, each message's in id
// order: a query per message costs a pass over the whole table where it
// has no index on `message_id`, and a prepared statement each time where
// it has one.
constexpr std::string_view kSessionPartsSql =
    "SELECT p.message_id, p.data FROM part p\n"
    "             WHERE p.message_id IN (SELECT id FROM message WHERE session_id = ?1)\n"
    "             ORDER BY p.message_id, p.id";

// A message's own data holds its error text, which its content shows: the
// sessions whose messages match are asked too, after those whose parts do.
constexpr std::string_view kMatchingSessionsSql =
    "SELECT DISTINCT p.session_id FROM part p\n"
    "WHERE LOWER(p.data) LIKE ?1 ESCAPE '\\'\n"
    "UNION ALL SELECT m.session_id FROM message m\n"
    "WHERE LOWER(m.data) LIKE ?1 ESCAPE '\\'";

constexpr std::string_view kAllPartSessionsSql =
    "SELECT DISTINCT p.session_id FROM part p\n"
    "UNION ALL SELECT m.session_id FROM message m";

using kit::json_member;

std::optional<std::string> string_member(const Json& object, std::string_view key) {
  const std::string* v = kit::json_string_member(object, key);
  if (!v) return std::nullopt;
  return *v;
}

// A storage file's text as a JSON document's read takes it: a regular
// file (links followed) within the size cap, and UTF-8.
std::optional<std::string> storage_file_text(const fs::path& file) {
  auto bytes = kit::read_file_capped(file, kit::kMaxJsonFileBytes);
  if (!bytes || !kit::valid_utf8(*bytes)) return std::nullopt;
  return std::move(*bytes);
}

// The texts of one message's part files in the storage tree, by file stem
// in byte order. An unlistable part folder leaves that message without parts.
std::vector<std::string> storage_part_texts(const fs::path& folder) {
  std::vector<std::string> texts;
  if (!utils::exists_followed(folder)) return texts;
  auto files = json_file_paths(folder);
  if (!files) {
    utils::log::warn(kLogTarget, "Skipping unreadable part folder {}: {}", folder.string(), files.error());
    return texts;
  }
  std::vector<std::pair<std::string, std::string>> keyed;
  for (const auto& file : *files) {
    auto text = storage_file_text(file);
    if (!text) continue;
    keyed.emplace_back(utils::to_valid_utf8(file.stem().string()), std::move(*text));
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  texts.reserve(keyed.size());
  for (auto& [key, text] : keyed) texts.push_back(std::move(text));
  return texts;
}

// The storage tree's messages of one session. With a screen, a message
// none of whose files' bytes pass it is left out: its content cannot hold
// what the screen looks for, and it is never parsed.
Result<std::vector<records::QuorelMessage>> load_storage_messages(const fs::path& base_path,
                                                                  const std::string& session_id,
                                                                  const kit::TextScreen* screen = nullptr) {
  std::vector<records::QuorelMessage> messages;
  const fs::path storage = base_path / "storage";
  const fs::path folder = storage / "message" / session_id;
  if (!utils::exists_followed(folder)) return messages;
  LRV_TRY_ASSIGN(auto files, json_file_paths(folder));
  std::sort(files.begin(), files.end());
  auto passes = [&](const std::string& text) { return screen->some_message_may_hold_written_back(text); };
  for (const auto& file : files) {
    auto text = storage_file_text(file);
    if (!text) continue;
    auto data = kit::parse_json_text(*text);
    if (!data) continue;
    auto id = string_member(*data, "id");
    if (!id || !utils::is_single_path_segment(*id)) continue;
    const auto part_texts = storage_part_texts(storage / "part" / *id);
    if (screen && !passes(*text) && std::none_of(part_texts.begin(), part_texts.end(), passes)) continue;
    std::vector<Json> parts;
    parts.reserve(part_texts.size());
    for (const auto& part_text : part_texts)
      if (auto part = kit::parse_json_text(part_text)) parts.push_back(std::move(part).value());
    messages.push_back(build_message(std::move(*id), session_id, *data, std::move(parts)));
  }
  return messages;
}

// The words of a message's own error (a turn that failed or was cut off):
// its `data.message`, else its `name`.
std::optional<std::string> error_text(const Json& data) {
  const Json* error = json_member(data, "error");
  if (!error) return std::nullopt;
  if (const Json* details = json_member(*error, "data"))
    if (auto message = string_member(*details, "message"); message && !message->empty()) return message;
  auto name = string_member(*error, "name");
  if (name && !name->empty()) return name;
  return std::nullopt;
}

}  // namespace

records::QuorelMessage build_message(std::string id, std::string session_id, const Json& data,
                                     std::vector<Json> parts) {
  auto role = string_member(data, "role");
  std::string type = role && (*role == "assistant" || *role == "system") ? *role : "user";
  std::string timestamp;
  if (const Json* time = json_member(data, "time")) {
    if (auto created = kit::json_count_at(*time, "created")) timestamp = format_millis(*created);
  }
  records::QuorelMessage m =
      records::new_quorel_message(std::string(kOpenCode.id), std::move(id), std::move(session_id), std::move(timestamp),
                                  std::move(type), role.value_or("user"), Json(), string_member(data, "modelID"));
  m.parent_uuid = string_member(data, "parentID");

  ConvertedParts converted = convert_parts(std::move(parts));
  m.content = std::move(converted.content);
  if (auto error = error_text(data)) {
    if (!m.content) m.content = Json::array();
    m.content->push_back(kit::error_text_block(std::move(*error)));
  }
  std::optional<records::TokenUsage> own;
  if (const Json* tokens = json_member(data, "tokens")) own = token_usage_from_json(*tokens);
  m.usage = merge_usage(std::move(own), converted.usage);
  if (const Json* cost = json_member(data, "cost"); cost && cost->is_number())
    m.cost_usd = cost->get<double>();
  else
    m.cost_usd = converted.cost;
  return m;
}

std::optional<std::vector<records::QuorelMessage>> load_messages_from_db(kit::SqliteDb& db,
                                                                         std::string_view session_id) {
  // A store without a usable part table gives nothing, as the message
  // statement failing would.
  auto parts_statement = db.prepare(kSessionPartsSql);
  if (!parts_statement) return std::nullopt;
  std::vector<std::pair<std::string, Json>> rows;
  (void)db.query(kMessagesSql, {std::string(session_id)}, [&](const kit::SqlRow& row) {
    auto id = row.text(0);
    auto data = row.text(1);
    if (!id || !data || !utils::is_valid_utf8(*id)) return true;
    auto value = kit::parse_json_text(*data);
    if (value) rows.emplace_back(std::move(*id), std::move(value).value());
    return true;
  });
  if (rows.empty()) return std::nullopt;

  // A message whose parts cannot be read is still built, without them.
  std::unordered_map<std::string, std::vector<Json>> parts;
  if (parts_statement->bind({std::string(session_id)})) {
    std::vector<Json>* of_message = nullptr;
    std::string current;
    (void)parts_statement->rows([&](const kit::SqlRow& row) {
      auto message_id = row.text(0);
      if (!message_id) return true;
      if (!of_message || *message_id != current) {
        current = std::move(*message_id);
        of_message = &parts[current];
      }
      if (auto part = part_data_row(row, 1)) of_message->push_back(std::move(*part));
      return true;
    });
  }
  // The last message of an id takes its parts; one before it (a store
  // whose ids repeat) gets a copy.
  std::unordered_map<std::string, std::size_t> uses;
  for (const auto& row : rows) ++uses[row.first];
  std::vector<records::QuorelMessage> messages;
  messages.reserve(rows.size());
  for (auto& [id, data] : rows) {
    std::vector<Json> own;
    if (auto found = parts.find(id); found != parts.end())
      own = --uses[id] == 0 ? std::move(found->second) : found->second;
    messages.push_back(build_message(std::move(id), std::string(session_id), data, std::move(own)));
  }
  return messages;
}

Result<std::vector<records::QuorelMessage>> load_messages_in(const fs::path& base_path, std::string_view database_file,
                                                             std::string_view session_path) {
  std::string_view rest = session_path;
  if (rest.starts_with(kScheme)) rest.remove_prefix(kScheme.size());
  const auto slash = rest.find('/');
  if (slash == std::string_view::npos)
    return Error("Invalid OpenCode session path: " + std::string(session_path));
  const std::string_view project_id = rest.substr(0, slash);
  std::string_view session_id = rest.substr(slash + 1);
  session_id = session_id.substr(0, session_id.find('/'));
  if (!utils::is_single_path_segment(project_id)) return Error("Invalid project_id in path: " + std::string(session_path));
  if (!utils::is_single_path_segment(session_id)) return Error("Invalid session_id in path: " + std::string(session_path));

  {
    if (auto db = open_database(base_path, database_file)) {
      if (auto messages = load_messages_from_db(*db, session_id)) return std::move(*messages);
    }
  }
  return load_storage_messages(base_path, std::string(session_id));
}

std::string like_pattern(std::string_view lowered_query) {
  std::string pattern = "%";
  for (char c : lowered_query) {
    if (c == '\\' || c == '%' || c == '_') pattern += '\\';
    pattern += c;
  }
  pattern += '%';
  return pattern;
}

bool prefilter_is_exact(std::string_view lowered_query) {
  return std::none_of(lowered_query.begin(), lowered_query.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return c >= 0x80 || c < 0x20 || c == '"' || c == '\\';
  });
}

namespace {

// Texts the part conversion writes itself, lower-cased, and the joints it
// puts between texts of the parts: a Bash command's words (" "), a patch's
// file names (", "), "[File] <name> (<url>)", "[Summary] <text>", "Tool
// execution failed: <status>". Every joint holds one of kJoints.
constexpr std::string_view kOwnTexts[] = {
    "text", "thinking", "tool_use", "tool_result", "image", "base64", "url", "opencode_step", "completed",
    "[file] ", " (", ")", "[patch] ", ", ", "[summary] ", "[context compacted]", "tool execution failed: ",
    "read", "write", "edit", "bash", "grep", "glob", "task", "todowrite", "webfetch", "websearch", kit::kUnknown};
constexpr std::string_view kJoints = " ,()";

// What the bytes of a message's storage files must hold, once decoded, for
// its content to hold the lowered query; none when any message may hold it.
// A text the conversion joins from pieces holds the query only when each
// piece of the query between joint characters lies in one piece of the
// text or in one of the conversion's own texts: a piece of the query that
// no own text holds must then be in the bytes. The longest such piece is
// looked for, an ASCII one first (the screen passes every file for one
// beyond ASCII).
std::optional<std::string> screened_text(std::string_view lowered) {
  if (lowered.empty()) return std::nullopt;
  std::string_view best;
  bool best_ascii = false;
  for (std::size_t at = 0; at <= lowered.size();) {
    const std::size_t end = std::min(lowered.find_first_of(kJoints, at), lowered.size());
    const std::string_view piece = lowered.substr(at, end - at);
    at = end + 1;
    if (piece.empty() || kit::some_text_holds(kOwnTexts, piece)) continue;
    const bool ascii =
        std::all_of(piece.begin(), piece.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (std::pair(ascii, piece.size()) > std::pair(best_ascii, best.size())) {
      best = piece;
      best_ascii = ascii;
    }
  }
  if (best.empty()) return std::nullopt;
  return std::string(best);
}

// The ids of the sessions `storage/session/<project>/<session>.json` in
// listing order, but those the database matched; none when the folder
// cannot be read.
std::vector<std::string> storage_sessions(const fs::path& base_path, const std::unordered_set<std::string>& matched) {
  std::vector<std::string> out;
  const fs::path sessions = base_path / "storage" / "session";
  if (!is_real_directory(sessions)) return out;
  std::error_code ec;
  fs::directory_iterator it(sessions, ec);
  if (ec) {
    // One unreadable folder must not lose the database's hits.
    utils::log::warn(kLogTarget, "Skipping unreadable storage folder {} during search: {}", sessions.string(),
                     utils::os_error_text(ec.value()));
    return out;
  }
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    std::error_code kind;
    if (it->is_symlink(kind) || kind) continue;
    if (!utils::is_single_path_segment(utils::to_valid_utf8(it->path().filename().string()))) continue;
    auto files = json_file_paths(it->path());
    if (!files) continue;
    for (const auto& file : *files) {
      std::string session = utils::to_valid_utf8(file.stem().string());
      // A name that is no session id names no session to load.
      if (matched.contains(session) || !utils::is_single_path_segment(session)) continue;
      out.push_back(std::move(session));
    }
  }
  return out;
}

// How many storage sessions the first round reads; each round after it
// twice as many, until the hits are full.
constexpr std::size_t kFirstRound = 32;

// The storage phase of the search: the hits of the storage tree's sessions
// that the database did not match, in the tree's listing order, offered to
// `hits` until it is full.
void search_storage(const fs::path& base_path, std::string_view database_file, std::string_view query,
                    std::uint64_t limit, const std::unordered_set<std::string>& matched, kit::SearchHits& hits) {
  const std::vector<std::string> sessions = storage_sessions(base_path, matched);
  if (sessions.empty()) return;
  // A message whose files' bytes cannot give a hit is not converted.
  // Without a screen (a query the literal engine refuses, or one that the
  // conversion's own texts could hold) every message is.
  const std::string lowered = utils::to_lower_unicode(query);
  const auto wanted = screened_text(lowered);
  std::optional<kit::TextScreen> screen;
  if (wanted)
    if (auto built = kit::TextScreen::build(*wanted)) screen = std::move(built).value();
  const kit::TextScreen* screening = screen ? &*screen : nullptr;
  // A session the database holds is read from it, as its load reads it.
  auto db = open_database(base_path, database_file);
  for (std::size_t from = 0, round = kFirstRound; from < sessions.size() && !hits.full(); round *= 2) {
    const std::size_t to = std::min(sessions.size(), from + round);
    std::vector<std::optional<std::vector<records::QuorelMessage>>> from_db(to - from);
    if (db)
      for (std::size_t i = from; i < to; ++i) from_db[i - from] = load_messages_from_db(*db, sessions[i]);
    std::vector<std::size_t> ids(to - from);
    for (std::size_t i = 0; i < ids.size(); ++i) ids[i] = i;
    // Each session's own hits, on the pool; kept in session order.
    auto found = kit::parallel_map(ids, [&](std::size_t i) {
      kit::SearchHits own(query, limit, kit::ZeroLimit::NoHit);
      if (from_db[i]) return std::move(own).take();
      auto messages = load_storage_messages(base_path, sessions[from + i], screening);
      if (messages)
        for (auto& m : *messages)
          if (own.offer(std::move(m))) break;
      return std::move(own).take();
    });
    for (std::size_t i = 0; i < ids.size(); ++i) {
      auto* messages = from_db[i] ? &*from_db[i] : found[i] ? &*found[i] : nullptr;
      if (!messages) continue;
      for (auto& m : *messages) {
        if (hits.full()) return;
        hits.offer(std::move(m));
      }
    }
    from = to;
  }
}

}  // namespace

Result<std::vector<records::QuorelMessage>> search_in(const fs::path& base_path, std::string_view database_file,
                                                      std::string_view query, std::uint64_t limit) {
  kit::SearchHits hits(query, limit, kit::ZeroLimit::NoHit);
  if (hits.full()) return std::move(hits).take();
  const std::string lowered = utils::to_lower_unicode(query);

  std::unordered_set<std::string> matched;
  if (auto db = open_database(base_path, database_file)) {
    std::vector<std::string> ids;
    auto collect = [&](const kit::SqlRow& row) {
      if (auto id = row.text(0); id && !matched.contains(*id)) {
        matched.insert(*id);
        ids.push_back(std::move(*id));
      }
      return true;
    };
    // The database folds ASCII letters of the raw JSON only; where that
    // could hide a hit, every session with parts is tested instead.
    auto ran = prefilter_is_exact(lowered) ? db->query(kMatchingSessionsSql, {like_pattern(lowered)}, collect)
                                           : db->query(kAllPartSessionsSql, {}, collect);
    if (!ran) {
      ids.clear();
      matched.clear();
    }
    for (const auto& id : ids) {
      if (hits.full()) break;
      auto messages = load_messages_from_db(*db, id);
      if (!messages) continue;
      for (auto& m : *messages) {
        if (hits.full()) break;
        hits.offer(std::move(m));
      }
    }
    if (hits.full()) return std::move(hits).take();
  }

  search_storage(base_path, database_file, query, limit, matched, hits);
  return std::move(hits).take();
}

}  // namespace lorevane::providers::opencode
