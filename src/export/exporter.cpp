#include "export/exporter.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "commands/session/load.hpp"
#include "export/html_report.hpp"
#include "platform/known_folders.hpp"
#include "platform/process.hpp"
#include "records/message.hpp"
#include "utils/flags.hpp"
#include "utils/lines.hpp"
#include "utils/fs.hpp"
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

bool valid_utf8(std::string_view s) { return utils::to_valid_utf8(s) == s; }

// Lines through an 8 KiB buffer; a line feed ends a line and a carriage
// return before it is dropped.
Result<std::vector<SortedJson>> read_line_values(int fd) {
  std::vector<SortedJson> values;
  std::string line;
  auto take = [&]() -> Result<void> {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!valid_utf8(line)) return Error("Failed to read line: stream did not contain valid UTF-8");
    if (!utils::is_blank_line(line)) {
      SortedJson v = SortedJson::parse(line, nullptr, /*allow_exceptions=*/false);
      if (!v.is_discarded()) values.push_back(std::move(v));
    }
    line.clear();
    return ok();
  };
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error("Failed to read line: " + platform::os_error_text(errno));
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
  return values;
}

Result<std::string> pretty_array(const std::vector<SortedJson>& values, std::string_view failure) {
  try {
    return SortedJson(values).dump(2);
  } catch (const std::exception& e) {
    return Error(fmt::format("{}: {}", failure, e.what()));
  }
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

Result<void> write_output(const fs::path& output, std::string_view text) {
  const fs::path temp = export_temp_path(output, records::new_uuid_v4());
  // The temporary file is created new without following links, and the
  // replace refuses a target that is a link, so nothing is written through one.
  auto written = utils::write_temp_file(temp, text);
  if (!written) return Error(fmt::format("Failed to write {}: {}", output.string(), written.error()));
  auto replaced = utils::replace_file(temp, output);
  if (!replaced) {
    ::unlink(temp.c_str());
    return Error(fmt::format("Failed to write {}: {}", output.string(), replaced.error()));
  }
  return ok();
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
    if (!valid_utf8(stem)) continue;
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
  utils::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return Error("Failed to read session file: " + platform::os_error_text(errno));
  return read_line_values(fd.get());
}

std::string export_title(const std::vector<SortedJson>& lines, const fs::path& session_file) {
  std::string text;
  for (auto it = lines.rbegin(); it != lines.rend(); ++it)
    if (trimmed_string(*it, "ai-title", "aiTitle", text)) return text;
  for (const auto& l : lines)
    if (trimmed_string(l, "summary", "summary", text)) return text;
  std::string stem = session_file.filename().empty() ? "" : session_file.stem().string();
  return !stem.empty() && valid_utf8(stem) ? stem : "session";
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
  auto lines = read_export_messages(*session);
  if (!lines) return fail(lines.error(), 1);
  if (lines->empty()) return fail(fmt::format("No messages found in {}", session->string()), 1);

  std::string text;
  if (format == "json") {
    auto array = pretty_array(*lines, "Failed to serialize JSON");
    if (!array) return fail(array.error(), 1);
    text = std::move(*array);
  } else {
    text = render_export_html(*lines, export_title(*lines, *session));
  }

  if (!output) {
    out << text << '\n';
    out.flush();
    return out ? 0 : 1;
  }
  if (auto w = write_output(*output, text); !w) return fail(w.error(), 1);
  err << fmt::format("Exported {} message(s) to {}", lines->size(), *output) << '\n';
  return 0;
}

int run_export_cli(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  return run_cli_export(std::vector<std::string>(argv, argv + argc), out, err);
}

Result<std::string> session_file_to_json_array(const fs::path& path) {
  auto fd = utils::open_regular_file(path);
  if (!fd) return Error("Failed to read session file: " + fd.message());
  LRV_TRY_ASSIGN(auto values, read_line_values(fd->get()));
  return pretty_array(values, "Failed to serialize JSON array");
}

Json to_json(const ExportResult& r) {
  Json j = Json::object();
  j["content"] = r.content;
  j["format"] = r.format;
  j["sessionId"] = r.session_id;
  return j;
}

Result<ExportResult> export_session(std::string_view session_file_path, std::string_view format,
                                    const std::vector<fs::path>& roots) {
  const fs::path path(session_file_path);
  if (!path.is_absolute()) return Error("session_file_path must be absolute");
  if (has_dotdot(path)) return Error("session_file_path cannot contain '..' components");
  // The page chooses the path, so it must name a session log of ours.
  LRV_TRY_ASSIGN(auto checked, commands::session::check_session_path(session_file_path, roots));
  struct ::stat st {};
  if (::stat(checked.c_str(), &st) != 0)
    return Error(fmt::format("Session file not found: {}", session_file_path));
  std::string stem = checked.filename().empty() ? "" : checked.stem().string();
  std::string session_id = !stem.empty() && valid_utf8(stem) ? stem : "unknown";
  if (format != "json") return Error(fmt::format("Unsupported export format '{}': must be 'json'", format));
  LRV_TRY_ASSIGN(auto content, session_file_to_json_array(checked));
  return ExportResult{std::move(content), std::string(format), std::move(session_id)};
}

Result<Json> export_session_cmd(const Args& args, App& app) {
  auto path = args.required<std::string>("sessionFilePath");
  auto format = args.required<std::string>("format");
  namespace session = commands::session;
  LRV_TRY_ASSIGN(auto result,
                 export_session(path, format, session::allowed_session_roots(session::custom_quorel_folders(app))));
  return to_json(result);
}

}  // namespace lorevane::exporter
