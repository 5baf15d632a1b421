#include "web/server.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <deque>
#include <mutex>
#include <unordered_set>

#include "commands/data_folders.hpp"
#include "commands/metadata.hpp"
#include "commands/session/load_commands.hpp"
#include "providers/quorel/session_caches.hpp"
#include "config/app_config.hpp"
#include "utils/text.hpp"
#include "config/assets.hpp"
#include "utils/random.hpp"
#include "utils/json_read.hpp"
#include "utils/json_write.hpp"
#include "utils/log.hpp"

namespace lorevane::web {

namespace data_folders = commands::data_folders;

namespace {
constexpr std::string_view kTarget = "lorevane_lib::web";
constexpr std::size_t kMaxIssuedCsrf = 4096;
constexpr std::size_t kMaxSessions = 1024;
// Signing in and out is open to anyone, so their bodies stay small; only
// signed-in command calls may send large ones, and those only so large: the
// page sends paths, queries and settings texts, and saves files through the
// browser's own downloads.
constexpr std::size_t kMaxSignInBody = 64 * 1024;
constexpr std::size_t kMaxCommandBody = std::size_t{16} << 20;
// Restarting would bring the program back with no arguments: writable, on
// the default port and with a new token, so browser mode never does it.
constexpr std::string_view kRestart = "force_quit_and_relaunch";

std::string dump(const Json& value) { return compact_json_text(value); }

// `body` is JSON text already.
http::Response json_response(int status, std::string body) {
  http::Response r;
  r.status = status;
  r.content_type = "application/json";
  r.body = std::move(body);
  return r;
}

http::Response json_response(int status, const Json& body) { return json_response(status, dump(body)); }

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; });
  return out;
}

std::string cookie_value(const http::Request& req, std::string_view name) {
  std::string_view rest = req.header("Cookie");
  while (!rest.empty()) {
    auto semi = rest.find(';');
    std::string_view part = rest.substr(0, semi);
    rest = semi == rest.npos ? std::string_view{} : rest.substr(semi + 1);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    auto eq = part.find('=');
    if (eq != part.npos && part.substr(0, eq) == name) return std::string(part.substr(eq + 1));
  }
  return {};
}

std::optional<std::string> query_param(const http::Request& req, std::string_view name) {
  std::string_view rest = req.query();
  while (!rest.empty()) {
    auto amp = rest.find('&');
    std::string_view part = rest.substr(0, amp);
    rest = amp == rest.npos ? std::string_view{} : rest.substr(amp + 1);
    auto eq = part.find('=');
    if (part.substr(0, eq) != name) continue;
    std::string value(eq == part.npos ? std::string_view{} : part.substr(eq + 1));
    std::replace(value.begin(), value.end(), '+', ' ');
    return config::percent_decode(value);
  }
  return std::nullopt;
}

std::string bearer(const http::Request& req) {
  std::string_view h = req.header("Authorization");
  constexpr std::string_view kPrefix = "Bearer ";
  return h.starts_with(kPrefix) ? std::string(h.substr(kPrefix.size())) : std::string{};
}

bool is_ip_literal(std::string_view name) {
  unsigned char out[16];
  if (name.size() > 2 && name.front() == '[' && name.back() == ']')
    return inet_pton(AF_INET6, std::string(name.substr(1, name.size() - 2)).c_str(), out) == 1;
  return inet_pton(AF_INET, std::string(name).c_str(), out) == 1;
}

Json parse_body(const std::string& body) { return body.empty() ? Json::object() : utils::json_read::parse_text(body); }
}  // namespace

bool constant_time_equal(std::string_view a, std::string_view b) {
  // The length of the token is no secret; its bytes are.
  if (a.size() != b.size()) return false;
  volatile unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff = diff | (static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]));
  return diff == 0;
}

std::optional<std::string> refusal(const CommandSpec& command, bool read_only) {
  if (command.name == kRestart) return fmt::format("Command {} is not available in browser mode", command.name);
  // Probing any folder tells the page what exists on the server.
  if (command.folders == Folders::Probe) return std::string(data_folders::kDataFolderRefusal);
  if (read_only && command.effect != Effect::Reads)
    return fmt::format("Command {} is not available: the server is read-only", command.name);
  return std::nullopt;
}

bool allowed_host(std::string_view host_header, std::string_view listen_host, int port) {
  std::string_view name = host_header;
  std::string_view port_text;
  if (name.starts_with('[')) {
    auto close = name.find(']');
    if (close == name.npos) return false;
    std::string_view rest = name.substr(close + 1);
    name = name.substr(0, close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return false;
      port_text = rest.substr(1);
    }
  } else if (auto colon = name.find(':'); colon != name.npos) {
    port_text = name.substr(colon + 1);
    name = name.substr(0, colon);
  }
  if (name.empty()) return false;
  // A browser leaves the port out only when it is the default one.
  if (port_text.empty() ? port != 80 : port_text != std::to_string(port)) return false;
  std::string n = lower(name);
  if (n == "127.0.0.1" || n == "localhost" || n == "[::1]") return true;
  std::string listen = lower(listen_host);
  if (listen.find(':') != listen.npos && !listen.starts_with('[')) listen = "[" + listen + "]";
  if (n == listen) return true;
  bool wildcard = listen == "0.0.0.0" || listen == "[::]";
  return wildcard && is_ip_literal(n);
}

bool valid_command_name(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

std::string start_url(std::string_view host, int port, std::string_view token) {
  bool v6 = host.find(':') != std::string_view::npos;
  return fmt::format("http://{}{}{}:{}/?token={}", v6 ? "[" : "", host, v6 ? "]" : "", port,
                     utils::percent_encode(token));
}

// The program's events reach the engine through this, so that an event
// emitted while the server goes away finds nothing rather than a dead engine.
struct Relay {
  std::mutex mutex;
  http::Engine* engine = nullptr;
};

struct Server::Impl final : http::Handler {
  App& app;
  const config::EmbeddedAssets& assets;
  ServerOptions options;
  config::ContentSecurityPolicy csp = config::default_csp();
  std::shared_ptr<Relay> relay = std::make_shared<Relay>();
  int port = 0;  // once bound
  int listener_id = 0;

  std::mutex mutex;  // guards sessions and csrf
  std::unordered_set<std::string> sessions;
  std::deque<std::string> csrf_order;
  std::unordered_set<std::string> csrf_issued;
  // Last, so that it goes first: it may still wait for answers owed.
  http::Engine engine;

  Impl(App& a, const config::EmbeddedAssets& s, ServerOptions o)
      : app(a), assets(s), options(std::move(o)), engine(*this, options.limits) {
    relay->engine = &engine;
  }

  bool has_session(const http::Request& req) {
    std::string id = cookie_value(req, kSessionCookie);
    if (id.empty()) return false;
    std::lock_guard lock(mutex);
    return sessions.contains(id);
  }

  bool authenticated(const http::Request& req, bool allow_query_token) {
    if (std::string b = bearer(req); !b.empty() && constant_time_equal(b, options.token)) return true;
    if (allow_query_token) {
      if (auto t = query_param(req, "token"); t && constant_time_equal(*t, options.token)) return true;
    }
    return has_session(req);
  }

  bool csrf_ok(const http::Request& req) {
    std::string_view header = req.header("X-CSRF-Token");
    std::string cookie = cookie_value(req, kCsrfCookie);
    if (header.empty() || !constant_time_equal(header, cookie)) return false;
    std::lock_guard lock(mutex);
    return csrf_issued.contains(cookie);
  }

  // Gives the browser a CSRF cookie unless it already holds one of ours.
  void ensure_csrf_cookie(const http::Request& req, http::Response& res) {
    std::string have = cookie_value(req, kCsrfCookie);
    std::lock_guard lock(mutex);
    if (!have.empty() && csrf_issued.contains(have)) return;
    std::string value = utils::random_hex(32);
    csrf_issued.insert(value);
    csrf_order.push_back(value);
    if (csrf_order.size() > kMaxIssuedCsrf) {
      csrf_issued.erase(csrf_order.front());
      csrf_order.pop_front();
    }
    res.headers.push_back({"Set-Cookie", fmt::format("{}={}; Path=/; SameSite=Strict", kCsrfCookie, value)});
  }

  // The Host is already known to be ours; a browser names the page's origin
  // on cross-site POSTs.
  static bool same_origin(const http::Request& req) {
    if (!req.has_header("Origin")) return true;
    return lower(req.header("Origin")) == "http://" + lower(req.host());
  }

  static bool is_api(std::string_view path) { return path == "/api" || path.starts_with("/api/"); }

  // Before any body is read: a foreign Host or Origin, and an /api/ call
  // without the token or a session, end here. Signing in and out are the
  // exceptions; the stream takes the token as a query parameter because an
  // EventSource sets no headers.
  std::optional<http::Response> screen(const http::Request& req) override {
    // RFC 9112: two Host fields make the request unreadable; the authority
    // of an absolute-form target stands in the Host header's place.
    if (req.header_count("Host") > 1) return http::error_response(400, "Bad request: more than one Host header");
    if (!allowed_host(req.host(), options.host, port)) return http::error_response(421, "Unknown host");
    if (req.method == "POST" && !same_origin(req)) return http::error_response(403, "Cross-origin request refused");
    std::string_view path = req.path();
    if (!is_api(path) || path == "/api/auth/login" || path == "/api/auth/logout") return std::nullopt;
    if (authenticated(req, path == "/api/events")) return std::nullopt;
    return http::error_response(401, "Authentication required");
  }

  // Only POST routes read a body; anything else carrying one is refused
  // before it is read.
  std::size_t max_body(const http::Request& req) const override {
    std::string_view path = req.path();
    if (req.method != "POST") return 0;
    if (path == "/api/auth/login" || path == "/api/auth/logout") return kMaxSignInBody;
    return path.starts_with("/api/") ? kMaxCommandBody : 0;
  }

  void handle(http::Request req, std::function<void(http::Response)> done) override {
    std::string_view path = req.path();
    bool get = req.method == "GET" || req.method == "HEAD";
    if (req.method == "POST" && path == "/api/auth/login") return done(login(req));
    if (req.method == "POST" && path == "/api/auth/logout") return done(logout(req));
    // A stream answers GET only: a HEAD must not be followed by its frames.
    if (req.method == "GET" && path == "/api/events") return done(events());
    if (req.method == "POST" && path.starts_with("/api/")) return command(std::string(path.substr(5)), req, done);
    if (get && !is_api(path)) return done(serve_page(req));
    done(http::error_response(404, "Not found"));
  }

  http::Response serve_page(const http::Request& req) {
    auto served = config::serve_asset(assets, req.path(), &csp);
    if (!served) return http::error_response(404, served.error());
    http::Response res;
    ensure_csrf_cookie(req, res);
    res.content_type = served->content_type;
    res.headers.push_back({"X-Content-Type-Options", "nosniff"});
    res.headers.push_back({"Referrer-Policy", "no-referrer"});
    if (served->csp) {
      res.headers.push_back({"Content-Security-Policy", *served->csp});
      res.headers.push_back({"Cache-Control", "no-store"});
    }
    res.body = std::move(served->body);
    return res;
  }

  http::Response login(const http::Request& req) {
    Json body;
    try {
      body = parse_body(req.body);
    } catch (const std::exception& e) {
      return http::error_response(400, e.what());
    }
    std::string token;
    if (body.is_object() && body.contains("token") && body["token"].is_string()) token = body["token"].get<std::string>();
    // Only the access token signs in; there are no accounts.
    if (token.empty() || !constant_time_equal(token, options.token)) {
      utils::log::info(kTarget, "sign-in refused");
      return http::error_response(401, "Invalid credentials");
    }
    std::string id = utils::random_hex(32);
    {
      std::lock_guard lock(mutex);
      if (sessions.size() >= kMaxSessions) sessions.erase(sessions.begin());
      sessions.insert(id);
    }
    http::Response res = json_response(200, Json{{"ok", true}});
    res.headers.push_back({"Set-Cookie", fmt::format("{}={}; Path=/; HttpOnly; SameSite=Strict", kSessionCookie, id)});
    ensure_csrf_cookie(req, res);
    return res;
  }

  http::Response logout(const http::Request& req) {
    std::string id = cookie_value(req, kSessionCookie);
    if (!id.empty()) {
      std::lock_guard lock(mutex);
      sessions.erase(id);
    }
    http::Response res = json_response(200, Json{{"ok", true}});
    res.headers.push_back(
        {"Set-Cookie", fmt::format("{}=; Path=/; HttpOnly; SameSite=Strict; Max-Age=0", kSessionCookie)});
    return res;
  }

  static http::Response events() {
    http::Response res;
    res.content_type = "text/event-stream";
    res.headers.push_back({"Cache-Control", "no-store"});
    res.event_stream = true;
    return res;
  }

  void command(const std::string& name, const http::Request& req, const std::function<void(http::Response)>& done) {
    if (!csrf_ok(req)) return done(http::error_response(403, "CSRF token missing or invalid"));
    if (!valid_command_name(name)) return done(http::error_response(400, "Invalid command name: " + name));
    if (name == "get_server_config") return done(json_response(200, Json{{"readOnly", options.read_only}}));
    const CommandSpec* spec = find_command(name);
    if (!spec) return done(http::error_response(404, command_not_found(name)));
    if (auto why = refusal(*spec, options.read_only)) return done(http::error_response(403, *why));
    Json args;
    try {
      args = parse_body(req.body);
    } catch (const std::exception& e) {
      return done(http::error_response(400, e.what()));
    }
    if (spec->folders == Folders::Named)
      if (auto why = data_folders::named_folder_refusal(args, data_folders::current_data_folders()))
        return done(http::error_response(403, *why));
    // The body runs on the command pools; the answer finds its way back to
    // the connection through `done`. The user data refuses, whichever
    // command writes it, a change that would widen the data folders.
    // The answer comes as text written straight into what becomes the
    // response's body: a page of messages is neither built as a tree nor
    // copied on its way out.
    invoke_text_handler(app, name, std::move(args), [done](Result<std::string> answer) {
      if (!answer.ok())
        return done(http::error_response(answer.error() == data_folders::kDataFolderRefusal ? 403 : 500, answer.error()));
      done(json_response(200, std::move(answer).value()));
    });
  }
};

Server::Server(App& app, const config::EmbeddedAssets& assets, ServerOptions options)
    : impl_(std::make_unique<Impl>(app, assets, std::move(options))) {
  app.set_read_only(impl_->options.read_only);
  app.managed<commands::metadata::MetadataState>().data_folders_fixed = true;
  // The session lists' caches would be written into the assistant's folders.
  commands::session::session_caches(app).caches_in_memory = impl_->options.read_only;
  impl_->listener_id = app.listen([relay = impl_->relay](std::string_view event, const Json& payload) {
    std::string frame = fmt::format("event: {}\ndata: {}\n\n", event, dump(payload));
    std::lock_guard lock(relay->mutex);
    if (relay->engine) relay->engine->broadcast(std::move(frame));
  });
}

Server::~Server() {
  impl_->app.unlisten(impl_->listener_id);
  {
    std::lock_guard lock(impl_->relay->mutex);
    impl_->relay->engine = nullptr;
  }
  stop();
}

Result<int> Server::bind() {
  if (impl_->options.token.empty()) return Error{"an access token is required"};
  auto port = impl_->engine.bind(impl_->options.host, impl_->options.port);
  if (port) impl_->port = *port;
  return port;
}

void Server::run() { impl_->engine.run(); }

void Server::stop() { impl_->engine.stop(); }

}  // namespace lorevane::web
