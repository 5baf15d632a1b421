#include "web/server.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <thread>

#include "config/asset_fixture.hpp"

namespace lorevane::web {
namespace {

constexpr const char* kToken = "test-token-0123456789";

// A server on a free loopback port, with a client that keeps the cookies
// the server hands out.
class ServerTest : public ::testing::Test {
 protected:
  void start(bool read_only = false) {
    server_ = std::make_unique<Server>(app_, fixture_.assets, ServerOptions{"127.0.0.1", 0, read_only, kToken});
    auto port = server_->bind();
    ASSERT_TRUE(port.ok()) << port.error();
    port_ = *port;
    thread_ = std::thread([this] { server_->run(); });
    client_ = std::make_unique<httplib::Client>("127.0.0.1", port_);
    // The page visit hands out the CSRF cookie.
    auto page = client_->Get("/");
    ASSERT_TRUE(page);
    csrf_ = cookie_from(page->get_header_value("Set-Cookie"), kCsrfCookie);
    ASSERT_FALSE(csrf_.empty());
  }
  void TearDown() override {
    if (server_) server_->stop();
    if (thread_.joinable()) thread_.join();
  }

  static std::string cookie_from(const std::string& set_cookie, std::string_view name) {
    std::string prefix = std::string(name) + "=";
    if (!set_cookie.starts_with(prefix)) return {};
    return set_cookie.substr(prefix.size(), set_cookie.find(';') - prefix.size());
  }

  httplib::Result post(const std::string& path, const std::string& body, httplib::Headers headers) {
    return client_->Post(path.c_str(), headers, body, "application/json");
  }
  httplib::Headers good(const std::string& extra_cookie = "") {
    std::string cookie = std::string(kCsrfCookie) + "=" + csrf_ + extra_cookie;
    return {{"Authorization", std::string("Bearer ") + kToken}, {"X-CSRF-Token", csrf_}, {"Cookie", cookie}};
  }

  App app_;
  config::testing::AssetFixture fixture_{config::testing::sample_files()};
  std::unique_ptr<Server> server_;
  std::thread thread_;
  std::unique_ptr<httplib::Client> client_;
  int port_ = 0;
  std::string csrf_;
};

TEST_F(ServerTest, EveryApiCallNeedsTheTokenAndEveryPostTheCsrfPair) {
  start();
  std::string c = std::string(kCsrfCookie) + "=" + csrf_;
  std::string bearer = std::string("Bearer ") + kToken;
  struct Case {
    const char* what;
    httplib::Headers headers;
    int status;
  };
  const Case cases[] = {
      {"nothing", {}, 401},
      {"wrong token", {{"Authorization", "Bearer nope"}, {"X-CSRF-Token", csrf_}, {"Cookie", c}}, 401},
      {"token prefix", {{"Authorization", bearer.substr(0, bearer.size() - 1)}, {"X-CSRF-Token", csrf_}, {"Cookie", c}}, 401},
      {"forged session", {{"Cookie", c + "; lrvn_session=abc"}, {"X-CSRF-Token", csrf_}}, 401},
      {"no csrf header", {{"Authorization", bearer}, {"Cookie", c}}, 403},
      {"header differs from cookie", {{"Authorization", bearer}, {"X-CSRF-Token", csrf_ + "0"}, {"Cookie", c}}, 403},
      {"pair not issued by us", {{"Authorization", bearer}, {"X-CSRF-Token", "x"}, {"Cookie", "lrvn_csrf=x"}}, 403},
      {"all good", {{"Authorization", bearer}, {"X-CSRF-Token", csrf_}, {"Cookie", c}}, 200},
  };
  for (const auto& k : cases) {
    auto r = post("/api/get_system_info", "{}", k.headers);
    ASSERT_TRUE(r) << k.what;
    EXPECT_EQ(r->status, k.status) << k.what << ": " << r->body;
    if (k.status == 200) EXPECT_EQ(Json::parse(r->body).at("app_version"), LOREVANE_VERSION);
    if (k.status != 200) EXPECT_TRUE(Json::parse(r->body).contains("error")) << k.what;
  }
  auto stream = client_->Get("/api/events");
  ASSERT_TRUE(stream);
  EXPECT_EQ(stream->status, 401);
}

TEST_F(ServerTest, SignInGivesAnHttpOnlySessionThatSignOutEnds) {
  start();
  std::string csrf_cookie = std::string(kCsrfCookie) + "=" + csrf_;
  auto wrong = post("/api/auth/login", R"({"token":"nope"})", {});
  ASSERT_TRUE(wrong);
  EXPECT_EQ(wrong->status, 401);
  auto account = post("/api/auth/login", R"({"username":"a","password":"b"})", {});
  EXPECT_EQ(account->status, 401);
  auto cross = post("/api/auth/login", std::string(R"({"token":")") + kToken + "\"}", {{"Origin", "http://evil.example"}});
  EXPECT_EQ(cross->status, 403);

  auto ok = post("/api/auth/login", std::string(R"({"token":")") + kToken + "\"}", {{"Cookie", csrf_cookie}});
  ASSERT_TRUE(ok);
  ASSERT_EQ(ok->status, 200) << ok->body;
  std::string set_cookie = ok->get_header_value("Set-Cookie");
  EXPECT_NE(set_cookie.find("HttpOnly"), std::string::npos);
  std::string session = cookie_from(set_cookie, kSessionCookie);
  ASSERT_FALSE(session.empty());

  httplib::Headers with_session = {{"Cookie", csrf_cookie + "; lrvn_session=" + session}, {"X-CSRF-Token", csrf_}};
  EXPECT_EQ(post("/api/get_system_info", "{}", with_session)->status, 200);
  EXPECT_EQ(post("/api/auth/logout", "", with_session)->status, 200);
  EXPECT_EQ(post("/api/get_system_info", "{}", with_session)->status, 401);
}

TEST_F(ServerTest, CommandAnswersAndErrorsCarryTheirText) {
  start();
  struct Case {
    const char* path;
    const char* body;
    int status;
    const char* error;  // nullptr: success
  };
  const Case cases[] = {
      {"/api/a-b", "{}", 400, "Invalid command name: a-b"},
      {"/api/no_such_command", "{}", 404, "Command no_such_command not found"},
      {"/api/send_feedback", "{}", 500,
       "invalid args `feedback` for command `send_feedback`: command send_feedback missing required key feedback"},
      {"/api/get_system_info", "{oops", 400, nullptr},
      {"/api/get_server_config", "", 200, nullptr},
  };
  for (const auto& c : cases) {
    auto r = post(c.path, c.body, good());
    ASSERT_TRUE(r) << c.path;
    EXPECT_EQ(r->status, c.status) << c.path << ": " << r->body;
    auto body = Json::parse(r->body);
    if (c.error) EXPECT_EQ(body.at("error"), c.error) << c.path;
  }
  EXPECT_EQ(Json::parse(post("/api/get_server_config", "", good())->body), Json({{"readOnly", false}}));
}

TEST_F(ServerTest, ReadOnlyServerRefusesDataChangesItself) {
  start(/*read_only=*/true);
  EXPECT_EQ(Json::parse(post("/api/get_server_config", "", good())->body), Json({{"readOnly", true}}));
  for (const char* cmd : {"delete_session", "rename_session_native", "save_user_metadata", "write_text_file"}) {
    auto r = post(std::string("/api/") + cmd, "{}", good());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 403) << cmd;
  }
  EXPECT_EQ(post("/api/get_system_info", "{}", good())->status, 200);
}

TEST_F(ServerTest, PagesCarryThePolicyAndOtherFilesDoNot) {
  start();
  auto page = client_->Get("/no/route");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html");
  EXPECT_NE(page->get_header_value("Content-Security-Policy").find("'sha256-AAA='"), std::string::npos);
  auto manifest = client_->Get("/manifest.json");
  EXPECT_EQ(manifest->get_header_value("Content-Type"), "application/json");
  EXPECT_FALSE(manifest->has_header("Content-Security-Policy"));
}

TEST_F(ServerTest, EventStreamCarriesTheProgramsEvents) {
  start();
  std::atomic<bool> got{false};
  std::string received;
  std::thread emitter([&] {
    // Emit until the stream has subscribed and delivered one.
    for (int i = 0; i < 200 && !got; ++i) {
      app_.emit("session-file-changed", Json{{"projectPath", "/p"}, {"sessionPath", "/p/s.jsonl"}, {"eventType", "modified"}});
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  httplib::Client sse("127.0.0.1", port_);
  sse.set_read_timeout(5, 0);
  auto r = sse.Get((std::string("/api/events?token=") + kToken).c_str(), [&](const char* data, size_t n) {
    received.append(data, n);
    if (received.find("\n\n") != std::string::npos) got = true;
    return !got;
  });
  emitter.join();
  ASSERT_TRUE(got) << received;
  EXPECT_EQ(received.substr(0, received.find("\n\n") + 2),
            "event: session-file-changed\n"
            "data: {\"projectPath\":\"/p\",\"sessionPath\":\"/p/s.jsonl\",\"eventType\":\"modified\"}\n\n");
}

TEST(ServerHelpers, TokenComparisonAndNames) {
  EXPECT_TRUE(constant_time_equal("abc", "abc"));
  EXPECT_FALSE(constant_time_equal("abc", "abd"));
  EXPECT_FALSE(constant_time_equal("abc", "ab"));
  EXPECT_FALSE(constant_time_equal("", "a"));
  for (const char* bad : {"", "a-b", "a.b", "a/b", "a b", "ä"}) EXPECT_FALSE(valid_command_name(bad)) << bad;
  EXPECT_TRUE(valid_command_name("get_system_info2"));
  EXPECT_EQ(start_url("127.0.0.1", 8080, "a b"), "http://127.0.0.1:8080/?token=a%20b");
  EXPECT_EQ(start_url("::1", 1, "t"), "http://[::1]:1/?token=t");
}

}  // namespace
}  // namespace lorevane::web
