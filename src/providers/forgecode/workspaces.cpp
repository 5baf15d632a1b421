/*
 * Answers three requests from the conversations table: the workspaces as projects, the sessions of
 * one workspace, and the messages of one conversation. Each request resolves the base folder,
 * opens the database and probes its columns anew. The two listings first read their rows into
 * memory, then run context_facts over the contexts in parallel, and combine the results in row
 * order afterwards. Loading messages parses a single context and hands its list to
 * convert_conversation. A missing base folder or a malformed path is an error, whereas a database
 * that cannot be opened gives an empty list.
 */
#include "providers/forgecode/workspaces.hpp"

#include <fmt/format.h>

#include <unordered_set>

#include "providers/forgecode/convert.hpp"
#include "providers/forgecode/messages.hpp"
#include "providers/forgecode/paths.hpp"
#include "providers/forgecode/store.hpp"
#include "providers/forgecode/usage.hpp"
#include "providers/kit/json_files.hpp"
#include "providers/kit/parallel.hpp"
#include "providers/kit/record_elements.hpp"
#include "providers/kit/sort.hpp"
#include "providers/kit/text.hpp"
#include "utils/log.hpp"
#include "utils/text.hpp"
#include "utils/time_format.hpp"

namespace lorevane::providers::forgecode {
namespace fs = std::filesystem;
using records::QuorelMessage;
using records::QuorelProject;
using records::QuorelSession;
using kit::Element;

namespace {

// Conversations parsed side by side in a scan or a session list.
constexpr std::size_t kParseThreads = 8;

std::optional<Json> parse_context(std::string_view context) {
  auto parsed = kit::parse_json_text(context);
  if (!parsed) return std::nullopt;
  return std::move(parsed).value();
}

// A root marker and the names of a path text, either separator, "." and
// empty pieces dropped.
std::vector<std::string_view> components(std::string_view path) {
  // "/home/u//proj/." gives "/", "home", "u" and "proj". A ".." stays as a piece and is not
  // resolved. The pieces are views into the path, which must outlive them.
  std::vector<std::string_view> out;
  auto is_sep = [](char c) { return c == '/' || c == '\\'; };
  if (!path.empty() && is_sep(path.front())) out.push_back("/");
  std::size_t at = 0;
  while (at < path.size()) {
    while (at < path.size() && is_sep(path[at])) ++at;
    std::size_t end = at;
    while (end < path.size() && !is_sep(path[end])) ++end;
    std::string_view piece = path.substr(at, end - at);
    if (!piece.empty() && piece != ".") out.push_back(piece);
    at = end;
  }
  return out;
}

// The highest count among the kept keys wins, then the shorter key, then the greater one in byte
// order: with "api", "web" and "backend" at 2 each, "web" is chosen. As no two keys tie
// completely, the result does not depend on the order of the walk.
template <class Keep>
std::optional<std::string> most_frequent_where(const CountMap& counts, Keep keep) {
  const std::pair<const std::string, std::uint64_t>* best = nullptr;
  for (const auto& entry : counts) {
    if (!keep(entry.first)) continue;
    if (!best || entry.second > best->second ||
        (entry.second == best->second &&
         (entry.first.size() < best->first.size() ||
          (entry.first.size() == best->first.size() && entry.first > best->first))))
      best = &entry;
  }
  if (!best) return std::nullopt;
  return best->first;
}

// The members of an object as its dynamic value keeps them: of a key given
// more than once only the last. Handed out last first; `fn` must not walk
// another object this way.
template <class Fn>
void for_each_kept_member(simdjson::dom::object object, Fn&& fn) {
  // Kept per thread, so that parallel workers do not share them and their capacity is reused from
  // object to object. A nested call from `fn` would clear them under the running loop.
  thread_local std::vector<simdjson::dom::key_value_pair> members;
  thread_local std::unordered_set<std::string_view> seen;
  members.clear();
  for (auto member : object) members.push_back(member);
  // Few members: a look at the later ones costs less than a set.
  const bool few = members.size() <= 16;
  // Views left from an earlier object may point into a document that is gone, so they are dropped
  // before the first insert.
  if (!few) seen.clear();
  // Walking backwards, the first meeting with a key is its last occurrence: {"cwd": "/a", "cwd":
  // "/b"} hands out "/b" alone.
  for (std::size_t i = members.size(); i-- > 0;) {
    const std::string_view key = members[i].key;
    bool repeated = false;
    if (few) {
      for (std::size_t j = i + 1; j < members.size() && !repeated; ++j) repeated = members[j].key == key;
    } else {
      repeated = !seen.insert(key).second;
    }
    if (!repeated) fn(key, members[i].value);
  }
}

// Every "cwd" string at any depth, with the tree's view of repeated keys.
// The walk keeps its own stack: contexts come from another program and may
// nest deeper than a call stack goes.
template <class Fn>
void for_each_cwd(Element root, Fn&& fn) {
  std::vector<Element> pending{root};
  while (!pending.empty()) {
    const Element v = pending.back();
    pending.pop_back();
    simdjson::dom::array array;
    simdjson::dom::object object;
    if (v.get(array) == simdjson::SUCCESS) {
      // Strings inside an array have no key of their own, so they are not reported, even when the
      // array itself stands under "cwd".
      for (Element item : array)
        if (item.is_array() || item.is_object()) pending.push_back(item);
    } else if (v.get(object) == simdjson::SUCCESS) {
      // Nested containers are pushed instead of walked here, which keeps the rule that the
      // callback starts no second walk. A "cwd" that holds an object is searched like any other
      // member.
      for_each_kept_member(object, [&](std::string_view key, Element value) {
        std::string_view text;
        if (value.get(text) == simdjson::SUCCESS) {
          if (key == "cwd") fn(text);
        } else if (value.is_array() || value.is_object()) {
          pending.push_back(value);
        }
      });
    }
  }
}

std::optional<Element> first_element_member(Element value, std::initializer_list<std::string_view> keys) {
  // Order matters: the first key present wins, whatever kind of value it holds.
  for (std::string_view key : keys)
    if (auto member = kit::element_member(value, key)) return member;
  return std::nullopt;
}

bool element_is_type(Element value, std::string_view type) {
  auto text = kit::element_string_member(value, "type");
  return text && *text == type;
}

// Whether find_tool_call finds a call in the value.
bool holds_tool_call(Element content) {
  // The cases here have to stay in step with find_tool_call, or the session list would disagree
  // with it on which conversations used tools.
  simdjson::dom::array items;
  if (content.get(items) == simdjson::SUCCESS) {
    for (Element item : items)
      if (item.is_object() && element_is_type(item, "tool_use")) return true;
    return false;
  }
  if (!content.is_object()) return false;
  if (element_is_type(content, "tool_use")) return true;
  // Once a list is found under the first of these keys present, it settles the answer, even when
  // it is empty; a "tool_use" member beside it is then not looked at.
  if (auto calls = first_element_member(content, {"tool_calls", "toolCalls"}); calls && calls->get(items) == simdjson::SUCCESS) {
    // A call makes a block when its name is a string or a number.
    for (Element call : items)
      if (auto name = kit::element_member(call, "name"); name && (name->is_string() || name->is_number())) return true;
    return false;
  }
  // Presence is enough here; the member's value is not examined.
  return first_element_member(content, {"tool_use", "toolUse"}).has_value();
}

// Whether the message is a tool message or its payload holds a call: the
// kind and payload as message_kind finds them.
bool uses_tools(Element message) {
  std::optional<Element> payload;
  // The shapes are tried in a fixed order: lowercase kinds inside "message", capitalized kinds on
  // the message itself, then its "type", and last the message as its own payload. The first text
  // or image payload found settles the answer, while a "message" with none of the three kinds
  // falls through to the outer forms.
  if (auto inner = kit::element_member(message, "message")) {
    if ((payload = kit::element_member(*inner, "text"))) return holds_tool_call(*payload);
    if (kit::element_member(*inner, "tool")) return true;
    if ((payload = kit::element_member(*inner, "image"))) return holds_tool_call(*payload);
  }
  if ((payload = kit::element_member(message, "Text"))) return holds_tool_call(*payload);
  if (kit::element_member(message, "Tool")) return true;
  if ((payload = kit::element_member(message, "Image"))) return holds_tool_call(*payload);
  if (auto type = kit::element_string_member(message, "type"); type && ascii_lower(*type) == "tool") return true;
  return holds_tool_call(message);
}

void count_once_more(CountMap& counts, std::string_view key) {
  // Looking up by view means a string is built just for a key not yet counted.
  if (auto it = counts.find(key); it != counts.end())
    ++it->second;
  else
    counts.emplace(std::string(key), 1);
}

// Paths are counted as trimmed text, so "/a/b" and "/a/b/" are separate entries. The home folder
// is counted too; most_frequent_cwd_path leaves it out later.
void count_cwd_path(std::string_view cwd, CountMap& counts) {
  const std::string_view trimmed = utils::trim_unicode_whitespace(cwd);
  if (!trimmed.empty()) count_once_more(counts, trimmed);
}

// The home folder has to be left out here, while the full path is still known; afterwards just the
// last name remains. "/home/u/proj" counts one for "proj", and a path without a last name counts
// nothing.
void count_cwd_name(std::string_view cwd, const std::optional<fs::path>& home, CountMap& counts) {
  const std::string_view trimmed = utils::trim_unicode_whitespace(cwd);
  if (trimmed.empty() || !is_not_home(home, trimmed)) return;
  const std::string last = kit::last_component_text(trimmed, "");
  const std::string_view name = utils::trim_unicode_whitespace(last);
  if (!name.empty()) count_once_more(counts, name);
}

std::string project_path_of(std::string_view workspace_id) { return std::string(kWorkspacePrefix) + std::string(workspace_id); }

struct WorkspaceSummary {
  std::string last_modified;
  std::uint64_t session_count = 0;
  std::uint64_t message_count = 0;
  // One vote per conversation, for the name most frequent in it.
  CountMap name_counts;
  // Sums of every occurrence, so a conversation that repeats a path weighs more here than in the
  // names.
  CountMap path_counts;
};

struct OpenStore {
  kit::SqliteDb db;
  ConversationColumns columns;
};

// A database that does not open and a table without the needed columns look the same to the
// caller.
std::optional<OpenStore> open_store(const fs::path& base) {
  auto db = open_db(base);
  if (!db) return std::nullopt;
  auto columns = probe_schema(*db);
  if (!columns) return std::nullopt;
  return OpenStore{std::move(*db), std::move(*columns)};
}

// Fills just the four selected fields; the conversation id, title and metrics of these rows stay
// empty. `failed` becomes true if the query broke before its first row; after a later failure the
// rows read so far are returned.
std::vector<ConversationRow> scan_rows(OpenStore& store, bool& failed) {
  const auto& c = store.columns;
  // NULL is tested on the bare columns because text_expr turns it into an empty text, which could
  // no longer be told from a stored one.
  const std::string sql = fmt::format(
      "SELECT {}, {}, {}, {}\n         FROM conversations\n         WHERE {} IS NOT NULL AND {} IS NOT NULL",
      text_expr(c.workspace_column), text_expr(c.context_column), text_column_expr(c.created_column),
      text_column_expr(c.updated_column), quote_ident(c.workspace_column), quote_ident(c.context_column));
  std::vector<ConversationRow> rows;
  bool stepped = false;
  auto ran = store.db.query(sql, {}, [&](const kit::SqlRow& row) {
    // Set before the columns are checked, so a row that is skipped still shows that the query ran.
    stepped = true;
    std::optional<std::string> cols[4];
    for (int i = 0; i < 4; ++i) {
      cols[i] = row.text(i);
      // Leaves out this row and goes on to the next; one bad text does not end the scan.
      if (!cols[i] || !utils::is_valid_utf8(*cols[i])) return true;
    }
    ConversationRow read;
    read.workspace_id = std::move(*cols[0]);
    read.context = std::move(*cols[1]);
    read.created_at = std::move(*cols[2]);
    read.updated_at = std::move(*cols[3]);
    rows.push_back(std::move(read));
    return true;
  });
  failed = !ran && !stepped;
  return rows;
}

}  // namespace

// Accepts both shapes of a context, a bare array or an object with a "messages" array. The result
// points into `context` and is valid as long as that is.
const Json* message_list(const Json& context) {
  if (context.is_array()) return &context;
  if (context.is_object())
    if (auto it = context.find("messages"); it != context.end() && it->is_array()) return &*it;
  return nullptr;
}

std::vector<Json> context_messages(std::string_view context) {
  const auto parsed = parse_context(context);
  // `list` points into `parsed`, which therefore has to live until the messages are copied out. A
  // context that does not parse gives no messages.
  const Json* list = parsed ? message_list(*parsed) : nullptr;
  return list ? list->get<std::vector<Json>>() : std::vector<Json>{};
}

std::string normalize_time(std::string_view stored) {
  // Wrapped as a JSON string, so a column holding digits is read as an epoch value. Blank text
  // becomes "", while text that is no time comes back trimmed.
  auto converted = convert_time_value(Json(std::string(stored)));
  return converted.value_or(std::string());
}

std::optional<std::int64_t> time_to_millis(std::string_view stored) {
  const std::string normalized = normalize_time(stored);
  if (normalized.empty()) return std::nullopt;
  // The normalized text may still be no time at all, hence the second parse. "1700000000" becomes
  // "2023-11-14T22:13:20+00:00" and then 1700000000000; fractions below a millisecond are cut off.
  auto at = utils::parse_rfc3339(normalized);
  if (!at) return std::nullopt;
  return at->seconds * 1000 + static_cast<std::int64_t>(at->nanos / 1'000'000);
}

// Readable times come before unreadable ones, which are ordered by descending text. Equal times
// give false both ways, as a sort comparator must.
bool newest_first(std::string_view a, std::string_view b) {
  auto ma = time_to_millis(a);
  auto mb = time_to_millis(b);
  if (ma && mb) return *ma > *mb;
  if (ma || mb) return ma.has_value();
  return a > b;
}

// The updated time wins whenever it is not blank, even if the created time is later.
std::string conversation_time(const ConversationRow& row) {
  std::string updated = normalize_time(row.updated_at);
  return updated.empty() ? normalize_time(row.created_at) : updated;
}

// Folds times one by one, starting from an empty text. A readable time beats an unreadable one on
// either side, equal instants keep the earlier pick, and two unreadable texts are compared byte by
// byte.
std::string later_time(std::string kept, std::string_view next) {
  if (kept.empty()) return std::string(next);
  if (next.empty()) return kept;
  if (auto n = time_to_millis(next)) {
    auto k = time_to_millis(kept);
    return k && *n <= *k ? kept : std::string(next);
  }
  if (time_to_millis(kept)) return kept;
  return next > kept ? std::string(next) : kept;
}

ContextFacts context_facts(const std::string& context, const std::optional<fs::path>& home, bool read_tool_use) {
  ContextFacts facts;
  facts.parsed = kit::with_json_element(context, [&](Element root) {
    simdjson::dom::array list;
    // Covers the same two shapes as message_list. An object without a "messages" array leaves the
    // message count at 0.
    std::optional<Element> held = root;
    if (root.is_object()) held = kit::element_member(root, "messages");
    if (held && held->get(list) == simdjson::SUCCESS) {
      facts.messages = list.size();
      // The look at tools stops at the first message that uses one, and a caller that does not
      // need the answer can skip it.
      if (read_tool_use)
        for (Element message : list)
          if ((facts.tool_use = uses_tools(message))) break;
    }
    // Starts at the root, so a "cwd" outside the message list counts as well.
    for_each_cwd(root, [&](std::string_view cwd) {
      count_cwd_path(cwd, facts.paths);
      count_cwd_name(cwd, home, facts.names);
    });
  });
  return facts;
}

// Compares piece by piece, so "/home/u/" equals "/home/u"; letter case matters and the file system
// is not asked. Without a known home no path is excluded.
bool is_not_home(const std::optional<fs::path>& home, std::string_view path) {
  if (!home) return true;
  const std::string home_text = home->string();
  return components(home_text) != components(path);
}

std::optional<std::string> most_frequent(const CountMap& counts) {
  return most_frequent_where(counts, [](const std::string&) { return true; });
}

// None when the home folder is the one path counted; scan_projects then falls back to the project
// path.
std::optional<std::string> most_frequent_cwd_path(const CountMap& paths, const std::optional<fs::path>& home) {
  return most_frequent_where(paths, [&](const std::string& path) { return is_not_home(home, path); });
}

std::string workspace_display_name(std::string_view workspace_id, const CountMap& names) {
  if (auto name = most_frequent(names)) return *name;
  return "Workspace " + std::string(workspace_id);
}

Result<std::vector<QuorelProject>> scan_projects(const ReaderContext& ctx) {
  auto base = get_base_path(ctx);
  if (!base) return Error("ForgeCode base path not found");
  const std::string base_text = base->string();
  const std::string_view trimmed = utils::trim_unicode_whitespace(base_text);
  // Checked before the database is touched, so a relative base folder is reported as an error and
  // not as an empty list.
  if (trimmed.empty() || !fs::path(std::string(trimmed)).is_absolute())
    return Error(fmt::format("{} must be a non-empty absolute path", "ForgeCode base path"));

  auto unavailable = [&] {
    utils::log::debug(kLogTarget, "ForgeCode: no projects found or DB unavailable at {}", base_text);
    return std::vector<QuorelProject>{};
  };
  auto store = open_store(*base);
  if (!store) return unavailable();
  bool failed = false;
  auto rows = scan_rows(*store, failed);
  if (failed) return unavailable();

  // Each context read once, side by side, for the message count, the
  // folder name and the paths; then summed in row order.
  struct RowFacts {
    std::uint64_t messages = 0;
    std::optional<std::string> name;
    CountMap paths;
  };
  auto facts = kit::parallel_map(
      rows,
      [&](const ConversationRow& row) {
        ContextFacts read = context_facts(row.context, ctx.home, false);
        // Reduces the names to a single vote: a conversation that mentions "api" fifty times
        // counts as much as one that mentions it once.
        return RowFacts{read.messages, most_frequent(read.names), std::move(read.paths)};
      },
      kParseThreads);
  std::map<std::string, WorkspaceSummary, std::less<>> summaries;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const ConversationRow& row = rows[i];
    WorkspaceSummary& s = summaries[row.workspace_id];
    // Counted before the facts are looked at, so a row without facts is still a session.
    // load_sessions also drops conversations without visible text, so this number can exceed the
    // length of its list.
    ++s.session_count;
    s.last_modified = later_time(std::move(s.last_modified), conversation_time(row));
    if (!facts[i]) continue;
    const RowFacts& f = *facts[i];
    s.message_count += f.messages;
    if (f.name) ++s.name_counts[*f.name];
    for (const auto& [path, n] : f.paths) s.path_counts[path] += n;
  }

  std::vector<QuorelProject> projects;
  projects.reserve(summaries.size());
  for (auto& [id, s] : summaries) {
    QuorelProject p;
    p.name = workspace_display_name(id, s.name_counts);
    p.path = project_path_of(id);
    p.actual_path = most_frequent_cwd_path(s.path_counts, ctx.home).value_or(p.path);
    p.session_count = s.session_count;
    p.message_count = s.message_count;
    p.last_modified = std::move(s.last_modified);
    p.provider = std::string(kId);
    p.storage_type = "sqlite";
    projects.push_back(std::move(p));
  }
  kit::sort_newest_first_by_instant(projects, [](const QuorelProject& p) -> std::string_view { return p.last_modified; });
  return projects;
}

Result<std::vector<QuorelSession>> load_sessions(const ReaderContext& ctx, std::string_view project_path) {
  auto base = get_base_path(ctx);
  if (!base) return Error("ForgeCode not found");
  std::string_view id = project_path;
  // Both the path made by project_path_of and the bare id are accepted.
  if (id.starts_with(kWorkspacePrefix)) id.remove_prefix(kWorkspacePrefix.size());
  if (!is_forgecode_id(id)) return Error(fmt::format("Invalid ForgeCode project path: {}", project_path));

  auto none = [&] {
    utils::log::debug(kLogTarget, "ForgeCode: no sessions found for workspace {}", id);
    return std::vector<QuorelSession>{};
  };
  auto store = open_store(*base);
  if (!store) return none();
  const auto& c = store->columns;
  // The id is bound as text, so the column is cast to match even where it stores numbers. The
  // order by stored columns is provisional, since stored times may mix forms; the sort by instant
  // at the end decides.
  const std::string sql = fmt::format(
      "SELECT {}\n         FROM conversations\n         WHERE CAST({} AS TEXT) = ?1 AND {} IS NOT NULL\n         ORDER "
      "BY {} DESC, {} DESC",
      conversation_select_list(c), quote_ident(c.workspace_column), quote_ident(c.context_column),
      order_term(c.updated_column), order_term(c.created_column));
  auto rows = read_conversation_rows(store->db, sql, {std::string(id)});
  // An error here means that no row was read; a failure after the first row keeps what came before
  // it.
  if (!rows) return none();

  // What each row gives, its context read once, side by side.
  struct RowFacts {
    std::optional<std::string> name;
    std::uint64_t messages = 0;
    bool tool_use = false;
    bool visible = false;
  };
  auto facts = kit::parallel_map(
      *rows,
      [&](const ConversationRow& row) {
        const ContextFacts read = context_facts(row.context, ctx.home, true);
        return RowFacts{most_frequent(read.names), read.messages, read.tool_use, has_visible_text(row.context)};
      },
      kParseThreads);
  // Names are gathered from every row with facts, including those the loop below leaves out, with
  // one vote per conversation as in scan_projects.
  CountMap names;
  for (const auto& f : facts)
    if (f && f->name) ++names[*f->name];
  const std::string project_name = workspace_display_name(id, names);

  std::vector<QuorelSession> sessions;
  for (std::size_t i = 0; i < rows->size(); ++i) {
    const ConversationRow& row = (*rows)[i];
    // Here a row without facts is dropped, since nothing shows that it has visible text.
    if (!facts[i] || !facts[i]->visible) continue;
    QuorelSession s;
    s.session_id = session_id_path(row.workspace_id, row.conversation_id);
    s.actual_session_id = row.conversation_id;
    s.file_path = std::string(kDbWorkspacePrefix) + row.workspace_id + std::string(kConversationMarker) +
                  row.conversation_id;
    s.project_name = project_name;
    s.message_count = facts[i]->messages;
    // Both times come from the row's own columns, not from the messages; the last one falls back
    // to the created time when the updated one is blank.
    s.first_message_time = normalize_time(row.created_at);
    s.last_message_time = conversation_time(row);
    s.last_modified = s.last_message_time;
    s.has_tool_use = facts[i]->tool_use;
    s.summary = row.title;
    s.provider = std::string(kId);
    s.storage_type = "sqlite";
    sessions.push_back(std::move(s));
  }
  kit::sort_newest_first_by_instant(sessions, [](const QuorelSession& s) -> std::string_view { return s.last_modified; });
  return sessions;
}

Result<std::vector<QuorelMessage>> load_messages(const ReaderContext& ctx, std::string_view session_path) {
  auto base = get_base_path(ctx);
  if (!base) return Error("ForgeCode not found");
  // The path is parsed before the database is opened, so a malformed one is an error, while a
  // well-formed path to an unknown conversation gives an empty list.
  auto ref = parse_session_path(session_path);
  if (!ref) return Error(fmt::format("Invalid ForgeCode session path: {}", session_path));

  auto none = [&] {
    utils::log::debug(kLogTarget, "ForgeCode: no messages found for workspace {} conversation {}", ref->workspace_id,
                      ref->conversation_id);
    return std::vector<QuorelMessage>{};
  };
  auto store = open_store(*base);
  if (!store) return none();
  auto row = load_conversation_row(store->db, store->columns, ref->workspace_id, ref->conversation_id);
  if (!row) return none();
  // A context that does not parse gives an empty list here, which is still passed on to
  // convert_conversation with the row's times and metrics.
  const auto messages = context_messages(row->context);
  return convert_conversation(ref->workspace_id, ref->conversation_id, messages, normalize_time(row->created_at),
                              conversation_time(*row), row->metrics);
}

}  // namespace lorevane::providers::forgecode
