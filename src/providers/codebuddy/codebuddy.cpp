/*
 * Turns JSONL session files, kept in one folder per project under a base folder, into project
 * rows, session rows and messages. Project rows are estimates from file sizes and times plus a
 * short probe for the working folder, while session rows and messages parse whole files. A path
 * from a caller must lie inside the store and must not itself be a link before its content is
 * read. Loading and searching share one conversion, and search first screens the raw bytes to
 * spare that work. The functions reach the rest of the program through the static tables at the
 * end.
 */
#include "providers/codebuddy/codebuddy.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <limits>

#include "providers/kit/json_files.hpp"
#include "providers/kit/path_guard.hpp"
#include "providers/kit/path_shapes.hpp"
#include "providers/kit/project_rows.hpp"
#include "providers/kit/search.hpp"
#include "providers/kit/sort.hpp"
#include "providers/kit/text_screen.hpp"
#include "providers/kit/text.hpp"
#include "providers/kit/time_text.hpp"
#include "utils/json_parse.hpp"
#include "utils/fs.hpp"
#include "utils/paths.hpp"
#include "utils/project_paths.hpp"
#include "utils/text.hpp"

namespace lorevane::providers::codebuddy {
namespace fs = std::filesystem;
using records::QuorelMessage;
using records::QuorelProject;
using records::QuorelSession;

namespace {

// An assumed size of one message, which lets scan_projects turn a file's size into a count without
// parsing it.
constexpr std::uint64_t kBytesPerMessage = 500;
// How many files of a project are probed for a working folder: the first regular ones in listing
// order, not the newest.
constexpr std::size_t kSampleFiles = 3;
// Blank lines count towards this number too.
constexpr int kProbeLines = 10;
constexpr std::size_t kProbeBuffer = 8192;

// Direct entries in listing order; entries that cannot be read are passed over.
template <class Fn>
void for_each_entry(const fs::path& folder, Fn&& fn) {
  // With the error code forms a folder that cannot be opened gives no entries instead of an
  // exception, and a failed step ends the walk.
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) fn(it->path());
}

bool is_session_name(const fs::path& p) { return p.extension() == ".jsonl"; }

// A name that is not valid UTF-8 gives way to the fallback, as it could not stand in a row's text.
std::string name_or(const fs::path& p, std::string_view fallback) {
  std::string name = p.filename().string();
  return utils::is_valid_utf8(name) ? name : std::string(fallback);
}

// A working folder among the first lines of the samples: the first string
// "cwd" that is an absolute path once trimmed.
std::optional<std::string> probe_cwd(const std::vector<fs::path>& samples) {
  for (const auto& sample : samples) {
    // Declared before the stream so that it outlives it, since the stream reads through this
    // memory.
    std::vector<char> buffer(kProbeBuffer);
    std::ifstream in;
    // Must come before open: the standard library may ignore a buffer set on a file that is
    // already open.
    in.rdbuf()->pubsetbuf(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    in.open(sample, std::ios::binary);
    if (!in) continue;
    std::string line;
    for (int n = 0; n < kProbeLines && std::getline(in, line); ++n) {
      std::string_view text = utils::trim_unicode_whitespace(line);
      if (text.empty()) continue;
      std::optional<std::string> found;
      // A line may hold more than one record. The callback answers true to go on and false once a
      // folder is found.
      kit::for_each_line_record(text, [&](Json&& value) {
        if (!value.is_object()) return true;
        auto cwd = value.find("cwd");
        if (cwd == value.end() || !cwd->is_string()) return true;
        std::string_view dir = utils::trim_unicode_whitespace(cwd->get_ref<const std::string&>());
        // A blank or relative folder is not taken, and the probe goes on with the next record,
        // line or sample.
        if (!dir.empty() && kit::is_absolute_text(dir)) found = std::string(dir);
        return !found;
      });
      if (found) return found;
    }
  }
  return std::nullopt;
}

bool is_string_member(const Json& record, const char* key) {
  auto it = record.find(key);
  return it != record.end() && it->is_string();
}

// A member of another type is treated like a missing one, so a number under the key also gives the
// fallback.
std::string string_member(const Json& record, const char* key, std::string fallback = {}) {
  auto it = record.find(key);
  return it != record.end() && it->is_string() ? it->get<std::string>() : std::move(fallback);
}

// Only the boolean true under providerData counts; the text "true" or the number 1 does not.
bool skip_run(const Json& record) {
  auto data = record.find("providerData");
  if (data == record.end() || !data->is_object()) return false;
  auto flag = data->find("skipRun");
  return flag != data->end() && flag->is_boolean() && flag->get<bool>();
}

// Injected context the assistant marks as not to be run.
bool is_hidden_context(const Json& record) {
  // The flag alone is not enough. The first content block must also open with one of the markers,
  // so a flagged message with ordinary text is still converted.
  if (!skip_run(record)) return false;
  auto content = record.find("content");
  if (content == record.end() || !content->is_array() || content->empty()) return false;
  const Json& first = content->front();
  // The check must precede the lookup below, because reading a missing key of a constant object
  // with brackets is undefined.
  if (!first.is_object() || !is_string_member(first, "text")) return false;
  const auto& text = first["text"].get_ref<const std::string&>();
  // The first marker has no closing bracket, so a tag with attributes matches as well.
  for (std::string_view marker : {"<system-reminder", "<command-name>", "<local-command-stdout>"})
    if (text.starts_with(marker)) return true;
  return false;
}

// A file holding bytes that are not UTF-8 is still read.
const kit::JsonlOptions kReadOptions{.require_utf8 = false};

// Every record of the file in order; read failures carry the system's text alone.
Result<std::vector<Json>> read_records(const fs::path& file) {
  return kit::read_jsonl_values(file, {.link = "", .read_failed = ""}, kReadOptions);
}

// Builds a row in one pass over the whole file. Gives nothing when the file cannot be read or
// holds no record that counts as a message, and load_sessions then leaves the file out.
std::optional<QuorelSession> session_row(const fs::path& file) {
  auto records = read_records(file);
  if (!records) return std::nullopt;
  std::uint64_t count = 0;
  std::string first_time, last_time, session_id;
  bool tool_use = false;
  std::optional<std::string> user_title, record_title;
  // First and last follow the order of records in the file, not their times. Messages, tool calls
  // and tool results all pass through here, so each adds one to the count.
  auto counted = [&](const Json& record) {
    std::string at = record_timestamp(record);
    if (first_time.empty()) first_time = at;
    last_time = std::move(at);
    ++count;
  };
  for (const Json& record : *records) {
    if (!record.is_object()) continue;
    const std::string kind = string_member(record, "type");
    if (kind == "message") {
      // A message marked skipRun is left out entirely: it adds nothing to the count and gives
      // neither a time, an id nor a title.
      if (skip_run(record)) continue;
      if (session_id.empty() && is_string_member(record, "sessionId")) session_id = record["sessionId"].get<std::string>();
      counted(record);
      // Once a title is found, later messages are only counted.
      if (user_title || string_member(record, "role") != "user") continue;
      auto content = record.find("content");
      if (content == record.end() || !content->is_array()) continue;
      for (const Json& block : *content) {
        if (!block.is_object() || !is_string_member(block, "text")) continue;
        const auto& text = block["text"].get_ref<const std::string&>();
        // A text that opens with a tag is not used as a title. The next block is tried, and then
        // the next user message, as user_title is still unset.
        if (text.starts_with("<")) continue;
        user_title = kit::cut_chars(text, 100);
        break;
      }
    } else if (kind == "function_call" || kind == "function_call_result") {
      counted(record);
      tool_use = true;
    } else if (kind == "topic") {
      if (!is_string_member(record, "topic")) continue;
      std::string_view topic = utils::trim_unicode_whitespace(record["topic"].get_ref<const std::string&>());
      // A later topic or summary replaces an earlier one, so the last in the file gives the title.
      if (!topic.empty()) record_title = std::string(topic);
    } else if (kind == "summary") {
      if (is_string_member(record, "summary")) record_title = record["summary"].get<std::string>();
    }
  }
  // A file with nothing but topics and summaries gives no row.
  if (count == 0) return std::nullopt;

  QuorelSession row;
  row.session_id = utils::path_to_string(file);
  // The id written in the records wins over the file's name. A file "abc.jsonl" without a
  // sessionId gets "abc".
  if (!session_id.empty()) {
    row.actual_session_id = session_id;
  } else {
    std::string stem = file.stem().string();
    row.actual_session_id = utils::is_valid_utf8(stem) ? stem : "unknown";
  }
  row.file_path = row.session_id;
  row.project_name = name_or(file.parent_path(), "Unknown");
  row.message_count = count;
  // A missing timestamp was already filled in by record_timestamp, but an empty string in the file
  // passes through it, so it is replaced here.
  row.first_message_time = first_time.empty() ? kit::now_text() : first_time;
  row.last_message_time = last_time.empty() ? kit::now_text() : last_time;
  row.last_modified = kit::file_mtime_text(file, kit::Digits::Fewest, kit::WhenUnreadable::Now);
  row.has_tool_use = tool_use;
  // A topic or summary record wins over the first user text, wherever the two stand in the file.
  row.summary = record_title ? record_title : user_title;
  row.provider = std::string(kId);
  row.entrypoint = "cli";
  return row;
}

// Arguments often arrive as JSON inside a string. Such text is parsed into a value, other types
// are passed on as they are, and a missing member gives null.
Json tool_input(const Json& record) {
  auto args = record.find("arguments");
  if (args == record.end()) return nullptr;
  if (!args->is_string()) return *args;
  Json parsed;
  // A true answer from parse means an error, so text that is not JSON becomes null rather than a
  // raw string.
  return utils::json_parse::parse(args->get_ref<const std::string&>(), parsed) ? Json(nullptr) : parsed;
}

// Tries the known places in turn: the text of an output object, a plain output string, content,
// then the content of a nested message. An output of another shape does not end the search, and an
// empty string means none of them fitted.
std::string tool_output(const Json& record) {
  auto output = record.find("output");
  if (output != record.end()) {
    if (output->is_object() && is_string_member(*output, "text")) return (*output)["text"].get<std::string>();
    if (output->is_string()) return output->get<std::string>();
  }
  if (is_string_member(record, "content")) return record["content"].get<std::string>();
  auto message = record.find("message");
  if (message != record.end() && message->is_object() && is_string_member(*message, "content"))
    return (*message)["content"].get<std::string>();
  return {};
}

}  // namespace

// A missing base, or one that is not a folder, gives nothing. Detect then reports no provider,
// while scan_projects and search answer with an error.
std::optional<fs::path> get_base_path(const ReaderContext& ctx) {
  auto base = resolve_base_folder(kBaseFolder, ctx);
  if (!base || !utils::is_directory_followed(*base)) return std::nullopt;
  return fs::path(utils::path_to_string(*base));
}

std::optional<ProviderInfo> detect(const ReaderContext& ctx) {
  auto base = get_base_path(ctx);
  if (!base) return std::nullopt;
  return ProviderInfo{std::string(kId), "CodeBuddy Code", utils::path_to_string(*base),
                      utils::is_directory_followed(*base)};
}

// Only a check: the resolved path is not handed back, so callers go on with the path they had.
// Both sides are resolved first, because a home folder reached through a link would otherwise not
// match a path in its real form.
Result<void> resolve_session_path(const ReaderContext& ctx, std::string_view path) {
  if (!ctx.home) return Error("Could not find home directory");
  auto resolved = [](const fs::path& p) -> Result<fs::path> {
    if (!utils::exists_followed(p)) return p;
    auto real = kit::resolve_real_path(p);
    if (!real) return Error("Path canonicalization error: " + real.message());
    return *real;
  };
  LRV_TRY_ASSIGN(auto candidate, resolved(fs::path(std::string(path))));
  LRV_TRY_ASSIGN(auto base, resolved(*ctx.home / ".codebuddy" / "projects"));
  // No relative components means that the candidate does not lie under the base.
  if (!kit::relative_components(candidate, base))
    return Error("Session path is outside CodeBuddy projects directory: " + std::string(path));
  return ok();
}

// Strings are passed on unchecked and integers are read as milliseconds. A missing value, a
// fraction or another type gives the present time, so such a record gets a different time on each
// load.
std::string record_timestamp(const Json& record) {
  auto at = record.is_object() ? record.find("timestamp") : record.end();
  if (at == record.end()) return kit::now_text();
  if (at->is_string()) return at->get<std::string>();
  std::optional<std::string> text;
  // Tested before the general integer case, which is also true for unsigned values. A value above
  // the signed maximum would turn negative in the cast, so it is left without a text and ends as
  // the present time.
  if (at->is_number_unsigned()) {
    auto v = at->get<std::uint64_t>();
    if (v <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      text = kit::millis_text(static_cast<std::int64_t>(v));
  } else if (at->is_number_integer()) {
    text = kit::millis_text(at->get<std::int64_t>());
  }
  return text ? std::move(*text) : kit::now_text();
}

// The three text kinds become one "text" block, with an empty text when the member is missing or
// not a string. An image reference is kept whole, and other kinds give nothing and are dropped by
// convert_records.
std::optional<Json> normalize_content_part(const Json& part) {
  if (!part.is_object() || !is_string_member(part, "type")) return std::nullopt;
  const auto& type = part["type"].get_ref<const std::string&>();
  if (type == "text" || type == "input_text" || type == "output_text") {
    Json out = Json::object();
    out["type"] = "text";
    out["text"] = string_member(part, "text");
    return out;
  }
  if (type == "image_blob_ref") return part;
  return std::nullopt;
}

Result<std::vector<QuorelProject>> scan_projects(const ReaderContext& ctx) {
  auto base = get_base_path(ctx);
  if (!base) return Error("CodeBuddy projects path not found");
  std::vector<QuorelProject> rows;
  for_each_entry(*base, [&](const fs::path& folder) {
    struct stat st {};
    // Uses lstat, so a link to a folder is not taken for a project.
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
    std::vector<fs::path> samples;
    std::uint64_t sessions = 0, estimate = 0;
    // Seconds since the epoch; 0 stands for no usable time.
    std::int64_t newest = 0;
    for_each_entry(folder, [&](const fs::path& file) {
      if (!is_session_name(file) || kit::is_link_by_own_metadata(file)) return;
      struct stat fst {};
      // A file that cannot be examined still counts as a session, but adds nothing to the estimate
      // or the newest time.
      const bool stated = ::stat(file.c_str(), &fst) == 0;
      // Only a regular file is opened: a FIFO would block the probe.
      if (stated && S_ISREG(fst.st_mode) && samples.size() < kSampleFiles) samples.push_back(file);
      if (stated) {
        // Divided file by file, so each remainder is lost: two files of 900 bytes give 1 + 1 = 2,
        // not 1800 / 500 = 3.
        estimate += static_cast<std::uint64_t>(fst.st_size) / kBytesPerMessage;
        if (fst.st_mtim.tv_sec >= 0) newest = std::max<std::int64_t>(newest, fst.st_mtim.tv_sec);
      }
      ++sessions;
    });
    // A folder without session files is not a project and gets no row.
    if (sessions == 0) return;

    const std::string folder_name = name_or(folder, "Unknown");
    kit::ProjectPlace place{.name = {}, .path = utils::path_to_string(folder), .actual_path = {}};
    // The sources run from the most to the least exact: a folder recorded in a session, then one
    // decoded from the project folder's name, then the project folder itself.
    if (auto cwd = probe_cwd(samples)) {
      place.actual_path = *cwd;
      // The folder name is passed along as the fallback for a path without a usable last
      // component.
      place.name = kit::last_component_text(*cwd, folder_name);
    } else if (auto decoded = utils::decode_project_dir_name(folder_name)) {
      place.actual_path = *decoded;
      place.name = kit::last_component_text(*decoded, folder_name);
    } else {
      // Without a known working folder the row points at the store's own folder. The name is what
      // follows the last dash, so "my-app" gives "app", and a name without a dash is kept whole.
      place.actual_path = place.path;
      auto dash = folder_name.rfind('-');
      place.name = dash == std::string::npos ? folder_name : folder_name.substr(dash + 1);
    }
    std::optional<std::string> newest_text;
    // With no usable file time the text stays unset and the row shows the present time.
    if (newest > 0) newest_text = kit::epoch_seconds_text(newest);
    // The counts are estimates from the files' sizes and times.
    kit::SessionTotals totals{.session_count = sessions,
                              .message_count = estimate,
                              .last_modified = newest_text ? *newest_text : kit::now_text()};
    rows.push_back(kit::project_row(std::move(place), std::move(totals), {.provider = kId}));
  });
  kit::sort_newest_first_by_text(rows, [](const auto& row) -> const std::string& { return row.last_modified; });
  return rows;
}

Result<std::vector<QuorelSession>> load_sessions(const ReaderContext& ctx, std::string_view project_path) {
  if (utils::trim_unicode_whitespace(project_path).empty()) return Error("project_path is required");
  const fs::path project{std::string(project_path)};
  // A project folder that is gone gives an empty list, not an error.
  if (!utils::is_directory_followed(project)) return std::vector<QuorelSession>{};
  // Must pass before the folder is listed, as the path comes from the caller.
  LRV_TRY(resolve_session_path(ctx, project_path));
  // The check above resolves links, so a link that leads to a place inside the store would pass
  // it. The link itself has to be refused here.
  if (kit::is_link_by_own_metadata(project))
    return Error("Project path must not be a symlink: " + std::string(project_path));
  std::vector<QuorelSession> rows;
  for_each_entry(project, [&](const fs::path& entry) {
    if (!is_session_name(entry) || kit::is_link_by_own_metadata(entry)) return;
    // A file that cannot be read, or that holds no counted record, is left out without failing the
    // whole list.
    if (auto row = session_row(project / entry.filename())) rows.push_back(std::move(*row));
  });
  kit::sort_newest_first_by_text(rows, [](const auto& row) -> const std::string& { return row.last_modified; });
  return rows;
}

namespace {

// The file a session path names, once the load's checks pass.
Result<fs::path> checked_session_file(const ReaderContext& ctx, std::string_view session_path) {
  fs::path file{std::string(session_path)};
  // Tested first so that a missing file gets its own message; resolve_session_path does not refuse
  // a path for being absent.
  if (!utils::exists_followed(file)) return Error("Session file not found: " + std::string(session_path));
  LRV_TRY(resolve_session_path(ctx, session_path));
  // A link inside the store could be swapped for one that leads out between
  // the check and the read.
  if (kit::is_link_by_own_metadata(file)) return Error("Session file cannot be a symlink");
  return file;
}

// Converts the records in file order. The id counter and the session id build up along the way, so
// a part of a file would not give the same messages as the whole.
std::vector<QuorelMessage> convert_records(const std::vector<Json>& records) {
  std::vector<QuorelMessage> out;
  std::uint64_t counter = 0;
  std::string session_id;
  auto uuid_of = [&](const Json& record, std::string_view prefix) {
    // Raised even when the record has its own id. If the first message has one and a tool call
    // without one follows, the call becomes "codebuddy-fc-2". The numbers stay the same on each
    // load as long as the file's earlier records do.
    ++counter;
    return string_member(record, "id", std::string(prefix) + std::to_string(counter));
  };
  for (const Json& record : records) {
    if (!record.is_object()) continue;
    const std::string kind = string_member(record, "type");
    std::string at = record_timestamp(record);
    // Taken from the first record of any kind that has one. Messages converted before that record
    // carry an empty session id.
    if (session_id.empty() && is_string_member(record, "sessionId")) session_id = record["sessionId"].get<std::string>();
    if (kind == "message") {
      // Skipped before uuid_of runs, so hidden records use up no number.
      if (!is_string_member(record, "role") || is_hidden_context(record)) continue;
      std::string uuid = uuid_of(record, "codebuddy-");
      std::string role = record["role"].get<std::string>();
      // The type has three values, and a role outside them maps to "user" while the role itself is
      // kept: a role "tool" gives type "user" and role "tool".
      std::string type = role == "system" || role == "assistant" ? role : "user";
      Json blocks = Json::array();
      if (auto content = record.find("content"); content != record.end() && content->is_array())
        for (const Json& part : *content)
          if (auto block = normalize_content_part(part)) blocks.push_back(std::move(*block));
      auto m = records::new_quorel_message(std::string(kId), std::move(uuid), session_id, std::move(at),
                                           std::move(type), std::move(role), blocks, std::nullopt);
      // A message whose parts were all dropped is kept, but without content rather than with an
      // empty array.
      if (blocks.empty()) m.content.reset();
      out.push_back(std::move(m));
    } else if (kind == "function_call") {
      std::string uuid = uuid_of(record, "codebuddy-fc-");
      Json block = Json::object();
      block["type"] = "tool_use";
      // The same callId goes into tool_use_id of the result below, which is what ties a result to
      // its call.
      block["id"] = string_member(record, "callId");
      // This fallback is also listed in conversion_text_may_hold and must stay the same in both
      // places.
      block["name"] = string_member(record, "name", "unknown_tool");
      block["input"] = tool_input(record);
      out.push_back(records::new_quorel_message(std::string(kId), std::move(uuid), session_id, std::move(at),
                                                "assistant", "assistant", Json::array({std::move(block)}),
                                                std::nullopt));
    } else if (kind == "function_call_result") {
      std::string uuid = uuid_of(record, "codebuddy-fcr-");
      Json block = Json::object();
      block["type"] = "tool_result";
      block["tool_use_id"] = string_member(record, "callId");
      block["content"] = tool_output(record);
      // The member is written only for errors; other results do not carry it at all.
      if (string_member(record, "status") == "error") block["is_error"] = true;
      auto m = records::new_quorel_message(std::string(kId), std::move(uuid), session_id, std::move(at), "user",
                                           "user", Json::array({block}), std::nullopt);
      // The content array above holds its own copy, so the block can be moved here.
      m.tool_use_result = std::move(block);
      out.push_back(std::move(m));
    }
  }
  return out;
}

// Whether a lowered query could hold in a text the conversion writes itself
// rather than takes from the file: the block kinds and the name of a call
// without one. Each stands as a whole string value, joined to nothing.
bool conversion_text_may_hold(std::string_view lowered) {
  // A new text that convert_records writes into blocks on its own must be added here. Otherwise
  // the screen could drop a file that holds a hit, because the text is not among the file's bytes.
  constexpr std::string_view kOwnTexts[] = {"text", "tool_use", "tool_result", "unknown_tool"};
  return kit::some_text_holds(kOwnTexts, lowered);
}

}  // namespace

Result<std::vector<QuorelMessage>> load_messages(const ReaderContext& ctx, std::string_view session_path) {
  // The checks come before the read, and their error is returned as it is, as is a failure to
  // read.
  LRV_TRY_ASSIGN(auto file, checked_session_file(ctx, session_path));
  LRV_TRY_ASSIGN(auto records, read_records(file));
  return convert_records(records);
}

Result<std::vector<QuorelMessage>> search(const ReaderContext& ctx, std::string_view query, std::uint64_t limit) {
  auto base = get_base_path(ctx);
  if (!base) return Error("CodeBuddy not found");
  // Collects the hits up to the limit and tells the loops below when to stop.
  kit::SearchHits hits(query, limit, kit::ZeroLimit::NoHit);
  // A file whose bytes cannot give a hit is not converted. Without the
  // screen (a query the screen cannot take) every file is, and every one
  // passes it for a query the conversion's own texts could hold.
  const std::string lowered = utils::to_lower_unicode(query);
  const auto screen = kit::TextScreen::build(lowered, conversion_text_may_hold(lowered));
  // One buffer serves all files of the walk, which saves an allocation for each.
  kit::ReadBuffer buffer;
  std::error_code ec;
  // Folders without permission are skipped instead of ending the walk, and links to folders are
  // not entered, which is the iterator's default.
  for (fs::recursive_directory_iterator it(*base, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    if (!is_session_name(it->path())) continue;
    // Asked before the next file is checked or read, so nothing more is opened once the limit is
    // reached.
    if (hits.full()) break;
    auto file = checked_session_file(ctx, utils::path_to_string(it->path()));
    // A file that fails the load's checks is passed over, so one link in the store does not end
    // the search.
    if (!file) continue;
    // Read as the load reads it: a regular file, links followed.
    auto bytes = kit::read_file_reusing(*file, buffer);
    if (!bytes) continue;
    // The screen works on raw bytes and can only rule a file out; whether a message matches is
    // decided by the offer below.
    if (screen && !screen->some_message_may_hold(*bytes)) continue;
    // The whole file is converted even for one hit, so that generated ids agree with those
    // load_messages gives.
    for (auto& m : convert_records(kit::json_values(*bytes, kReadOptions)))
      if (hits.offer(std::move(m))) return std::move(hits).take();
  }
  return std::move(hits).take();
}

namespace {

// Fits load_sessions to the signature the reader table needs; the flag has no effect here.
Result<std::vector<QuorelSession>> reader_sessions(const ReaderContext& ctx, std::string_view project_path, bool) {
  return load_sessions(ctx, project_path);
}

constexpr ReaderOps kReader{
    .detect = detect,
    .scan_projects = scan_projects,
    .load_sessions = reader_sessions,
    .load_messages = load_messages,
    .search = search_unfiltered<search>,
};

}  // namespace

namespace {
constexpr StatsPathTests kStatsPaths{.session_in_roots = true, .project_in_roots = true};
// Names a project by the last folder of its path, without reading any session.
std::string project_fallback(const ReaderContext&, std::string_view project_path) {
  return kit::own_folder_name(project_path);
}
constexpr StatsNaming kNaming{.listing_label = "codebuddy", .project_scan = true, .project_fallback = project_fallback};
}  // namespace

const ProviderParts& parts() {
  // Built once, on the first call. The tables it points to have static lifetime, so the reference
  // and its pointers stay good for the whole run.
  static const ProviderParts p{
      .base_folder = kBaseFolder, .reader = &kReader, .stats_paths = &kStatsPaths, .stats_naming = &kNaming};
  return p;
}

}  // namespace lorevane::providers::codebuddy
