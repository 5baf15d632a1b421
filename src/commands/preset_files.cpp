#include "commands/preset_files.hpp"

#include <dirent.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>

#include "platform/known_folders.hpp"
#include "platform/process.hpp"
#include "utils/fs.hpp"
#include "utils/json_read.hpp"
#include "utils/paths.hpp"

namespace lorevane::commands::preset_files {

using utils::os_error_text;

Result<Path> preset_folder(std::string_view folder) {
  auto home = platform::home_dir();
  if (!home) return Error("Could not find home directory");
  return *home / ".lorevane" / std::string(folder);
}

Result<void> check_ascii_preset_id(std::string_view id) {
  if (id.empty()) return Error("Preset ID must not be empty");
  for (unsigned char c : id) {
    bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    // Every byte of a non-ASCII character is refused like the character.
    if (!allowed)
      return Error(fmt::format("Invalid preset ID '{}': only ASCII letters, digits, '-' and '_' are allowed", id));
  }
  return ok();
}

Result<JsonEntries> list_json_entries(const Path& dir) {
  struct Close {
    void operator()(DIR* d) const { ::closedir(d); }
  };
  std::unique_ptr<DIR, Close> listing(::opendir(dir.c_str()));
  if (!listing) return Error(os_error_text(errno));
  JsonEntries out;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(listing.get());
    if (!entry) {
      if (errno != 0) out.entry_error = os_error_text(errno);
      break;
    }
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    // std::filesystem's rule: ".json" alone has no extension.
    Path path = dir / std::string(name);
    if (path.extension() == ".json") out.paths.push_back(std::move(path));
  }
  return out;
}

void read_listed(const std::vector<Path>& paths, std::string_view what,
                 const std::function<std::optional<std::string>(std::string_view text)>& take) {
  for (const Path& path : paths) {
    auto text = utils::read_utf8_file(path);
    std::optional<std::string> fault;
    std::string_view step = "read";
    if (!text) {
      fault = text.error();
    } else if ((fault = take(*text))) {
      step = "parse";
    }
    if (fault) fmt::print(stderr, "Warning: Failed to {} {} at {}: {}\n", step, what, utils::path_to_string(path), *fault);
  }
}

Result<void> create_private_folder(const Path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return Error(os_error_text(ec.value()));
  keep_private(dir);
  return ok();
}

void keep_private(const Path& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & 0777) != 0700) ::chmod(dir.c_str(), 0700);
}

Result<records::view::Values> read_record(std::string_view text, const records::view::Spec& spec) {
  if (auto fault = utils::json_read::leading_mark_fault(text)) return Error(*fault);
  return records::view::read_text(text, spec);
}

}  // namespace lorevane::commands::preset_files
