#include "web/http.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/chunk_encode.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "utils/log.hpp"

namespace lorevane::web::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {
constexpr std::string_view kTarget = "lorevane_lib::web::http";
// After an early answer with a body still on its way, the rest is read and
// dropped for a moment, so that the client sees the answer and not a reset.
constexpr auto kDrainTime = std::chrono::seconds(1);
constexpr std::size_t kDrainBytes = 1024 * 1024;

beast::string_view bsv(std::string_view s) { return {s.data(), s.size()}; }
std::string_view ssv(beast::string_view s) { return {s.data(), s.size()}; }

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return (x >= 'A' && x <= 'Z' ? x + 32 : x) == (y >= 'A' && y <= 'Z' ? y + 32 : y);
         });
}

std::string json_quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      out += fmt::format("\\u{:04x}", static_cast<unsigned char>(c));
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// One open event stream. Its queue and flags are touched on the
// connection's strand only; other threads post to it.
struct Stream {
  explicit Stream(const asio::any_io_executor& ex) : executor(ex), wake(ex) {}
  asio::any_io_executor executor;
  asio::steady_timer wake;
  std::deque<std::shared_ptr<const std::string>> queue;
  bool closed = false;
  tcp::socket* socket = nullptr;  // while the stream runs
};

// A stream only sends. Anything readable — the end of the connection or
// stray bytes — ends it at once, so a closed tab frees its slot. A wake-up
// can be stale (readiness already used up by the request's own read), so
// the socket is peeked before the stream is given up.
void watch_peer(const std::shared_ptr<Stream>& s) {
  s->socket->async_wait(tcp::socket::wait_read, [s](error_code ec) {
    if (!s->socket) return;  // the stream ended first
    if (!ec) {
      char c;
      ssize_t n = ::recv(s->socket->native_handle(), &c, 1, MSG_PEEK | MSG_DONTWAIT);
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return watch_peer(s);
    }
    s->closed = true;
    s->wake.cancel();
  });
}

using Parser = bhttp::request_parser<bhttp::string_body>;
}  // namespace

Response error_response(int status, std::string_view text) {
  Response r;
  r.status = status;
  r.content_type = "application/json";
  r.body = "{\"error\":" + json_quoted(text) + "}";
  return r;
}

namespace {
// The length of "http://" or "https://" at the start of an absolute-form
// target, else 0.
std::size_t scheme_length(std::string_view t) {
  for (std::string_view scheme : {"http://", "https://"})
    if (t.size() >= scheme.size() && iequals(t.substr(0, scheme.size()), scheme)) return scheme.size();
  return 0;
}
}  // namespace

std::string_view Request::path() const {
  std::string_view t = target;
  if (std::size_t s = scheme_length(t)) {
    auto slash = t.find_first_of("/?", s);
    if (slash == t.npos || t[slash] == '?') return "/";
    t.remove_prefix(slash);
  }
  return t.substr(0, t.find('?'));
}

std::string_view Request::host() const {
  std::string_view t = target;
  std::size_t s = scheme_length(t);
  if (s == 0) return header("Host");
  return t.substr(s, t.find_first_of("/?", s) - s);
}

std::size_t Request::header_count(std::string_view name) const {
  return static_cast<std::size_t>(
      std::count_if(headers.begin(), headers.end(), [&](const Header& h) { return iequals(h.name, name); }));
}

std::string_view Request::query() const {
  std::string_view t = target;
  auto q = t.find('?');
  return q == t.npos ? std::string_view{} : t.substr(q + 1);
}

std::string_view Request::header(std::string_view name) const {
  for (const auto& h : headers)
    if (iequals(h.name, name)) return h.value;
  return {};
}

bool Request::has_header(std::string_view name) const {
  return std::any_of(headers.begin(), headers.end(), [&](const Header& h) { return iequals(h.name, name); });
}

struct Engine::Impl {
  Handler& handler;
  Limits limits;
  asio::io_context ioc;
  tcp::acceptor acceptor{ioc};
  std::atomic<std::size_t> connections{0};

  std::mutex mutex;  // guards everything below
  std::condition_variable settled;
  std::vector<std::shared_ptr<Stream>> streams;
  std::size_t in_flight = 0;  // answers the handler still owes
  bool stopped = false;

  Impl(Handler& h, Limits l) : handler(h), limits(l), ioc(static_cast<int>(thread_count())) {}

  ~Impl() {
    // An answer still owed is posted to the event loop when it comes; the
    // loop must exist until then.
    std::unique_lock lock(mutex);
    settled.wait(lock, [this] { return in_flight == 0; });
    streams.clear();
  }

  unsigned thread_count() const {
    if (limits.threads > 0) return limits.threads;
    // One loop: it only moves bytes and screens requests, the commands run
    // on their pools. Loop threads sharing one queue hand every wake-up
    // through a contended lock, which cost a page's repeat a fifth.
    return 1;
  }

  // ---- the handler's answer, awaited by the connection ------------------

  // One answer owed by the handler. Whatever thread gives it, the
  // connection resumes on its own strand; an answer never given becomes a
  // 500 when the last reference goes.
  struct Pending {
    Impl& impl;
    asio::any_io_executor executor;
    std::function<void(Response)> resume;
    std::atomic<bool> answered{false};

    Pending(Impl& i, asio::any_io_executor ex, std::function<void(Response)> r)
        : impl(i), executor(std::move(ex)), resume(std::move(r)) {}
    ~Pending() {
      if (!answered) {
        utils::log::error(kTarget, "a request was left without an answer");
        answer(error_response(500, "Internal server error"));
      }
    }
    void answer(Response r) {
      if (answered.exchange(true)) return;
      {
        // The executor refers to the event loop, which may end as soon as
        // the count below reaches zero, while whoever answered still holds
        // this object: let go of it first.
        auto ex = std::exchange(executor, asio::any_io_executor{});
        asio::post(ex, [resume = std::move(resume), r = std::move(r)]() mutable { resume(std::move(r)); });
      }
      std::lock_guard lock(impl.mutex);
      if (--impl.in_flight == 0) impl.settled.notify_all();
    }
  };

  template <class Token>
  auto async_answer(Request request, Token&& token) {
    return asio::async_initiate<Token, void(Response)>(
        [this](auto resume, Request req) {
          auto executor = asio::get_associated_executor(resume);
          auto slot = std::make_shared<decltype(resume)>(std::move(resume));
          {
            std::lock_guard lock(mutex);
            ++in_flight;
          }
          auto pending = std::make_shared<Pending>(*this, executor, [slot](Response r) { (*slot)(std::move(r)); });
          std::function<void(Response)> done = [pending](Response r) { pending->answer(std::move(r)); };
          try {
            handler.handle(std::move(req), done);
          } catch (const std::exception& e) {
            utils::log::error(kTarget, "request failed: {}", e.what());
            done(error_response(500, "Internal server error"));
          }
        },
        token, std::move(request));
  }

  // ---- writing -----------------------------------------------------------

  asio::awaitable<error_code> write(beast::tcp_stream& stream, Response r, unsigned version, bool head,
                                    bool keep_alive) {
    bhttp::response<bhttp::string_body> res;
    res.version(version);
    res.result(static_cast<unsigned>(r.status));
    if (!r.content_type.empty()) res.set(bhttp::field::content_type, bsv(r.content_type));
    for (const auto& h : r.headers) res.insert(bsv(h.name), bsv(h.value));
    res.keep_alive(keep_alive);
    std::size_t length = r.body.size();
    if (!head) res.body() = std::move(r.body);
    res.content_length(length);
    error_code ec;
    stream.expires_after(limits.write_time);
    co_await bhttp::async_write(stream, res, asio::redirect_error(asio::use_awaitable, ec));
    co_return ec;
  }

  asio::awaitable<void> refuse(beast::tcp_stream& stream, int status, std::string_view text) {
    co_await write(stream, error_response(status, text), 11, false, false);
    co_await close_gracefully(stream);
  }

  asio::awaitable<void> close_gracefully(beast::tcp_stream& stream) {
    error_code ec;
    stream.socket().shutdown(tcp::socket::shutdown_send, ec);
    if (ec) co_return;
    // One deadline for the whole drain: the expiry holds across the reads.
    stream.expires_after(kDrainTime);
    // The buffer is this connection's own: the read fills it from whichever
    // event-loop thread completes it, so it cannot be shared.
    auto sink = std::make_unique<std::array<char, 4096>>();
    for (std::size_t total = 0; total < kDrainBytes;) {
      std::size_t n = co_await stream.async_read_some(asio::buffer(*sink), asio::redirect_error(asio::use_awaitable, ec));
      if (ec) break;
      total += n;
    }
  }

  // ---- one connection ----------------------------------------------------

  static Request head_of(const Parser& parser) {
    const auto& msg = parser.get();
    Request req;
    req.method = std::string(ssv(msg.method_string()));
    req.target = std::string(ssv(msg.target()));
    for (const auto& f : msg) req.headers.push_back({std::string(ssv(f.name_string())), std::string(ssv(f.value()))});
    return req;
  }

  // Answers a failed read where an answer can still be given; a timeout or
  // a vanished client only ends the connection.
  asio::awaitable<void> refuse_read(beast::tcp_stream& stream, error_code ec) {
    if (ec == bhttp::error::header_limit) co_return co_await refuse(stream, 431, "Request header too large");
    if (ec == bhttp::error::body_limit) co_return co_await refuse(stream, 413, "Request body too large");
    if (ec == bhttp::error::end_of_stream || ec == bhttp::error::partial_message) co_return;
    if (ec.category() == bhttp::make_error_code(bhttp::error::bad_method).category())
      co_return co_await refuse(stream, 400, "Bad request");
  }

  asio::awaitable<void> serve(tcp::socket socket) {
    beast::tcp_stream stream(std::move(socket));
    beast::flat_buffer buffer;
    for (bool first = true;; first = false) {
      error_code ec;
      if (!first && buffer.size() == 0) {
        // Between requests a connection may idle, up to its own limit;
        // the header deadline starts with the next request's first byte.
        stream.expires_after(limits.idle_time);
        std::size_t n =
            co_await stream.async_read_some(buffer.prepare(4096), asio::redirect_error(asio::use_awaitable, ec));
        if (ec) co_return;
        buffer.commit(n);
      }
      Parser parser;
      parser.header_limit(static_cast<std::uint32_t>(limits.max_header_bytes));
      parser.body_limit(limits.max_body_bytes);
      // One deadline for the request line and all headers, however the
      // bytes trickle in.
      stream.expires_after(limits.header_time);
      co_await bhttp::async_read_header(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
      if (ec) co_return co_await refuse_read(stream, ec);

      const auto& msg = parser.get();
      unsigned version = msg.version();
      bool head = msg.method() == bhttp::verb::head;
      bool keep_alive = msg.keep_alive();
      Request req = head_of(parser);

      if (auto early = handler.screen(req)) {
        bool body_pending = !parser.is_done();
        ec = co_await write(stream, std::move(*early), version, head, keep_alive && !body_pending);
        if (ec) co_return;
        if (body_pending || !keep_alive) co_return co_await close_gracefully(stream);
        continue;
      }

      // The engine-wide cap was checked while parsing; the route may allow less.
      std::size_t allowed = std::min(limits.max_body_bytes, handler.max_body(req));
      if (auto declared = parser.content_length(); declared && *declared > allowed)
        co_return co_await refuse(stream, 413, "Request body too large");
      parser.body_limit(allowed);

      if (!parser.is_done()) {
        if (version >= 11 && iequals(ssv(msg[bhttp::field::expect]), "100-continue")) {
          static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
          stream.expires_after(limits.write_time);
          co_await asio::async_write(stream, asio::buffer(kContinue.data(), kContinue.size()),
                                     asio::redirect_error(asio::use_awaitable, ec));
          if (ec) co_return;
        }
        stream.expires_after(limits.body_time);
        co_await bhttp::async_read(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
        if (ec) co_return co_await refuse_read(stream, ec);
        req.body = std::move(parser.get().body());
      }

      // The handler may take its time (a long search); the client waits.
      stream.expires_never();
      Response res = co_await async_answer(std::move(req), asio::use_awaitable);
      if (res.event_stream) co_return co_await run_stream(stream, std::move(res), version);
      ec = co_await write(stream, std::move(res), version, head, keep_alive);
      if (ec) co_return;
      if (!keep_alive) co_return co_await close_gracefully(stream);
    }
  }

  // ---- event streams -----------------------------------------------------

  std::shared_ptr<Stream> open_stream(const asio::any_io_executor& ex) {
    std::lock_guard lock(mutex);
    if (stopped || streams.size() >= limits.max_streams) return nullptr;
    streams.push_back(std::make_shared<Stream>(ex));
    return streams.back();
  }

  void close_stream(const std::shared_ptr<Stream>& s) {
    std::lock_guard lock(mutex);
    std::erase(streams, s);
  }

  asio::awaitable<error_code> write_chunk(beast::tcp_stream& stream, std::string_view data) {
    error_code ec;
    stream.expires_after(limits.write_time);
    co_await asio::async_write(stream, bhttp::make_chunk(asio::buffer(data.data(), data.size())),
                               asio::redirect_error(asio::use_awaitable, ec));
    co_return ec;
  }

  asio::awaitable<void> run_stream(beast::tcp_stream& stream, Response r, unsigned version) {
    auto s = open_stream(stream.get_executor());
    if (!s) co_return co_await refuse(stream, 503, "Too many event streams");

    bhttp::response<bhttp::empty_body> res;
    res.version(version);
    res.result(static_cast<unsigned>(r.status));
    res.set(bhttp::field::content_type, bsv(r.content_type));
    for (const auto& h : r.headers) res.insert(bsv(h.name), bsv(h.value));
    res.chunked(true);
    bhttp::response_serializer<bhttp::empty_body> serializer(res);
    error_code ec;
    stream.expires_after(limits.write_time);
    co_await bhttp::async_write_header(stream, serializer, asio::redirect_error(asio::use_awaitable, ec));

    if (!ec) {
      s->socket = &stream.socket();
      watch_peer(s);
    }
    while (!ec && !s->closed) {
      if (s->queue.empty()) {
        error_code wait;
        s->wake.expires_after(limits.keep_alive_interval);
        co_await s->wake.async_wait(asio::redirect_error(asio::use_awaitable, wait));
        if (s->closed) break;
        if (!wait && s->queue.empty()) ec = co_await write_chunk(stream, ": keep-alive\n\n");
        continue;
      }
      std::string chunk;
      for (const auto& frame : s->queue) chunk += *frame;
      s->queue.clear();
      ec = co_await write_chunk(stream, chunk);
    }
    s->socket = nullptr;
    close_stream(s);
    stream.socket().close(ec);
  }

  void broadcast(std::string frame) {
    auto shared = std::make_shared<const std::string>(std::move(frame));
    std::size_t cap = limits.max_queued_events;
    std::lock_guard lock(mutex);
    if (stopped) return;
    for (const auto& s : streams) {
      asio::post(s->executor, [s, shared, cap] {
        if (s->closed) return;
        if (s->queue.size() >= cap) s->queue.pop_front();
        s->queue.push_back(shared);
        s->wake.cancel();
      });
    }
  }

  // ---- accepting ---------------------------------------------------------

  asio::awaitable<void> accept_loop() {
    asio::steady_timer pause(ioc);
    for (;;) {
      error_code ec;
      tcp::socket socket(asio::make_strand(ioc));
      co_await acceptor.async_accept(socket, asio::redirect_error(asio::use_awaitable, ec));
      if (ec) {
        if (ec == asio::error::operation_aborted || !acceptor.is_open()) co_return;
        // Out of descriptors, say: wait a little instead of spinning.
        utils::log::warn(kTarget, "accept failed: {}", ec.message());
        pause.expires_after(std::chrono::milliseconds(50));
        co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
        continue;
      }
      if (connections.load() >= limits.max_connections) {
        socket.close(ec);
        continue;
      }
      ++connections;
      auto ex = socket.get_executor();
      asio::co_spawn(ex, serve(std::move(socket)), [this](std::exception_ptr e) {
        --connections;
        if (!e) return;
        try {
          std::rethrow_exception(e);
        } catch (const std::exception& x) {
          utils::log::error(kTarget, "connection failed: {}", x.what());
        } catch (...) {
        }
      });
    }
  }
};

Engine::Engine(Handler& handler, Limits limits) : impl_(std::make_unique<Impl>(handler, limits)) {}

Engine::~Engine() { stop(); }

Result<int> Engine::bind(const std::string& host, int port) {
  error_code ec;
  tcp::endpoint endpoint;
  if (auto address = asio::ip::make_address(host, ec); !ec) {
    endpoint = tcp::endpoint(address, static_cast<unsigned short>(port));
  } else {
    // A name such as "localhost": its first address.
    tcp::resolver resolver(impl_->ioc);
    auto found = resolver.resolve(host, std::to_string(port), ec);
    if (ec || found.empty()) return Error{fmt::format("cannot listen on {}:{}: unknown address", host, port)};
    endpoint = found.begin()->endpoint();
  }
  auto& a = impl_->acceptor;
  auto fail = [&](const error_code& e) {
    a.close();
    return Error{fmt::format("cannot listen on {}:{}: {}", host, port, e.message())};
  };
  a.open(endpoint.protocol(), ec);
  if (ec) return fail(ec);
  a.set_option(asio::socket_base::reuse_address(true), ec);
  a.bind(endpoint, ec);
  if (ec) return fail(ec);
  a.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return fail(ec);
  return static_cast<int>(a.local_endpoint().port());
}

void Engine::run() {
  asio::co_spawn(impl_->ioc, impl_->accept_loop(), [](std::exception_ptr e) {
    if (e) utils::log::error(kTarget, "the listener stopped");
  });
  auto loop = [this] {
    for (;;) {
      try {
        impl_->ioc.run();
        return;
      } catch (const std::exception& e) {
        utils::log::error(kTarget, "event loop: {}", e.what());
      }
    }
  };
  std::vector<std::thread> helpers;
  for (unsigned i = 1; i < impl_->thread_count(); ++i) helpers.emplace_back(loop);
  loop();
  for (auto& t : helpers) t.join();
}

void Engine::stop() {
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->stopped) return;
    impl_->stopped = true;
  }
  impl_->ioc.stop();
}

void Engine::broadcast(std::string frame) { impl_->broadcast(std::move(frame)); }

}  // namespace lorevane::web::http
