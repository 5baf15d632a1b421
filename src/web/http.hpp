#pragma once
// The HTTP/1.1 engine of lorevane-web. An open connection costs no thread:
// every connection is a coroutine on the event-loop thread, so slow or
// idle clients only hold a socket and a small buffer. Every request runs
// against deadlines on its whole header and whole body (a trickle of bytes
// does not extend them), sizes are capped before anything is buffered, and
// the number of connections and of event streams is bounded.
//
// The engine knows nothing of routes or sign-in: a `Handler` screens each
// request once its headers are in and answers it once its body is.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/result.hpp"

namespace lorevane::web::http {

struct Header {
  std::string name;
  std::string value;
};

struct Request {
  std::string method;  // "GET", "POST", ...
  std::string target;  // as sent: path and query, still percent-encoded
  std::vector<Header> headers;
  std::string body;

  std::string_view path() const;   // the target up to '?', without the scheme and authority of an absolute form
  std::string_view query() const;  // after '?', or empty
  // The first header of that name (names compare without case); empty when absent.
  std::string_view header(std::string_view name) const;
  bool has_header(std::string_view name) const;
  std::size_t header_count(std::string_view name) const;
  // The host the request names: the authority of an absolute-form target
  // ("http://host:port/path"), which takes the Host header's place, else
  // the Host header.
  std::string_view host() const;
};

struct Response {
  int status = 200;
  std::string content_type;
  std::vector<Header> headers;  // may repeat a name (Set-Cookie)
  std::string body;
  // Keeps the connection open as an event stream: the status and headers go
  // out, then every frame given to `Engine::broadcast`.
  bool event_stream = false;
};

// A JSON error answer {"error": text}, as every refusal of the server reads.
Response error_response(int status, std::string_view text);

class Handler {
 public:
  virtual ~Handler() = default;
  // Called once the request line and headers are in, before any body is
  // read; an answer here ends the request (and, with a body still unread,
  // the connection).
  virtual std::optional<Response> screen(const Request& head) = 0;
  // The largest body this request may carry, asked once it has passed
  // `screen`; `Limits::max_body_bytes` caps it in any case. A larger one is
  // refused with 413 before it is read.
  virtual std::size_t max_body(const Request& head) const = 0;
  // The whole request. `done` takes exactly one answer, from any thread.
  virtual void handle(Request request, std::function<void(Response)> done) = 0;
};

struct Limits {
  std::chrono::milliseconds header_time{std::chrono::seconds(10)};  // request line and headers
  std::chrono::milliseconds body_time{std::chrono::seconds(30)};
  std::chrono::milliseconds idle_time{std::chrono::seconds(30)};   // between requests on one connection
  std::chrono::milliseconds write_time{std::chrono::seconds(30)};  // one answer, or one event write
  std::chrono::milliseconds keep_alive_interval{std::chrono::seconds(15)};  // comment on a quiet stream
  std::size_t max_header_bytes = 16 * 1024;
  std::size_t max_body_bytes = 64 * 1024 * 1024;
  std::size_t max_connections = 512;  // further ones are closed at once
  std::size_t max_streams = 64;       // further ones are answered 503
  std::size_t max_queued_events = 1024;  // per stream; a stalled reader loses the oldest
  unsigned threads = 0;                  // event-loop threads; 0: one
};

class Engine {
 public:
  Engine(Handler& handler, Limits limits);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Binds and listens; answers the port.
  Result<int> bind(const std::string& host, int port);
  // Serves until `stop`; call after `bind`.
  void run();
  // From any thread; `run` returns soon after.
  void stop();
  // Queues one frame for every open event stream, from any thread.
  void broadcast(std::string frame);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace lorevane::web::http
