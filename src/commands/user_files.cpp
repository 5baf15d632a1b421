/*
 * Reads and writes single files at paths taken from the page, once a path has passed two gates:
 * its shape and parent folder, then the record of dialog answers. The read and write functions
 * share check_chosen_path and differ in the use they ask for. Writers hand their bytes to a
 * temporary file beside the target, which commit then puts in the target's place. The command
 * functions unpack the arguments, fetch the app's DialogGrants and turn the result into JSON.
 */
#include "commands/user_files.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "platform/process.hpp"
#include "utils/base64.hpp"
#include "utils/fs.hpp"
#include "utils/paths.hpp"
#include "utils/write_replace.hpp"

namespace lorevane::commands::user_files {
namespace {

namespace fs = std::filesystem;
using platform::DialogGrants;
using utils::os_error_text;
using utils::path_to_string;

// The two writers word a failed write apart (`write_text`); the other steps
// alike. A file chosen in the dialog that is replaced keeps its mode.
Result<void> write_through_temp(std::string_view path, std::string_view bytes, std::string_view write_text) {
  fs::path target{std::string(path)};
  utils::ReplaceOptions options;
  // A link at the target is itself replaced; the file it points to is not written.
  options.links = utils::LinkTarget::replace;
  options.texts = {"Failed to create temp file {0}: {1}", write_text, "Failed to sync temp file: {1}"};
  LRV_TRY_ASSIGN(auto replacement,
                 utils::Replacement::begin(target, utils::temp_path_beside(target, "tmp").filename().native(), options));
  // A failed write returns before commit, so the target keeps its old content.
  LRV_TRY(replacement.write(bytes));
  return replacement.commit();
}

}  // namespace

Result<void> validate_user_file_path(std::string_view text) {
  // C file calls stop at a NUL, so a path holding one would be checked and opened as a shorter
  // path.
  if (auto nul = utils::nul_refusal(text, "Path")) return Error(std::move(*nul));
  fs::path path{std::string(text)};
  if (!path.is_absolute()) return Error("Path must be absolute");
  // Whole components are compared: /a/../b is refused, while /a/..b passes.
  for (const auto& part : path)
    if (part == "..") return Error("Path cannot contain '..' components");
  fs::path parent = path.parent_path();
  // The root is its own parent, so there is no folder above it to check.
  if (parent.empty() || parent == path) return ok();
  struct stat st {};
  // stat follows links, so a dangling parent link is already reported as missing here; lstat below
  // looks at the link itself and catches one that resolves.
  if (::stat(parent.c_str(), &st) != 0)
    return Error(fmt::format("Parent directory does not exist: {}", path_to_string(parent)));
  if (::lstat(parent.c_str(), &st) != 0)
    return Error(fmt::format("Failed to read metadata for parent directory {}: {}", path_to_string(parent),
                             os_error_text(errno)));
  if (S_ISLNK(st.st_mode)) return Error("Symlink parent directories are not allowed");
  return ok();
}

Result<void> check_chosen_path(std::string_view path, DialogGrants::Use use, const DialogGrants& grants) {
  LRV_TRY(validate_user_file_path(path));
  if (!grants.granted(use, path)) return Error(fmt::format("Path was not chosen in a file dialog: {}", path));
  return ok();
}

Result<void> write_text_file(std::string_view path, std::string_view content, const DialogGrants& grants) {
  LRV_TRY(check_chosen_path(path, DialogGrants::Use::write, grants));
  return write_through_temp(path, content, "Failed to write to temp file {0}: {1}");
}

Result<std::string> read_text_file(std::string_view path, const DialogGrants& grants) {
  LRV_TRY(check_chosen_path(path, DialogGrants::Use::read, grants));
  auto text = utils::read_utf8_file(fs::path{std::string(path)});
  if (!text) return Error(fmt::format("Failed to read file {}: {}", path, text.error()));
  return std::move(*text);
}

Result<void> save_screenshot(std::string_view path, std::string_view data, const DialogGrants& grants) {
  LRV_TRY(check_chosen_path(path, DialogGrants::Use::write, grants));
  // Decoding comes before the temporary file, so bad Base64 leaves the target untouched.
  auto bytes = utils::base64_decode(data);
  if (!bytes) return Error(fmt::format("Base64 decode error: {}", bytes.error()));
  return write_through_temp(path, *bytes, "Failed to write temp file: {1}");
}

Result<Json> write_text_file_cmd(const Args& args, App& app) {
  auto path = args.required<std::string>("path");
  auto content = args.required<std::string>("content");
  LRV_TRY(write_text_file(path, content, app.managed<DialogGrants>()));
  return Json(nullptr);
}

Result<Json> read_text_file_cmd(const Args& args, App& app) {
  auto path = args.required<std::string>("path");
  LRV_TRY_ASSIGN(std::string text, read_text_file(path, app.managed<DialogGrants>()));
  return Json(std::move(text));
}

Result<Json> save_screenshot_cmd(const Args& args, App& app) {
  auto path = args.required<std::string>("path");
  auto data = args.required<std::string>("data");
  LRV_TRY(save_screenshot(path, data, app.managed<DialogGrants>()));
  return Json(nullptr);
}

}  // namespace lorevane::commands::user_files
