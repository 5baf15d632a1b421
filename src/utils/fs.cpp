/*
 * Wraps POSIX file calls in owning types and turns errno values into results. Reads of regular
 * files pass through open_regular_file, whose descriptor is then either mapped or read to its end.
 * Writes continue after short or interrupted calls, and the block append also tries to undo a
 * partial write. Tree removal lists folders through descriptors and removes entries relative to
 * their parent folder. Since errors travel in errno, its value is taken or saved before another
 * call can overwrite it.
 */
#include "utils/fs.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "utils/text.hpp"
#include "utils/tree_walk.hpp"

namespace lorevane::utils {

UniqueFd& UniqueFd::operator=(UniqueFd&& o) noexcept {
  // The source gives up its descriptor before this one closes its own, so the two never own the
  // same number.
  if (this != &o) reset(o.release());
  return *this;
}

// Gives the close result, or 0 when nothing was open; the new descriptor is adopted even if the
// close fails.
int UniqueFd::reset(int fd) {
  int rc = 0;
  if (fd_ >= 0) rc = ::close(fd_);
  fd_ = fd;
  return rc;
}

UniqueDir& UniqueDir::operator=(UniqueDir&& o) noexcept {
  if (this != &o) {
    reset();
    dir_ = std::exchange(o.dir_, nullptr);
  }
  return *this;
}

void UniqueDir::reset() {
  if (dir_) ::closedir(dir_);
  dir_ = nullptr;
}

UniqueDir UniqueDir::open_at(int at, const char* name, int flags) {
  UniqueFd fd(::openat(at, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | flags));
  if (!fd) return UniqueDir();
  DIR* listing = ::fdopendir(fd.get());
  // A failed fdopendir leaves the descriptor with us. Closing it may change errno, which callers
  // read to learn why the result is empty, so the value is put back afterwards.
  if (!listing) {
    const int err = errno;
    fd.reset();
    errno = err;
    return UniqueDir();
  }
  (void)fd.release();  // the listing owns it now
  return UniqueDir(listing);
}

UniqueDir UniqueDir::open(const std::filesystem::path& path, int flags) {
  return open_at(AT_FDCWD, path.c_str(), flags);
}

int UniqueDir::fd() const { return ::dirfd(dir_); }

const dirent* UniqueDir::next() {
  for (;;) {
    // readdir returns null both at the end and on failure; only an errno cleared beforehand tells
    // the two apart.
    errno = 0;
    const dirent* e = ::readdir(dir_);
    if (!e) return nullptr;
    const std::string_view name = e->d_name;
    if (name != "." && name != "..") return e;
  }
}

std::string os_error_text(int err) { return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")"; }

IoError io_error(int err) { return IoError{err, false, os_error_text(err)}; }

namespace {
IoError not_regular() { return IoError{EINVAL, true, "not a regular file"}; }
}  // namespace

IoResult<UniqueFd> open_regular_file(const std::filesystem::path& path, FinalLink link) {
  const bool follow = link == FinalLink::follow;
  struct stat st {};
  // Checked before the open because opening a FIFO or a device can block or have side effects.
  // Only lstat can report a link, so the ELOOP branch is reached only with `refuse`.
  if ((follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) return io_error(errno);
  if (S_ISLNK(st.st_mode)) return io_error(ELOOP);
  if (!S_ISREG(st.st_mode)) return not_regular();
  // O_NONBLOCK: should a FIFO be swapped in after the check, the open must
  // not hang; the fstat below then refuses it.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (follow ? 0 : O_NOFOLLOW)));
  if (!fd) return io_error(errno);
  if (::fstat(fd.get(), &st) != 0) return io_error(errno);
  if (!S_ISREG(st.st_mode)) return not_regular();
  int flags = ::fcntl(fd.get(), F_GETFL);
  // The flag was needed only for the open; callers get a descriptor in blocking mode.
  if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

MappedFile::MappedFile(MappedFile&& o) noexcept : addr_(o.addr_), size_(o.size_) {
  o.addr_ = nullptr;
  o.size_ = 0;
}

MappedFile& MappedFile::operator=(MappedFile&& o) noexcept {
  if (this != &o) {
    unmap();
    addr_ = o.addr_;
    size_ = o.size_;
    o.addr_ = nullptr;
    o.size_ = 0;
  }
  return *this;
}

MappedFile::~MappedFile() { unmap(); }

void MappedFile::unmap() {
  if (addr_) ::munmap(addr_, size_);
  addr_ = nullptr;
  size_ = 0;
}

IoResult<MappedFile> MappedFile::map(const UniqueFd& fd) {
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return io_error(errno);
  MappedFile m;
  // mmap refuses a length of zero, so an empty file gives the default object, which has nothing to
  // unmap.
  if (st.st_size <= 0) return m;
  void* addr = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd.get(), 0);
  if (addr == MAP_FAILED) return io_error(errno);
  // A large file is read through huge pages where the system allows: read
  // from the disk into huge page-cache pages and mapped a huge page at a
  // time, it costs a few hundred page faults instead of tens of thousands,
  // now and on every later mapping of it.
  constexpr off_t kHugePage = 2 << 20;
  // Only a hint: the result is ignored, and the mapping works the same without it.
  if (st.st_size >= kHugePage) ::madvise(addr, static_cast<std::size_t>(st.st_size), MADV_HUGEPAGE);
  m.addr_ = addr;
  m.size_ = static_cast<std::size_t>(st.st_size);
  return m;
}

IoResult<MappedFile> MappedFile::open(const std::filesystem::path& path) {
  auto fd = open_regular_file(path);
  if (!fd) return fd.error();
  return map(*fd);
}

IoResult<std::string> read_regular_file(const std::filesystem::path& path) {
  auto fd = open_regular_file(path);
  if (!fd) return fd.error();
  return read_to_end(*fd);
}

IoResult<std::string> read_to_end(const UniqueFd& fd) {
  std::string out;
  char buf[65536];
  // Reads until read gives 0 instead of relying on the size, so a file that grows meanwhile is
  // taken as far as the reads get. Starts at the descriptor's current offset.
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return io_error(errno);
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

IoResult<bool> write_whole_fd(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return io_error(errno);
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

IoResult<bool> append_whole_block(int fd, std::string_view bytes) {
  struct stat st {};
  if (stat_open(fd, st) != 0) return io_error(errno);
  // The size before the block serves both as the start of the reservation and as the length to cut
  // back to.
  const off_t before = st.st_size;
  // KEEP_SIZE reserves blocks without moving the end of the file; otherwise O_APPEND would place
  // the bytes after a run of reserved zeros.
  if (!bytes.empty() && ::fallocate(fd, FALLOC_FL_KEEP_SIZE, before, static_cast<off_t>(bytes.size())) != 0) {
    // No room: nothing is written. A file system that cannot reserve is
    // written to as it is.
    if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG) return io_error(errno);
  }
  std::size_t done = 0;
  int err = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write that takes nothing sets no errno, so it is reported as EIO instead of looping
    // forever.
    if (n <= 0) {
      err = n < 0 ? errno : EIO;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (err == 0) return true;
  if (done > 0) {
    // With 100 bytes before and 30 of 80 written, a size of 130 means nobody else appended and the
    // file is cut back to 100. A size of 150 means another writer's bytes follow, which a cut
    // would destroy.
    if (stat_open(fd, st) == 0 && st.st_size == before + static_cast<off_t>(done)) {
      (void)::ftruncate(fd, before);
    } else {
      (void)::write(fd, "\n", 1);
    }
  }
  // Uses the saved error of the failed write, since the clean-up calls above may have changed
  // errno.
  return io_error(err);
}

Result<std::string> read_utf8_file(const std::filesystem::path& path) {
  auto text = read_regular_file(path);
  if (!text) return Error(text.message());
  if (!is_valid_utf8(*text)) return Error("stream did not contain valid UTF-8");
  return std::move(*text);
}

// Both branches return -1 with errno set on failure, so callers need not know which one ran.
int stat_open(int fd, struct stat& st) {
#if defined(__x86_64__) && defined(SYS_fstat)
  return static_cast<int>(::syscall(SYS_fstat, fd, &st));
#else
  return ::fstat(fd, &st);
#endif
}

// Also false for a dangling link, or when a folder on the way may not be searched.
bool exists_followed(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

bool is_directory_followed(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

IoResult<UniqueFd> lock_file_exclusive(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) return io_error(errno);
  // flock blocks until the lock is free; a signal only interrupts the wait, which is then resumed.
  // On another error `fd` closes itself on return.
  while (::flock(fd.get(), LOCK_EX) != 0)
    if (errno != EINTR) return io_error(errno);
  return fd;
}

int rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // The flag is unknown here: the check leaves a short window, but a name
  // taken before it is still never replaced.
  struct stat st {};
  // lstat, so that a dangling link at `to` also counts as a taken name.
  if (::lstat(to.c_str(), &st) == 0) return EEXIST;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

namespace {
// Empties the folder listed by `dir`, entry by entry relative to its
// folder, so a folder swapped for a link meanwhile is never entered.
int empty_folder(UniqueDir dir) {
  TreeWalk walk(std::move(dir));
  // The first failure below each open folder, the root's first: a folder is
  // removed only when everything in it was.
  std::vector<int> failed{0};
  const auto note = [&](int err) {
    // An entry that has already vanished counts as removed. Only the first error per folder is
    // kept.
    if (err != 0 && err != ENOENT && failed.back() == 0) failed.back() = err;
  };
  while (const TreeWalk::Step* step = walk.next()) {
    const char* name = step->name.data();
    if (step->end) {
      if (failed.size() == 1) break;  // the root's
      int err = failed.back();
      failed.pop_back();
      // After a failure inside, the folder is not empty and its removal is skipped. The original
      // cause, say EACCES, is then noted for the parent instead of a later ENOTEMPTY, and so
      // travels up to the root's slot.
      if (err == 0 && ::unlinkat(step->parent, name, AT_REMOVEDIR) != 0) err = errno;
      note(err);
    } else if (step->error != 0) {
      note(step->error);
    } else if (S_ISDIR(step->st.st_mode)) {
      // A slot is pushed only when the folder was entered, which keeps `failed` in step with the
      // folders' end steps.
      if (int err = walk.enter(); err != 0)
        note(err);
      else
        failed.push_back(0);
    } else if (::unlinkat(step->parent, name, 0) != 0) {
      note(errno);
    }
  }
  return failed.front();
}
}  // namespace

int remove_tree(const std::filesystem::path& path) {
  struct stat st {};
  // lstat sees a link itself, so a link to a folder goes to the unlink below and its target stays
  // untouched.
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? 0 : errno;
  if (!S_ISDIR(st.st_mode)) return ::unlink(path.c_str()) == 0 || errno == ENOENT ? 0 : errno;
  // O_NOFOLLOW covers a folder replaced by a link since the lstat: the open then fails instead of
  // emptying the target.
  UniqueDir dir = UniqueDir::open(path, O_NOFOLLOW);
  if (!dir) return errno;
  if (int err = empty_folder(std::move(dir)); err != 0) return err;
  // The walk empties the root but does not remove it, so that is done here, and only after
  // everything inside is gone.
  return ::rmdir(path.c_str()) == 0 || errno == ENOENT ? 0 : errno;
}

}  // namespace lorevane::utils
