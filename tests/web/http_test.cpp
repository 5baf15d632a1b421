#include "web/http.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <mutex>
#include <thread>

#include "utils/json.hpp"
#include "web/raw_http.hpp"

namespace lorevane::web::http {
namespace {

using testing::Connection;
using testing::request_text;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Echoes what it got; a few paths do something else.
class EchoHandler : public Handler {
 public:
  ~EchoHandler() override {
    std::lock_guard lock(mutex_);
    for (auto& t : threads_) t.join();
  }
  std::optional<Response> screen(const Request& head) override {
    if (head.path() == "/refused") return error_response(403, "refused");
    return std::nullopt;
  }
  std::size_t max_body(const Request& head) const override {
    return head.path() == "/small" ? 10 : std::numeric_limits<std::size_t>::max();
  }
  void handle(Request req, std::function<void(Response)> done) override {
    std::string_view path = req.path();
    if (path == "/stream") {
      Response r;
      r.content_type = "text/event-stream";
      r.event_stream = true;
      return done(std::move(r));
    }
    if (path == "/forget") return;  // drops `done` without answering
    Response r;
    r.content_type = "text/plain";
    r.body = req.method + " " + req.body;
    if (path == "/later") {
      // Answers from another thread, as the command pools do, and holds its
      // copy of `done` a while after answering, so that it is let go of
      // after the engine may have ended.
      std::lock_guard lock(mutex_);
      threads_.emplace_back([done, r] {
        std::this_thread::sleep_for(300ms);
        done(r);
        std::this_thread::sleep_for(200ms);
      });
      return;
    }
    done(std::move(r));
  }

 private:
  std::mutex mutex_;
  std::vector<std::thread> threads_;
};

std::string get(std::string_view path, std::string_view extra = "") {
  return "GET " + std::string(path) + " HTTP/1.1\r\nHost: t\r\n" + std::string(extra) + "\r\n";
}

class EngineTest : public ::testing::Test {
 protected:
  static Limits quick() {
    Limits l;
    l.header_time = 300ms;
    l.body_time = 300ms;
    l.idle_time = 300ms;
    l.max_header_bytes = 1024;
    l.max_body_bytes = 1024;
    l.threads = 2;
    return l;
  }
  void start(Limits limits = quick()) {
    engine_ = std::make_unique<Engine>(handler_, limits);
    auto port = engine_->bind("127.0.0.1", 0);
    ASSERT_TRUE(port.ok()) << port.error();
    port_ = *port;
    thread_ = std::thread([this] { engine_->run(); });
  }
  void TearDown() override {
    if (engine_) engine_->stop();
    if (thread_.joinable()) thread_.join();
    engine_.reset();
  }
  // A stream whose answer head has arrived, so the engine counts it.
  std::unique_ptr<Connection> open_stream() {
    auto c = std::make_unique<Connection>(port_);
    c->send(get("/stream"));
    std::string head = c->read_until("\r\n\r\n");
    return head.starts_with("HTTP/1.1 200") ? std::move(c) : nullptr;
  }

  EchoHandler handler_;
  std::unique_ptr<Engine> engine_;
  std::thread thread_;
  int port_ = 0;
};

TEST_F(EngineTest, DeadlinesHoldForTheWholeHeaderAndBodyHoweverSlowlyTheBytesCome) {
  start();
  struct Case {
    const char* what;
    std::string at_once;
    std::string trickle;  // one byte every 40 ms, each well inside any per-read timeout
    bool answered;        // an answer comes before the connection ends
  };
  const Case cases[] = {
      {"header", "GET / HTTP/1.1\r\nHost: t\r\n", "X-Pad: " + std::string(200, 'a'), false},
      {"body", "POST / HTTP/1.1\r\nHost: t\r\nContent-Length: 200\r\n\r\n", std::string(200, 'b'), false},
      {"idle after an answer", get("/"), "", true},
  };
  for (const auto& c : cases) {
    Connection conn(port_);
    auto began = Clock::now();
    ASSERT_TRUE(conn.send(c.at_once)) << c.what;
    if (c.answered) {
      auto r = conn.read();
      ASSERT_TRUE(r) << c.what;
      EXPECT_EQ(r->status, 200) << c.what;
    }
    bool closed = false;
    for (char b : c.trickle) {
      if (!conn.send(std::string_view(&b, 1)) || conn.closed_within(40ms)) {
        closed = true;
        break;
      }
    }
    if (!closed) closed = conn.closed_within(3s);
    EXPECT_TRUE(closed) << c.what;
    // The trickle alone would last 8 s.
    EXPECT_LT(Clock::now() - began, 3s) << c.what;
  }

  // Bytes that trickle in but finish inside the deadline are served.
  Connection slow(port_);
  for (char b : get("/")) {
    ASSERT_TRUE(slow.send(std::string_view(&b, 1)));
    std::this_thread::sleep_for(5ms);
  }
  auto r = slow.read();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
}

TEST_F(EngineTest, SizesAreRefusedBeforeTheBodyIsRead) {
  start();
  struct Case {
    const char* what;
    std::string request;
    int status;
    const char* body;  // expected answer body, when it matters
  };
  const Case cases[] = {
      {"header over the limit", get("/", "X-Pad: " + std::string(2000, 'a') + "\r\n"), 431, nullptr},
      // No body is sent at all: the length alone decides.
      {"declared length over the limit", "POST / HTTP/1.1\r\nHost: t\r\nContent-Length: 1000000000\r\n\r\n", 413,
       R"({"error":"Request body too large"})"},
      {"declared length over the limit, continue asked",
       "POST / HTTP/1.1\r\nHost: t\r\nExpect: 100-continue\r\nContent-Length: 2000\r\n\r\n", 413, nullptr},
      {"chunks over the limit",
       "POST / HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n" + std::string("200\r\n") +
           std::string(512, 'x') + "\r\n200\r\n" + std::string(512, 'x') + "\r\n200\r\n" + std::string(512, 'x') +
           "\r\n0\r\n\r\n",
       413, nullptr},
      {"chunks inside the limit",
       "POST / HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n", 200,
       "POST abcde"},
      {"route allows less",
       "POST /small HTTP/1.1\r\nHost: t\r\nContent-Length: 11\r\n\r\n", 413, nullptr},
      {"route allows less, chunks",
       "POST /small HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n6\r\nabcdef\r\n5\r\nghijk\r\n0\r\n\r\n",
       413, nullptr},
      {"route's limit met", request_text("POST", "/small", {{"Host", "t"}}, "0123456789"), 200, "POST 0123456789"},
      {"body exactly at the limit", request_text("POST", "/", {{"Host", "t"}}, std::string(1024, 'y')), 200, nullptr},
      {"malformed request line", "NOT HTTP\r\n\r\n", 400, nullptr},
  };
  for (const auto& c : cases) {
    Connection conn(port_);
    ASSERT_TRUE(conn.send(c.request)) << c.what;
    auto r = conn.read(5s, /*keep_interim=*/true);
    ASSERT_TRUE(r) << c.what;
    EXPECT_EQ(r->status, c.status) << c.what;
    if (c.body) EXPECT_EQ(r->body, c.body) << c.what;
  }

  // A client that waits for the go-ahead gets it, then its answer.
  Connection conn(port_);
  conn.send("POST / HTTP/1.1\r\nHost: t\r\nExpect: 100-continue\r\nContent-Length: 5\r\n\r\n");
  auto go = conn.read(5s, /*keep_interim=*/true);
  ASSERT_TRUE(go);
  EXPECT_EQ(go->status, 100);
  conn.send("hello");
  auto r = conn.read();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "POST hello");
}

TEST_F(EngineTest, ConnectionsKeepAliveInOrderAndCloseWhenAsked) {
  start();
  Connection conn(port_);
  // Two requests in one write are answered in order.
  conn.send(request_text("POST", "/", {{"Host", "t"}}, "one") + request_text("POST", "/", {{"Host", "t"}}, "two"));
  auto a = conn.read();
  auto b = conn.read();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->body, "POST one");
  EXPECT_EQ(b->body, "POST two");
  // The connection idles a little (inside its limit) and serves again.
  std::this_thread::sleep_for(100ms);
  conn.send(get("/", "Connection: close\r\n"));
  auto c = conn.read();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->body, "GET ");
  EXPECT_TRUE(conn.closed_within(2s));
}

TEST_F(EngineTest, AnEarlyAnswerEndsTheRequestBeforeItsBody) {
  start();
  // Without a body the connection stays usable.
  Connection plain(port_);
  plain.send(get("/refused"));
  auto r = plain.read();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 403);
  EXPECT_EQ(r->body, R"({"error":"refused"})");
  plain.send(get("/"));
  ASSERT_TRUE(plain.read());

  // With a body on its way, the client still sees the answer, then the end.
  Connection with_body(port_);
  with_body.send(request_text("POST", "/refused", {{"Host", "t"}}, std::string(1000, 'z')));
  auto refused = with_body.read();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 403);
  EXPECT_TRUE(with_body.closed_within(3s));
}

TEST_F(EngineTest, ConnectionsBeyondTheCapAreClosedAtOnce) {
  Limits l = quick();
  l.idle_time = 10s;
  l.max_connections = 3;
  start(l);
  std::vector<std::unique_ptr<Connection>> open;
  for (int i = 0; i < 3; ++i) {
    open.push_back(std::make_unique<Connection>(port_));
    open.back()->send(get("/"));
    ASSERT_TRUE(open.back()->read()) << i;
  }
  // Closed, not left waiting in the backlog: the request is whole and the
  // idle time long, so nothing but the cap ends this one.
  Connection extra(port_);
  extra.send(get("/"));
  EXPECT_FALSE(extra.read(2s));
  EXPECT_TRUE(extra.closed_within(1ms));

  // A slot freed is a slot again.
  open.pop_back();
  bool served = false;
  for (int i = 0; i < 40 && !served; ++i) {
    Connection again(port_);
    again.send(get("/"));
    served = again.read(1s).has_value();
    if (!served) std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(served);
}

TEST_F(EngineTest, EventStreamsCarryFramesKeepAliveAndAreCapped) {
  Limits l = quick();
  l.max_streams = 32;
  l.keep_alive_interval = 100ms;
  start(l);
  auto first = open_stream();
  auto second = open_stream();
  ASSERT_TRUE(first && second);
  // Streams that are only read from all stay open up to the cap.
  std::vector<std::unique_ptr<Connection>> rest;
  for (int i = 2; i < 32; ++i) {
    rest.push_back(open_stream());
    ASSERT_TRUE(rest.back()) << i;
  }

  Connection third(port_);
  third.send(get("/stream"));
  auto refused = third.read();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 503);
  EXPECT_EQ(refused->body, R"({"error":"Too many event streams"})");

  engine_->broadcast("event: a\ndata: 1\n\n");
  engine_->broadcast("event: b\ndata: 2\n\n");
  for (auto* s : {first.get(), second.get()}) {
    std::string got = s->read_until("data: 2\n\n");
    auto one = got.find("event: a\ndata: 1\n\n");
    auto two = got.find("event: b\ndata: 2\n\n");
    ASSERT_NE(one, std::string::npos) << got;
    ASSERT_NE(two, std::string::npos) << got;
    EXPECT_LT(one, two);
  }
  // A quiet stream says it is alive.
  EXPECT_NE(first->read_until(": keep-alive\n\n", 2s).find(": keep-alive\n\n"), std::string::npos);

  // A closed stream frees its slot without waiting for a write to fail.
  second.reset();
  std::unique_ptr<Connection> replacement;
  for (int i = 0; i < 40 && !replacement; ++i) {
    replacement = open_stream();
    if (!replacement) std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(replacement);
}

TEST_F(EngineTest, SlowClientsAndPendingAnswersHoldUpNobody) {
  Limits l = quick();
  l.header_time = 10s;
  l.threads = 1;  // one event-loop thread for everything
  start(l);
  std::vector<std::unique_ptr<Connection>> dripping;
  for (int i = 0; i < 100; ++i) {
    dripping.push_back(std::make_unique<Connection>(port_));
    dripping.back()->send("GET / HTTP/1.1\r\nHo");
  }
  std::vector<std::unique_ptr<Connection>> streams;
  for (int i = 0; i < 10; ++i) streams.push_back(open_stream());
  Connection pending(port_);
  pending.send(get("/later"));

  // Held up, the answer would wait for the drippers' 10 s deadline.
  Connection quick_one(port_);
  quick_one.send(get("/now"));
  auto r = quick_one.read(3s);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  auto later = pending.read();
  ASSERT_TRUE(later);
  EXPECT_EQ(later->body, "GET ");
}

TEST_F(EngineTest, AnAnswerNeverGivenIsAServerError) {
  start();
  Connection conn(port_);
  conn.send(get("/forget"));
  auto r = conn.read();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 500);
  EXPECT_EQ(r->body, R"({"error":"Internal server error"})");
}

TEST_F(EngineTest, StoppingWithAnAnswerOwedWaitsForIt) {
  start();
  Connection conn(port_);
  conn.send(get("/later"));
  std::this_thread::sleep_for(50ms);
  // The handler answers after the engine has stopped; the engine must
  // still be there to take it.
  TearDown();
  EXPECT_FALSE(conn.read(1s));
}

TEST(HttpRequest, PathQueryAndHeaders) {
  Request r;
  r.target = "/api/events?token=a%20b&x=1";
  r.headers = {{"Host", "h"}, {"X-Csrf-Token", "t"}, {"x-csrf-token", "second"}};
  EXPECT_EQ(r.path(), "/api/events");
  EXPECT_EQ(r.query(), "token=a%20b&x=1");
  EXPECT_EQ(r.header("X-CSRF-Token"), "t");
  EXPECT_TRUE(r.has_header("host"));
  EXPECT_FALSE(r.has_header("Origin"));
  r.target = "/plain";
  EXPECT_EQ(r.path(), "/plain");
  EXPECT_EQ(r.query(), "");
  auto e = error_response(404, "say \"no\"\n");
  EXPECT_EQ(e.status, 404);
  EXPECT_EQ(Json::parse(e.body), Json({{"error", "say \"no\"\n"}}));
}

}  // namespace
}  // namespace lorevane::web::http
