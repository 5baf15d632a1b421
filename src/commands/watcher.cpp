/*
 * Turns notices from a debounced directory watcher into page events, dropping those that bring no
 * change to a session file. start_file_watcher checks the folders, creates the watcher, records
 * the size and time of files already there, and puts the watcher in the app's slot, where
 * stop_file_watcher ends it. Batches go through handle_debounced_events, which has each path
 * classified and its signature compared with the stored one, and emits an event for a difference
 * or a vanished file. The signature map sits in the app's ProcessCaches under its own mutex; the
 * slot has a separate one.
 */
#include "commands/watcher.hpp"

#include <sys/stat.h>

#include <unordered_map>

#include "platform/dir_watch.hpp"
#include "platform/process.hpp"
#include "providers/kit/path_shapes.hpp"
#include "providers/registry.hpp"
#include "utils/fs.hpp"
#include "utils/log.hpp"
#include "utils/paths.hpp"
#include "utils/project_paths.hpp"

namespace lorevane::commands::watcher {
namespace fs = std::filesystem;

namespace {
constexpr std::string_view kTarget = "lorevane_lib::commands::watcher";

// ---- the change filter, kept in the app's caches ----

// One signature per watched file seen, so that a notice without a change is
// dropped; an entry goes when its file does.
struct SignatureMap {
  std::mutex mutex;
  std::unordered_map<std::string, FileSignature> map;
};

// ---- path helpers ----

std::string signature_key(const fs::path& p) {
  // A vanished file cannot be canonicalised any more; its folder can, so the
  // key is built the same way before and after it is gone.
  std::error_code ec;
  // Resolves the part of the path that exists and appends the rest as text; on an error the path
  // as given serves as the key.
  auto w = fs::weakly_canonical(p, ec);
  return ec ? p.string() : w.string();
}

std::string event_text(const std::string& s) { return utils::path_to_string(utils::strip_verbatim_prefix(fs::path(s))); }

}  // namespace

Json to_json(const FileChangeEvent& e) {
  Json j = Json::object();
  j["projectPath"] = e.projectPath;
  j["sessionPath"] = e.sessionPath;
  j["eventType"] = e.eventType;
  return j;
}

std::optional<FileSignature> file_signature(const fs::path& path) {
  struct stat st {};
  // A missing path, a folder or another non-regular file has no signature, and
  // build_file_change_event treats that as a file that is gone.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  if (st.st_mtim.tv_sec < 0) return std::nullopt;
  // Widened to 128 bits because seconds times 10^9 can pass 64 bits; the result is then capped
  // rather than wrapped. 5 s and 7 ns give 5000000007.
  unsigned __int128 ns = static_cast<unsigned __int128>(st.st_mtim.tv_sec) * 1'000'000'000u +
                         static_cast<unsigned __int128>(st.st_mtim.tv_nsec);
  std::uint64_t mtime = ns > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(ns);
  return FileSignature{static_cast<std::uint64_t>(st.st_size), mtime};
}

std::optional<Classification> classify_changed_path(const fs::path& path, providers::ProcessCaches& caches) {
  return providers::classify_changed_path(path, providers::ReaderContext::process(caches));
}

std::optional<FileChangeEvent> build_file_change_event(const fs::path& changed, providers::ProcessCaches& caches) {
  fs::path path = utils::strip_verbatim_prefix(changed);
  auto cls = classify_changed_path(path, caches);
  if (!cls) return std::nullopt;
  FileChangeEvent ev{event_text(cls->first), event_text(cls->second)};
  auto sig = file_signature(path);
  std::string key = signature_key(path);
  auto& m = caches.get<SignatureMap>();
  // Held from lookup to store, so two threads that see the same new signature cannot both report
  // it.
  std::lock_guard lock(m.mutex);
  // The entry is forgotten and the notice still passes, so a deletion reaches the page and a file
  // created again counts as new.
  if (!sig) {
    m.map.erase(key);
    return ev;
  }
  auto it = m.map.find(key);
  // A file stored at 100 bytes that grows to 120 differs and is reported; a second notice with the
  // same size and time ends here.
  if (it != m.map.end() && it->second == *sig) return std::nullopt;
  m.map[key] = *sig;
  return ev;
}

void seed_file_signatures(const fs::path& root, providers::ProcessCaches& caches) {
  auto& m = caches.get<SignatureMap>();
  // The lock spans the whole walk, so notices that reach the filter meanwhile wait. std::mutex is
  // not recursive: nothing that record calls may take it again.
  std::lock_guard lock(m.mutex);
  std::error_code ec;
  const auto ctx = providers::ReaderContext::process(caches);
  auto record = [&](const fs::path& p) {
    if (!providers::classify_changed_path(p, ctx)) return;
    if (auto sig = file_signature(p)) m.map[signature_key(p)] = *sig;
  };
  record(root);
  fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
  // An error ends the walk without a report; files not reached get no entry here, and the first
  // notice for a file without one passes the filter.
  for (; !ec && it != end; it.increment(ec)) record(it->path());
}

// ---- the watcher and its slot ----

RunningWatcher::RunningWatcher(std::unique_ptr<platform::DebouncedWatcher> w) : watcher_(std::move(w)) {}
// Defined here because unique_ptr needs the complete DebouncedWatcher to destroy it, and the
// header only declares that class.
RunningWatcher::~RunningWatcher() = default;

namespace {

void handle_debounced_events(App& app, const platform::WatchBatch& batch) {
  if (batch.error) {
    utils::log::error(kTarget, "File watcher error: {}", *batch.error);
    return;
  }
  for (const auto& p : batch.paths) {
    auto ev = build_file_change_event(p, app.managed<providers::ProcessCaches>());
    if (!ev) continue;
    // Caught per path, so one failed event does not stop the rest of the batch.
    try {
      app.emit(ev->eventType, to_json(*ev));
    } catch (const std::exception& e) {
      utils::log::error(kTarget, "Failed to emit file watch event: {}", e.what());
    }
  }
}

std::string io_text(const std::error_code& ec) { return utils::os_error_text(ec.value()); }

}  // namespace

Result<std::string> start_file_watcher(App& app, const std::string& quorel_folder_path,
                                       const std::vector<records::CustomQuorelPathParam>& custom_paths,
                                       std::chrono::milliseconds debounce) {
  // The system would watch only the part before the NUL.
  if (auto nul = utils::nul_refusal(quorel_folder_path, "Quorel folder path")) return Error{std::move(*nul)};
  fs::path base(quorel_folder_path);
  fs::path projects = base / "projects";
  std::error_code ec;
  // symlink_status does not follow links. The link checks have to come before canonical, which
  // resolves links away.
  auto base_st = fs::symlink_status(base, ec);
  if (ec || base_st.type() == fs::file_type::not_found)
    return Error{"Cannot read metadata for base path: " + io_text(ec ? ec : std::make_error_code(std::errc::no_such_file_or_directory))};
  if (fs::is_symlink(base_st)) return Error{"Quorel folder path must not be a symlink"};
  auto proj_st = fs::symlink_status(projects, ec);
  if (ec || proj_st.type() == fs::file_type::not_found)
    return Error{"Cannot read metadata for projects path: " + io_text(ec ? ec : std::make_error_code(std::errc::no_such_file_or_directory))};
  if (fs::is_symlink(proj_st)) return Error{"Projects directory must not be a symlink"};
  fs::path canon_base = fs::canonical(base, ec);
  if (ec) return Error{"Failed to canonicalize base path: " + io_text(ec)};
  fs::path canon_projects = fs::canonical(projects, ec);
  if (ec) return Error{"Failed to canonicalize projects path: " + io_text(ec)};
  if (!providers::kit::relative_components(canon_projects, canon_base)) return Error{"Projects path escapes the allowed base directory"};
  if (!fs::is_directory(canon_projects, ec)) return Error{"Projects path is not a directory: " + canon_projects.string()};

  auto created = platform::DebouncedWatcher::create(debounce, [&app](const platform::WatchBatch& b) {
    handle_debounced_events(app, b);
  });
  if (!created) return Error{"Failed to create file watcher: " + created.error()};
  // Held locally until the required steps have passed: an early return destroys the new watcher
  // and leaves the one in the slot running.
  auto running = std::make_unique<RunningWatcher>(std::move(created).value());
  if (auto w = running->watcher().watch_recursive(canon_projects); !w)
    return Error{"Failed to watch directory: " + w.error()};
  seed_file_signatures(canon_projects, app.managed<providers::ProcessCaches>());

  for (const auto& custom : custom_paths) {
    // Custom paths are extras: one that is invalid or cannot be watched is skipped, while a
    // failure on the projects folder above ends the start.
    auto valid = utils::validate_custom_quorel_path(custom.path);
    if (!valid) {
      utils::log::warn(kTarget, "Skipping invalid custom watch path: {}", valid.error());
      continue;
    }
    if (running->watcher().watch_recursive(*valid)) {
      seed_file_signatures(*valid, app.managed<providers::ProcessCaches>());
      utils::log::info(kTarget, "File watcher added custom path: {}", valid->string());
    }
  }

  auto& slot = app.managed<FileWatcherState>();
  {
    // Replaced and stopped watchers are destroyed under this mutex, which handle_debounced_events
    // does not itself take.
    std::lock_guard lock(slot.mutex);
    slot.running = std::move(running);  // the old watcher ends here
  }
  utils::log::info(kTarget, "File watcher started for: {}", canon_projects.string());
  return std::string("watcher-started");
}

Result<void> stop_file_watcher(App& app) {
  auto& slot = app.managed<FileWatcherState>();
  std::lock_guard lock(slot.mutex);
  if (!slot.running) return Error{"No active file watcher found"};
  slot.running.reset();
  utils::log::info(kTarget, "File watcher stopped");
  return ok();
}

Result<Json> start_file_watcher_cmd(const Args& args, App& app) {
  auto base = args.required<std::string>("quorelFolderPath");
  auto custom = args.optional<std::vector<records::CustomQuorelPathParam>>("customQuorelPaths");
  auto r = start_file_watcher(app, base, custom.value_or(std::vector<records::CustomQuorelPathParam>{}));
  if (!r) return std::move(r).take_error();
  return Json(*r);
}

Result<Json> stop_file_watcher_cmd(const Args&, App& app) {
  LRV_TRY(stop_file_watcher(app));
  return Json(nullptr);
}

}  // namespace lorevane::commands::watcher
