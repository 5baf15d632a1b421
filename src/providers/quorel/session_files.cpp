#include "providers/quorel/session_files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>

#include "utils/fs.hpp"
#include "utils/prefault.hpp"

namespace lorevane::providers::quorel {
namespace fs = std::filesystem;
using utils::Instant;

namespace {

Instant instant_of(const struct timespec& t) { return Instant{t.tv_sec, static_cast<std::uint32_t>(t.tv_nsec)}; }

Instant realtime_now() {
  struct timespec t{};
  ::clock_gettime(CLOCK_REALTIME, &t);
  return instant_of(t);
}

Instant minus(Instant t, std::chrono::nanoseconds d) {
  const std::int64_t total = static_cast<std::int64_t>(t.nanos) - d.count();
  std::int64_t secs = total / 1'000'000'000;
  std::int64_t nanos = total % 1'000'000'000;
  if (nanos < 0) {
    nanos += 1'000'000'000;
    --secs;
  }
  return Instant{t.seconds + secs, static_cast<std::uint32_t>(nanos)};
}

FileStamp stamp_of(const struct stat& st) {
  return FileStamp{static_cast<std::uint64_t>(st.st_size), instant_of(st.st_mtim)};
}

// What changes whenever an entry is added to, removed from or renamed in a
// folder, or the folder itself is replaced.
struct FolderPrint {
  dev_t dev = 0;
  ino_t ino = 0;
  nlink_t nlink = 0;
  Instant modified;
  Instant changed;
  bool operator==(const FolderPrint&) const = default;
};

std::optional<FolderPrint> folder_print(const struct stat& st) {
  if (!S_ISDIR(st.st_mode)) return std::nullopt;
  return FolderPrint{st.st_dev, st.st_ino, st.st_nlink, instant_of(st.st_mtim), instant_of(st.st_ctim)};
}

struct Entry {
  std::string name;
  bool folder;
};

struct Folder {
  std::string rel;                   // from the projects folder; "" for itself
  std::optional<FolderPrint> print;  // none: unreadable, listed on every call
  bool settled = false;              // its listing may be reused while `print` holds
  std::vector<Entry> entries;        // sub-folders and session-file names, listing order
  std::uint32_t folders = 1;         // folders in its subtree, itself included
  std::uint32_t files = 0;           // session-file entries in its subtree
};

}  // namespace

struct FolderListing {
  std::string root;                // the projects folder as given
  std::vector<Folder> folders;     // depth first, each before its subtree
  std::vector<std::string> paths;  // every session-file entry's full path, walk order
};

namespace {

// A listing under construction, with the stamp read for each path (none:
// unreadable; the entry is kept but not answered when it is no regular file).
struct Built {
  std::vector<Folder> folders;
  std::vector<std::string> paths;
  struct Seen {
    bool regular;
    std::optional<FileStamp> stamp;
    std::uint32_t found = kNotFound;
  };
  std::vector<Seen> seen;

  // Room for that many more, growing at least twofold so that many small
  // calls stay linear.
  void reserve_more(std::size_t more_folders, std::size_t more_paths) {
    // The root's room takes the whole tree, joined by one thread: backed
    // ahead over the pool (small rooms are left alone).
    const auto grow = [](auto& v, std::size_t more) {
      if (v.size() + more <= v.capacity()) return;
      v.reserve(std::max(v.size() + more, 2 * v.capacity()));
      utils::prefault_room(v);
    };
    grow(folders, more_folders);
    grow(paths, more_paths);
    grow(seen, more_paths);
  }
};

Built::Seen see_file(int dirfd, const char* name) {
  struct stat st{};
  if (::fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return {true, std::nullopt};
  if (!S_ISREG(st.st_mode)) return {false, std::nullopt};
  return {true, stamp_of(st)};
}

// Folder entries straight from getdents64 into a buffer the thread reuses:
// fdopendir/readdir would add an fstat and two fcntl calls per folder.
struct LinuxDirent64 {
  ino64_t d_ino;
  off64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[];
};

constexpr std::size_t kDirBuffer = 32 << 10;

// Calls `on_entry(name, type)` for each entry of the open folder `fd` in the
// system's order, "." and ".." left out. `on_entry` must not list a folder.
template <class F>
void for_each_entry(int fd, F&& on_entry) {
  thread_local std::unique_ptr<char[]> buf = std::make_unique<char[]>(kDirBuffer);
  for (;;) {
    long n = ::syscall(SYS_getdents64, fd, buf.get(), kDirBuffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    for (long at = 0; at < n;) {
      auto* d = reinterpret_cast<LinuxDirent64*>(buf.get() + at);
      at += d->d_reclen;
      std::string_view name = d->d_name;
      if (name == "." || name == "..") continue;
      on_entry(name, d->d_type);
    }
  }
}

bool is_session_file_name(std::string_view name) { return name.size() > 6 && name.ends_with(".jsonl"); }

std::string join(std::string_view base, std::string_view name) {
  std::string out;
  out.reserve(base.size() + 1 + name.size());
  if (!base.empty()) out.append(base).append(1, '/');
  out.append(name);
  return out;
}

// Folders with at least this many entries have them visited on the pool:
// a project of thousands of sessions would otherwise be one long task.
constexpr std::size_t kParallelFolder = 16;

// The previous listing of the same root and what the current call found
// of it: `ok[i]` when folder `i` still holds, `seen[k]` for each old path.
struct Previous {
  const FolderListing& listing;
  const std::vector<char>& ok;
  const std::vector<Built::Seen>& seen;
};

struct Walk {
  const std::string& root;
  int root_fd;
  Instant settled_before;  // a folder last changed before this is settled
  const Previous* previous = nullptr;
  bool stamps = true;  // false: files are taken as regular, their metadata unread
  const FileFound* found = nullptr;
};

void walk_below(const Walk& walk, const std::string& rel, std::optional<std::size_t> old, std::size_t old_file,
                Built& out, std::size_t& listed);

// Copies the previous listing's folder `i`, which still holds, into `out`
// with the stamps just read; folders below it that do not hold are listed
// again. `file` is the previous index of the subtree's first path.
void keep_folder(const Walk& walk, std::size_t i, std::size_t file, Built& out, std::size_t& listed) {
  const Previous& p = *walk.previous;
  const Folder& f = p.listing.folders[i];
  const std::size_t at = out.folders.size();
  const std::size_t files_before = out.paths.size();
  out.reserve_more(f.folders, f.files);
  out.folders.push_back(Folder{f.rel, f.print, f.settled, f.entries, 1, 0});
  std::size_t child = i + 1;
  for (const Entry& e : f.entries) {
    if (!e.folder) {
      out.paths.push_back(p.listing.paths[file]);
      out.seen.push_back(p.seen[file]);
      ++file;
      continue;
    }
    if (p.ok[child])
      keep_folder(walk, child, file, out, listed);
    else
      walk_below(walk, p.listing.folders[child].rel, child, file, out, listed);
    file += p.listing.folders[child].files;
    child += p.listing.folders[child].folders;
  }
  out.folders[at].folders = static_cast<std::uint32_t>(out.folders.size() - at);
  out.folders[at].files = static_cast<std::uint32_t>(out.paths.size() - files_before);
}

// Lists the open folder `fd` (named `rel` below the root) and everything
// below it into `out`: its record first, then its entries' findings in
// order. `old` is the folder's index in the previous listing, if it had
// one: its sub-folders that still hold are copied from there, not listed.
void walk_folder(const Walk& walk, int fd, const std::string& rel, std::optional<std::size_t> old,
                 std::size_t old_file, Built& out, std::size_t& listed) {
  const std::size_t at = out.folders.size();
  const std::size_t files_before = out.paths.size();
  out.folders.push_back(Folder{rel, std::nullopt, false, {}, 1, 0});
  ++listed;
  {
    struct stat st{};
    if (utils::stat_open(fd, st) == 0) out.folders[at].print = folder_print(st);
    const auto& print = out.folders[at].print;
    out.folders[at].settled = print && print->changed < walk.settled_before && print->modified < walk.settled_before;
  }
  std::vector<Entry> entries;
  for_each_entry(fd, [&](std::string_view name, unsigned char type) {
    if (type == DT_UNKNOWN) {
      struct stat st{};
      if (::fstatat(fd, std::string(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return;
      type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
    }
    if (type == DT_DIR || (type == DT_REG && is_session_file_name(name)))
      entries.push_back(Entry{std::string(name), type == DT_DIR});
  });

  // The previous listing's sub-folders of this folder by name, with the
  // index of each one's first path.
  struct Known {
    std::size_t index;
    std::size_t file;
  };
  std::unordered_map<std::string_view, Known> known;
  if (old && walk.previous) {
    const FolderListing& prev = walk.previous->listing;
    std::size_t child = *old + 1, file = old_file;
    for (const Entry& e : prev.folders[*old].entries) {
      if (!e.folder) {
        ++file;
        continue;
      }
      known.emplace(e.name, Known{child, file});
      file += prev.folders[child].files;
      child += prev.folders[child].folders;
    }
  }

  // Each entry's findings in its own place, joined in listing order below:
  // a sub-folder's in `found`, a file's path and metadata in `file_paths`
  // and `file_seen`.
  std::vector<Built> found(entries.size());
  std::vector<std::size_t> counts(entries.size(), 0);
  std::vector<std::string> file_paths(entries.size());
  std::vector<Built::Seen> file_seen(entries.size(), Built::Seen{true, std::nullopt});
  auto visit = [&](std::size_t i) {
    const Entry& e = entries[i];
    if (!e.folder) {
      // The entry's type already says it is a regular file.
      if (walk.stamps) file_seen[i] = see_file(fd, e.name.c_str());
      std::string& path = file_paths[i];
      path.reserve(walk.root.size() + rel.size() + e.name.size() + 2);
      path.append(walk.root).append(1, '/');
      if (!rel.empty()) path.append(rel).append(1, '/');
      path.append(e.name);
      if (walk.found && file_seen[i].regular) file_seen[i].found = (*walk.found)(fd, e.name.c_str(), path);
      return;
    }
    std::string child_rel = join(rel, e.name);
    auto k = known.find(e.name);
    if (k != known.end() && walk.previous->ok[k->second.index]) {
      keep_folder(walk, k->second.index, k->second.file, found[i], counts[i]);
      return;
    }
    utils::UniqueFd child(::openat(fd, e.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!child) {
      // Kept, unreadable, so the next call tries it again.
      found[i].folders.push_back(Folder{std::move(child_rel), std::nullopt, false, {}, 1, 0});
      counts[i] = 1;
      return;
    }
    std::optional<std::size_t> child_old;
    std::size_t child_file = 0;
    if (k != known.end()) child_old = k->second.index, child_file = k->second.file;
    walk_folder(walk, child.get(), child_rel, child_old, child_file, found[i], counts[i]);
  };
  // With work done on each file found, a folder of a few files is worth
  // spreading too.
  if (entries.size() < (walk.found ? 2 : kParallelFolder)) {
    for (std::size_t i = 0; i < entries.size(); ++i) visit(i);
  } else {
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, entries.size(), 1), [&](const auto& r) {
      for (std::size_t i = r.begin(); i != r.end(); ++i) visit(i);
    });
  }
  // Room for the whole subtree at once: grown step by step, the root's
  // tables of every folder and file would be copied through ever larger
  // fresh blocks, each page faulted in on one thread at the walk's end.
  // Each entry's findings go to their own stretch of the tables, known
  // ahead, so that a large subtree is joined on the pool.
  std::vector<std::size_t> folder_at(entries.size()), path_at(entries.size());
  std::size_t folders_end = out.folders.size(), paths_end = out.paths.size();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    folder_at[i] = folders_end;
    path_at[i] = paths_end;
    if (entries[i].folder) {
      folders_end += found[i].folders.size();
      paths_end += found[i].paths.size();
      listed += counts[i];
    } else {
      ++paths_end;
    }
  }
  out.reserve_more(folders_end - out.folders.size(), paths_end - out.paths.size());
  out.folders.resize(folders_end);
  out.paths.resize(paths_end);
  out.seen.resize(paths_end);
  const auto join = [&](std::size_t i) {
    if (!entries[i].folder) {
      out.paths[path_at[i]] = std::move(file_paths[i]);
      out.seen[path_at[i]] = file_seen[i];
      return;
    }
    Built& part = found[i];
    std::move(part.folders.begin(), part.folders.end(), out.folders.begin() + static_cast<std::ptrdiff_t>(folder_at[i]));
    std::move(part.paths.begin(), part.paths.end(), out.paths.begin() + static_cast<std::ptrdiff_t>(path_at[i]));
    std::copy(part.seen.begin(), part.seen.end(), out.seen.begin() + static_cast<std::ptrdiff_t>(path_at[i]));
  };
  constexpr std::size_t kParallelJoin = 4096;
  if (entries.size() >= kParallelFolder && paths_end - files_before >= kParallelJoin) {
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, entries.size(), 1), [&](const auto& r) {
      for (std::size_t i = r.begin(); i != r.end(); ++i) join(i);
    });
  } else {
    for (std::size_t i = 0; i < entries.size(); ++i) join(i);
  }
  out.folders[at].entries = std::move(entries);
  out.folders[at].folders = static_cast<std::uint32_t>(out.folders.size() - at);
  out.folders[at].files = static_cast<std::uint32_t>(out.paths.size() - files_before);
}

// The folder `rel` (never the root itself) below the open root, listed
// again; an unreadable record when it cannot be opened as a folder without
// following a link.
void walk_below(const Walk& walk, const std::string& rel, std::optional<std::size_t> old, std::size_t old_file,
                Built& out, std::size_t& listed) {
  utils::UniqueFd fd(::openat(walk.root_fd, rel.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) {
    out.folders.push_back(Folder{rel, std::nullopt, false, {}, 1, 0});
    ++listed;
    return;
  }
  walk_folder(walk, fd.get(), rel, old, old_file, out, listed);
}

SessionFileList answer(std::shared_ptr<const FolderListing> listing, const std::vector<Built::Seen>& seen,
                       std::size_t listed) {
  SessionFileList out;
  // Filled on the pool, each run of paths at the place its regular files
  // take: one thread would wait for every page of the list in turn.
  const std::size_t n = listing->paths.size();
  constexpr std::size_t kRun = 2048;
  const std::size_t runs = (n + kRun - 1) / kRun;
  std::vector<std::size_t> run_at(runs + 1, 0);
  for (std::size_t r = 0; r < runs; ++r) {
    std::size_t regular = 0;
    for (std::size_t i = r * kRun; i < std::min(n, (r + 1) * kRun); ++i) regular += seen[i].regular ? 1 : 0;
    run_at[r + 1] = run_at[r] + regular;
  }
  out.files.reserve(run_at[runs]);
  utils::prefault_room(out.files);
  out.files.resize(run_at[runs]);
  tbb::parallel_for(std::size_t{0}, runs, [&](std::size_t r) {
    std::size_t to = run_at[r];
    for (std::size_t i = r * kRun; i < std::min(n, (r + 1) * kRun); ++i)
      if (seen[i].regular)
        out.files[to++] = SessionFile{listing->paths[i], seen[i].stamp, seen[i].found, static_cast<std::uint32_t>(i)};
  });
  out.places = n;
  out.listing = std::move(listing);
  out.listed_folders = listed;
  return out;
}

std::shared_ptr<const FolderListing> finish(std::string root, Built&& built) {
  auto l = std::make_shared<FolderListing>();
  l->root = std::move(root);
  l->folders = std::move(built.folders);
  l->paths = std::move(built.paths);
  return l;
}

// The whole tree below the open root, with what `walk.previous` still holds
// kept, as the answer; remembered in `remember` for the next call, if given.
SessionFileList list_tree(const Walk& walk, SessionListings* remember) {
  Built built;
  std::size_t listed = 0;
  const Previous* previous = walk.previous;
  if (previous && previous->ok[0])
    keep_folder(walk, 0, 0, built, listed);
  else
    walk_folder(walk, walk.root_fd, "", previous ? std::optional<std::size_t>(0) : std::nullopt, 0, built, listed);
  std::vector<Built::Seen> seen = std::move(built.seen);
  auto listing = finish(walk.root, std::move(built));
  if (remember) remember->put(walk.root, listing);
  return answer(std::move(listing), seen, listed);
}

}  // namespace

SessionFileList walk_session_files(const fs::path& projects) {
  utils::UniqueFd root(::open(projects.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!root) return {};
  return list_tree(Walk{projects.native(), root.get(), Instant{}}, nullptr);
}

SessionFileList list_session_files(SessionListings& listings, const fs::path& projects,
                                   std::chrono::nanoseconds settle, bool stamps, const FileFound* found) {
  const std::string& root_path = projects.native();
  utils::UniqueFd root(::open(root_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!root) return {};
  // Taken before anything is read: a change after it gets a later time.
  const Instant settled_before = minus(realtime_now(), settle);
  std::shared_ptr<const FolderListing> old = listings.get(root_path).value_or(nullptr);
  if (!old) return list_tree(Walk{root_path, root.get(), settled_before, nullptr, stamps, found}, &listings);

  // Every folder's and every file's metadata, relative to the open root.
  const std::size_t nf = old->folders.size();
  const std::size_t np = old->paths.size();
  const std::size_t skip = root_path.size() + 1;
  std::vector<char> ok(nf, 0);
  std::vector<Built::Seen> seen(np);
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, nf + np, 64), [&](const auto& r) {
    for (std::size_t k = r.begin(); k != r.end(); ++k) {
      if (k >= nf) {
        seen[k - nf] = stamps ? see_file(root.get(), old->paths[k - nf].c_str() + skip) : Built::Seen{true, std::nullopt};
        continue;
      }
      const Folder& f = old->folders[k];
      if (!f.settled || !f.print) continue;
      struct stat st{};
      const int rc = f.rel.empty() ? utils::stat_open(root.get(), st)
                                   : ::fstatat(root.get(), f.rel.c_str(), &st, AT_SYMLINK_NOFOLLOW);
      ok[k] = rc == 0 && folder_print(st) == f.print;
    }
  });
  // A folder's listing is reused only below folders that hold or were
  // listed again (a link put in a parent's place is never passed through).
  if (std::all_of(ok.begin(), ok.end(), [](char c) { return c != 0; })) return answer(std::move(old), seen, 0);

  const Previous previous{*old, ok, seen};
  return list_tree(Walk{root_path, root.get(), settled_before, &previous, stamps, found}, &listings);
}

}  // namespace lorevane::providers::quorel
