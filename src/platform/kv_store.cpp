/*
 * Keeps JSON objects in memory under numeric ids and writes them to files in one folder. `load`
 * reads a file, or finds the store already open, and returns the id that `get`, `set` and `save`
 * need. Changes by `set` stay in memory until `save` writes the whole object. One mutex covers all
 * stores, so calls from several threads take turns, disk access included.
 */
#include "platform/kv_store.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "utils/fs.hpp"
#include "utils/json_read.hpp"
#include "utils/write_replace.hpp"

namespace lorevane::platform {
namespace {

// Accepts a single path component only; '/' or a NUL byte would change which file the joined path
// names.
bool plain_file_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

Result<void> make_dirs(const std::string& dir) {
  // Creates each parent in turn: "/a/b" makes "/a" at the second slash, then "/a/b" at the end.
  // Starting at 1 skips the root, and folders that already exist are accepted.
  for (std::size_t at = 1; at <= dir.size(); ++at) {
    if (at != dir.size() && dir[at] != '/') continue;
    std::string part = dir.substr(0, at);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
      return Error{fmt::format("Failed to create {}: {}", part, utils::os_error_text(errno))};
  }
  return ok();
}

Result<void> write_then_replace(const std::string& dir, const std::string& path, const std::string& text) {
  struct stat st {};
  // lstat looks at the link itself, where stat would report its target. A path that does not exist
  // yet passes.
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
    return Error{fmt::format("Refusing to write through a symlink: {}", path)};
  LRV_TRY(make_dirs(dir));
  // A name of this process and moment: two programs saving the same store
  // never write into one temporary file.
  auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  std::string tmp = fmt::format("{}.{}.{}.tmp", path, ::getpid(), stamp);
  const utils::TempFileTexts texts{"Failed to create {0}: {1}", "Failed to write {0}: {1}", "Failed to sync {0}: {1}"};
  return utils::write_and_replace(tmp, path, text, texts, 0600);
}

}  // namespace

Result<std::string> app_data_dir(std::string_view identifier) {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // A relative value is ignored, and `$HOME` decides instead.
  if (xdg && xdg[0] == '/') return fmt::format("{}/{}", xdg, identifier);
  const char* home = std::getenv("HOME");
  if (!home || home[0] != '/') return Error{"HOME_DIRECTORY_NOT_FOUND: Could not determine the home directory"};
  return fmt::format("{}/.local/share/{}", home, identifier);
}

Result<std::uint64_t> KvStores::load(std::string_view name, const Json& defaults) {
  if (!plain_file_name(name)) return Error{fmt::format("Invalid store path: {}", name)};
  std::string path = fmt::format("{}/{}", dir_, name);
  std::lock_guard lock(mutex_);
  // For a store already open, the file is not read again and `defaults` are ignored, so unsaved
  // changes survive.
  for (const auto& [rid, store] : stores_)
    if (store.path == path) return rid;

  Json data = Json::object();
  std::ifstream in(path, std::ios::binary);
  // A file that does not open, such as one not yet written, leaves the empty object for the
  // defaults to fill.
  if (in) {
    std::stringstream text;
    text << in.rdbuf();
    try {
      data = utils::json_read::parse_text(text.str());
    } catch (const utils::json_read::ReadError& e) {
      // Left as it is on disk: a broken file is not replaced by defaults.
      return Error{fmt::format("Failed to parse store file {}: {}", path, e.what())};
    }
    if (!data.is_object()) return Error{fmt::format("Failed to parse store file {}: not an object", path)};
  }
  if (defaults.is_object())
    for (const auto& [k, v] : defaults.items())
      if (!data.contains(k)) data[k] = v;
  // Ids start at 1 and are taken only after a successful read, so a failed load leaves no store
  // behind.
  std::uint64_t rid = next_rid_++;
  stores_.emplace(rid, Store{path, std::move(data)});
  return rid;
}

// The caller must hold `mutex_` and keep holding it while it uses the pointer.
Result<const KvStores::Store*> KvStores::find(std::uint64_t rid) const {
  auto it = stores_.find(rid);
  if (it == stores_.end()) return Error{fmt::format("Unknown store resource id {}", rid)};
  return &it->second;
}

Result<Json> KvStores::get(std::uint64_t rid, std::string_view key) const {
  std::lock_guard lock(mutex_);
  LRV_TRY_ASSIGN(const Store* store, find(rid));
  auto it = store->data.find(key);
  // The flag tells a missing key, [null, false], from a stored null, [null, true].
  if (it == store->data.end()) return Json::array({nullptr, false});
  return Json::array({*it, true});
}

Result<void> KvStores::set(std::uint64_t rid, std::string_view key, Json value) {
  std::lock_guard lock(mutex_);
  LRV_TRY_ASSIGN(const Store* store, find(rid));
  const_cast<Store*>(store)->data[std::string(key)] = std::move(value);
  return ok();
}

Result<void> KvStores::save(std::uint64_t rid) const {
  std::lock_guard lock(mutex_);
  LRV_TRY_ASSIGN(const Store* store, find(rid));
  // Ill-formed UTF-8 in a string is written as replacement characters; by default dump would
  // throw.
  return write_then_replace(dir_, store->path, store->data.dump(2, ' ', false, Json::error_handler_t::replace));
}

}  // namespace lorevane::platform
