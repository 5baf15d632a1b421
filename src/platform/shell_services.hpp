#pragma once
// The shell's own services that the page calls as "plugin:<service>|<cmd>":
// app version, OS locale, events, the key-value store, the opener, file
// dialogs, updates, restart and window dragging. Each call passes the permission
// check first; what needs a window goes to `WindowOps`.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/permissions.hpp"
#include "platform/bridge.hpp"
#include "platform/dialog_grants.hpp"
#include "platform/kv_store.hpp"
#include "utils/responder.hpp"

namespace lorevane::platform {

namespace update {
class Service;
}

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

struct FileDialogRequest {
  bool save = false;
  bool directory = false;
  bool multiple = false;
  std::optional<std::string> title;
  std::optional<std::string> default_path;
  std::vector<FileFilter> filters;
};

// Reads the `options` of plugin:dialog|open or |save.
Result<FileDialogRequest> read_dialog_request(bool save, const Json& args);

class WindowOps {
 public:
  virtual ~WindowOps() = default;
  virtual void start_dragging() = 0;
  virtual void toggle_maximize() = 0;
  // Answers the chosen path (or null when cancelled) through `respond`.
  virtual void file_dialog(const FileDialogRequest& request, Responder respond) = 0;
};

class ShellServices {
 public:
  struct Hooks {
    std::function<Result<void>(const std::string&)> open_url;
    std::function<Result<void>(const std::string&)> reveal;
    std::function<Result<void>()> restart;
    std::function<std::optional<std::string>()> locale;
    // Runs the page's callback `callback` (a transformCallback id) with
    // `payload` as its only argument; from any thread.
    std::function<void(std::uint64_t callback, const Json& payload)> page_callback;
  };

  // What the file dialogs answer is recorded in `grants` (when given) before
  // the page hears of it. Without `updates` the update calls answer that no
  // update service is configured.
  ShellServices(const config::PermissionTables& permissions, KvStores& stores, EventRegistry& events,
                WindowOps* window, Hooks hooks, DialogGrants* grants = nullptr, update::Service* updates = nullptr);

  static bool is_service_call(std::string_view name) { return name.starts_with("plugin:"); }
  // Answers through `respond`, at once or (dialogs) later.
  void call(std::string_view name, const Json& args, const config::CallOrigin& origin, Responder respond);

 private:
  Result<Json> run(std::string_view name, const Json& args, const config::CommandScope* scope, Responder& respond,
                   bool& answered_later);
  Result<Json> run_update(std::string_view name, const Json& args, Responder& respond, bool& answered_later);

  const config::PermissionTables& permissions_;
  KvStores& stores_;
  EventRegistry& events_;
  WindowOps* window_;
  Hooks hooks_;
  DialogGrants* grants_;
  update::Service* updates_;
};

}  // namespace lorevane::platform
