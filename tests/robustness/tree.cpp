/*
 * Copies, removes, reads and writes folder trees, and compares two states of one. copy_tree
 * recurses over the entries by lstat, so links are copied as links. snapshot stamps every entry
 * the same way, and differences sets two such maps side by side to report what changed in between.
 * System calls that fail end in an exception naming the path.
 */
#include "robustness/tree.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <stdexcept>
#include <system_error>

namespace lorevane::robustness {
namespace {

// Reads errno, so it has to be called before anything else can change it.
[[noreturn]] void fail(std::string_view what, const fs::path& path) {
  throw std::runtime_error(std::string(what) + " " + path.string() + ": " + std::strerror(errno));
}

// Closes the descriptor on every way out, exceptions included. A negative value is held without
// being closed, so callers wrap the result of open first and test it afterwards.
struct Fd {
  int fd;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

struct stat lstat_of(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) fail("cannot stat", path);
  return st;
}

void set_times(const fs::path& path, const struct stat& st) {
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  // Without AT_SYMLINK_NOFOLLOW the time would be set on a link's target instead of the link.
  if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) fail("cannot set the time of", path);
}

// The data stretches only: a fixture's 10 MB sparse image stays 20 KB on
// the disk in each of the thousand copies a run makes.
void copy_file(const fs::path& from, const fs::path& to, const struct stat& st) {
  Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.fd < 0) fail("cannot open", from);
  // The mode governs later opens only, so a new file copied from a read-only one can still be
  // filled through this descriptor.
  Fd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, st.st_mode & 07777));
  if (out.fd < 0) fail("cannot create", to);
  off_t at = 0;
  while (at < st.st_size) {
    // Each round finds the next stretch of data and the hole that ends it. With data at 0 to 4096
    // and 8192 to 12288, the first round copies 0 to 4096, and the second starts at 4096 and jumps
    // to 8192.
    off_t data = ::lseek(in.fd, at, SEEK_DATA);
    if (data < 0) break;  // only a hole is left
    off_t hole = ::lseek(in.fd, data, SEEK_HOLE);
    if (hole < 0) hole = st.st_size;
    // Both offsets are the same, so data lands where it was and the gaps are never written.
    // copy_file_range advances them itself and may copy less than asked, hence the loop.
    off_t src = data, dst = data;
    while (src < hole) {
      ssize_t n = ::copy_file_range(in.fd, &src, out.fd, &dst, static_cast<size_t>(hole - src), 0);
      if (n < 0) fail("cannot copy", from);
      // The source ended sooner than its stat said; stopping here avoids looping forever.
      if (n == 0) break;
    }
    at = hole;
  }
  // Nothing was written for a hole at the end, so the size is set explicitly to take it in.
  if (::ftruncate(out.fd, st.st_size) != 0) fail("cannot size", to);
}

EntryStamp stamp_of(const fs::path& p) {
  const struct stat st = lstat_of(p);
  EntryStamp e;
  e.type = st.st_mode & S_IFMT;
  e.inode = st.st_ino;
  // A folder's own size depends on the file system, not on its contents alone, so it is left out
  // of the comparison.
  e.size = S_ISDIR(st.st_mode) ? 0 : static_cast<std::uint64_t>(st.st_size);
  // Seconds and nanoseconds become one number: 2 s and 5 ns give 2000000005. The LL constant keeps
  // the product in 64 bits.
  e.mtime_ns = st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec;
  e.ctime_ns = st.st_ctim.tv_sec * 1'000'000'000LL + st.st_ctim.tv_nsec;
  if (S_ISLNK(st.st_mode)) e.link = fs::read_symlink(p).string();
  return e;
}

}  // namespace

void copy_tree(const fs::path& from, const fs::path& to) {
  const struct stat st = lstat_of(from);
  if (S_ISDIR(st.st_mode)) {
    // An existing folder is accepted, which lets several trees merge into one. Only the last level
    // of the path is created, so the parent must exist.
    if (::mkdir(to.c_str(), st.st_mode & 07777) != 0 && errno != EEXIST) fail("cannot create", to);
    for (const auto& entry : fs::directory_iterator(from)) copy_tree(entry.path(), to / entry.path().filename());
  } else if (S_ISLNK(st.st_mode)) {
    const fs::path target = fs::read_symlink(from);
    if (::symlink(target.c_str(), to.c_str()) != 0) fail("cannot link", to);
  } else if (S_ISFIFO(st.st_mode)) {
    // A FIFO is made anew, since opening one to copy it could block waiting for the other end.
    if (::mkfifo(to.c_str(), st.st_mode & 07777) != 0) fail("cannot make the FIFO", to);
  } else if (S_ISREG(st.st_mode)) {
    copy_file(from, to, st);
  } else {
    return;  // sockets and devices are never part of a store
  }
  // Comes last because creating entries in a folder moves its time; the recursion has finished
  // everything below by now.
  set_times(to, st);
}

void remove_tree(const fs::path& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
  if (ec && ec != std::errc::no_such_file_or_directory)
    throw std::runtime_error("cannot remove " + path.string() + ": " + ec.message());
}

std::string read_file(const fs::path& path) {
  // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer; such a FIFO reads as
  // empty.
  Fd in(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (in.fd < 0) fail("cannot open", path);
  std::string out;
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(in.fd, buf, sizeof buf);
    if (n < 0) fail("cannot read", path);
    if (n == 0) return out;
    out.append(buf, static_cast<std::size_t>(n));
  }
}

void write_file(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  Fd out(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (out.fd < 0) fail("cannot create", path);
  while (!bytes.empty()) {
    // write may take only part of the bytes, so the rest is offered again until none is left.
    ssize_t n = ::write(out.fd, bytes.data(), bytes.size());
    if (n < 0) fail("cannot write", path);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

namespace {

// By lstat alone: a link, even one in a loop, is an entry and never followed.
void walk(const fs::path& dir, const std::string& rel, Snapshot& out) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) fail("cannot open the folder", dir);
  // The names are collected and the folder closed before descending, so only one folder is open at
  // a time however deep the tree is.
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(d))
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
  ::closedir(d);
  for (const auto& name : names) {
    const fs::path path = dir / name;
    // At the top the name stands alone, so paths carry no leading slash: "a", then "a/b".
    const std::string sub = rel.empty() ? name : rel + "/" + name;
    const EntryStamp e = stamp_of(path);
    out.emplace(sub, e);
    if (e.type == S_IFDIR) walk(path, sub, out);
  }
}

}  // namespace

Snapshot snapshot(const fs::path& root) {
  Snapshot out;
  out.emplace("", stamp_of(root));
  walk(root, "", out);
  return out;
}

std::vector<std::string> differences(const Snapshot& before, const Snapshot& after,
                                     bool (*own)(std::string_view name)) {
  auto parent = [](const std::string& rel) {
    const auto slash = rel.rfind('/');
    return slash == std::string::npos ? std::string() : rel.substr(0, slash);
  };
  // Without a slash rfind gives npos, and adding 1 wraps to 0, which keeps the whole name;
  // "a/b.txt" gives "b.txt".
  auto name = [](const std::string& rel) { return std::string_view(rel).substr(rel.rfind('/') + 1); };
  std::vector<std::pair<std::string, std::string>> changed;  // entry, what
  for (const auto& [rel, was] : before) {
    auto now = after.find(rel);
    if (now == after.end()) {
      changed.emplace_back(rel, "removed");
    } else if (now->second != was) {
      const EntryStamp& n = now->second;
      // The first field that differs names the change, so a replaced file is not also reported for
      // its size. When the others agree, only the change time is left, as when a file was
      // rewritten and its old time put back.
      changed.emplace_back(rel, n.type != was.type         ? "replaced by another kind of entry"
                                : n.inode != was.inode     ? "replaced"
                                : n.size != was.size       ? "size changed"
                                : n.mtime_ns != was.mtime_ns ? (was.type == S_IFDIR ? "folder time changed" : "time changed")
                                : n.link != was.link       ? "link changed"
                                                           : "written (change time moved)");
    }
  }
  for (const auto& [rel, now] : after)
    if (!before.contains(rel)) changed.emplace_back(rel, now.type == S_IFDIR ? "new folder" : "new file");

  std::set<std::string> explained;  // folders whose times the program's own files moved
  for (const auto& [rel, what] : changed)
    if (!rel.empty() && own(name(rel))) explained.insert(parent(rel));
  std::vector<std::string> out;
  for (const auto& [rel, what] : changed) {
    if (!rel.empty() && own(name(rel))) continue;
    const auto b = before.find(rel);
    const auto a = after.find(rel);
    // With the same inode and both being folders, the stamps can differ in nothing but their
    // times, as folder sizes are kept at 0.
    const bool times_only = b != before.end() && a != after.end() && b->second.type == S_IFDIR &&
                            a->second.type == S_IFDIR && b->second.inode == a->second.inode;
    // A new own file "x/log" moves the time of "x", so that line is dropped. A foreign file in the
    // same folder still has its own entry and is reported.
    if (times_only && explained.contains(rel)) continue;
    const std::string shown = rel.empty() ? std::string("the home folder") : rel;
    out.push_back(what.starts_with("new ") ? what + " " + shown : shown + ": " + what);
  }
  return out;
}

}  // namespace lorevane::robustness
