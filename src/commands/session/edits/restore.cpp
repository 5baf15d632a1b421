/*
 * Shows or puts back a recorded version of a file on disk. Preview and restore both start in
 * check_restore_target, which matches the requested path against the project's collected edits and
 * finds the nearest folder that exists. The preview then reads the file through one descriptor,
 * while the restore first looks for its content among the matches and then writes by way of folder
 * descriptors. Nothing is kept between calls, so a restore repeats the whole check even right
 * after a preview.
 */
#include "commands/session/edits/restore.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <fmt/format.h>

#include "commands/session/edits/recent.hpp"
#include "commands/session/load_commands.hpp"
#include "providers/quorel/load.hpp"
#include "utils/fs.hpp"
#include "utils/paths.hpp"
#include "utils/random.hpp"
#include "utils/write_replace.hpp"
#include "utils/text.hpp"

namespace lorevane::commands::session::edits {
using namespace providers::quorel;
namespace fs = std::filesystem;
using utils::UniqueFd;

namespace {

std::string os_text(int err) { return utils::io_error(err).message; }

Error symlinks_refused() { return Error("Invalid file path: symlinks are not allowed"); }
Error outside_cwd() { return Error("Refusing to restore outside the project's working directory"); }

// Looks at the name itself, not at what a link leads to. A path that can't be examined, such as a
// file still to be created, counts as no link and is left to the later steps.
bool is_link(const fs::path& p) {
  struct ::stat st {};
  return ::lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace

Result<RestoreTarget> check_restore_target(std::string_view file_path, std::string_view project_path,
                                           const std::optional<std::string>& session_path,
                                           const EditSources& sources) {
  // The system calls stop at the first NUL, so they would act on a shorter path than the one
  // compared with the recorded edits.
  if (file_path.find('\0') != std::string_view::npos) return Error("Invalid file path: contains null bytes");
  const fs::path target{std::string(file_path)};
  if (!target.is_absolute()) return Error("Invalid file path: must be an absolute path");
  // Compares whole path parts: "/w/../x" is refused, while a name like "a..b" passes.
  if (std::any_of(target.begin(), target.end(), [](const fs::path& p) { return p == ".."; }))
    return Error("Invalid file path: path traversal not allowed");

  LRV_TRY_ASSIGN(auto collected, collect_recent_edits(project_path, session_path, sources));
  // The recorded path itself, letter for letter: a file spelled otherwise is
  // another file here.
  RestoreTarget out;
  const auto parts = exact_edit_path(file_path);
  // The file named by those parts: no "." part, no trailing separator.
  out.path = target.root_path();
  for (const auto& part : parts) out.path /= part;
  // Matching edits are moved out, so after this loop collected is good for its project_cwd and no
  // longer for its edits.
  for (auto& e : collected.edits)
    if (exact_edit_path(e.file_path) == parts) out.matches.push_back(std::move(e));
  // Without parts the path would be the bare root, which has no file name to write.
  if (out.matches.empty() || parts.empty())
    return Error("Refusing to restore a file this project has no recorded edit for");

  // Covers the file and its own folder. Links higher up are allowed here and judged below by where
  // they resolve to.
  if (is_link(out.path) || is_link(out.path.parent_path())) return symlinks_refused();

  // The nearest folder that exists must lie in the working folder the
  // project's logs name, once both are resolved.
  if (!collected.project_cwd) return outside_cwd();
  auto cwd_real = utils::real_path(fs::path(*collected.project_cwd));
  if (!cwd_real) return outside_cwd();
  fs::path folder = out.path.parent_path();
  struct ::stat st {};
  // Climbs until a folder exists. Failures other than ENOENT refuse the restore, and so does
  // reaching the root, whose parent is itself and would keep the loop running forever.
  while (::lstat(folder.c_str(), &st) != 0) {
    if (errno != ENOENT || folder == folder.root_path()) return outside_cwd();
    // Inserting at the front puts the outermost folder first, the order in which write_restored
    // creates them. For /w/a/b/f.txt with just /w present, b is found missing, then a, and the
    // list ends as a, b.
    out.missing_folders.insert(out.missing_folders.begin(), folder.filename().string());
    folder = folder.parent_path();
  }
  auto folder_real = utils::real_path(folder);
  // Both sides are resolved, so a link on the way can't make an outside folder look inside. The
  // missing folders below are plain names without "..", so they stay under this one.
  if (!folder_real || !utils::path_is_within(*folder_real, *cwd_real)) return outside_cwd();
  out.existing_folder = *folder_real;
  return out;
}

Result<std::optional<std::string>> read_restore_target(std::string_view file_path, std::string_view project_path,
                                                       const std::optional<std::string>& session_path,
                                                       const EditSources& sources) {
  LRV_TRY_ASSIGN(auto target, check_restore_target(file_path, project_path, session_path, sources));
  auto failed = [](int err) { return Error(fmt::format("Failed to read file: {}", os_text(err))); };
  struct ::stat st {};
  // A missing file is a valid answer, the empty optional, and differs from a file that exists but
  // is empty.
  if (::lstat(target.path.c_str(), &st) != 0) {
    if (errno == ENOENT) return std::optional<std::string>();
    return failed(errno);
  }
  if (!S_ISREG(st.st_mode)) return Error("Not a regular file");
  if (static_cast<std::uint64_t>(st.st_size) > kPreviewLimitBytes) return Error("File is too large to preview");
  // The path may have changed since lstat: O_NOFOLLOW makes the open fail with ELOOP on a link,
  // and O_NONBLOCK keeps it from waiting for a writer on a FIFO.
  UniqueFd fd(::open(target.path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) {
    if (errno == ENOENT) return std::optional<std::string>();
    if (errno == ELOOP) return Error("Not a regular file");
    return failed(errno);
  }
  // Asks again about the object that was really opened, which need not be the one lstat saw.
  if (::fstat(fd.get(), &st) != 0) return failed(errno);
  if (!S_ISREG(st.st_mode)) return Error("Not a regular file");
  // One byte more than the limit tells a file that grew since the check.
  std::string text(kPreviewLimitBytes + 1, '\0');
  std::size_t got = 0;
  // One read may return less than asked, so reading goes on until end of file or a full buffer; a
  // call interrupted by a signal is repeated.
  while (got < text.size()) {
    ssize_t n = ::read(fd.get(), text.data() + got, text.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return failed(errno);
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  text.resize(got);
  // The buffer holds 5242881 bytes: a file of 5242880 still passes, and one more byte is refused.
  if (got > kPreviewLimitBytes) return Error("File is too large to preview");
  if (!utils::is_valid_utf8(text)) return Error("Failed to read file: stream did not contain valid UTF-8");
  return std::optional<std::string>(std::move(text));
}

namespace {

// The missing folders, then the file, all through descriptors of the
// folders on the way, none opened through a link.
Result<void> write_restored(const RestoreTarget& target, std::string_view content) {
  auto mkdirs_failed = [](int err) { return Error(fmt::format("Failed to create directories: {}", os_text(err))); };
  // From here on, names are looked up relative to an open folder, so a parent path renamed or
  // replaced meanwhile doesn't redirect the write.
  UniqueFd dir(::open(target.existing_folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir) return mkdirs_failed(errno);
  for (const auto& name : target.missing_folders) {
    // EEXIST is accepted because someone else may have made the folder since the check. The openat
    // that follows decides whether it is a real directory. The process umask narrows the 0777.
    if (::mkdirat(dir.get(), name.c_str(), 0777) != 0 && errno != EEXIST) return mkdirs_failed(errno);
    UniqueFd next(::openat(dir.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next) return errno == ELOOP ? symlinks_refused() : mkdirs_failed(errno);
    // Steps down one level, so the next name is created inside the folder just opened.
    dir = std::move(next);
  }

  const std::string name = target.path.filename().string();
  struct ::stat st {};
  // Looks again in the folder now held, since the target may have changed after the check. A file
  // that isn't there is no obstacle.
  if (::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(st.st_mode)) return symlinks_refused();
    if (!S_ISREG(st.st_mode)) return Error("Not a regular file");
  }
  // The restored file keeps the mode and owner of the one it replaces.
  const std::string temp = target.path.stem().string() + "." + utils::random_hex(8) + ".tmp.restore";
  // For f.txt the temporary name is "f.", random hex digits and ".tmp.restore"; the random part
  // keeps two restores from sharing a name. The folder's descriptor moves into the replacement, so
  // dir must not be used after this.
  LRV_TRY_ASSIGN(auto replacement,
                 utils::Replacement::begin_in(std::move(dir), target.path.parent_path(), name, temp));
  // A failed write returns before commit, the step that puts the new content under the target's
  // name.
  LRV_TRY(replacement.write(content));
  return replacement.commit();
}

}  // namespace

Result<void> restore_file(std::string_view file_path, std::string_view content, std::string_view project_path,
                          const std::optional<std::string>& session_path, const EditSources& sources) {
  LRV_TRY_ASSIGN(auto target, check_restore_target(file_path, project_path, session_path, sources));
  // Any recorded full version will do, not just the newest, but it must match byte for byte. Edits
  // of another content kind don't count, even if their text is the same.
  bool recorded = std::any_of(target.matches.begin(), target.matches.end(), [&](const RecentFileEdit& e) {
    return e.content_kind == FileContentKind::Full && e.content_after_change == content;
  });
  if (!recorded) return Error("Refusing to restore: the content is not a recorded whole-file version of this file");
  return write_restored(target, content);
}

Result<Json> read_restore_target_cmd(const Args& args, App& app) {
  auto file = args.required<std::string>("filePath");
  auto project = args.required<std::string>("projectPath");
  auto session = args.optional<std::string>("sessionFilePath");
  LRV_TRY_ASSIGN(auto text, read_restore_target(file, project, session, edit_sources(app)));
  // JSON null means there is no file, and an empty string means an empty file.
  return text ? Json(*text) : Json(nullptr);
}

Result<Json> restore_file_cmd(const Args& args, App& app) {
  auto file = args.required<std::string>("filePath");
  auto content = args.required<std::string>("content");
  auto project = args.required<std::string>("projectPath");
  auto session = args.optional<std::string>("sessionFilePath");
  LRV_TRY(restore_file(file, content, project, session, edit_sources(app)));
  return Json(nullptr);
}

}  // namespace lorevane::commands::session::edits
