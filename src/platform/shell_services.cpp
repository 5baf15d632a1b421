/*
 * Answers the page's `plugin:` commands. `call` checks the permission tables, then `run` matches
 * the name, reads the arguments and works through the stores, events, window or hooks; updater
 * names go on to `run_update`. A command either returns its result, which `call` sends, or sets
 * `later` and hands the responder on, and then the returned value is dropped. Bad arguments
 * surface as a thrown `ReadError` that `call` turns into an answer, so arguments must be read
 * before `later` is set.
 */
#include "platform/shell_services.hpp"

#include <fmt/format.h>

#include "platform/update.hpp"
#include "utils/json_read.hpp"

namespace lorevane::platform {
namespace {

// Reads a required field. The presence test comes before `at` so that a missing key raises
// `ReadError`, the one exception type `call` catches.
template <class T>
T arg(const Json& args, std::string_view key) {
  if (!args.is_object() || !args.contains(key)) throw utils::json_read::ReadError(utils::json_read::missing_field(key));
  return utils::json_read::read<T>(args.at(std::string(key)));
}

// A missing key and an explicit null both give nullopt. The object type is not tested here, so
// callers must check it first.
std::optional<std::string> opt_string(const Json& obj, std::string_view key) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return std::nullopt;
  return utils::json_read::read<std::string>(*it);
}

bool opt_bool(const Json& obj, std::string_view key) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return false;
  return utils::json_read::read<bool>(*it);
}

}  // namespace

// Catches its own `ReadError`, so a bad option is reported as "invalid dialog options" and not
// with the "invalid args" text of `call`.
Result<FileDialogRequest> read_dialog_request(bool save, const Json& args) {
  FileDialogRequest r;
  r.save = save;
  try {
    Json options = args.is_object() && args.contains("options") ? args.at("options") : Json::object();
    // `{}` and `{"options": null}` both end up as an empty object, which leaves every default in
    // place. Any other type that is not an object is refused before the lookups below.
    if (options.is_null()) options = Json::object();
    if (!options.is_object()) throw utils::json_read::ReadError(utils::json_read::invalid_type(options, "struct DialogOptions"));
    // For a save dialog the left side is false, so `directory` and `multiple` are not even read
    // and stay false.
    r.directory = !save && opt_bool(options, "directory");
    r.multiple = !save && opt_bool(options, "multiple");
    r.title = opt_string(options, "title");
    r.default_path = opt_string(options, "defaultPath");
    if (auto f = options.find("filters"); f != options.end() && !f->is_null()) {
      if (!f->is_array()) throw utils::json_read::ReadError(utils::json_read::invalid_type(*f, "a sequence"));
      for (const auto& item : *f) {
        FileFilter filter;
        // Both fields are required in each filter; one bad entry throws and rejects the whole
        // request.
        filter.name = arg<std::string>(item, "name");
        filter.extensions = arg<std::vector<std::string>>(item, "extensions");
        r.filters.push_back(std::move(filter));
      }
    }
  } catch (const utils::json_read::ReadError& e) {
    return Error{fmt::format("invalid dialog options: {}", e.what())};
  }
  return r;
}

// The tables, stores and event registry are held by reference and must outlive this object.
// `window`, `grants` and `updates` may be null, and the commands that use them test for that.
ShellServices::ShellServices(const config::PermissionTables& permissions, KvStores& stores, EventRegistry& events,
                             WindowOps* window, Hooks hooks, DialogGrants* grants, update::Service* updates)
    : permissions_(permissions),
      stores_(stores),
      events_(events),
      window_(window),
      hooks_(std::move(hooks)),
      grants_(grants),
      updates_(updates) {}

void ShellServices::call(std::string_view name, const Json& args, const config::CallOrigin& origin,
                         Responder respond) {
  auto entry = config::check_command(permissions_, name, origin);
  if (!entry) {
    respond(std::move(entry).take_error());
    return;
  }
  // A command can pass the check without an entry. Its scope is then null, which `open_url` treats
  // as a refusal.
  const config::CommandScope* scope = *entry ? permissions_.scope(**entry) : nullptr;
  bool later = false;
  Result<Json> answer = Json(nullptr);
  try {
    // `respond` goes in by reference so that a branch can move it away. It is used again below
    // only when `later` is still false, that is, when nobody took it.
    answer = run(name, args, scope, respond, later);
  } catch (const utils::json_read::ReadError& e) {
    answer = Error{fmt::format("invalid args for command `{}`: {}", name, e.what())};
  }
  if (!later) respond(std::move(answer));
}

Result<Json> ShellServices::run(std::string_view name, const Json& args, const config::CommandScope* scope,
                                Responder& respond, bool& later) {
  if (name == "plugin:app|version") return Json(LOREVANE_VERSION);
  if (name == "plugin:os|locale") {
    auto l = hooks_.locale ? hooks_.locale() : std::nullopt;
    return l ? Json(*l) : Json(nullptr);
  }
  if (name == "plugin:event|listen") {
    auto event = arg<std::string>(args, "event");
    auto handler = arg<std::uint64_t>(args, "handler");
    return Json(events_.listen(std::move(event), handler));
  }
  if (name == "plugin:event|unlisten") {
    events_.unlisten(arg<std::string>(args, "event"), arg<std::uint64_t>(args, "eventId"));
    return Json(nullptr);
  }
  if (name == "plugin:store|load") {
    auto path = arg<std::string>(args, "path");
    Json defaults = Json::object();
    // `arg` above has already established that `args` is an object. Each level is tested before it
    // is indexed, and anything unexpected leaves the defaults empty.
    if (args.contains("options") && args["options"].is_object() && args["options"].contains("defaults"))
      defaults = args["options"]["defaults"];
    // The page passes this number back as `rid` in the get, set and save calls below.
    LRV_TRY_ASSIGN(auto rid, stores_.load(path, defaults));
    return Json(rid);
  }
  if (name == "plugin:store|get") return stores_.get(arg<std::uint64_t>(args, "rid"), arg<std::string>(args, "key"));
  if (name == "plugin:store|set") {
    // A missing `value` is stored as null and not refused.
    LRV_TRY(stores_.set(arg<std::uint64_t>(args, "rid"), arg<std::string>(args, "key"),
                        args.contains("value") ? args["value"] : Json(nullptr)));
    return Json(nullptr);
  }
  if (name == "plugin:store|save") {
    LRV_TRY(stores_.save(arg<std::uint64_t>(args, "rid")));
    return Json(nullptr);
  }
  if (name == "plugin:opener|open_url") {
    auto url = arg<std::string>(args, "url");
    // The permission alone is not enough: the URL must also match the command's scope, and no
    // scope means no URL is allowed.
    if (!scope || !config::url_in_scope(*scope, url)) return Error{fmt::format("Not allowed to open url {}", url)};
    if (!hooks_.open_url) return Error{"opener unavailable"};
    LRV_TRY(hooks_.open_url(url));
    return Json(nullptr);
  }
  if (name == "plugin:opener|reveal_item_in_dir") {
    auto paths = arg<std::vector<std::string>>(args, "paths");
    // Without this test an empty list would skip the loop and be answered as a success.
    if (paths.empty()) return Error{"No path to reveal"};
    if (!hooks_.reveal) return Error{"opener unavailable"};
    // Stops at the first failure; the paths before it have already been revealed.
    for (const auto& p : paths) LRV_TRY(hooks_.reveal(p));
    return Json(nullptr);
  }
  if (name == "plugin:process|restart") {
    if (!hooks_.restart) return Error{"restart unavailable"};
    LRV_TRY(hooks_.restart());
    return Json(nullptr);
  }
  if (name == "plugin:dialog|open" || name == "plugin:dialog|save") {
    LRV_TRY_ASSIGN(auto request, read_dialog_request(name == "plugin:dialog|save", args));
    if (!window_) return Error{"no window for a file dialog"};
    // Set only after the last error return, because an error returned once `later` is true would
    // never reach the page.
    later = true;
    // A chosen folder is no file to read or write; only files are granted.
    if (grants_ && !request.directory) {
      auto use = request.save ? DialogGrants::Use::write : DialogGrants::Use::read;
      // The lambda holds the bare `grants` pointer, so that object must live until the dialog is
      // answered. Granting comes before responding because the page may use the path as soon as it
      // gets it.
      window_->file_dialog(request, [grants = grants_, use, respond = std::move(respond)](Result<Json> answer) {
        if (answer) grants->grant_answer(use, *answer);
        respond(std::move(answer));
      });
    } else {
      window_->file_dialog(request, respond);
    }
    return Json(nullptr);
  }
  if (name == "plugin:window|start_dragging" || name == "plugin:window|internal_toggle_maximize") {
    // Without a window these two do nothing and still answer null.
    if (window_) {
      if (name == "plugin:window|start_dragging")
        window_->start_dragging();
      else
        window_->toggle_maximize();
    }
    return Json(nullptr);
  }
  if (name.starts_with("plugin:updater|")) return run_update(name, args, respond, later);
  return Error{fmt::format("Command {} not found", name)};
}

Result<Json> ShellServices::run_update(std::string_view name, const Json& args, Responder& respond, bool& later) {
  // Progress goes to the page callback named by `onEvent`, as the message itself.
  auto emitter = [this](std::uint64_t callback) -> update::Service::Emit {
    // Copies the hook and the callback number instead of capturing `this`, so sending progress
    // does not depend on this object still existing. Without a hook the messages are dropped.
    return [hook = hooks_.page_callback, callback](const Json& message) {
      if (hook) hook(callback, message);
    };
  };
  if (name == "plugin:updater|check") {
    // Stays empty when `timeout` is absent or null. It is read before the service is tested, so a
    // malformed value is reported even when updates are off.
    std::optional<std::chrono::milliseconds> timeout;
    if (args.is_object())
      if (auto t = args.find("timeout"); t != args.end() && !t->is_null())
        timeout = std::chrono::milliseconds(utils::json_read::read<std::uint64_t>(*t));
    if (!updates_) return Error{std::string(update::kOffText)};
    later = true;
    updates_->check(timeout, std::move(respond));
    return Json(nullptr);
  }
  if (name == "plugin:updater|download" || name == "plugin:updater|download_and_install") {
    auto callback = arg<std::uint64_t>(args, "onEvent");
    auto rid = arg<std::uint64_t>(args, "rid");
    if (!updates_) return Error{std::string(update::kOffText)};
    later = true;
    if (name == "plugin:updater|download")
      updates_->download(rid, emitter(callback), std::move(respond));
    else
      updates_->download_and_install(rid, emitter(callback), std::move(respond));
    return Json(nullptr);
  }
  if (name == "plugin:updater|install") {
    // The update and its downloaded bytes are named by separate numbers; both must be present
    // before the service is asked.
    auto update_rid = arg<std::uint64_t>(args, "updateRid");
    auto bytes_rid = arg<std::uint64_t>(args, "bytesRid");
    if (!updates_) return Error{std::string(update::kOffText)};
    later = true;
    updates_->install(update_rid, bytes_rid, std::move(respond));
    return Json(nullptr);
  }
  return Error{fmt::format("Command {} not found", name)};
}

}  // namespace lorevane::platform
