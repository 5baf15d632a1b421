#pragma once
// The page side of the desktop window: the script that gives the page its
// bridge object, the form of the messages it posts, the scripts that carry
// answers and events back, and which navigations the window allows. Pure
// text work, so it is tested without a display.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "utils/json.hpp"
#include "utils/result.hpp"

namespace lorevane::platform {

// The app's own scheme; the page lives at kAppStartUrl.
constexpr std::string_view kAppScheme = "lorevane";
constexpr std::string_view kAppStartUrl = "lorevane://localhost/";
// Name of the script-message handler the bridge posts to.
constexpr std::string_view kMessageHandler = "lorevane";

// Installed at document start in the top frame only. `token` is a secret of
// this run: a frame without the script cannot forge a call.
std::string bridge_user_script(std::string_view token);

struct BridgeCall {
  std::uint64_t id = 0;
  std::string cmd;
  Json args;
};

// Reads one posted message ({"id","cmd","args","token"}); an error when it
// is malformed or the token is wrong.
Result<BridgeCall> parse_bridge_message(std::string_view text, std::string_view token);

// Script that settles call `id` in the page.
std::string answer_script(std::uint64_t id, const Result<Json>& answer);
// The same for an answer already written as JSON text.
std::string answer_script_text(std::uint64_t id, const Result<std::string>& answer_text);
// Script that runs the page callback `handler` with `payload`.
std::string callback_script(std::uint64_t handler, const Json& payload);

enum class Navigation { Allow, OpenExternally, Refuse };
// The app's scheme loads in the window; http, https and mailto go to the
// system's opener; everything else (file drops, data:, other schemes) is
// refused.
Navigation classify_navigation(std::string_view uri);

// The page's event subscriptions (event name -> callback ids).
class EventRegistry {
 public:
  std::uint64_t listen(std::string event, std::uint64_t handler);
  void unlisten(std::string_view event, std::uint64_t event_id);
  // One script per listener of `event`; each callback gets
  // {"event", "id", "payload"}.
  std::vector<std::string> scripts_for(std::string_view event, const Json& payload) const;
  void clear();

 private:
  struct Listener {
    std::string event;
    std::uint64_t handler;
  };
  mutable std::mutex mutex_;
  std::uint64_t next_id_ = 1;
  std::map<std::uint64_t, Listener> listeners_;
};

}  // namespace lorevane::platform
