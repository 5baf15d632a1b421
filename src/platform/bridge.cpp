/*
 * Builds the scripts and reads the messages that pass between the page and the program.
 * bridge_user_script installs an object whose invoke posts a numbered call; parse_bridge_message
 * checks that call and unpacks it, and answer_script or answer_script_text settles the page's
 * promise under the same number. Events go one way: EventRegistry remembers which page callback
 * listens to what and scripts_for writes one script for each. Values enter a script through
 * ascii_json or an ASCII-only dump.
 */
#include "platform/bridge.hpp"

#include <fmt/format.h>

#include "utils/json_read.hpp"
#include "utils/text.hpp"

namespace lorevane::platform {
namespace {

// JSON text with every character beyond ASCII written as a \u escape (two
// for one beyond the first plane). Such characters stand only inside
// strings, so the value stays the same.
std::string ascii_json(std::string_view json_text) {
  // The decoding below reads up to three bytes past i with no range check, which holds only for
  // valid UTF-8, so this has to come first.
  const std::string text = utils::to_valid_utf8(json_text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    const std::size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    std::uint32_t cp = c & (n == 4 ? 0x07 : n == 3 ? 0x0F : 0x1F);
    for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    i += n;
    if (cp >= 0x10000) {
      // Surrogate pair: U+1F600 leaves 0xF600, whose upper part 0x3D gives d83d and whose low ten
      // bits 0x200 give de00.
      cp -= 0x10000;
      out += fmt::format("\\u{:04x}\\u{:04x}", 0xD800 + (cp >> 10), 0xDC00 + (cp & 0x3FF));
    } else {
      out += fmt::format("\\u{:04x}", cp);
    }
  }
  return out;
}

// Escapes every non-ASCII character, so the text is safe inside a script
// whatever the value holds (U+2028, bytes that are not UTF-8).
std::string script_json(const Json& value) {
  if (auto text = raw_json_text(value)) return ascii_json(*text);
  // The replace handler puts U+FFFD where bytes are not UTF-8; the default one would throw.
  return value.dump(-1, ' ', true, Json::error_handler_t::replace);
}

std::string lower_scheme(std::string_view uri) {
  auto colon = uri.find(':');
  if (colon == std::string_view::npos) return {};
  std::string s(uri.substr(0, colon));
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    bool valid = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    if (!valid) return {};
  }
  return s;
}

// Calls and callbacks draw ids from one counter. An entry leaves pending when it is settled, so a
// second answer for the same id does nothing and returns false. The object is frozen and its
// property fixed, so page code cannot swap its functions.
constexpr std::string_view kBridgeTemplate = R"JS((function () {
  if (window.__LOREVANE_BRIDGE__) return;
  var token = @TOKEN@;
  var post = window.webkit.messageHandlers.@HANDLER@;
  var nextId = 1;
  var pending = new Map();
  var callbacks = new Map();
  function invoke(cmd, args) {
    return new Promise(function (resolve, reject) {
      var id = nextId++;
      pending.set(id, { resolve: resolve, reject: reject });
      try {
        post.postMessage(JSON.stringify({ id: id, cmd: String(cmd), args: args === undefined ? {} : args, token: token }));
      } catch (e) {
        pending.delete(id);
        reject(String(e));
      }
    });
  }
  function transformCallback(fn, once) {
    var id = nextId++;
    callbacks.set(id, { fn: fn, once: !!once });
    return id;
  }
  function resolveCall(id, ok, value) {
    var p = pending.get(id);
    if (!p) return false;
    pending.delete(id);
    if (ok) p.resolve(value); else p.reject(value);
    return true;
  }
  function runCallback(id, payload) {
    var c = callbacks.get(id);
    if (!c) return false;
    if (c.once) callbacks.delete(id);
    c.fn(payload);
    return true;
  }
  Object.defineProperty(window, "__LOREVANE_BRIDGE__", {
    value: Object.freeze({
      invoke: invoke,
      transformCallback: transformCallback,
      unregisterCallback: function (id) { callbacks.delete(id); },
      __resolve: resolveCall,
      __callback: runCallback
    }),
    writable: false,
    configurable: false
  });
})();
)JS";

}  // namespace

std::string bridge_user_script(std::string_view token) {
  std::string s(kBridgeTemplate);
  // Replaces the first match only. The key must occur in the template, since replace throws when
  // find has no match.
  auto put = [&s](std::string_view key, std::string_view value) {
    auto at = s.find(key);
    s.replace(at, key.size(), value);
  };
  // The JSON form brings its own quotes, so the template has none around @TOKEN@. The handler's
  // name goes in bare after a dot and must be a valid JavaScript identifier.
  put("@TOKEN@", script_json(Json(std::string(token))));
  put("@HANDLER@", kMessageHandler);
  return s;
}

Result<BridgeCall> parse_bridge_message(std::string_view text, std::string_view token) {
  Json j;
  try {
    j = utils::json_read::parse_text(text);
  } catch (const utils::json_read::ReadError& e) {
    return Error{fmt::format("malformed bridge message: {}", e.what())};
  }
  if (!j.is_object()) return Error{"malformed bridge message: not an object"};
  auto t = j.find("token");
  // Checked before id and cmd, so a message without the right token gets this answer whatever else
  // it lacks.
  if (t == j.end() || !t->is_string() || t->get_ref<const std::string&>() != token)
    return Error{"bridge message without the page's token"};
  auto id = j.find("id");
  auto cmd = j.find("cmd");
  // Refuses negative numbers and fractions, which could not be held in the unsigned id.
  if (id == j.end() || !id->is_number_unsigned()) return Error{"malformed bridge message: no id"};
  if (cmd == j.end() || !cmd->is_string()) return Error{"malformed bridge message: no cmd"};
  BridgeCall call;
  call.id = id->get<std::uint64_t>();
  call.cmd = cmd->get<std::string>();
  auto args = j.find("args");
  // Missing args become an empty object; an explicit null or any other type is passed on as it
  // came.
  call.args = args == j.end() ? Json::object() : *args;
  return call;
}

std::string answer_script(std::uint64_t id, const Result<Json>& answer) {
  if (answer.ok()) return fmt::format("window.__LOREVANE_BRIDGE__.__resolve({}, true, {})", id, script_json(*answer));
  return fmt::format("window.__LOREVANE_BRIDGE__.__resolve({}, false, {})", id, script_json(Json(answer.error())));
}

std::string answer_script_text(std::uint64_t id, const Result<std::string>& answer_text) {
  // The text is spliced in unquoted, so it must be one complete JSON value.
  if (answer_text.ok()) return fmt::format("window.__LOREVANE_BRIDGE__.__resolve({}, true, {})", id, ascii_json(*answer_text));
  return answer_script(id, Result<Json>(Error{answer_text.error()}));
}

std::string callback_script(std::uint64_t handler, const Json& payload) {
  return fmt::format("window.__LOREVANE_BRIDGE__.__callback({}, {})", handler, script_json(payload));
}

// Only the scheme decides. A uri without a usable one yields an empty string, matches neither test
// and is refused.
Navigation classify_navigation(std::string_view uri) {
  std::string scheme = lower_scheme(uri);
  if (scheme == kAppScheme) return Navigation::Allow;
  if (scheme == "http" || scheme == "https" || scheme == "mailto") return Navigation::OpenExternally;
  return Navigation::Refuse;
}

// Ids are not used again, even after clear, so a late unlisten from before it cannot remove a
// newer listener.
std::uint64_t EventRegistry::listen(std::string event, std::uint64_t handler) {
  std::lock_guard lock(mutex_);
  std::uint64_t id = next_id_++;
  listeners_.emplace(id, Listener{std::move(event), handler});
  return id;
}

void EventRegistry::unlisten(std::string_view event, std::uint64_t event_id) {
  std::lock_guard lock(mutex_);
  auto it = listeners_.find(event_id);
  // Both id and event must match; otherwise nothing changes.
  if (it != listeners_.end() && it->second.event == event) listeners_.erase(it);
}

std::vector<std::string> EventRegistry::scripts_for(std::string_view event, const Json& payload) const {
  std::vector<std::string> out;
  std::lock_guard lock(mutex_);
  // Listeners come in order of id, which is the order they subscribed in. The scripts are
  // returned, not run, so the lock is free by the time they are.
  for (const auto& [id, l] : listeners_) {
    if (l.event != event) continue;
    Json msg = Json::object();
    msg["event"] = l.event;
    msg["id"] = id;
    msg["payload"] = payload;
    out.push_back(callback_script(l.handler, msg));
  }
  return out;
}

void EventRegistry::clear() {
  std::lock_guard lock(mutex_);
  listeners_.clear();
}

}  // namespace lorevane::platform
