#pragma once
// What every command is made of: its arguments (`Args`), the process-wide
// state it may borrow (`App`) and its row in the command table
// (`CommandSpec`). Commands include this header; the table itself and the
// dispatch live in lib.hpp, above them.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "utils/json.hpp"
#include "utils/json_read.hpp"
#include "utils/responder.hpp"
#include "utils/result.hpp"

namespace lorevane {

class App;

// Thrown while reading a command's arguments; becomes the argument error.
class ArgumentError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The arguments of one call. Read every argument at the top of a command
// body, before any work: a missing or ill-typed one ends the call there.
class Args {
 public:
  Args(std::string_view command, const Json& value) : command_(command), value_(value) {}

  // Required argument: a missing key (or arguments that are no object) and
  // a value of the wrong type are argument errors. Null counts as present
  // and is converted like any other value.
  template <class T>
  T required(std::string_view key) const {
    const Json* v = find(key);
    if (!v) throw ArgumentError(missing(key));
    return convert<T>(key, *v);
  }

  // Optional argument: missing key or null is absent.
  template <class T>
  std::optional<T> optional(std::string_view key) const {
    const Json* v = find(key);
    if (!v || v->is_null()) return std::nullopt;
    return convert<T>(key, *v);
  }

  const Json* find(std::string_view key) const;
  const Json& raw() const { return value_; }
  std::string_view command() const { return command_; }

  std::string argument_error(std::string_view key, std::string_view reason) const;

 private:
  std::string missing(std::string_view key) const;
  template <class T>
  T convert(std::string_view key, const Json& v) const {
    try {
      return utils::json_read::read<T>(v);
    } catch (const utils::json_read::ReadError& e) {
      throw ArgumentError(argument_error(key, e.what()));
    }
  }

  std::string_view command_;
  const Json& value_;
};

using CommandBody = Result<Json> (*)(const Args&, App&);
// A command's answer written as compact JSON text onto `out`: the same
// bytes as its body's value written out, for answers large enough that
// building their tree first costs more than the rest of the call.
using CommandText = Result<void> (*)(const Args&, App&, std::string& out);

enum class Mode {
  Sync,      // answered before the dispatcher returns
  Async,     // a task on the runtime
  Blocking,  // a task on the blocking pool; a crash there is a "Task join error"
};

// What a command does beyond reading. Read-only front doors refuse every
// command that is not `Reads`, so a new row must say so to be allowed there.
enum class Effect {
  Reads,   // reads files and answers; may keep caches or start a watcher
  Writes,  // changes user, assistant or program files
  Host,    // starts a process, opens something on the host, ends or restarts the program
};

// What a command does with the primary provider's data folders. Browser
// mode never moves the server to other folders, so every row says which
// check its arguments take there.
enum class Folders {
  None,   // its arguments name no data folder
  Named,  // its arguments may name data folders (`quorelPath`, `quorelFolderPath`,
          // `customQuorelPaths`): each must be one the server already reads
  Probe,  // tells whether any folder the page names is one: refused in browser mode
};

// What a body that ends abnormally answers before the runtime's description,
// unless its row names another text.
inline constexpr std::string_view kTaskJoinError = "Task join error";

struct CommandSpec {
  std::string_view name;
  Mode mode;
  Effect effect;
  Folders folders;
  CommandBody body;
  std::string_view failure_prefix = kTaskJoinError;
  // The text writer of the body's answer, for front doors that send text.
  CommandText text = nullptr;
};

using EventListener = std::function<void(std::string_view event, const Json& payload)>;

// Process-wide context: managed state by type, event listeners, the pools.
class App {
 public:
  App();
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // The managed value of type T, created on first use. Commands borrow it
  // for the life of the process.
  template <class T>
  T& managed() {
    std::lock_guard lock(managed_mutex_);
    const std::type_index key(typeid(T));
    auto& slot = managed_[key];
    if (!slot) {
      slot = std::shared_ptr<void>(new T(), [](void* p) { delete static_cast<T*>(p); });
      managed_order_.push_back(key);
    }
    return *static_cast<T*>(slot.get());
  }

  // Events from the logic to the page(s).
  int listen(EventListener listener);
  void unlisten(int id);
  void emit(std::string_view event, const Json& payload);

  // Exit request from a command (relaunch); the shell installs the handler.
  void set_exit_handler(std::function<void(int)> handler);
  void request_exit(int code);

  // Set by a read-only front door. Commands allowed there that may write on
  // their way (an id migration, a title cache) then only read.
  void set_read_only(bool on) { read_only_ = on; }
  bool read_only() const { return read_only_; }

  // Whether the allocator hands freed pages back once blocking work ends
  // (on by default). A one-shot run turns it off: its exit frees all.
  void set_trim_after_blocking(bool on) { trim_after_blocking_ = on; }

  // Runs `work` on the runtime or on the blocking pool.
  void spawn(Mode mode, std::function<void()> work);
  // Waits until every task spawned so far has ended (tests, lorevane-invoke).
  void join();

 private:
  struct Pools;
  std::unique_ptr<Pools> pools_;
  std::mutex managed_mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> managed_;
  // Creation order: the state made later (a watcher) may use what was made
  // before it (the caches), so it ends first.
  std::vector<std::type_index> managed_order_;
  std::mutex listeners_mutex_;
  int next_listener_ = 1;
  std::vector<std::pair<int, EventListener>> listeners_;
  std::mutex exit_mutex_;
  std::function<void(int)> exit_handler_;
  std::atomic<bool> read_only_{false};
  std::atomic<bool> trim_after_blocking_{true};
};

}  // namespace lorevane
