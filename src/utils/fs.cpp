#include "utils/fs.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/process.hpp"
#include "utils/text.hpp"

namespace lorevane::utils {

UniqueFd& UniqueFd::operator=(UniqueFd&& o) noexcept {
  if (this != &o) reset(o.release());
  return *this;
}

int UniqueFd::reset(int fd) {
  int rc = 0;
  if (fd_ >= 0) rc = ::close(fd_);
  fd_ = fd;
  return rc;
}

IoError io_error(int err) { return IoError{err, false, platform::os_error_text(err)}; }

namespace {
IoError not_regular() { return IoError{EINVAL, true, "not a regular file"}; }
}  // namespace

IoResult<UniqueFd> open_regular_file(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return io_error(errno);
  if (!S_ISREG(st.st_mode)) return not_regular();
  // O_NONBLOCK: should a FIFO be swapped in after the check, the open must
  // not hang; the fstat below then refuses it.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd) return io_error(errno);
  if (::fstat(fd.get(), &st) != 0) return io_error(errno);
  if (!S_ISREG(st.st_mode)) return not_regular();
  int flags = ::fcntl(fd.get(), F_GETFL);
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
  if (st.st_size <= 0) return m;
  void* addr = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd.get(), 0);
  if (addr == MAP_FAILED) return io_error(errno);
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

Result<std::string> read_utf8_file(const std::filesystem::path& path) {
  auto text = read_regular_file(path);
  if (!text) return Error(text.message());
  if (!is_valid_utf8(*text)) return Error("stream did not contain valid UTF-8");
  return std::move(*text);
}

bool exists_followed(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

bool is_directory_followed(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace lorevane::utils
