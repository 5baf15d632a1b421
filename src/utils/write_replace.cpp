#include "utils/write_replace.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "utils/fs.hpp"

namespace lorevane::utils {
namespace {

std::string display(const std::filesystem::path& p) { return p.string(); }

void remove_quietly(const std::filesystem::path& p) { ::unlink(p.c_str()); }

int sync_parent_folder(const std::filesystem::path& target) {
  auto parent = target.parent_path();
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
  const mode_t create_mode = mode ? (*mode & 07777) : 0666;
  UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, create_mode));
  if (!fd) return TempWriteFailure{TempWriteFailure::create, errno};
  auto fail = [&](TempWriteFailure::Step step, int err) {
    fd.reset();
    remove_quietly(temp);
    return TempWriteFailure{step, err};
  };
  // The umask may have taken bits the caller asked for.
  if (mode && ::fchmod(fd.get(), create_mode) != 0) return fail(TempWriteFailure::create, errno);
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(TempWriteFailure::write, errno);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd.get()) != 0) return fail(TempWriteFailure::sync, errno);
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
    return Error{fmt::format("Failed to sync folder of {}: {}", display(target), os_error_text(err))};
  }
  return ok();
}

Result<void> write_and_replace(const std::filesystem::path& temp, const std::filesystem::path& target,
                               std::string_view bytes, const TempFileTexts& texts, std::optional<mode_t> mode) {
  LRV_TRY(write_temp_file(temp, bytes, texts, mode));
  return replace_file(temp, target);
}

std::filesystem::path temp_path_beside(const std::filesystem::path& target, std::string_view extension) {
  // std::filesystem's extension rule is the one wanted: ".bashrc" has none.
  std::filesystem::path temp = target;
  temp.replace_extension(std::string(extension));
  if (temp == target) temp += "." + std::string(extension);
  return temp;
}

}  // namespace lorevane::utils
