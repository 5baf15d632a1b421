#include "web/server.hpp"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <unordered_set>

#include "config/app_config.hpp"
#include "config/assets.hpp"
#include "commands/feedback.hpp"
#include "platform/random.hpp"
#include "utils/json_read.hpp"
#include "utils/log.hpp"

namespace lorevane::web {

namespace {
constexpr std::string_view kTarget = "lorevane_lib::web";
constexpr std::size_t kMaxIssuedCsrf = 4096;
constexpr std::size_t kMaxSessions = 1024;
constexpr std::size_t kMaxQueuedEvents = 1024;
constexpr auto kKeepAlive = std::chrono::seconds(15);

constexpr std::string_view kDataChanging[] = {
    "save_user_metadata", "update_session_metadata", "update_project_metadata", "update_user_settings",
    "rename_session_native", "reset_session_native_name", "rename_opencode_session_title", "delete_session",
    "open_resume_in_terminal", "restore_file", "save_settings", "save_mcp_servers", "save_preset",
    "delete_preset", "save_mcp_preset", "delete_mcp_preset", "save_unified_preset", "delete_unified_preset",
    "write_text_file", "save_screenshot", "create_archive", "rename_archive", "delete_archive",
    "export_session",
};

void send_json(httplib::Response& res, int status, const Json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

void send_error(httplib::Response& res, int status, std::string_view text) {
  send_json(res, status, Json{{"error", text}});
}

std::string cookie_value(const httplib::Request& req, std::string_view name) {
  std::string header = req.get_header_value("Cookie");
  std::string_view rest = header;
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

std::string bearer(const httplib::Request& req) {
  std::string h = req.get_header_value("Authorization");
  constexpr std::string_view kPrefix = "Bearer ";
  return h.starts_with(kPrefix) ? h.substr(kPrefix.size()) : std::string{};
}

// One open event stream: events queue here until the stream writes them.
struct Subscriber {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::string> queue;
  bool closed = false;
};
}  // namespace

bool constant_time_equal(std::string_view a, std::string_view b) {
  // The length of the token is no secret; its bytes are.
  if (a.size() != b.size()) return false;
  volatile unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff = diff | (static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]));
  return diff == 0;
}

bool changes_data(std::string_view command) {
  return std::find(std::begin(kDataChanging), std::end(kDataChanging), command) != std::end(kDataChanging);
}

bool valid_command_name(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

std::string start_url(std::string_view host, int port, std::string_view token) {
  bool v6 = host.find(':') != std::string_view::npos;
  return fmt::format("http://{}{}{}:{}/?token={}", v6 ? "[" : "", host, v6 ? "]" : "", port,
                     commands::feedback::percent_encode(token));
}

struct Server::Impl {
  App& app;
  const config::EmbeddedAssets& assets;
  ServerOptions options;
  config::ContentSecurityPolicy csp = config::default_csp();
  httplib::Server http;
  std::atomic<bool> stopping{false};

  std::mutex mutex;  // guards sessions, csrf, subscribers
  std::unordered_set<std::string> sessions;
  std::deque<std::string> csrf_order;
  std::unordered_set<std::string> csrf_issued;
  std::vector<std::shared_ptr<Subscriber>> subscribers;
  int listener_id = 0;

  Impl(App& a, const config::EmbeddedAssets& s, ServerOptions o) : app(a), assets(s), options(std::move(o)) {}

  bool has_session(const httplib::Request& req) {
    std::string id = cookie_value(req, kSessionCookie);
    if (id.empty()) return false;
    std::lock_guard lock(mutex);
    return sessions.contains(id);
  }

  bool authenticated(const httplib::Request& req, bool allow_query_token) {
    if (std::string b = bearer(req); !b.empty() && constant_time_equal(b, options.token)) return true;
    if (allow_query_token && req.has_param("token") && constant_time_equal(req.get_param_value("token"), options.token))
      return true;
    return has_session(req);
  }

  bool csrf_ok(const httplib::Request& req) {
    std::string header = req.get_header_value("X-CSRF-Token");
    std::string cookie = cookie_value(req, kCsrfCookie);
    if (header.empty() || !constant_time_equal(header, cookie)) return false;
    std::lock_guard lock(mutex);
    return csrf_issued.contains(cookie);
  }

  // Gives the browser a CSRF cookie unless it already holds one of ours.
  void ensure_csrf_cookie(const httplib::Request& req, httplib::Response& res) {
    std::string have = cookie_value(req, kCsrfCookie);
    std::lock_guard lock(mutex);
    if (!have.empty() && csrf_issued.contains(have)) return;
    std::string value = platform::random_hex(32);
    csrf_issued.insert(value);
    csrf_order.push_back(value);
    if (csrf_order.size() > kMaxIssuedCsrf) {
      csrf_issued.erase(csrf_order.front());
      csrf_order.pop_front();
    }
    res.set_header("Set-Cookie", fmt::format("{}={}; Path=/; SameSite=Strict", kCsrfCookie, value));
  }

  // A browser names the page's origin on cross-site POSTs; refuse those.
  bool same_origin(const httplib::Request& req) {
    if (!req.has_header("Origin")) return true;
    return req.get_header_value("Origin") == "http://" + req.get_header_value("Host");
  }

  void serve_page(const httplib::Request& req, httplib::Response& res) {
    auto served = config::serve_asset(assets, req.path, &csp);
    if (!served) return send_error(res, 404, served.error());
    ensure_csrf_cookie(req, res);
    res.status = 200;
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Referrer-Policy", "no-referrer");
    if (served->csp) {
      res.set_header("Content-Security-Policy", *served->csp);
      res.set_header("Cache-Control", "no-store");
    }
    res.set_content(std::move(served->body), served->content_type.c_str());
  }

  void login(const httplib::Request& req, httplib::Response& res) {
    if (!same_origin(req)) return send_error(res, 403, "Cross-origin request refused");
    Json body;
    try {
      body = req.body.empty() ? Json::object() : json_read::parse_text(req.body);
    } catch (const std::exception& e) {
      return send_error(res, 400, e.what());
    }
    std::string token;
    if (body.is_object() && body.contains("token") && body["token"].is_string()) token = body["token"].get<std::string>();
    // Only the access token signs in; there are no accounts.
    if (token.empty() || !constant_time_equal(token, options.token)) {
      log::info(kTarget, "sign-in refused");
      return send_error(res, 401, "Invalid credentials");
    }
    std::string id = platform::random_hex(32);
    {
      std::lock_guard lock(mutex);
      if (sessions.size() >= kMaxSessions) sessions.erase(sessions.begin());
      sessions.insert(id);
    }
    res.set_header("Set-Cookie", fmt::format("{}={}; Path=/; HttpOnly; SameSite=Strict", kSessionCookie, id));
    ensure_csrf_cookie(req, res);
    send_json(res, 200, Json{{"ok", true}});
  }

  void logout(const httplib::Request& req, httplib::Response& res) {
    if (!same_origin(req)) return send_error(res, 403, "Cross-origin request refused");
    std::string id = cookie_value(req, kSessionCookie);
    if (!id.empty()) {
      std::lock_guard lock(mutex);
      sessions.erase(id);
    }
    res.set_header("Set-Cookie", fmt::format("{}=; Path=/; HttpOnly; SameSite=Strict; Max-Age=0", kSessionCookie));
    send_json(res, 200, Json{{"ok", true}});
  }

  void command(const httplib::Request& req, httplib::Response& res) {
    std::string name = req.matches[1];
    if (!csrf_ok(req)) return send_error(res, 403, "CSRF token missing or invalid");
    if (!valid_command_name(name)) return send_error(res, 400, "Invalid command name: " + name);
    if (name == "get_server_config") return send_json(res, 200, Json{{"readOnly", options.read_only}});
    if (options.read_only && changes_data(name))
      return send_error(res, 403, fmt::format("Command {} is not available: the server is read-only", name));
    Json args;
    try {
      args = req.body.empty() ? Json::object() : json_read::parse_text(req.body);
    } catch (const std::exception& e) {
      return send_error(res, 400, e.what());
    }
    auto answer = invoke_and_wait(app, name, std::move(args));
    if (!answer) return send_error(res, 404, command_not_found(name));
    if (!answer->ok()) return send_error(res, 500, answer->error());
    send_json(res, 200, answer->value());
  }

  void events(const httplib::Request& req, httplib::Response& res) {
    auto sub = std::make_shared<Subscriber>();
    {
      std::lock_guard lock(mutex);
      subscribers.push_back(sub);
    }
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, sub](size_t, httplib::DataSink& sink) {
          std::unique_lock lock(sub->mutex);
          if (!sub->wake.wait_for(lock, kKeepAlive, [&] { return sub->closed || !sub->queue.empty(); })) {
            lock.unlock();
            return sink.write(": keep-alive\n\n", 14);
          }
          if (sub->closed) return false;
          std::string chunk;
          while (!sub->queue.empty()) {
            chunk += sub->queue.front();
            sub->queue.pop_front();
          }
          lock.unlock();
          return sink.write(chunk.data(), chunk.size());
        },
        [this, sub](bool) {
          std::lock_guard lock(mutex);
          std::erase(subscribers, sub);
        });
  }

  void broadcast(std::string_view event, const Json& payload) {
    std::string frame = fmt::format("event: {}\ndata: {}\n\n", event, payload.dump());
    std::lock_guard lock(mutex);
    for (auto& sub : subscribers) {
      std::lock_guard sl(sub->mutex);
      // A stalled reader loses its oldest events rather than growing forever.
      if (sub->queue.size() >= kMaxQueuedEvents) sub->queue.pop_front();
      sub->queue.push_back(frame);
      sub->wake.notify_one();
    }
  }

  void close_streams() {
    std::lock_guard lock(mutex);
    for (auto& sub : subscribers) {
      std::lock_guard sl(sub->mutex);
      sub->closed = true;
      sub->wake.notify_all();
    }
  }

  void routes() {
    http.set_payload_max_length(64 * 1024 * 1024);
    // Before any body is read: an /api/ call without the token or a session
    // ends here. Signing in and out are the exceptions; the stream takes the
    // token as a query parameter because an EventSource sets no headers.
    http.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      if (!req.path.starts_with("/api/") && req.path != "/api") return httplib::Server::HandlerResponse::Unhandled;
      if (req.path == "/api/auth/login" || req.path == "/api/auth/logout")
        return httplib::Server::HandlerResponse::Unhandled;
      if (authenticated(req, req.path == "/api/events")) {
        // HTTP/1.1 gives a request without Content-Length or Transfer-Encoding
        // an empty body; this httplib answers 400 instead. The request object
        // is ours (httplib made it non-const), so say so explicitly.
        if (req.method == "POST" && !req.has_header("Content-Length") && !req.has_header("Transfer-Encoding"))
          const_cast<httplib::Request&>(req).headers.emplace("Content-Length", "0");
        return httplib::Server::HandlerResponse::Unhandled;
      }
      send_error(res, 401, "Authentication required");
      return httplib::Server::HandlerResponse::Handled;
    });
    http.Post("/api/auth/login", [this](const auto& req, auto& res) { login(req, res); });
    http.Post("/api/auth/logout", [this](const auto& req, auto& res) { logout(req, res); });
    http.Get("/api/events", [this](const auto& req, auto& res) { events(req, res); });
    http.Post(R"(/api/(.*))", [this](const auto& req, auto& res) { command(req, res); });
    http.Get(R"(/api(/.*)?)", [](const auto&, auto& res) { send_error(res, 404, "Not found"); });
    http.Get(R"(/.*)", [this](const auto& req, auto& res) { serve_page(req, res); });
    http.set_exception_handler([](const auto&, auto& res, std::exception_ptr ep) {
      std::string what = "Internal server error";
      try {
        std::rethrow_exception(ep);
      } catch (const std::exception& e) {
        log::error(kTarget, "request failed: {}", e.what());
      } catch (...) {
      }
      send_error(res, 500, what);
    });
  }
};

Server::Server(App& app, const config::EmbeddedAssets& assets, ServerOptions options)
    : impl_(std::make_unique<Impl>(app, assets, std::move(options))) {
  app.set_read_only(impl_->options.read_only);
  impl_->routes();
  impl_->listener_id = app.listen([impl = impl_.get()](std::string_view e, const Json& p) { impl->broadcast(e, p); });
}

Server::~Server() {
  stop();
  impl_->app.unlisten(impl_->listener_id);
}

Result<int> Server::bind() {
  if (impl_->options.token.empty()) return Error{"an access token is required"};
  int port = impl_->options.port == 0 ? impl_->http.bind_to_any_port(impl_->options.host)
                                      : (impl_->http.bind_to_port(impl_->options.host, impl_->options.port)
                                             ? impl_->options.port
                                             : -1);
  if (port < 0) return Error{fmt::format("cannot listen on {}:{}", impl_->options.host, impl_->options.port)};
  return port;
}

void Server::run() { impl_->http.listen_after_bind(); }

void Server::stop() {
  if (impl_->stopping.exchange(true)) return;
  impl_->close_streams();
  impl_->http.stop();
}

}  // namespace lorevane::web
