/*
 * Turns a resume command received as text into an argument vector and hands it to the platform's
 * terminal opener. The command must begin with a prefix from the provider rows and end in a plain
 * id; the folder and the extra arguments have checks of their own. open_resume_in_terminal runs
 * these checks in turn, and the first error ends the call before a terminal is opened. The vector
 * is then built from the matched row's program and tail, with only the id taken from the command
 * text.
 */
#include "commands/session/resume.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include <fmt/format.h>

#include "platform/terminal.hpp"
#include "utils/text.hpp"

namespace lorevane::commands::session {

namespace {

constexpr std::size_t kMaxCommandBytes = 512;
constexpr std::size_t kMaxExtraArgs = 32;
constexpr std::size_t kMaxArgBytes = 128;

// Plain ASCII ranges, independent of the locale: a byte of a multi-byte UTF-8 character fails, so
// ids and extra arguments are ASCII only.
bool is_alnum(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// No prefix is another's beginning, so the rows' order does not matter.
const providers::ResumeCommand* matching_prefix(std::string_view command, std::span<const providers::ProviderRow> rows) {
  // Rows without parts are skipped. The result points into the matching row's parts and is not a
  // copy.
  for (const auto& row : rows)
    if (const providers::ProviderParts* parts = row.parts_or_null())
      for (const auto& resume : parts->resume)
        if (command.starts_with(resume.prefix)) return &resume;
  return nullptr;
}

bool is_resume_id(std::string_view id) {
  // The empty test comes first because front() needs a character; a command that is only a prefix
  // ends here with an empty id.
  return !id.empty() && is_alnum(id.front()) &&
         std::all_of(id.begin(), id.end(), [](char c) { return is_alnum(c) || c == '-' || c == '_'; });
}

bool is_prohibited(char c) {
  static constexpr std::string_view kShell = "\t\n\r !\"$&'();<>\\`|";
  return kShell.find(c) != std::string_view::npos;
}

bool is_allowed(char c) {
  static constexpr std::string_view kSigns = "+,-./:=_";
  return is_alnum(c) || kSigns.find(c) != std::string_view::npos;
}

}  // namespace

Result<void> validate_resume_command(std::string_view command, std::span<const providers::ProviderRow> rows) {
  if (command.size() > kMaxCommandBytes) return Error("Resume command is too long");
  const providers::ResumeCommand* row = matching_prefix(command, rows);
  if (!row) return Error("Not a recognized resume command");
  if (!is_resume_id(command.substr(row->prefix.size()))) return Error("Resume command has an invalid session id");
  return ok();
}

Result<std::optional<std::string>> validate_working_directory(const std::optional<std::string>& cwd) {
  if (!cwd) return std::optional<std::string>();
  struct ::stat st {};
  // The absolute test comes first, so a relative path is never looked up against the process's own
  // folder. An empty string is refused here too, unlike an absent one.
  if (!std::filesystem::path(*cwd).is_absolute() || ::stat(cwd->c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return Error("Working directory must be an existing absolute path");
  return cwd;
}

Result<std::vector<std::string>> validate_extra_cli_args(const std::vector<std::string>& args) {
  if (args.size() > kMaxExtraArgs) return Error("Too many extra CLI arguments (maximum 32)");
  std::vector<std::string> out;
  for (const auto& raw : args) {
    std::string arg(utils::trim_unicode_whitespace(raw));
    if (arg.empty()) continue;
    // Measured after trimming, so outer whitespace does not count towards the limit.
    if (arg.size() > kMaxArgBytes) return Error(fmt::format("CLI argument is too long (maximum 128 chars): '{}'", arg));
    // No character of this set is in the allowed one either, so testing it first only selects the
    // more specific message.
    if (std::any_of(arg.begin(), arg.end(), is_prohibited))
      return Error(fmt::format("CLI argument contains prohibited shell metacharacters: '{}'", arg));
    if (!std::all_of(arg.begin(), arg.end(), is_allowed))
      return Error(fmt::format("CLI argument contains invalid characters: '{}'", arg));
    out.push_back(std::move(arg));
  }
  return out;
}

// Only the prefix is matched here and the id is taken as it stands, so validate_resume_command
// must have passed with the same rows.
Result<std::vector<std::string>> resume_argv(std::string_view command, const std::vector<std::string>& extra,
                                             std::span<const providers::ProviderRow> rows) {
  const providers::ResumeCommand* row = matching_prefix(command, rows);
  if (!row) return Error("Not a recognized resume command");
  const std::string id(command.substr(row->prefix.size()));
  std::vector<std::string> argv{std::string(row->program)};
  argv.insert(argv.end(), extra.begin(), extra.end());
  std::vector<std::string_view> words = utils::collect_split_parts(row->tail, 8, ' ');
  for (std::size_t i = 0; i + 1 < words.size(); ++i) argv.emplace_back(words[i]);
  std::string_view last = words.back();
  // A tail word ending in "=" takes the id into the same argument: "--resume=" and "abc-1" give
  // "--resume=abc-1". Otherwise the id is an argument of its own.
  if (last.ends_with('=')) {
    argv.push_back(std::string(last) + id);
  } else {
    argv.emplace_back(last);
    argv.push_back(id);
  }
  return argv;
}

Result<void> open_resume_in_terminal(std::string_view command, const std::optional<std::string>& cwd,
                                     const std::optional<std::vector<std::string>>& extra_args) {
  LRV_TRY(validate_resume_command(command));
  LRV_TRY_ASSIGN(auto folder, validate_working_directory(cwd));
  std::vector<std::string> extra;
  if (extra_args) {
    LRV_TRY_ASSIGN(auto cleaned, validate_extra_cli_args(*extra_args));
    extra = std::move(cleaned);
  }
  LRV_TRY_ASSIGN(auto argv, resume_argv(command, extra));
  return platform::open_in_terminal(argv, folder);
}

Result<Json> open_resume_in_terminal_cmd(const Args& args, App&) {
  auto command = args.required<std::string>("command");
  auto cwd = args.optional<std::string>("cwd");
  auto extra = args.optional<std::vector<std::string>>("extraArgs");
  LRV_TRY(open_resume_in_terminal(command, cwd, extra));
  return Json(nullptr);
}

}  // namespace lorevane::commands::session
