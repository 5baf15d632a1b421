#include "commands/watcher.hpp"

#include <sys/stat.h>

#include <fstream>
#include <list>
#include <unordered_map>

#include "platform/dir_watch.hpp"
#include "platform/process.hpp"
#include "providers/base_paths.hpp"
#include "utils/fs.hpp"
#include "utils/log.hpp"
#include "utils/paths.hpp"
#include "utils/project_paths.hpp"

namespace lorevane::commands::watcher {
namespace fs = std::filesystem;

namespace {
constexpr std::string_view kTarget = "lorevane_lib::commands::watcher";

// ---- the change filter and the OpenCode lookup cache (process-wide) ----

struct SignatureMap {
  std::mutex mutex;
  std::unordered_map<std::string, FileSignature> map;
};
SignatureMap& signatures() {
  static SignatureMap m;
  return m;
}

class ProjectCache {
 public:
  static constexpr std::size_t kCapacity = 10'000;
  std::optional<std::string> get(const std::string& key) {
    std::lock_guard lock(mutex_);
    auto it = index_.find(key);
    if (it == index_.end()) return std::nullopt;
    order_.splice(order_.begin(), order_, it->second);
    return it->second->second;
  }
  void put(const std::string& key, const std::string& value) {
    std::lock_guard lock(mutex_);
    auto it = index_.find(key);
    if (it != index_.end()) {
      it->second->second = value;
      order_.splice(order_.begin(), order_, it->second);
      return;
    }
    if (order_.size() >= kCapacity) {
      index_.erase(order_.back().first);
      order_.pop_back();
    }
    order_.emplace_front(key, value);
    index_[key] = order_.begin();
  }

 private:
  std::mutex mutex_;
  std::list<std::pair<std::string, std::string>> order_;
  std::unordered_map<std::string, std::list<std::pair<std::string, std::string>>::iterator> index_;
};
ProjectCache& opencode_cache() {
  static ProjectCache c;
  return c;
}

// ---- path helpers ----

std::vector<std::string> components(const fs::path& p) {
  std::vector<std::string> out;
  for (const auto& c : p) {
    std::string s = c.string();
    if (!s.empty()) out.push_back(s);
  }
  return out;
}

// `p` relative to `root`, component by component; nothing when `p` is not below it.
std::optional<std::vector<std::string>> relative_components(const fs::path& p, const fs::path& root) {
  auto pc = components(p);
  auto rc = components(root);
  if (pc.size() < rc.size()) return std::nullopt;
  for (std::size_t i = 0; i < rc.size(); ++i)
    if (pc[i] != rc[i]) return std::nullopt;
  return std::vector<std::string>(pc.begin() + static_cast<long>(rc.size()), pc.end());
}

bool is_link_by_own_metadata(const fs::path& p) {
  std::error_code ec;
  auto st = fs::symlink_status(p, ec);
  return !ec && fs::is_symlink(st);
}

std::string file_name(const fs::path& p) { return p.filename().string(); }

// Text after the last dot of the file name; a leading-dot-only name has none.
std::optional<std::string> extension_of(const fs::path& p) {
  std::string name = file_name(p);
  if (name == "..") return std::nullopt;
  auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

std::string signature_key(const fs::path& p) {
  // A vanished file cannot be canonicalised any more; its folder can, so the
  // key is built the same way before and after it is gone.
  std::error_code ec;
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
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  if (st.st_mtim.tv_sec < 0) return std::nullopt;
  unsigned __int128 ns = static_cast<unsigned __int128>(st.st_mtim.tv_sec) * 1'000'000'000u +
                         static_cast<unsigned __int128>(st.st_mtim.tv_nsec);
  std::uint64_t mtime = ns > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(ns);
  return FileSignature{static_cast<std::uint64_t>(st.st_size), mtime};
}

// ---- classifiers ----

std::optional<Classification> classify_quorel_path(const fs::path& path) {
  auto comps = components(path);
  for (std::size_t i = 0; i < comps.size(); ++i) {
    if (comps[i] != "projects") continue;
    if (comps.size() - i - 1 < 2) return std::nullopt;
    fs::path project;
    for (std::size_t k = 0; k <= i + 1; ++k) project /= comps[k];
    return Classification{project.string(), path.string()};
  }
  return std::nullopt;
}

std::optional<Classification> classify_codex_path(const fs::path& path) {
  if (!file_name(path).starts_with("rollout-")) return std::nullopt;
  for (const auto& c : components(path.parent_path()))
    if (c == "sessions" || c == "archived_sessions") return Classification{"codex://watch", path.string()};
  return std::nullopt;
}

std::optional<Classification> classify_vibe_path(const fs::path& path) {
  std::string name = file_name(path);
  if (name != "meta.json" && name != "messages.jsonl") return std::nullopt;
  auto base = providers::vibe::get_base_path();
  if (!base) return std::nullopt;
  fs::path root = providers::canonical_or_self(fs::path(base->string() + "/logs/session"));
  fs::path folder = providers::canonical_or_self(path).parent_path();
  auto rel = relative_components(folder, root);
  if (!rel || rel->size() != 1) return std::nullopt;
  fs::path meta = folder / "meta.json";
  if (is_link_by_own_metadata(meta)) return std::nullopt;
  auto text = utils::read_regular_file(meta);
  if (!text) return std::nullopt;
  try {
    auto j = SortedJson::parse(text.value());
    const auto& wd = j.at("environment").at("working_directory");
    if (!wd.is_string()) return std::nullopt;
    return Classification{"vibe://" + wd.get<std::string>(), folder.string()};
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<Classification> classify_kimi_path(const fs::path& path) {
  std::string name = file_name(path);
  if (name != "wire.jsonl" && name != "state.json" && name != "context.jsonl") return std::nullopt;
  auto base = providers::kimi::get_base_path();
  if (!base) return std::nullopt;
  fs::path root = *base / "sessions";
  auto rel = relative_components(providers::canonical_or_self(path), root);
  if (!rel || rel->size() != 3) return std::nullopt;
  return Classification{"kimi://" + (root / (*rel)[0]).string(), (root / (*rel)[0] / (*rel)[1]).string()};
}

std::optional<Classification> classify_kimi_code_path(const fs::path& path) {
  std::string name = file_name(path);
  if (name != "wire.jsonl" && name != "state.json") return std::nullopt;
  auto base = providers::kimi_code::get_base_path();
  if (!base) return std::nullopt;
  fs::path root = *base / "sessions";
  auto rel = relative_components(providers::canonical_or_self(path), root);
  if (!rel) return std::nullopt;
  bool shape = name == "state.json" ? rel->size() == 3 : (rel->size() == 5 && (*rel)[2] == "agents");
  if (!shape) return std::nullopt;
  return Classification{"kimi-code://" + (root / (*rel)[0]).string(), (root / (*rel)[0] / (*rel)[1]).string()};
}

std::optional<Classification> classify_pi_path(const fs::path& path) {
  for (auto variant : {providers::pi::Variant::Pi, providers::pi::Variant::Ompi}) {
    auto root_text = providers::pi::watch_root(variant);
    if (!root_text) continue;
    std::error_code ec;
    fs::path root = fs::canonical(*root_text, ec);
    if (ec) continue;
    fs::path canon = providers::canonical_or_self(path);
    auto rel = relative_components(canon, root);
    if (!rel || rel->size() != 2) continue;
    if (is_link_by_own_metadata(canon.parent_path())) continue;
    return Classification{canon.parent_path().string(), canon.string()};
  }
  return std::nullopt;
}

std::optional<std::string> find_opencode_project(const fs::path& storage_root, const std::string& session_id) {
  std::string key = storage_root.string() + "::" + session_id;
  if (auto hit = opencode_cache().get(key)) return hit;
  std::error_code ec;
  fs::directory_iterator it(storage_root / "session", ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code sec;
    auto st = it->symlink_status(sec);
    if (sec || !fs::is_directory(st)) continue;
    std::string name = file_name(it->path());
    if (!utils::is_single_path_segment(name)) continue;
    if (!fs::is_regular_file(it->path() / (session_id + ".json"), sec)) continue;
    remember_opencode_project(storage_root, session_id, name);
    return name;
  }
  return std::nullopt;
}

void remember_opencode_project(const fs::path& storage_root, const std::string& session_id,
                               const std::string& project_id) {
  opencode_cache().put(storage_root.string() + "::" + session_id, project_id);
}

namespace {

std::optional<Classification> classify_opencode_storage(const fs::path& path) {
  auto comps = components(path);
  for (std::size_t i = 0; i < comps.size(); ++i) {
    if (comps[i] != "storage") continue;
    if (i + 2 >= comps.size()) return std::nullopt;
    const std::string& kind = comps[i + 1];
    if (kind != "session" && kind != "message") return std::nullopt;
    fs::path root;
    for (std::size_t k = 0; k <= i; ++k) root /= comps[k];
    std::string project, session;
    if (kind == "session") {
      project = comps[i + 2];
      session = path.stem().string();
      if (!utils::is_single_path_segment(project) || !utils::is_single_path_segment(session)) return std::nullopt;
      remember_opencode_project(root, session, project);
    } else {
      session = comps[i + 2];
      if (!utils::is_single_path_segment(session)) return std::nullopt;
      auto found = find_opencode_project(root, session);
      if (!found) return std::nullopt;
      project = *found;
    }
    return Classification{"opencode://" + project, "opencode://" + project + "/" + session};
  }
  return std::nullopt;
}

std::optional<Classification> classify_opencode_database(const fs::path& path) {
  std::string name = file_name(path);
  if (name.starts_with("opencode.")) return Classification{"opencode://*", "opencode://*"};
  if (name.starts_with("kilo.")) return Classification{"kilo://*", "kilo://*"};
  return std::nullopt;
}

}  // namespace

std::optional<Classification> classify_changed_path(const fs::path& path) {
  auto ext = extension_of(path);
  if (!ext || ext->size() < 2 || ext->size() > 6) return std::nullopt;
  using Fn = std::optional<Classification> (*)(const fs::path&);
  auto first_of = [&](std::initializer_list<Fn> fns) -> std::optional<Classification> {
    for (Fn f : fns)
      if (auto r = f(path)) return r;
    return std::nullopt;
  };
  if (*ext == "jsonl")
    return first_of({classify_vibe_path, classify_kimi_path, classify_kimi_code_path, classify_pi_path,
                     classify_quorel_path, classify_codex_path});
  if (*ext == "json")
    return first_of({classify_vibe_path, classify_kimi_path, classify_kimi_code_path, classify_opencode_storage});
  if (*ext == "db" || *ext == "db-wal") return classify_opencode_database(path);
  return std::nullopt;
}

std::optional<FileChangeEvent> build_file_change_event(const fs::path& changed) {
  fs::path path = utils::strip_verbatim_prefix(changed);
  auto cls = classify_changed_path(path);
  if (!cls) return std::nullopt;
  FileChangeEvent ev{event_text(cls->first), event_text(cls->second)};
  auto sig = file_signature(path);
  std::string key = signature_key(path);
  auto& m = signatures();
  std::lock_guard lock(m.mutex);
  if (!sig) {
    m.map.erase(key);
    return ev;
  }
  auto it = m.map.find(key);
  if (it != m.map.end() && it->second == *sig) return std::nullopt;
  m.map[key] = *sig;
  return ev;
}

void seed_file_signatures(const fs::path& root) {
  auto& m = signatures();
  std::lock_guard lock(m.mutex);
  std::error_code ec;
  auto record = [&](const fs::path& p) {
    if (!classify_changed_path(p)) return;
    if (auto sig = file_signature(p)) m.map[signature_key(p)] = *sig;
  };
  record(root);
  fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
  for (; !ec && it != end; it.increment(ec)) record(it->path());
}

// ---- the watcher and its slot ----

RunningWatcher::RunningWatcher(std::unique_ptr<platform::DebouncedWatcher> w) : watcher_(std::move(w)) {}
RunningWatcher::~RunningWatcher() = default;

namespace {

void handle_debounced_events(App& app, const platform::WatchBatch& batch) {
  if (batch.error) {
    log::error(kTarget, "File watcher error: {}", *batch.error);
    return;
  }
  for (const auto& p : batch.paths) {
    auto ev = build_file_change_event(p);
    if (!ev) continue;
    try {
      app.emit(ev->eventType, to_json(*ev));
    } catch (const std::exception& e) {
      log::error(kTarget, "Failed to emit file watch event: {}", e.what());
    }
  }
}

std::string io_text(const std::error_code& ec) { return platform::os_error_text(ec.value()); }

}  // namespace

Result<std::string> start_file_watcher(App& app, const std::string& quorel_folder_path,
                                       const std::vector<records::CustomQuorelPathParam>& custom_paths,
                                       std::chrono::milliseconds debounce) {
  fs::path base(quorel_folder_path);
  fs::path projects = base / "projects";
  std::error_code ec;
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
  if (!relative_components(canon_projects, canon_base)) return Error{"Projects path escapes the allowed base directory"};
  if (!fs::is_directory(canon_projects, ec)) return Error{"Projects path is not a directory: " + canon_projects.string()};

  auto created = platform::DebouncedWatcher::create(debounce, [&app](const platform::WatchBatch& b) {
    handle_debounced_events(app, b);
  });
  if (!created) return Error{"Failed to create file watcher: " + created.error()};
  auto running = std::make_unique<RunningWatcher>(std::move(created).value());
  if (auto w = running->watcher().watch_recursive(canon_projects); !w)
    return Error{"Failed to watch directory: " + w.error()};
  seed_file_signatures(canon_projects);

  for (const auto& custom : custom_paths) {
    auto valid = utils::validate_custom_quorel_path(custom.path);
    if (!valid) {
      log::warn(kTarget, "Skipping invalid custom watch path: {}", valid.error());
      continue;
    }
    if (running->watcher().watch_recursive(*valid)) {
      seed_file_signatures(*valid);
      log::info(kTarget, "File watcher added custom path: {}", valid->string());
    }
  }

  auto& slot = app.managed<FileWatcherState>();
  {
    std::lock_guard lock(slot.mutex);
    slot.running = std::move(running);  // the old watcher ends here
  }
  log::info(kTarget, "File watcher started for: {}", canon_projects.string());
  return std::string("watcher-started");
}

Result<void> stop_file_watcher(App& app) {
  auto& slot = app.managed<FileWatcherState>();
  std::lock_guard lock(slot.mutex);
  if (!slot.running) return Error{"No active file watcher found"};
  slot.running.reset();
  log::info(kTarget, "File watcher stopped");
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
