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

// The two writers word a failed write apart; the other steps alike.
using WriteError = std::string (*)(const fs::path& temp, const std::string& why);

Result<void> write_through_temp(std::string_view path, std::string_view bytes, WriteError write_error) {
  fs::path target{std::string(path)};
  fs::path temp = utils::temp_path_beside(target, "tmp");
  if (auto failure = utils::write_temp_file_raw(temp, bytes)) {
    std::string why = os_error_text(failure->err);
    switch (failure->step) {
      case utils::TempWriteFailure::create:
        return Error(fmt::format("Failed to create temp file {}: {}", path_to_string(temp), why));
      case utils::TempWriteFailure::write:
        return Error(write_error(temp, why));
      default:
        return Error(fmt::format("Failed to sync temp file: {}", why));
    }
  }
  return utils::replace_file(temp, target, utils::LinkTarget::replace);
}

}  // namespace

Result<void> validate_user_file_path(std::string_view text) {
  // Paths reach the system as C strings: a NUL would cut the path short.
  if (text.find('\0') != std::string_view::npos) return Error("Path cannot contain NUL characters");
  fs::path path{std::string(text)};
  if (!path.is_absolute()) return Error("Path must be absolute");
  for (const auto& part : path)
    if (part == "..") return Error("Path cannot contain '..' components");
  fs::path parent = path.parent_path();
  if (parent.empty() || parent == path) return ok();
  struct stat st {};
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
  return write_through_temp(path, content, [](const fs::path& temp, const std::string& why) {
    return fmt::format("Failed to write to temp file {}: {}", path_to_string(temp), why);
  });
}

Result<std::string> read_text_file(std::string_view path, const DialogGrants& grants) {
  LRV_TRY(check_chosen_path(path, DialogGrants::Use::read, grants));
  auto text = utils::read_utf8_file(fs::path{std::string(path)});
  if (!text) return Error(fmt::format("Failed to read file {}: {}", path, text.error()));
  return std::move(*text);
}

Result<void> save_screenshot(std::string_view path, std::string_view data, const DialogGrants& grants) {
  LRV_TRY(check_chosen_path(path, DialogGrants::Use::write, grants));
  auto bytes = utils::base64_decode(data);
  if (!bytes) return Error(fmt::format("Base64 decode error: {}", bytes.error()));
  return write_through_temp(path, *bytes, [](const fs::path&, const std::string& why) {
    return fmt::format("Failed to write temp file: {}", why);
  });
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
