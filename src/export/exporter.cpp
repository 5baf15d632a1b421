#include "export/exporter.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

#include <fmt/format.h>

#include "commands/session/load_commands.hpp"
#include "export/html_report.hpp"
#include "platform/known_folders.hpp"
#include "platform/process.hpp"
#include "providers/quorel/load.hpp"
#include "records/message.hpp"
#include "utils/json_parse.hpp"
#include "utils/flags.hpp"
#include "utils/fs.hpp"
#include "utils/lines.hpp"
#include "utils/paths.hpp"
#include "utils/text.hpp"
#include "utils/walk.hpp"
#include "utils/write_replace.hpp"

namespace lorevane::exporter {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kUsage =
    "Usage: --export <session-id|/abs/path.jsonl> [--format html|json] [--output <file>]\n"
    "\n"
    "Export a single session to a standalone HTML report (default) or raw JSON\n"
    "without launching the GUI. <session-id> is resolved under ~/.quorel/projects\n"
    "(an id prefix is accepted when unambiguous). Without --output, the result is\n"
    "written to stdout.";

bool has_dotdot(const fs::path& p) {
  for (const auto& part : p)
    if (part == "..") return true;
  return false;
}

bool valid_session_id(std::string_view v) {
  if (v.empty()) return false;
  for (char c : v)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
      return false;
  return true;
}


using ByteSink = std::function<Result<void>(std::string_view)>;
using ValueSink = std::function<Result<void>(SortedJson&&)>;

// Lines through an 8 KiB buffer; a line feed ends a line and a carriage
// return before it is dropped. Only one line is held at a time, so a large
// session is read in bounded memory.
Result<void> for_each_line_value(int fd, const ValueSink& sink) {
  std::string line;
  auto take = [&]() -> Result<void> {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!utils::is_valid_utf8(line)) return Error("Failed to read line: stream did not contain valid UTF-8");
    if (!utils::is_blank_line(line)) {
      // A line holding a number no double holds is passed over, as the
      // library's writer would not give it back as written.
      SortedJson v;
      if (!utils::json_parse::parse(line, v) && !utils::json_parse::holds_number_text(v)) LRV_TRY(sink(std::move(v)));
    }
    line.clear();
    return ok();
  };
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error("Failed to read line: " + utils::os_error_text(errno));
    }
    if (n == 0) break;
    std::string_view chunk(buf, static_cast<std::size_t>(n));
    for (std::size_t nl; (nl = chunk.find('\n')) != std::string_view::npos; chunk.remove_prefix(nl + 1)) {
      line.append(chunk.substr(0, nl));
      LRV_TRY(take());
    }
    line.append(chunk);
  }
  if (!line.empty()) LRV_TRY(take());
  return ok();
}

Result<std::vector<SortedJson>> read_line_values(int fd) {
  std::vector<SortedJson> values;
  LRV_TRY(for_each_line_value(fd, [&](SortedJson&& v) -> Result<void> {
    values.push_back(std::move(v));
    return ok();
  }));
  return values;
}

Result<void> rewind(int fd) {
  if (::lseek(fd, 0, SEEK_SET) != 0) return Error("Failed to read session file: " + utils::os_error_text(errno));
  return ok();
}

// The pretty array one element at a time: an element dumped alone and
// indented one level is what the whole array's dump holds (strings carry no
// raw line feeds), so the bytes match.
class PrettyArrayWriter {
 public:
  PrettyArrayWriter(const ByteSink& sink, std::string_view failure) : sink_(sink), failure_(failure) {}
  Result<void> add(const SortedJson& v) {
    std::string text;
    try {
      text = v.dump(2);
    } catch (const std::exception& e) {
      return Error(fmt::format("{}: {}", failure_, e.what()));
    }
    std::string piece = count_++ ? ",\n  " : "[\n  ";
    piece.reserve(piece.size() + text.size() + text.size() / 8);
    for (char c : text) {
      piece += c;
      if (c == '\n') piece += "  ";
    }
    return sink_(piece);
  }
  Result<void> finish() { return sink_(count_ ? "\n]" : "[]"); }

 private:
  const ByteSink& sink_;
  std::string_view failure_;
  std::size_t count_ = 0;
};

Result<void> stream_pretty_array(int fd, const ByteSink& sink, std::string_view failure) {
  PrettyArrayWriter writer(sink, failure);
  LRV_TRY(for_each_line_value(fd, [&](SortedJson&& v) { return writer.add(v); }));
  return writer.finish();
}

const std::string* trimmed_string(const SortedJson& v, std::string_view type, std::string_view key,
                                  std::string& out) {
  if (!v.is_object()) return nullptr;
  auto t = v.find("type");
  if (t == v.end() || !t->is_string() || t->get_ref<const std::string&>() != type) return nullptr;
  auto s = v.find(key);
  if (s == v.end() || !s->is_string()) return nullptr;
  out = std::string(utils::trim_unicode_whitespace(s->get_ref<const std::string&>()));
  return out.empty() ? nullptr : &out;
}

// The title's candidates, gathered one line at a time.
struct TitleFacts {
  std::optional<std::string> newest_ai_title, first_summary;
  void add(const SortedJson& v) {
    std::string text;
    if (trimmed_string(v, "ai-title", "aiTitle", text)) newest_ai_title = text;
    else if (!first_summary && trimmed_string(v, "summary", "summary", text)) first_summary = text;
  }
  std::string title(const fs::path& session_file) const {
    if (newest_ai_title) return *newest_ai_title;
    if (first_summary) return *first_summary;
    std::string stem = session_file.filename().empty() ? "" : session_file.stem().string();
    return !stem.empty() && utils::is_valid_utf8(stem) ? stem : "session";
  }
};

// Writes go out in pieces of about 64 KiB so the document never sits whole
// in memory.
class BufferedWriter {
 public:
  explicit BufferedWriter(utils::Replacement& out) : out_(out) {}
  Result<void> write(std::string_view bytes) {
    buf_.append(bytes);
    return buf_.size() >= kChunk ? flush() : ok();
  }
  Result<void> flush() {
    LRV_TRY(out_.write(buf_));
    buf_.clear();
    return ok();
  }

 private:
  static constexpr std::size_t kChunk = 64 * 1024;
  utils::Replacement& out_;
  std::string buf_;
};

// `produce` writes the document into the temporary file, which then
// replaces `output` (and takes the mode of a file it replaces).
Result<void> write_output(const fs::path& output, const std::function<Result<void>(const ByteSink&)>& produce) {
  const fs::path temp = export_temp_path(output, records::new_uuid_v4());
  // The message names the output file and the system's error alone: the
  // temporary file is ours, the user never asked for it. The replace
  // refuses a target that is a link, so nothing is written through one.
  utils::ReplaceOptions options;
  options.texts = {"{1}", "{1}", "{1}"};
  auto fail = [&](std::string_view why) { return Error(fmt::format("Failed to write {}: {}", output.string(), why)); };
  auto replacement = utils::Replacement::begin(output, temp.filename().native(), options);
  if (!replacement) return fail(replacement.error());
  BufferedWriter file(*replacement);
  if (auto r = produce([&](std::string_view bytes) { return file.write(bytes); }); !r) return fail(r.error());
  if (auto r = file.flush(); !r) return fail(r.error());
  if (auto r = replacement->commit(); !r) return fail(r.error());
  return ok();
}

// The second pass: every visible line rendered and handed on as it is read.
Result<void> stream_html(int fd, const ExportHeadFacts& facts, const std::string& title, const ByteSink& sink) {
  LRV_TRY(sink(render_export_html_head(facts, title)));
  bool first = true;
  LRV_TRY(for_each_line_value(fd, [&](SortedJson&& v) -> Result<void> {
    if (!is_visible_in_export(v)) return ok();
    if (!first) LRV_TRY(sink("\n"));
    first = false;
    return sink(render_export_message(v));
  }));
  return sink(kExportHtmlTail);
}

}  // namespace

fs::path export_temp_path(const fs::path& output, std::string_view uuid) {
  std::string name = output.filename().string();
  auto dot = name.rfind('.');
  if (dot != std::string::npos && dot != 0) name.resize(dot);
  return output.parent_path() / fmt::format("{}.tmp.{}", name, uuid);
}

Result<fs::path> resolve_export_session(std::string_view value, const std::optional<fs::path>& home) {
  const fs::path v(value);
  if (v.is_absolute()) {
    if (has_dotdot(v)) return Error("Session path cannot contain '..' components");
    if (v.extension() != ".jsonl") return Error("Session path must point to a .jsonl file");
    struct ::stat st {};
    if (::lstat(v.c_str(), &st) != 0) return Error(fmt::format("Session file not found: {}", value));
    if (S_ISLNK(st.st_mode)) return Error("Session path cannot be a symlink");
    if (S_ISDIR(st.st_mode)) return Error(fmt::format("Session path is not a regular file: {}", value));
    return v;
  }
  if (!valid_session_id(value))
    return Error(fmt::format(
        "'{}' is not an absolute .jsonl path or a valid session id (allowed: letters, digits, '_', '-')", value));
  if (!home) return Error("Could not determine home directory");
  const fs::path projects = *home / ".quorel" / "projects";
  std::error_code ec;
  if (!fs::is_directory(projects, ec))
    return Error(fmt::format("Quorel projects directory not found: {}", projects.string()));

  std::vector<fs::path> exact, prefix;
  for (const auto& file : utils::list_project_session_files(projects)) {
    std::string stem = file.stem().string();
    if (!utils::is_valid_utf8(stem)) continue;
    if (stem == value) exact.push_back(file);
    else if (stem.starts_with(value)) prefix.push_back(file);
  }
  const auto& candidates = exact.empty() ? prefix : exact;
  if (candidates.empty())
    return Error(fmt::format("No session found matching '{}' under {}", value, projects.string()));
  if (candidates.size() > 1)
    return Error(fmt::format("'{}' is ambiguous \u2014 {} sessions match; use the full id or an absolute path", value,
                             candidates.size()));
  return candidates.front();
}

Result<std::vector<SortedJson>> read_export_messages(const fs::path& path) {
  auto fd = utils::open_regular_file(path);
  if (!fd) return Error("Failed to read session file: " + fd.message());
  return read_line_values(fd->get());
}

std::string export_title(const std::vector<SortedJson>& lines, const fs::path& session_file) {
  TitleFacts facts;
  for (const auto& l : lines) facts.add(l);
  return facts.title(session_file);
}

int run_cli_export(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  auto fail = [&](std::string_view text, int code) {
    err << text << '\n';
    return code;
  };
  auto value = utils::find_flag_value(args, "--export");
  if (!value) return fail(kUsage, 2);
  std::string format = utils::find_flag_value(args, "--format").value_or("html");
  if (format != "html" && format != "json")
    return fail(fmt::format("Unsupported --format '{}' (expected 'html' or 'json')", format), 2);
  auto output = utils::find_flag_value(args, "--output");

  auto session = resolve_export_session(*value, platform::home_dir());
  if (!session) return fail(session.error(), 1);
  auto opened = utils::open_regular_file(*session);
  if (!opened) return fail("Failed to read session file: " + opened.message(), 1);
  utils::UniqueFd fd = std::move(opened).value();

  // First pass: what the head needs and whether there is anything at all.
  std::size_t count = 0;
  ExportHeadFacts head;
  TitleFacts title;
  auto facts = for_each_line_value(fd.get(), [&](SortedJson&& v) -> Result<void> {
    ++count;
    if (format == "html") {
      head.add(v);
      title.add(v);
    }
    return ok();
  });
  if (!facts) return fail(facts.error(), 1);
  if (count == 0) return fail(fmt::format("No messages found in {}", session->string()), 1);
  if (auto r = rewind(fd.get()); !r) return fail(r.error(), 1);

  const std::string title_text = format == "html" ? title.title(*session) : "";
  auto produce = [&](const ByteSink& sink) -> Result<void> {
    if (format == "json") return stream_pretty_array(fd.get(), sink, "Failed to serialize JSON");
    return stream_html(fd.get(), head, title_text, sink);
  };

  if (!output) {
    auto written = produce([&](std::string_view bytes) -> Result<void> {
      out << bytes;
      if (!out) return Error("Failed to write to stdout");
      return ok();
    });
    if (!written) return fail(written.error(), 1);
    out << '\n';
    out.flush();
    return out ? 0 : 1;
  }
  if (auto w = write_output(*output, produce); !w) return fail(w.error(), 1);
  err << fmt::format("Exported {} message(s) to {}", count, *output) << '\n';
  return 0;
}

int run_export_cli(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  return run_cli_export(std::vector<std::string>(argv, argv + argc), out, err);
}

Result<std::string> session_file_to_json_array(const fs::path& path) {
  auto fd = utils::open_regular_file(path);
  if (!fd) return Error("Failed to read session file: " + fd.message());
  std::string text;
  // The indented array is a little larger than the log; room reserved up
  // front is only touched as it fills, while growing by doubling would copy
  // the text and hold it twice for a moment.
  struct ::stat st {};
  if (::fstat(fd->get(), &st) == 0 && st.st_size > 0)
    text.reserve(static_cast<std::size_t>(st.st_size) + static_cast<std::size_t>(st.st_size) / 2);
  LRV_TRY(stream_pretty_array(fd->get(), [&](std::string_view bytes) -> Result<void> {
    text.append(bytes);
    return ok();
  }, "Failed to serialize JSON array"));
  return text;
}

Json to_json(const ExportResult& r) { return to_json(ExportResult(r)); }

Json to_json(ExportResult&& r) {
  // The content is the whole session as text: moved, not copied. It goes in
  // last, because the object's members are copied when it grows.
  Json j = Json::object();
  j["content"] = nullptr;
  j["format"] = r.format;
  j["sessionId"] = r.session_id;
  j["content"] = std::move(r.content);
  return j;
}

Result<ExportResult> export_session(std::string_view session_file_path, std::string_view format,
                                    const std::vector<fs::path>& roots) {
  const fs::path path(session_file_path);
  if (!path.is_absolute()) return Error("session_file_path must be absolute");
  if (has_dotdot(path)) return Error("session_file_path cannot contain '..' components");
  // The page chooses the path, so it must name a session log of ours.
  LRV_TRY_ASSIGN(auto checked, providers::quorel::check_session_path(session_file_path, roots));
  struct ::stat st {};
  if (::stat(checked.c_str(), &st) != 0)
    return Error(fmt::format("Session file not found: {}", session_file_path));
  std::string stem = checked.filename().empty() ? "" : checked.stem().string();
  std::string session_id = !stem.empty() && utils::is_valid_utf8(stem) ? stem : "unknown";
  if (format != "json") return Error(fmt::format("Unsupported export format '{}': must be 'json'", format));
  LRV_TRY_ASSIGN(auto content, session_file_to_json_array(checked));
  return ExportResult{std::move(content), std::string(format), std::move(session_id)};
}

Result<Json> export_session_cmd(const Args& args, App& app) {
  auto path = args.required<std::string>("sessionFilePath");
  auto format = args.required<std::string>("format");
  namespace session = commands::session;
  LRV_TRY_ASSIGN(auto result,
                 export_session(path, format, session::readable_session_roots(session::custom_quorel_folders(app))));
  return to_json(std::move(result));
}

}  // namespace lorevane::exporter
