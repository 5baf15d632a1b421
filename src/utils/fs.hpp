#pragma once
// RAII owners of file descriptors, folder listings and read-only mappings,
// and the safe open of a regular file. Every reader uses them so that no
// descriptor or mapping leaks on an error path.
#include <dirent.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "utils/result.hpp"

namespace lorevane::utils {

// "<strerror> (os error N)"
std::string os_error_text(int err);

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& o) noexcept : fd_(o.release()) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  explicit operator bool() const { return valid(); }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes the descriptor; the close result is the caller's only when it asks.
  int reset(int fd = -1);

 private:
  int fd_ = -1;
};

// An open folder listing, closed with its descriptor.
class UniqueDir {
 public:
  UniqueDir() = default;
  explicit UniqueDir(DIR* dir) : dir_(dir) {}
  UniqueDir(UniqueDir&& o) noexcept : dir_(std::exchange(o.dir_, nullptr)) {}
  UniqueDir& operator=(UniqueDir&& o) noexcept;
  UniqueDir(const UniqueDir&) = delete;
  UniqueDir& operator=(const UniqueDir&) = delete;
  ~UniqueDir() { reset(); }

  // The folder `name` names relative to the folder open on `at` (AT_FDCWD:
  // the current folder), opened with O_DIRECTORY and O_CLOEXEC besides
  // `flags` (O_NOFOLLOW: a link there fails). Empty, with errno telling
  // why, when it cannot be opened or listed.
  static UniqueDir open_at(int at, const char* name, int flags = 0);
  static UniqueDir open(const std::filesystem::path& path, int flags = 0);

  DIR* get() const { return dir_; }
  int fd() const;
  explicit operator bool() const { return dir_ != nullptr; }
  // The next entry but "." and ".."; none at the end of the listing (errno
  // 0) or when it cannot be read further (errno tells why).
  const dirent* next();
  void reset();

 private:
  DIR* dir_ = nullptr;
};

// A failed file-system call: the errno value (0 for our own refusals) and the
// text shown to the user, "<system message> (os error N)".
struct IoError {
  int code = 0;
  bool invalid_input = false;  // refused by our own check, not by the system
  std::string message;
};

template <class T>
class IoResult {
 public:
  IoResult(T value) : value_(std::move(value)), ok_(true) {}  // NOLINT: implicit by design
  IoResult(IoError e) : error_(std::move(e)) {}               // NOLINT
  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  T& value() & { return value_; }
  T&& value() && { return std::move(value_); }
  T* operator->() { return &value_; }
  T& operator*() & { return value_; }
  const IoError& error() const { return error_; }
  // The error text, for callers that put their own words in front of it.
  const std::string& message() const { return error_.message; }

 private:
  T value_{};
  IoError error_;
  bool ok_ = false;
};

IoError io_error(int err);

// Opens `path` read-only when it leads (links followed) to a regular file.
// A directory, a FIFO, a device or a socket gives the "invalid input" error
// "not a regular file"; the test is repeated on the open descriptor so the
// entry cannot be swapped between the check and the open. With `refuse`, a
// link as the last component fails the open itself ("Too many levels of
// symbolic links"), so a link put in place of a checked file is never read.
enum class FinalLink { follow, refuse };
IoResult<UniqueFd> open_regular_file(const std::filesystem::path& path, FinalLink link = FinalLink::follow);

// A read-only private mapping of a whole file. An empty file maps to an empty
// view without a mapping.
class MappedFile {
 public:
  MappedFile() = default;
  MappedFile(MappedFile&& o) noexcept;
  MappedFile& operator=(MappedFile&& o) noexcept;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();

  // Maps the file open on `fd`; the mapping outlives the descriptor.
  static IoResult<MappedFile> map(const UniqueFd& fd);
  // open_regular_file followed by map.
  static IoResult<MappedFile> open(const std::filesystem::path& path);

  const char* data() const { return static_cast<const char*>(addr_); }
  std::size_t size() const { return size_; }
  std::string_view bytes() const { return {data(), size_}; }

 private:
  void unmap();
  void* addr_ = nullptr;
  std::size_t size_ = 0;
};

// The metadata of an open file or folder through the plain fstat call: the
// C library's fstat hands the kernel an empty path to copy in and look up.
int stat_open(int fd, struct stat& st);

// Whether the path's metadata can be read, links followed: as a rule,
// whether something is there.
bool exists_followed(const std::filesystem::path& path);

// Whether `path` leads, links followed, to a folder.
bool is_directory_followed(const std::filesystem::path& path);

// Renames `from` to `to` unless something already has the name `to`: in one
// step (RENAME_NOREPLACE), or, on a file system without it, after a check.
// Gives 0 or the errno value; EEXIST when the name is taken.
int rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// Opens `path` (created when missing, a link refused) and waits for an
// exclusive flock on it; the lock lasts as long as the descriptor. Lock files
// of their own serve files that are replaced by rename.
IoResult<UniqueFd> lock_file_exclusive(const std::filesystem::path& path);

// Removes `path` and, when it is a folder, everything below it. Links are
// removed themselves, never followed, at any depth. Gives 0 or the errno
// value of the first failure; a missing path is no failure.
int remove_tree(const std::filesystem::path& path);

// All of `bytes` written to `fd`, short writes continued. On a descriptor
// opened with O_APPEND one call of write(2) normally takes it all, so the
// bytes land together after whatever others appended.
IoResult<bool> write_whole_fd(int fd, std::string_view bytes);

// `bytes` appended to the file open on `fd` (with O_APPEND) whole or not at
// all, as far as this process can tell: the room is reserved first, so a
// full disk refuses the block before a byte is written. Where the room
// cannot be reserved and the write comes out short, the file is cut back to
// its size before the call while it still ends with the bytes this call
// wrote; when another writer appended meanwhile, the fragment is ended with
// a line feed instead, so that the next line starts a line of its own.
IoResult<bool> append_whole_block(int fd, std::string_view bytes);

// Whole-file read through open_regular_file.
IoResult<std::string> read_regular_file(const std::filesystem::path& path);
// Everything left to read on `fd`.
IoResult<std::string> read_to_end(const UniqueFd& fd);

// read_regular_file of a text that must be valid UTF-8; the error is the
// system's text, or "stream did not contain valid UTF-8".
Result<std::string> read_utf8_file(const std::filesystem::path& path);

}  // namespace lorevane::utils
