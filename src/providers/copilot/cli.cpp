#include "providers/copilot/cli.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "providers/kit/counts.hpp"
#include "providers/kit/json_files.hpp"
#include "providers/kit/json_members.hpp"
#include "providers/kit/listing.hpp"
#include "providers/kit/parallel.hpp"
#include "providers/kit/path_guard.hpp"
#include "providers/kit/project_rows.hpp"
#include "providers/kit/record_elements.hpp"
#include "providers/kit/search.hpp"
#include "providers/kit/sort.hpp"
#include "providers/kit/text.hpp"
#include "providers/kit/text_screen.hpp"
#include "providers/kit/time_text.hpp"
#include "providers/kit/tool_calls.hpp"
#include "records/view_reader.hpp"
#include "utils/fs.hpp"
#include "utils/json_read.hpp"
#include "utils/lines.hpp"
#include "utils/paths.hpp"
#include "utils/text.hpp"

namespace lorevane::providers::copilot_cli {
namespace fs = std::filesystem;
using kit::json_member;
using kit::json_string_member;
using records::QuorelMessage;
using records::QuorelProject;
using records::QuorelSession;

namespace {

constexpr std::string_view kEventsFile = "events.jsonl";

// How both the conversion and the summary read a log: links are followed
// (the path was checked or found by the walk), bytes that are not UTF-8
// spoil only their own line.
const kit::JsonlTexts kEventTexts{.link = {}, .read_failed = ""};
constexpr kit::JsonlOptions kEventOptions{.require_utf8 = false};

Result<void> for_each_event(const fs::path& file, const kit::JsonValueFn& on_event) {
  return kit::for_each_jsonl_value(file, kEventTexts, on_event, kEventOptions);
}

bool is_non_empty_string(const Json* v) { return v && v->is_string() && !v->get_ref<const std::string&>().empty(); }

// The text of a user or system event when it makes a message.
const std::string* message_text(const Json& data) {
  const Json* content = json_member(data, "content");
  return is_non_empty_string(content) ? &content->get_ref<const std::string&>() : nullptr;
}

bool is_session_event(std::string_view type) { return type == "session.start" || type == "session.resume"; }

// The words of a "session.error" event.
const std::string* error_text(const Json& data) {
  const Json* message = json_member(data, "message");
  return is_non_empty_string(message) ? &message->get_ref<const std::string&>() : nullptr;
}

// What a summary reads of an event, from the parser's elements: a pass over
// many logs need not build each event's whole value.

std::optional<std::string_view> non_empty_string_member(kit::Element v, std::string_view key) {
  auto s = kit::element_string_member(v, key);
  if (!s || s->empty()) return std::nullopt;
  return s;
}

// The working directory a session event's data names.
std::optional<std::string_view> context_cwd(kit::Element data) {
  auto context = kit::element_member(data, "context");
  return context ? kit::element_string_member(*context, "cwd") : std::nullopt;
}

// Whether the event is one the conversion turns into a message: a text, an
// error's words, or an assistant's text or tool requests.
bool makes_message(std::string_view type, kit::Element data) {
  if (type == "user.message" || type == "system.message") return non_empty_string_member(data, "content").has_value();
  if (type == "session.error") return non_empty_string_member(data, "message").has_value();
  if (type != "assistant.message") return false;
  if (non_empty_string_member(data, "content")) return true;
  simdjson::dom::array requests;
  auto member = kit::element_member(data, "toolRequests");
  return member && member->get(requests) == simdjson::SUCCESS && requests.size() > 0;
}

std::string timestamp_of(const Json& event) {
  const auto* t = json_string_member(event, "timestamp");
  return t ? *t : std::string();
}

Json text_blocks(const std::string& text) {
  Json block = Json::object();
  block["text"] = text;
  block["type"] = "text";
  return Json::array({std::move(block)});
}

// The state of one file's conversion.
class Conversion {
 public:
  void event(const Json& v) {
    const auto* type = json_string_member(v, "type");
    if (!type) return;
    const Json* data = json_member(v, "data");
    if (!data) return;
    if (is_session_event(*type)) {
      if (session_id_.empty())
        if (const auto* id = json_string_member(*data, "sessionId")) session_id_ = *id;
      if (const auto* m = json_string_member(*data, "selectedModel")) model_ = *m;
    } else if (*type == "session.model_change") {
      if (const auto* m = json_string_member(*data, "newModel")) model_ = *m;
    } else if (*type == "user.message") {
      user(v, *data);
    } else if (*type == "system.message") {
      system(v, *data);
    } else if (*type == "session.error") {
      error(v, *data);
    } else if (*type == "assistant.message") {
      assistant(v, *data);
    } else if (*type == "tool.execution_complete") {
      tool_result(*data);
    }
  }

  std::vector<QuorelMessage> take() && { return std::move(out_); }

 private:
  std::string uuid_of(const Json& v, std::string_view role) const {
    if (const auto* id = json_string_member(v, "id")) return *id;
    return "copilot-cli-" + std::string(role) + "-" + std::to_string(n_);
  }

  void user(const Json& v, const Json& data) {
    const std::string* text = message_text(data);
    if (!text) return;
    ++n_;
    out_.push_back(records::new_quorel_message(std::string(kId), uuid_of(v, "user"), session_id_, timestamp_of(v),
                                               "user", "user", text_blocks(*text), std::nullopt));
  }

  void system(const Json& v, const Json& data) {
    if (const std::string* text = message_text(data)) system_message(v, "system", *text, "system_prompt", "info");
  }

  // What went wrong in the session, where it went wrong.
  void error(const Json& v, const Json& data) {
    if (const std::string* text = error_text(data)) system_message(v, "error", *text, "error", "error");
  }

  void system_message(const Json& v, std::string_view kind, const std::string& text, std::string subtype,
                      std::string level) {
    ++n_;
    auto m = records::new_quorel_message(std::string(kId), "copilot-cli-" + std::string(kind) + "-" + std::to_string(n_),
                                         session_id_, timestamp_of(v), "system", "system", text_blocks(text),
                                         std::nullopt);
    m.subtype = std::move(subtype);
    m.level = std::move(level);
    out_.push_back(std::move(m));
  }

  void assistant(const Json& v, const Json& data) {
    // Every assistant event takes a number, even one that makes no message.
    ++n_;
    Json blocks = Json::array();
    if (const std::string* text = message_text(data)) blocks.push_back(text_blocks(*text).front());
    std::optional<Json> first_tool;
    if (const Json* requests = json_member(data, "toolRequests"); requests && requests->is_array()) {
      for (const Json& request : *requests) {
        const auto* id = json_string_member(request, "toolCallId");
        const auto* name = json_string_member(request, "name");
        const Json* input = json_member(request, "arguments");
        Json block = kit::tool_use_block(id ? *id : std::string(), name ? *name : std::string("tool"),
                                         input ? *input : Json::object());
        if (!first_tool) first_tool = block;
        blocks.push_back(std::move(block));
      }
    }
    if (blocks.empty()) return;
    auto m = records::new_quorel_message(std::string(kId), uuid_of(v, "assistant"), session_id_, timestamp_of(v),
                                         "assistant", "assistant", std::move(blocks), model_);
    if (const auto* id = json_string_member(data, "messageId")) m.message_id = *id;
    if (auto tokens = kit::json_count_at(data, "outputTokens")) {
      records::TokenUsage usage;
      usage.output_tokens = kit::low32(*tokens);
      m.usage = usage;
    }
    m.tool_use = std::move(first_tool);
    out_.push_back(std::move(m));
  }

  void tool_result(const Json& data) {
    const Json* call = json_member(data, "toolCallId");
    if (!is_non_empty_string(call)) return;
    const std::string& call_id = call->get_ref<const std::string&>();
    Json content = std::string();
    const Json* result = json_member(data, "result");
    if (const Json* c = result ? json_member(*result, "content") : nullptr)
      content = *c;
    else if (const Json* error = json_member(data, "error"))
      content = *error;
    Json block = Json::object();
    block["content"] = std::move(content);
    const Json* success = json_member(data, "success");
    if (success && success->is_boolean() && !success->get<bool>()) block["is_error"] = true;
    block["tool_use_id"] = call_id;
    block["type"] = "tool_result";
    kit::append_to_call(out_, call_id, std::move(block));
  }

  std::string session_id_;
  std::optional<std::string> model_;
  std::uint64_t n_ = 0;
  std::vector<QuorelMessage> out_;
};

Result<std::vector<QuorelMessage>> read_events_file(const fs::path& file) {
  Conversion conversion;
  LRV_TRY(for_each_event(file, [&](Json&& v) {
    conversion.event(v);
    return true;
  }));
  return std::move(conversion).take();
}

// --- The summary cache --------------------------------------------------------

// What a cache entry is checked against: a file's presence, size and time
// to the nanosecond (an append within one clock tick keeps the time).
struct FileState {
  bool present = false;
  std::int64_t size = 0;
  std::int64_t mtime_ns = 0;
  bool operator==(const FileState&) const = default;
};

FileState state_of(const struct stat& st) {
  return {true, static_cast<std::int64_t>(st.st_size),
          static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

FileState file_state(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return {};
  return state_of(st);
}

// Summaries are shared, not copied: a repeated scan hands on what it found.
using SummaryPtr = std::shared_ptr<const CopilotSessionSummary>;

struct CacheEntry {
  FileState events;
  FileState workspace;
  SummaryPtr summary;
};

// One session of the store as the scan finds it: its events file's path
// text (the cache's key) and the states its cache entry is checked against.
struct FoundSession {
  std::string events_file;
  FileState events;
  FileState workspace;
  bool operator==(const FoundSession&) const = default;
};

// The rows of a store's last scan in which every summary was read, with the
// sessions they were made from: a scan that finds the same sessions in the
// same states gives them again, neither looking up nor grouping summaries.
struct StoreRows {
  std::vector<FoundSession> found;
  ProjectsByKind rows;
};

// The working directory a log names, while the log stays the same: a
// session list of one project learns from it which other sessions it need
// not read again.
struct CwdEntry {
  FileState events;
  std::optional<std::string> cwd;
};

// One mutex, held for lookups or inserts, never while a file is read.
struct SummaryCache {
  std::mutex mutex;
  std::unordered_map<std::string, CacheEntry> entries;
  // By the events file's path, for sessions no summary was made of.
  std::unordered_map<std::string, CwdEntry> cwds;
  // By the base folder's path and the label.
  std::map<std::pair<std::string, std::optional<std::string>>, StoreRows> stores;
};

SummaryPtr cached(const SummaryCache& cache, const std::string& key, const FileState& events,
                  const FileState& workspace) {
  auto it = cache.entries.find(key);
  if (it == cache.entries.end() || it->second.events != events || it->second.workspace != workspace) return nullptr;
  return it->second.summary;
}

fs::path workspace_file(const fs::path& events_file) { return events_file.parent_path() / "workspace.yaml"; }

Result<CopilotSessionSummary> compute_summary(const fs::path& events_file) {
  CopilotSessionSummary s;
  LRV_TRY_ASSIGN(const auto mapped, kit::map_jsonl_file(events_file, kEventTexts, kEventOptions));
  kit::for_each_record_element(mapped.bytes(), kEventOptions, [&](kit::Element v) {
    const auto type = kit::element_string_member(v, "type");
    if (!type) return true;
    if (*type == "tool.execution_start" || *type == "tool.execution_complete") s.has_tool_use = true;
    const auto data = kit::element_member(v, "data");
    if (!data) return true;
    if (is_session_event(*type)) {
      if (s.session_id.empty())
        if (auto id = kit::element_string_member(*data, "sessionId")) s.session_id = *id;
      if (!s.cwd)
        if (auto cwd = context_cwd(*data)) s.cwd = std::string(*cwd);
      return true;
    }
    if (!makes_message(*type, *data)) return true;
    ++s.message_count;
    if (auto t = non_empty_string_member(v, "timestamp")) {
      s.last_message_time = *t;
      if (s.first_message_time.empty()) s.first_message_time = *t;
    }
    if (!s.title && *type == "user.message")
      if (auto title = truncate_title(*kit::element_string_member(*data, "content")); !title.empty())
        s.title = std::move(title);
    return true;
  });
  s.last_modified = !s.last_message_time.empty()
                        ? s.last_message_time
                        : kit::file_mtime_text(events_file, kit::Digits::Fewest, kit::WhenUnreadable::Now);
  auto workspace = read_workspace_yaml(events_file);
  s.is_desktop = is_desktop(workspace);
  if (workspace.name) s.title = truncate_title(*workspace.name);
  s.path = utils::path_to_string(events_file);
  return s;
}

// Whether a log's line could be a session event: it spells the event's type
// or holds an escape that could.
bool may_be_session_event(std::string_view line) {
  return line.find("session.start") != std::string_view::npos ||
         line.find("session.resume") != std::string_view::npos || line.find('\\') != std::string_view::npos;
}

// The working directory the summary of a log would take, read only as far
// as the event that names it: a log's first event names it as a rule, so a
// list of one project reads little of the others' logs. None when no event
// does. The log is `rel` below the open store folder `store`; each of the
// many is opened and read with as few calls as can be, a page at a time.
Result<std::optional<std::string>> logged_cwd(int store, const char* rel) {
  // O_NONBLOCK: a FIFO swapped in since the listing must not hang the open.
  const utils::UniqueFd fd(::openat(store, rel, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd) return Error(utils::io_error(errno).message);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return Error(utils::io_error(errno).message);
  if (!S_ISREG(st.st_mode)) return Error("not a regular file");
  std::optional<std::string> cwd;
  // Whole lines of `text`, as far as a line names the working directory.
  auto look = [&](std::string_view text) {
    while (!text.empty() && !cwd) {
      const std::string_view line = utils::take_line(text);
      if (utils::is_blank_line(line) || !may_be_session_event(line)) continue;
      kit::for_each_record_element(line, kEventOptions, [&](kit::Element v) {
        const auto type = kit::element_string_member(v, "type");
        const auto data = kit::element_member(v, "data");
        if (type && data && is_session_event(*type))
          if (auto named = context_cwd(*data)) cwd = std::string(*named);
        return !cwd;
      });
    }
  };
  std::string pending;  // the start of a line longer than what was read so far
  char page[4096];
  while (!cwd) {
    const ssize_t n = ::read(fd.get(), page, sizeof page);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Error(utils::io_error(errno).message);
    if (n == 0) {
      look(pending);
      break;
    }
    std::string_view got(page, static_cast<std::size_t>(n));
    const std::size_t last = got.rfind('\n');
    if (last == std::string_view::npos) {
      pending.append(got);
      continue;
    }
    if (pending.empty()) {
      look(got.substr(0, last));
    } else {
      pending.append(got.substr(0, last));
      look(pending);
      pending.clear();
    }
    pending.append(got.substr(last + 1));
  }
  return cwd;
}

// Whether a listing stats each session's workspace file too: a session
// list needs it only of the sessions it reads or finds kept.
enum class Workspaces { Stat, Later };

// The store's sessions in listing order, the events file a regular file and
// no link. The stats of each session run on the pool, relative to the open
// store folder: a repeated scan is little but these stats.
std::vector<FoundSession> find_sessions(const fs::path& store, Workspaces workspaces = Workspaces::Stat) {
  const utils::UniqueFd dir(::open(store.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return {};
  const std::string prefix = (store / "").native();
  const std::vector<std::string> folders = kit::list_folder_names(dir.get());
  auto found = kit::parallel_map(folders, [&](const std::string& folder) -> std::optional<FoundSession> {
    std::string at = folder;
    at.append("/").append(kEventsFile);
    struct stat st {};
    if (::fstatat(dir.get(), at.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    FoundSession s{prefix + at, state_of(st), {}};
    if (workspaces == Workspaces::Later) return s;
    at.resize(folder.size());
    at.append("/workspace.yaml");
    if (::fstatat(dir.get(), at.c_str(), &st, 0) == 0) s.workspace = state_of(st);
    return s;
  });
  std::vector<FoundSession> out;
  out.reserve(found.size());
  for (auto& f : found)
    if (f && *f) out.push_back(std::move(**f));
  return out;
}

// The summaries of the sessions found, in their order, none for a session
// whose summary cannot be read: the cache is looked up under one lock, the
// sessions it misses are read on the pool, and their summaries stored under
// one lock again.
std::vector<SummaryPtr> summaries_of(SummaryCache& cache, const std::vector<FoundSession>& found) {
  std::vector<SummaryPtr> out(found.size());
  std::vector<std::size_t> missed;
  {
    std::lock_guard lock(cache.mutex);
    for (std::size_t i = 0; i < found.size(); ++i) {
      out[i] = cached(cache, found[i].events_file, found[i].events, found[i].workspace);
      if (!out[i]) missed.push_back(i);
    }
  }
  if (missed.empty()) return out;
  auto read = kit::parallel_map(missed, [&](std::size_t i) { return compute_summary(fs::path(found[i].events_file)); });
  std::lock_guard lock(cache.mutex);
  for (std::size_t k = 0; k < missed.size(); ++k) {
    if (!read[k]) continue;
    const FoundSession& f = found[missed[k]];
    auto summary = std::make_shared<const CopilotSessionSummary>(std::move(read[k]).value());
    cache.entries.insert_or_assign(f.events_file, CacheEntry{f.events, f.workspace, summary});
    out[missed[k]] = std::move(summary);
  }
  return out;
}

// The working directory of a session known without reading its log: from
// its summary or an earlier look at its log, while the log is unchanged.
// Called under the cache's lock.
std::optional<std::optional<std::string>> known_cwd(const SummaryCache& cache, const FoundSession& f) {
  if (auto it = cache.entries.find(f.events_file); it != cache.entries.end() && it->second.events == f.events)
    return it->second.summary->cwd;
  if (auto it = cache.cwds.find(f.events_file); it != cache.cwds.end() && it->second.events == f.events)
    return it->second.cwd;
  return std::nullopt;
}

bool names_project(const std::optional<std::string>& cwd, std::string_view project) {
  return cwd ? *cwd == project : project == kit::kUnknown;
}

// The summaries of the sessions found whose working directory is
// `project` ("unknown": none), in their order: the others' logs are read
// only as far as the event naming their working directory, and not at all
// once that is known. The sessions come without their workspace files'
// states, which are taken only of the sessions of the project.
std::vector<SummaryPtr> project_summaries(SummaryCache& cache, const fs::path& store,
                                          const std::vector<FoundSession>& found, std::string_view project) {
  std::vector<SummaryPtr> out(found.size());
  const utils::UniqueFd dir(::open(store.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return {};
  const std::size_t prefix = (store / "").native().size();
  struct ToRead {
    std::size_t session;
    bool in_project;  // known so already: only the summary is read, or taken as kept
  };
  std::vector<ToRead> to_read;
  {
    std::lock_guard lock(cache.mutex);
    for (std::size_t i = 0; i < found.size(); ++i) {
      const auto cwd = known_cwd(cache, found[i]);
      if (!cwd || names_project(*cwd, project)) to_read.push_back({i, cwd.has_value()});
    }
  }
  struct Read {
    std::optional<std::string> cwd;
    SummaryPtr summary;
    FileState workspace;
    bool fresh = false;  // read now, to be kept
  };
  auto read = kit::parallel_map(to_read, [&](const ToRead& r) -> Result<Read> {
    const std::string& events_file = found[r.session].events_file;
    if (!r.in_project) {
      LRV_TRY_ASSIGN(auto cwd, logged_cwd(dir.get(), events_file.c_str() + prefix));
      if (!names_project(cwd, project)) return Read{std::move(cwd), nullptr, {}};
    }
    // A path is made only of a log that is read whole.
    const fs::path file(events_file);
    const FileState workspace = file_state(workspace_file(file));
    {
      std::lock_guard lock(cache.mutex);
      if (auto hit = cached(cache, events_file, found[r.session].events, workspace))
        return Read{std::nullopt, std::move(hit), workspace};
    }
    LRV_TRY_ASSIGN(auto summary, compute_summary(file));
    return Read{std::nullopt, std::make_shared<const CopilotSessionSummary>(std::move(summary)), workspace, true};
  });
  std::lock_guard lock(cache.mutex);
  for (std::size_t k = 0; k < to_read.size(); ++k) {
    if (!read[k]) continue;
    const FoundSession& f = found[to_read[k].session];
    if (!read[k]->summary) {
      cache.cwds.insert_or_assign(f.events_file, CwdEntry{f.events, std::move(read[k]->cwd)});
      continue;
    }
    if (read[k]->fresh)
      cache.entries.insert_or_assign(f.events_file, CacheEntry{f.events, read[k]->workspace, read[k]->summary});
    out[to_read[k].session] = std::move(read[k]->summary);
  }
  std::erase(out, nullptr);
  return out;
}

const std::string& group_key(const CopilotSessionSummary& s) {
  static const std::string unknown(kit::kUnknown);
  return s.cwd ? *s.cwd : unknown;
}

// One row per working directory of the summaries, in the order of
// build_project_rows.
template <class Summaries, class Deref>
std::vector<QuorelProject> project_rows_of(const Summaries& summaries, Deref deref, std::string_view base,
                                           const std::optional<std::string>& label, Kind kind) {
  kit::ProjectGroups groups(kit::ProjectGroups::Order::FirstSeen);
  for (const auto& item : summaries) {
    const CopilotSessionSummary& s = deref(item);
    groups.add(group_key(s), s.message_count, s.last_modified);
  }
  auto rows = std::move(groups).rows(scheme_of(kind), {.provider = kId, .storage_type = std::nullopt});
  if (label) {
    for (auto& row : rows) {
      row.path = format_project_path(row.actual_path, std::string(base), kind);
      row.custom_directory_label = *label;
    }
  }
  return rows;
}

// --- The project path's JSON form --------------------------------------------

constexpr records::view::Record<CopilotProjectPath, 2> kProjectPathRecord{
    "struct CopilotProjectPath", records::view::bind<&CopilotProjectPath::base_path>("basePath"),
    records::view::bind<&CopilotProjectPath::cwd>("cwd")};
constexpr std::string_view kProjectPathExpected = "struct CopilotProjectPath";

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The array form: exactly two strings, basePath then cwd.
Result<CopilotProjectPath> project_path_from_array(std::string_view text) {
  using namespace utils::json_read;
  try {
    Json v = parse_text(text);
    if (v.size() != 2)
      throw ReadError(invalid_length(v.size(), std::string(kProjectPathExpected) + " with 2 elements"));
    return CopilotProjectPath{read<std::string>(v[0]), read<std::string>(v[1])};
  } catch (const ReadError& e) {
    return Error(e.what());
  }
}

}  // namespace

std::string_view scheme_of(Kind kind) { return kind == Kind::Desktop ? kDesktopScheme : kCliScheme; }

std::optional<fs::path> get_base_path(const ReaderContext& ctx) {
  // A variable naming no folder is passed over for the home's.
  if (auto env = ctx.env_value("COPILOT_CLI_HOME"); env && !utils::has_nul(*env) && utils::is_directory_followed(*env))
    return fs::path(*env);
  if (ctx.home && utils::is_directory_followed(*ctx.home / ".copilot")) return *ctx.home / ".copilot";
  return std::nullopt;
}

Result<fs::path> session_state_root(const ReaderContext& ctx) {
  auto base = get_base_path(ctx);
  if (!base) return Error("Copilot CLI not found");
  return *base / "session-state";
}

bool is_wsl_unc_path(std::string_view path) {
  for (std::string_view prefix : {R"(\\wsl.localhost\)", R"(\\wsl$\)", R"(\\?\UNC\wsl.localhost\)", R"(\\?\UNC\wsl$\)"})
    if (path.starts_with(prefix)) return true;
  return false;
}

CopilotWorkspaceInfo parse_workspace_yaml(std::string_view text) {
  CopilotWorkspaceInfo info;
  while (!text.empty()) {
    std::string_view line = utils::take_line(text);
    // Trailing white space goes; leading white space stays for the "#" test.
    std::string_view trimmed = utils::trim_unicode_whitespace(line);
    line = trimmed.empty() ? std::string_view() : line.substr(0, trimmed.data() + trimmed.size() - line.data());
    if (line.empty() || line.front() == '#') continue;
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view key = utils::trim_unicode_whitespace(line.substr(0, colon));
    std::string_view value = utils::trim_unicode_whitespace(line.substr(colon + 1));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    if (value.empty()) continue;
    if (key == "name")
      info.name = std::string(value);
    else if (key == "client_name")
      info.client_name = std::string(value);
  }
  return info;
}

CopilotWorkspaceInfo read_workspace_yaml(const fs::path& events_file) {
  if (!events_file.has_parent_path()) return {};
  auto text = utils::read_regular_file(workspace_file(events_file));
  if (!text || !utils::is_valid_utf8(*text)) return {};
  return parse_workspace_yaml(*text);
}

bool is_desktop(const CopilotWorkspaceInfo& info) { return info.client_name && *info.client_name == kDesktopClient; }

std::vector<QuorelMessage> convert_events(std::string_view bytes) {
  Conversion conversion;
  kit::for_each_json_value(
      bytes,
      [&](Json&& v) {
        conversion.event(v);
        return true;
      },
      kit::JsonlOptions{.require_utf8 = false});
  return std::move(conversion).take();
}

Result<std::vector<QuorelMessage>> load_messages(const ReaderContext& ctx, std::string_view session_path) {
  const std::string given(session_path);
  struct stat st {};
  if (utils::has_nul(given) || ::stat(given.c_str(), &st) != 0) return Error("Session file not found: " + given);
  const fs::path path(given);
  if (auto root = session_state_root(ctx)) {
    auto file = utils::real_path(path);
    auto real_root = utils::real_path(*root);
    if (file && real_root && utils::path_is_within(*file, *real_root)) return read_events_file(*file);
  }
  // Outside the local store only a WSL share's session log could pass, and
  // no canonical path here is one.
  if (path.filename() != kEventsFile) return Error("Copilot CLI session path must end with events.jsonl: " + given);
  auto resolved = kit::resolve_real_path(path);
  if (!resolved) return Error("Failed to resolve WSL Copilot CLI session path: " + resolved.message());
  if (!is_wsl_unc_path(utils::path_to_string(*resolved)))
    return Error("Session path is outside Copilot CLI session directory: " + given);
  return Error("WSL Copilot CLI session path is outside .copilot\\session-state: " + given);
}

Result<CopilotSessionSummary> read_session_summary(const ReaderContext& ctx, const fs::path& events_file) {
  const FileState events = file_state(events_file);
  const FileState workspace = file_state(workspace_file(events_file));
  auto& cache = ctx.cache().get<SummaryCache>();
  if (events.present) {
    SummaryPtr hit;
    {
      std::lock_guard lock(cache.mutex);
      hit = cached(cache, events_file.native(), events, workspace);
    }
    if (hit) return *hit;
  }
  LRV_TRY_ASSIGN(auto summary, compute_summary(events_file));
  if (events.present) {
    auto shared = std::make_shared<const CopilotSessionSummary>(summary);
    std::lock_guard lock(cache.mutex);
    cache.entries.insert_or_assign(events_file.native(), CacheEntry{events, workspace, std::move(shared)});
  }
  return summary;
}

std::vector<fs::path> collect_events_files(const fs::path& session_state) {
  std::vector<fs::path> out;
  for (const auto& folder : kit::list_folders(session_state)) {
    fs::path file = folder / kEventsFile;
    std::error_code ec;
    if (fs::symlink_status(file, ec).type() == fs::file_type::regular && !ec) out.push_back(std::move(file));
  }
  return out;
}

std::string truncate_title(std::string_view text) { return kit::cut_chars(text, kTitleChars, kit::Ellipsis::Dots); }

Result<CopilotProjectPath> parse_project_path_json(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size() && is_json_space(text[start])) ++start;
  if (start < text.size() && text[start] == '[') return project_path_from_array(text);
  return records::view::read_text_into(text, kProjectPathRecord);
}

std::string format_project_path(std::string_view cwd, const std::optional<std::string>& base_path, Kind kind) {
  std::string out(scheme_of(kind));
  if (!base_path) return out.append(cwd);
  // Members in byte order: basePath, then cwd.
  Json j = Json::object();
  j["basePath"] = *base_path;
  j["cwd"] = std::string(cwd);
  return out.append(j.dump(-1, ' ', false, Json::error_handler_t::replace));
}

Result<ProjectPathParts> parse_project_path(std::string_view text) {
  ProjectPathParts parts;
  if (text.starts_with(kDesktopScheme)) {
    text.remove_prefix(kDesktopScheme.size());
    parts.kind = Kind::Desktop;
  } else if (text.starts_with(kCliScheme)) {
    text.remove_prefix(kCliScheme.size());
  }
  if (utils::trim_unicode_whitespace(text).starts_with('{')) {
    auto json = parse_project_path_json(text);
    if (!json) return Error("Invalid Copilot project path: " + json.error());
    parts.cwd = std::move(json->cwd);
    parts.base_path = std::move(json->base_path);
    return parts;
  }
  parts.cwd = std::string(text);
  return parts;
}

std::vector<QuorelProject> build_project_rows(const std::vector<CopilotSessionSummary>& summaries,
                                              std::string_view base, const std::optional<std::string>& label,
                                              Kind kind) {
  return project_rows_of(summaries, [](const CopilotSessionSummary& s) -> const CopilotSessionSummary& { return s; },
                         base, label, kind);
}

std::optional<QuorelSession> session_source_kind(const CopilotSessionSummary& summary, std::string_view cwd,
                                                 Kind kind) {
  if (summary.message_count == 0 || summary.is_desktop != (kind == Kind::Desktop) || group_key(summary) != cwd)
    return std::nullopt;
  QuorelSession row;
  row.session_id = summary.path;
  row.file_path = summary.path;
  row.actual_session_id = summary.session_id;
  row.project_name = kit::last_component_text(cwd, "");
  row.message_count = summary.message_count;
  row.first_message_time = summary.first_message_time;
  row.last_message_time = summary.last_message_time;
  row.last_modified = summary.last_modified;
  row.has_tool_use = summary.has_tool_use;
  row.has_errors = false;
  row.summary = summary.title;
  row.is_renamed = false;
  row.provider = std::string(kId);
  row.entrypoint = kind == Kind::Desktop ? "copilot-desktop" : "copilot-cli";
  return row;
}

namespace {

std::optional<ProviderInfo> detect_as(const ReaderContext& ctx, std::string_view display_name) {
  auto base = get_base_path(ctx);
  if (!base) return std::nullopt;
  return ProviderInfo{std::string(kId), std::string(display_name), utils::path_to_string(*base),
                      utils::is_directory_followed(*base / "session-state")};
}

}  // namespace

std::optional<ProviderInfo> detect_cli(const ReaderContext& ctx) { return detect_as(ctx, "Copilot CLI"); }
std::optional<ProviderInfo> detect_desktop(const ReaderContext& ctx) { return detect_as(ctx, "Copilot Desktop"); }

ProjectsByKind scan_projects_by_kind(const ReaderContext& ctx, const fs::path& base,
                                     const std::optional<std::string>& label) {
  const fs::path store = base / "session-state";
  if (!utils::is_directory_followed(store)) return {};
  auto found = find_sessions(store);
  auto& cache = ctx.cache().get<SummaryCache>();
  auto key = std::make_pair(base.native(), label);
  {
    std::lock_guard lock(cache.mutex);
    if (auto it = cache.stores.find(key); it != cache.stores.end() && it->second.found == found) return it->second.rows;
  }
  const auto summaries = summaries_of(cache, found);
  std::vector<const CopilotSessionSummary*> cli;
  std::vector<const CopilotSessionSummary*> desktop;
  bool every_one_read = true;
  for (const auto& s : summaries) {
    if (!s)
      every_one_read = false;
    else if (s->message_count > 0)
      (s->is_desktop ? desktop : cli).push_back(s.get());
  }
  const std::string base_text = utils::path_to_string(base);
  auto deref = [](const CopilotSessionSummary* s) -> const CopilotSessionSummary& { return *s; };
  ProjectsByKind rows{project_rows_of(cli, deref, base_text, label, Kind::Cli),
                      project_rows_of(desktop, deref, base_text, label, Kind::Desktop)};
  // A session that could not be read is tried again by the next scan.
  if (every_one_read) {
    std::lock_guard lock(cache.mutex);
    cache.stores.insert_or_assign(std::move(key), StoreRows{std::move(found), rows});
  }
  return rows;
}

std::vector<QuorelProject> scan_projects(const ReaderContext& ctx, const fs::path& base,
                                         const std::optional<std::string>& label, Kind kind) {
  auto both = scan_projects_by_kind(ctx, base, label);
  return kind == Kind::Desktop ? std::move(both.desktop) : std::move(both.cli);
}

namespace {

// The sessions of one project path, the stores' listings shared with the
// other paths of one call.
Result<std::vector<QuorelSession>> sessions_of_path(const ReaderContext& ctx, std::string_view project_path,
                                                    std::map<fs::path, std::vector<FoundSession>>& listed) {
  LRV_TRY_ASSIGN(auto parts, parse_project_path(project_path));
  auto local = get_base_path(ctx);
  fs::path store;
  if (parts.base_path) {
    // The base folder comes from the page: only the local Copilot home is
    // read, whatever folder the text names.
    auto named = utils::has_nul(*parts.base_path) ? std::nullopt : utils::real_path(fs::path(*parts.base_path));
    auto own = local ? utils::real_path(*local) : std::nullopt;
    if (!named || !own || *named != *own) return Error("Copilot CLI project path has an unsupported base path");
    store = *own / "session-state";
  } else {
    if (!local) return std::vector<QuorelSession>{};
    store = *local / "session-state";
  }
  if (!utils::is_directory_followed(store)) return std::vector<QuorelSession>{};
  auto found = listed.find(store);
  if (found == listed.end()) found = listed.emplace(store, find_sessions(store, Workspaces::Later)).first;
  std::vector<QuorelSession> rows;
  for (const auto& s : project_summaries(ctx.cache().get<SummaryCache>(), store, found->second, parts.cwd))
    if (auto row = session_source_kind(*s, parts.cwd, parts.kind)) rows.push_back(std::move(*row));
  kit::sort_newest_first_by_text(rows, [](const QuorelSession& s) -> const std::string& { return s.last_modified; });
  return rows;
}

}  // namespace

Result<std::vector<QuorelSession>> load_sessions(const ReaderContext& ctx, std::string_view project_path) {
  std::map<fs::path, std::vector<FoundSession>> listed;
  return sessions_of_path(ctx, project_path, listed);
}

std::vector<Result<std::vector<QuorelSession>>> load_sessions_of(const ReaderContext& ctx,
                                                                 std::span<const std::string_view> project_paths) {
  std::map<fs::path, std::vector<FoundSession>> listed;
  std::vector<Result<std::vector<QuorelSession>>> out;
  for (std::string_view path : project_paths) out.push_back(sessions_of_path(ctx, path, listed));
  return out;
}

namespace {

// Whether the lowered query could lie in a text the conversion writes
// itself, whatever a log's bytes spell: the block kinds and the name of a
// call without one, each a string of its own; the empty id and result of a
// call or completion without them.
bool conversion_text_may_hold(std::string_view lowered) {
  constexpr std::string_view kOwnTexts[] = {"text", "tool_use", "tool_result", "tool"};
  return lowered.empty() || kit::some_text_holds(kOwnTexts, lowered);
}

// The hits of the sessions of each kind in `kinds`, the store's logs listed
// and their workspace files read once for all. A log whose bytes cannot
// give a hit is not converted; without the screen (a query the literal
// engine refuses) every log is, and every one passes it for a query the
// conversion's own texts could hold.
HitsByKind search_kinds(const fs::path& base, std::string_view query, std::uint64_t limit,
                        std::initializer_list<Kind> kinds) {
  const fs::path store = base / "session-state";
  HitsByKind out;
  if (limit == 0 || !utils::is_directory_followed(store)) return out;
  const std::vector<fs::path> files = collect_events_files(store);
  const auto desktop = kit::parallel_map(files, [](const fs::path& f) { return is_desktop(read_workspace_yaml(f)); });
  const std::string lowered = utils::to_lower_unicode(query);
  const auto screen = kit::TextScreen::build(lowered, conversion_text_may_hold(lowered));
  for (Kind kind : kinds) {
    std::vector<std::size_t> of_kind;
    for (std::size_t i = 0; i < files.size(); ++i)
      if (desktop[i] && *desktop[i] == (kind == Kind::Desktop)) of_kind.push_back(i);
    kit::SearchHits hits(query, limit, kit::ZeroLimit::NoHit);
    kit::offer_file_messages(hits, of_kind.size(), [&](std::size_t k) -> std::vector<QuorelMessage> {
      const kit::ThreadFileBytes read(files[of_kind[k]]);
      if (!read.bytes()) return {};
      if (screen && !screen->some_message_may_hold(*read.bytes())) return {};
      return convert_events(*read.bytes());
    });
    (kind == Kind::Desktop ? out.desktop : out.cli) = std::move(hits).take();
  }
  return out;
}

}  // namespace

std::vector<QuorelMessage> search(const fs::path& base, std::string_view query, std::uint64_t limit, Kind kind) {
  auto both = search_kinds(base, query, limit, {kind});
  return kind == Kind::Desktop ? std::move(both.desktop) : std::move(both.cli);
}

HitsByKind search_by_kind(const fs::path& base, std::string_view query, std::uint64_t limit) {
  return search_kinds(base, query, limit, {Kind::Cli, Kind::Desktop});
}

}  // namespace lorevane::providers::copilot_cli
