/*
 * Replaces a file by writing a temporary one and renaming it over the target, so that a reader
 * sees the old content or the new, never a part. There are two ways: write_temp_file followed by
 * replace_file, which work on paths, and Replacement, which holds the folder's descriptor from
 * begin to commit. A Replacement runs begin, any number of writes, then commit; `open_` tells that
 * the temporary file is still its own to remove. Until the rename, a failure leaves the target as
 * it was.
 */
#include "utils/write_replace.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include <fmt/format.h>

#include "utils/fs.hpp"
#include "utils/paths.hpp"

namespace lorevane::utils {
namespace {

std::string display(const std::filesystem::path& p) { return p.string(); }

std::string quoted(const std::filesystem::path& p) { return quoted_path_text(p); }

void remove_quietly(const std::filesystem::path& p) { ::unlink(p.c_str()); }

int sync_parent_folder(const std::filesystem::path& target) {
  auto parent = target.parent_path();
  // A bare file name has no parent path; its folder is the current one.
  if (parent.empty()) parent = ".";
  UniqueFd dir(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return errno;
  if (::fsync(dir.get()) != 0) return errno;
  return 0;
}

}  // namespace

std::optional<TempWriteFailure> write_temp_file_raw(const std::filesystem::path& temp, std::string_view bytes,
                                                    std::optional<mode_t> mode) {
  // unlink removes a planted link itself, never what it points to.
  ::unlink(temp.c_str());
  // Without a mode the file gets 0666 less the umask, as an ordinary new file does.
  const mode_t create_mode = mode ? (*mode & 07777) : 0666;
  // O_EXCL makes the open fail if something took the name again after the unlink, instead of
  // writing into it.
  UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, create_mode));
  if (!fd) return TempWriteFailure{TempWriteFailure::create, errno};
  // `err` is passed in before the close and the unlink run, as either may change errno.
  auto fail = [&](TempWriteFailure::Step step, int err) {
    fd.reset();
    remove_quietly(temp);
    return TempWriteFailure{step, err};
  };
  // The umask may have taken bits the caller asked for.
  if (mode && ::fchmod(fd.get(), create_mode) != 0) return fail(TempWriteFailure::create, errno);
  std::size_t done = 0;
  // One write may take fewer bytes than offered; the loop goes on from where it stopped, and
  // repeats a call that a signal interrupted.
  while (done < bytes.size()) {
    ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(TempWriteFailure::write, errno);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd.get()) != 0) return fail(TempWriteFailure::sync, errno);
  // Closing can still report a failed write, so the file counts as written only after it.
  if (fd.reset() != 0) {
    int err = errno;
    remove_quietly(temp);
    return TempWriteFailure{TempWriteFailure::write, err};
  }
  return std::nullopt;
}

Result<void> write_temp_file(const std::filesystem::path& temp, std::string_view bytes, const TempFileTexts& texts,
                             std::optional<mode_t> mode) {
  auto failure = write_temp_file_raw(temp, bytes, mode);
  if (!failure) return ok();
  std::string_view text = failure->step == TempWriteFailure::create ? texts.create
                          : failure->step == TempWriteFailure::write ? texts.write
                                                                     : texts.sync;
  // The chosen text is a format string from the caller: its first field is the temporary path, its
  // second the system's error.
  return Error{fmt::format(fmt::runtime(text), display(temp), os_error_text(failure->err))};
}

Result<void> replace_file(const std::filesystem::path& temp, const std::filesystem::path& target, LinkTarget links) {
  struct stat st {};
  // rename(2) never follows a link in the target's place: it replaces it.
  if (links == LinkTarget::refuse && ::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    remove_quietly(temp);
    return Error{fmt::format("Failed to rename {} to {}: target is a symbolic link", display(temp), display(target))};
  }
  if (::lstat(temp.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    // Only a file we wrote may take the target's place; a link would not.
    return Error{fmt::format("Failed to rename {} to {}: not a regular file", display(temp), display(target))};
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    int err = errno;
    remove_quietly(temp);
    return Error{fmt::format("Failed to rename {} to {}: {}", display(temp), display(target), os_error_text(err))};
  }
  // The rename is durable only once the folder entry is on disk.
  if (int err = sync_parent_folder(target); err != 0) {
    // The target already has the new content here; the error says only that the rename may not
    // outlast a crash.
    return Error{fmt::format("Failed to sync folder of {}: {}", display(target), os_error_text(err))};
  }
  return ok();
}

// Only the last component of `temp` is used: the temporary file is made in the target's folder,
// which also keeps the rename within one folder. An early return removes it through the
// destructor.
Result<void> write_and_replace(const std::filesystem::path& temp, const std::filesystem::path& target,
                               std::string_view bytes, const TempFileTexts& texts, std::optional<mode_t> mode) {
  ReplaceOptions options;
  options.texts = texts;
  options.mode = mode;
  LRV_TRY_ASSIGN(auto replacement, Replacement::begin(target, temp.filename().native(), options));
  LRV_TRY(replacement.write(bytes));
  return replacement.commit();
}

// ---------------------------------------------------------------------------
// Replacement
// ---------------------------------------------------------------------------
Result<Replacement> Replacement::begin(const std::filesystem::path& target, std::string temp_name,
                                       const ReplaceOptions& options) {
  auto folder_path = target.parent_path();
  if (folder_path.empty()) folder_path = ".";
  // The folder is opened once, and the later steps name files relative to this descriptor, so they
  // stay in the same folder even if its path comes to lead elsewhere.
  UniqueFd folder(::open(folder_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder) {
    const auto temp = target.parent_path() / temp_name;
    return Error{fmt::format(fmt::runtime(options.texts.create), display(temp), os_error_text(errno), display(target),
                             quoted(temp))};
  }
  return begin_in(std::move(folder), target.parent_path(), target.filename().native(), std::move(temp_name), options);
}

Result<Replacement> Replacement::begin_in(UniqueFd folder, const std::filesystem::path& folder_path,
                                          std::string target_name, std::string temp_name,
                                          const ReplaceOptions& options) {
  Replacement r;
  r.folder_ = std::move(folder);
  r.target_name_ = std::move(target_name);
  r.temp_name_ = std::move(temp_name);
  r.temp_path_ = folder_path / r.temp_name_;
  r.target_path_ = folder_path / r.target_name_;
  r.options_ = options;
  struct ::stat st {};
  // Only a regular file is remembered as replaced. A link or a missing target leaves `replaced_`
  // empty, and the new file is then treated as new.
  if (::fstatat(r.folder_.get(), r.target_name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
    r.replaced_ = st;
  // A planted link in the temporary file's place goes, never what it names.
  if (options.clear_temp) ::unlinkat(r.folder_.get(), r.temp_name_.c_str(), 0);
  // Private from the first byte: the bits it is to have, at most.
  const mode_t first = options.mode ? (*options.mode & 07777) : r.replaced_ ? 0600 : (options.new_mode & 07777);
  r.file_ = UniqueFd(::openat(r.folder_.get(), r.temp_name_.c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, first));
  if (!r.file_) return r.failure(options.texts.create, errno);
  // Set only once the file was created here, so a failed open, such as on a name already taken,
  // removes nothing.
  r.open_ = true;
  return r;
}

// The source gives up `open_`; otherwise its destructor would unlink the temporary file that now
// belongs to the new object.
Replacement::Replacement(Replacement&& o) noexcept
    : folder_(std::move(o.folder_)),
      file_(std::move(o.file_)),
      target_name_(std::move(o.target_name_)),
      temp_name_(std::move(o.temp_name_)),
      temp_path_(std::move(o.temp_path_)),
      target_path_(std::move(o.target_path_)),
      options_(o.options_),
      replaced_(o.replaced_),
      open_(std::exchange(o.open_, false)) {}

Replacement& Replacement::operator=(Replacement&& o) noexcept {
  if (this != &o) {
    // This object's own unfinished file goes first, while its folder and name are still held. The
    // self-assignment test keeps that from destroying the very file being moved.
    abandon();
    folder_ = std::move(o.folder_);
    file_ = std::move(o.file_);
    target_name_ = std::move(o.target_name_);
    temp_name_ = std::move(o.temp_name_);
    temp_path_ = std::move(o.temp_path_);
    target_path_ = std::move(o.target_path_);
    options_ = o.options_;
    replaced_ = o.replaced_;
    open_ = std::exchange(o.open_, false);
  }
  return *this;
}

Replacement::~Replacement() { abandon(); }

// Closes the file and removes it if it is still ours. Clearing `open_` makes a second call
// harmless, as when the destructor follows a failure.
void Replacement::abandon() {
  file_.reset();
  if (open_ && folder_) ::unlinkat(folder_.get(), temp_name_.c_str(), 0);
  open_ = false;
}

// Ends the replacement and builds its error. The fields of `text` are, in order, the temporary
// path, the system's error, the target and the quoted temporary path; a text may leave out later
// ones.
Error Replacement::failure(std::string_view text, int err) {
  abandon();
  return Error{fmt::format(fmt::runtime(text), display(temp_path_), os_error_text(err), display(target_path_),
                           quoted(temp_path_))};
}

Result<void> Replacement::write(std::string_view bytes) {
  // A failure closes the file, so a write after one ends here with EBADF instead of going on with
  // a gap in the content.
  if (!file_) return failure(options_.texts.write, EBADF);
  for (std::size_t done = 0; done < bytes.size();) {
    ssize_t n = ::write(file_.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return failure(options_.texts.write, errno);
    }
    done += static_cast<std::size_t>(n);
  }
  return ok();
}

// The order matters: sync the content, set owner and bits, note the file's identity, close, check
// the names, rename. Everything that can fail for the content comes before the rename, while the
// target is still untouched.
Result<void> Replacement::commit() {
  if (!file_) return failure(options_.texts.write, EBADF);
  if (options_.sync && ::fsync(file_.get()) != 0) return failure(options_.texts.sync, errno);
  // The replaced file's owner where this process may give it (the bits
  // follow, since a change of owner clears set-id bits), then its bits.
  mode_t bits = options_.mode ? (*options_.mode & 07777) : (options_.new_mode & 07777);
  if (!options_.mode && replaced_) {
    struct ::stat own {};
    // A refused change of owner is ignored: an unprivileged process usually may not give files
    // away, and the replacement goes on under its own owner.
    if (stat_open(file_.get(), own) == 0 && (own.st_uid != replaced_->st_uid || own.st_gid != replaced_->st_gid))
      (void)::fchown(file_.get(), replaced_->st_uid, replaced_->st_gid);
    bits = replaced_->st_mode & 07777;
  }
  // A new file keeps the bits its creation gave it, under the umask.
  if ((options_.mode || replaced_) && ::fchmod(file_.get(), bits) != 0) return failure(options_.texts.create, errno);
  // Device and inode identify the file while it is still open; after the close only its name is
  // left, and a name can come to mean another file.
  struct ::stat ours {};
  if (stat_open(file_.get(), ours) != 0) return failure(options_.texts.write, errno);
  if (file_.reset() != 0) return failure(options_.texts.write, errno);

  struct ::stat st {};
  auto rename_failure = [&](std::string why) {
    abandon();
    return Error{fmt::format(fmt::runtime(options_.rename), display(temp_path_), why, display(target_path_),
                             quoted(temp_path_))};
  };
  // rename(2) never follows a link in the target's place: it replaces it.
  if (options_.links == LinkTarget::refuse &&
      ::fstatat(folder_.get(), target_name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
    return rename_failure("target is a symbolic link");
  // Only the file we wrote may take the target's place.
  if (::fstatat(folder_.get(), temp_name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_dev != ours.st_dev ||
      st.st_ino != ours.st_ino) {
    // Cleared before returning so that the destructor does not unlink the stranger.
    open_ = false;  // whatever has the name now is not ours to remove
    return Error{fmt::format(fmt::runtime(options_.rename), display(temp_path_), "not a regular file",
                             display(target_path_), quoted(temp_path_))};
  }
  if (::renameat(folder_.get(), temp_name_.c_str(), folder_.get(), target_name_.c_str()) != 0)
    return rename_failure(os_error_text(errno));
  // The temporary name is gone after the rename; were this still true, the destructor would unlink
  // whatever took that name next. A failed folder sync below is therefore reported without undoing
  // anything.
  open_ = false;
  // The rename is durable only once the folder entry is on disk.
  if (options_.sync && ::fsync(folder_.get()) != 0)
    return Error{fmt::format("Failed to sync folder of {}: {}", display(target_path_), os_error_text(errno))};
  return ok();
}

std::filesystem::path temp_path_beside(const std::filesystem::path& target, std::string_view extension) {
  // std::filesystem's extension rule is the one wanted: ".bashrc" has none.
  std::filesystem::path temp = target;
  temp.replace_extension(std::string(extension));
  // Taken when the extension is already the target's: "a.tmp" with "tmp" becomes "a.tmp.tmp",
  // since the temporary file must never be the target itself. "a.json" simply becomes "a.tmp".
  if (temp == target) temp += "." + std::string(extension);
  return temp;
}

}  // namespace lorevane::utils
