#include "providers/quorel/session_files.hpp"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "../../test_tmpdir.hpp"

namespace lorevane::commands::session {
using namespace providers::quorel;
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Short enough for a test to wait it out, far above the clock's tick.
constexpr auto kSettle = 50ms;

struct Seen {
  std::string path;
  std::optional<FileStamp> stamp;
  bool operator==(const Seen&) const = default;
  friend std::ostream& operator<<(std::ostream& os, const Seen& s) {
    return os << s.path << (s.stamp ? " size " + std::to_string(s.stamp->size) : " no stamp");
  }
};

std::vector<Seen> seen(const SessionFileList& l) {
  std::vector<Seen> out;
  for (const auto& f : l.files) out.push_back({std::string(f.path), f.stamp});
  return out;
}

// root/top.jsonl, a project with a session and its sub-agents two levels
// deep, a second project, and a file that is no session.
fs::path plant(const TempDir& dir) {
  for (const char* rel : {"top.jsonl", "-p/s.jsonl", "-p/s/subagents/agent-1.jsonl",
                          "-p/s/subagents/workflows/run/agent-2.jsonl", "-p/notes.txt", "-q/t.jsonl"})
    dir.write(fs::path("projects") / rel, "{}\n");
  return dir.path() / "projects";
}

void append(const fs::path& file) { std::ofstream(file, std::ios::app) << "{}\n"; }

void set_time_back(const fs::path& folder, const struct stat& before) {
  struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, folder.c_str(), times, 0), 0);
}

// A remembered listing, changed one way, agrees with a fresh walk and lists
// only the folders whose contents changed.
TEST(SessionFiles, RememberedListingFollowsEveryChange) {
  SessionListings listings;
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> change;
    std::size_t listed;  // folders listed again
  };
  const std::vector<Case> cases = {
      {"a session grows", [](const fs::path& p) { append(p / "-p/s.jsonl"); }, 0},
      {"a new session", [](const fs::path& p) { std::ofstream(p / "-q/new.jsonl") << "{}\n"; }, 1},
      {"new sub-agent folders",
       [](const fs::path& p) {
         fs::create_directories(p / "-q/t/subagents");
         std::ofstream(p / "-q/t/subagents/agent-9.jsonl") << "{}\n";
       },
       3},
      {"a sub-agent removed", [](const fs::path& p) { fs::remove(p / "-p/s/subagents/agent-1.jsonl"); }, 1},
      {"a project renamed", [](const fs::path& p) { fs::rename(p / "-q", p / "-r"); }, 2},
      {"a new project",
       [](const fs::path& p) {
         fs::create_directory(p / "-n");
         std::ofstream(p / "-n/n.jsonl") << "{}\n";
       },
       2},
      {"a folder swapped for a link",
       [](const fs::path& p) {
         fs::remove_all(p / "-p/s/subagents/workflows");
         fs::create_directory_symlink(p / "-q", p / "-p/s/subagents/workflows");
       },
       1},
      {"a session swapped for a link",
       [](const fs::path& p) {
         fs::remove(p / "-q/t.jsonl");
         fs::create_symlink(p / "top.jsonl", p / "-q/t.jsonl");
       },
       1},
      {"a session added and the folder's time put back",
       [](const fs::path& p) {
         struct stat before{};
         ASSERT_EQ(::stat((p / "-q").c_str(), &before), 0);
         std::ofstream(p / "-q/late.jsonl") << "{}\n";
         set_time_back(p / "-q", before);
       },
       1},
      {"the projects folder replaced",
       [](const fs::path& p) {
         fs::rename(p, p.parent_path() / "old");
         fs::create_directories(p / "-z");
         std::ofstream(p / "-z/z.jsonl") << "{}\n";
       },
       2},
  };
  std::vector<std::unique_ptr<TempDir>> dirs;
  for (std::size_t i = 0; i < cases.size(); ++i) plant(*dirs.emplace_back(std::make_unique<TempDir>()));
  std::this_thread::sleep_for(kSettle * 2);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const fs::path projects = dirs[i]->path() / "projects";
    const SessionFileList first = list_session_files(listings, projects, kSettle);
    EXPECT_EQ(first.listed_folders, 7u);
    EXPECT_EQ(seen(first), seen(walk_session_files(projects)));
    EXPECT_EQ(list_session_files(listings, projects, kSettle).listed_folders, 0u);

    cases[i].change(projects);
    const SessionFileList again = list_session_files(listings, projects, kSettle);
    EXPECT_EQ(seen(again), seen(walk_session_files(projects)));
    EXPECT_EQ(again.listed_folders, cases[i].listed);
  }
}

std::vector<std::string> paths(const SessionFileList& l) {
  std::vector<std::string> out;
  for (const auto& f : l.files) out.push_back(std::string(f.path));
  return out;
}

// A listing without stamps finds what a walk finds, links left out, and
// reads no stamp; the listing it leaves serves a later call that wants them,
// and the other way round.
TEST(SessionFiles, ListingWithoutStamps) {
  SessionListings listings;
  for (const bool first_with_stamps : {false, true}) {
    SCOPED_TRACE(first_with_stamps ? "stamps first" : "no stamps first");
    TempDir dir;
    const fs::path projects = plant(dir);
    fs::create_symlink(projects / "top.jsonl", projects / "-q/link.jsonl");
    std::this_thread::sleep_for(kSettle * 2);
    const SessionFileList walked = walk_session_files(projects);
    ASSERT_EQ(walked.files.size(), 5u);
    const SessionFileList first = list_session_files(listings, projects, kSettle, first_with_stamps);
    const SessionFileList second = list_session_files(listings, projects, kSettle, !first_with_stamps);
    const SessionFileList& bare = first_with_stamps ? second : first;
    const SessionFileList& stamped = first_with_stamps ? first : second;
    EXPECT_EQ(paths(bare), paths(walked));
    for (const auto& f : bare.files) EXPECT_FALSE(f.stamp) << f.path;
    EXPECT_EQ(seen(stamped), seen(walked));
  }
}

// A folder that changed just before it was listed is listed on every call
// until its change is old enough: a later change could carry the same time.
TEST(SessionFiles, RecentlyChangedFoldersAreListedAgain) {
  SessionListings listings;
  TempDir dir;
  const fs::path projects = plant(dir);
  EXPECT_EQ(list_session_files(listings, projects).listed_folders, 7u);
  EXPECT_EQ(list_session_files(listings, projects).listed_folders, 7u);
  std::this_thread::sleep_for(kSettle * 2);
  EXPECT_EQ(list_session_files(listings, projects, kSettle).listed_folders, 7u);
  EXPECT_EQ(list_session_files(listings, projects, kSettle).listed_folders, 0u);
}

// Each file a walk reads from the disk is handed to the caller once, with
// the open folder and name that reach it, and the answer stays with the
// file; a reused listing hands nothing out.
TEST(SessionFiles, FilesAreHandedOutAsTheWalkFindsThem) {
  SessionListings listings;
  TempDir dir;
  const fs::path projects = plant(dir);
  for (int i = 0; i < 20; ++i) dir.write(fs::path("projects") / "-wide" / ("w" + std::to_string(i) + ".jsonl"), "{}\n");
  fs::create_symlink(projects / "top.jsonl", projects / "-q/link.jsonl");
  std::this_thread::sleep_for(kSettle * 2);
  std::mutex mutex;
  std::vector<std::string> handed;
  const FileFound found = [&](int folder, const char* name, std::string_view path) {
    struct stat by_name{}, by_path{};
    EXPECT_EQ(::fstatat(folder, name, &by_name, AT_SYMLINK_NOFOLLOW), 0) << name;
    EXPECT_EQ(::stat(std::string(path).c_str(), &by_path), 0) << path;
    EXPECT_EQ(by_name.st_ino, by_path.st_ino) << path;
    std::lock_guard lock(mutex);
    handed.emplace_back(path);
    return static_cast<std::uint32_t>(handed.size() - 1);
  };
  const SessionFileList first = list_session_files(listings, projects, kSettle, false, &found);
  EXPECT_EQ(paths(first), paths(walk_session_files(projects)));
  ASSERT_EQ(handed.size(), first.files.size());
  for (const auto& f : first.files) {
    ASSERT_NE(f.found, kNotFound) << f.path;
    EXPECT_EQ(handed[f.found], f.path);
  }
  const SessionFileList again = list_session_files(listings, projects, kSettle, false, &found);
  EXPECT_EQ(again.listed_folders, 0u);
  EXPECT_EQ(paths(again), paths(first));
  EXPECT_EQ(handed.size(), first.files.size());
  for (const auto& f : again.files) EXPECT_EQ(f.found, kNotFound) << f.path;
}

// The session files below `folder` as a depth-first walk in the system's
// order of each folder meets them, read with readdir: what the listing
// must give, in its order.
void walk_by_readdir(const fs::path& folder, std::vector<std::string>& out) {
  DIR* d = ::opendir(folder.c_str());
  ASSERT_NE(d, nullptr) << folder;
  std::vector<std::pair<std::string, bool>> entries;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st{};
    ASSERT_EQ(::lstat((folder / name).c_str(), &st), 0);
    if (S_ISDIR(st.st_mode)) entries.emplace_back(name, true);
    else if (S_ISREG(st.st_mode) && name.size() > 6 && name.ends_with(".jsonl")) entries.emplace_back(name, false);
  }
  ::closedir(d);
  for (const auto& [name, is_folder] : entries) {
    if (is_folder) walk_by_readdir(folder / name, out);
    else out.push_back((folder / name).native());
  }
}

// Trees large enough to be joined on the pool, at the root and in a wide
// project: the listing holds every file in the walk's order, each at its
// place, on the first walk and from the remembered listing.
TEST(SessionFiles, LargeTreesJoinInWalkOrder) {
  SessionListings listings;
  TempDir dir;
  for (int p = 0; p < 30; ++p)
    for (int f = 0; f < 60; ++f) {
      const std::string project = "projects/-p" + std::to_string(p) + "/";
      dir.write(project + "s" + std::to_string(f) + ".jsonl", "{}\n");
      if (f % 3 == 0) dir.write(project + "s" + std::to_string(f) + "/subagents/agent-" + std::to_string(f) + ".jsonl", "{}\n");
      if (f % 10 == 0) dir.write(project + "notes" + std::to_string(f) + ".txt", "x\n");
    }
  for (int f = 0; f < 4200; ++f) dir.write("projects/-wide/w" + std::to_string(f) + ".jsonl", "{}\n");
  const fs::path projects = dir.path() / "projects";
  fs::create_symlink(projects / "-p0/s0.jsonl", projects / "-p1/link.jsonl");
  std::vector<std::string> expected;
  walk_by_readdir(projects, expected);
  ASSERT_EQ(expected.size(), 30u * 80 + 4200);
  std::this_thread::sleep_for(kSettle * 2);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "walked" : "remembered");
    const SessionFileList list = list_session_files(listings, projects, kSettle);
    EXPECT_EQ(list.listed_folders, round == 0 ? 30u * 41 + 2 : 0u);
    EXPECT_EQ(paths(list), expected);
    EXPECT_EQ(list.places, expected.size());
    for (std::size_t i = 0; i < list.files.size(); ++i) {
      EXPECT_EQ(list.files[i].place, i);
      ASSERT_TRUE(list.files[i].stamp) << list.files[i].path;
      EXPECT_EQ(list.files[i].stamp->size, 3u);
    }
  }
}

TEST(SessionFiles, WalkOrderAndWhatIsLeftOut) {
  SessionListings listings;
  TempDir dir;
  const fs::path projects = plant(dir);
  fs::create_directories(projects / "-p/dir.jsonl");
  fs::create_symlink(projects / "top.jsonl", projects / "-p/link.jsonl");
  fs::create_directory_symlink(projects / "-p/s", projects / "-l");
  std::vector<std::string> paths;
  for (const Seen& s : seen(list_session_files(listings, projects))) paths.push_back(s.path.substr(projects.native().size() + 1));
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{"-p/s.jsonl", "-p/s/subagents/agent-1.jsonl",
                                             "-p/s/subagents/workflows/run/agent-2.jsonl", "-q/t.jsonl",
                                             "top.jsonl"}));
  // A sub-folder's files stand where the sub-folder stands: the files
  // below any folder form one run of the list.
  const std::vector<Seen> list = seen(list_session_files(listings, projects));
  for (const char* folder : {"/-p/", "/-p/s/", "/-p/s/subagents/"}) {
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < list.size(); ++i)
      if (list[i].path.starts_with(projects.native() + folder)) at.push_back(i);
    ASSERT_FALSE(at.empty()) << folder;
    EXPECT_EQ(at.back() - at.front() + 1, at.size()) << folder;
  }
  EXPECT_TRUE(list_session_files(listings, dir.path() / "missing").files.empty());
}

}  // namespace
}  // namespace lorevane::commands::session
