#pragma once
// lorevane-web: the page and the command table over HTTP for a browser.
// Every /api/ call needs the access token (Bearer header) or the session
// cookie that signing in with it gives; every POST also needs the CSRF cookie
// echoed in X-CSRF-Token. The token is never logged. Every request must
// name this server in its Host header, so that a page on another name that
// resolves here (DNS rebinding) is refused before any route; a POST that
// names another origin is refused too.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "lib.hpp"
#include "utils/result.hpp"
#include "web/http.hpp"

namespace lorevane::config {
class EmbeddedAssets;
}

namespace lorevane::web {

inline constexpr std::string_view kCsrfCookie = "lrvn_csrf";
inline constexpr std::string_view kSessionCookie = "lrvn_session";

struct ServerOptions {
  std::string host = "127.0.0.1";
  int port = 0;  // 0: any free port
  bool read_only = false;
  std::string token;  // required, non-empty
  http::Limits limits;
};

class Server {
 public:
  Server(App& app, const config::EmbeddedAssets& assets, ServerOptions options);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds the listening socket; answers the port.
  Result<int> bind();
  // Serves until `stop`; call after `bind`.
  void run();
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Compares without an early exit, so the time taken tells nothing about
// how much of a secret matched.
bool constant_time_equal(std::string_view a, std::string_view b);
// Why the browser may not call this command of the table, or nothing when
// it may: never a restart or a probe of folders, and on a read-only server
// nothing that does more than read.
std::optional<std::string> refusal(const CommandSpec& command, bool read_only);
// Whether a Host header names the server listening on `listen_host`:`port`:
// the loopback names, the listening address itself, and, when that is a
// wildcard address, any IP literal (a rebinding page always has a name).
bool allowed_host(std::string_view host_header, std::string_view listen_host, int port);
// A command name as the page may send it: [A-Za-z0-9_]+.
bool valid_command_name(std::string_view name);
// The start address printed once: http://host:port/?token=...
std::string start_url(std::string_view host, int port, std::string_view token);

}  // namespace lorevane::web
