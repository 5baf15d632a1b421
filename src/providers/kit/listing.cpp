/*
 * Lists the direct entries of one folder, judging each by its own kind without following links.
 * The variants differ in what a failure does: the plain listings drop it, the worded one returns
 * it as an error, and list_entries reports it to a callback. list_folder_names works from an open
 * descriptor instead of a path. Results are left unsorted.
 */
#include "providers/kit/listing.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "providers/kit/path_shapes.hpp"
#include "utils/fs.hpp"

namespace lorevane::providers::kit {
namespace fs = std::filesystem;

namespace {

// Both failure kinds are silent here: a folder that cannot be opened gives an empty list, and a
// failed step ends the loop with the entries gathered so far.
template <class Keep>
std::vector<fs::path> listed(const fs::path& dir, Keep keep) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kind_ec;
    const auto kind = it->symlink_status(kind_ec).type();
    if (!kind_ec && keep(kind, it->path())) out.push_back(it->path());
  }
  return out;
}

}  // namespace

Result<std::vector<fs::path>> list_folders(const fs::path& dir, const ListingTexts& texts) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return Error(texts.list_failed + utils::io_error(ec.value()).message);
  std::vector<fs::path> out;
  for (fs::directory_iterator end; it != end;) {
    std::error_code kind_ec;
    const auto kind = it->symlink_status(kind_ec).type();
    if (kind_ec) return Error(texts.entry_failed + utils::io_error(kind_ec.value()).message);
    if (kind == fs::file_type::directory) out.push_back(it->path());
    // Stepping with an error code keeps a failure from throwing. A failed step also leaves the
    // iterator at the end, so without the test of `ec` a partial listing would pass for a full
    // one.
    it.increment(ec);
    if (ec) return Error(texts.entry_failed + utils::io_error(ec.value()).message);
  }
  return out;
}

std::vector<fs::path> list_folders(const fs::path& dir) {
  return listed(dir, [](fs::file_type kind, const fs::path&) { return kind == fs::file_type::directory; });
}

std::vector<std::string> list_folder_names(int dir_fd) {
  std::vector<std::string> out;
  // The listing takes a descriptor of its own: the caller's stays open.
  utils::UniqueDir listing = utils::UniqueDir::open_at(dir_fd, ".");
  if (!listing) return out;
  while (const dirent* e = listing.next()) {
    bool folder = e->d_type == DT_DIR;
    // Some file systems do not report a kind in the entry. The entry is then asked without
    // following links, so a link to a folder is still left out, as is an entry that cannot be
    // read.
    if (e->d_type == DT_UNKNOWN) {
      struct stat st {};
      folder = ::fstatat(listing.fd(), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    }
    if (folder) out.emplace_back(e->d_name);
  }
  return out;
}

std::vector<fs::path> list_files(const fs::path& dir, std::string_view extension) {
  // The extension is compared with its dot and in exact case, and before the metadata call, which
  // is thus spent on matching files only.
  return listed(dir, [&](fs::file_type kind, const fs::path& p) {
    // The own-metadata test again: the listing's cached kind may be stale.
    return kind == fs::file_type::regular && p.extension() == extension && !is_link_by_own_metadata(p);
  });
}

utils::IoResult<std::vector<ListedEntry>> list_entries(const fs::path& dir, const SkippedEntryFn& skipped) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return utils::io_error(ec.value());
  std::vector<ListedEntry> out;
  for (fs::directory_iterator end; it != end;) {
    std::error_code kind_ec;
    const auto kind = it->symlink_status(kind_ec).type();
    if (!kind_ec)
      out.push_back({it->path(), kind});
    else if (skipped)
      skipped(it->path(), utils::io_error(kind_ec.value()).message);
    it.increment(ec);
    if (ec) {
      // No entry is known when the step itself fails, so the folder's path is handed over.
      if (skipped) skipped(dir, utils::io_error(ec.value()).message);
      break;
    }
  }
  return out;
}

}  // namespace lorevane::providers::kit
