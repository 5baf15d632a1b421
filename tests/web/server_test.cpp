/*
 * Runs a real web server in the test process and checks what it answers on the wire, request by
 * request. The fixture binds the server to a free loopback port, runs it on a second thread and
 * fetches the start page for its CSRF cookie; the tests then send requests with chosen headers and
 * compare status, headers and body. A test sets up its home folder and environment first, then
 * calls start(), because the helpers need the port, host and CSRF value that start() stores.
 * Several tests walk the program's own command table, so a newly added command is held to the same
 * rules without a new case. The last two tests call plain helper functions and need no server.
 */
#include "web/server.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "config/asset_fixture.hpp"
#include "test_env.hpp"
#include "test_tmpdir.hpp"
#include "commands/data_folders.hpp"
#include "utils/json_write.hpp"
#include "web/raw_http.hpp"

namespace lorevane::web {
namespace {

using testing::Connection;
using testing::Reply;
using testing::request_text;
using namespace std::chrono_literals;
using Headers = std::vector<std::pair<std::string, std::string>>;
using commands::data_folders::kDataFolderRefusal;

// The one secret the server under test accepts; it travels as a Bearer header, in the sign-in body
// or as the token query parameter of the event stream.
constexpr const char* kToken = "test-token-0123456789";

// A home of its own for commands that really read: its configuration and
// data folders inside it, no other Quorel folder named.
struct EmptyHome {
  // Must stay the first member: the variables below take their values from its path, and members
  // are initialised in the order they are declared.
  TempDir dir;
  ScopedEnv home{"HOME", dir.path().string()};
  ScopedEnv config{"XDG_CONFIG_HOME", (dir.path() / ".config").string()};
  ScopedEnv data{"XDG_DATA_HOME", (dir.path() / ".local/share").string()};
  ScopedEnv quorel{"QUOREL_CONFIG_DIR", std::nullopt};
};

// A server on a free loopback port; every request goes out on a connection
// of its own, with this server's Host unless the case names another.
class ServerTest : public ::testing::Test {
 protected:
  // Has to succeed before any other helper is used, since it sets port_, host_ and csrf_. To start
  // a second server in one test, call TearDown() first: assigning to thread_ while it is still
  // joinable would end the program.
  void start(bool read_only = false) {
    // Port 0 lets the system pick a free port, so the real number is known only from bind().
    server_ = std::make_unique<Server>(app_, fixture_.assets, ServerOptions{"127.0.0.1", 0, read_only, kToken, {}});
    auto port = server_->bind();
    ASSERT_TRUE(port.ok()) << port.error();
    port_ = *port;
    host_ = "127.0.0.1:" + std::to_string(port_);
    // bind() has already run on the test's thread, so port_ and host_ are settled before the
    // server thread exists and before the first request goes out.
    thread_ = std::thread([this] { server_->run(); });
    // The page visit hands out the CSRF cookie.
    auto page = fetch("GET", "/");
    // An empty result means the server closed the connection or gave no full answer within the
    // five seconds that fetch() allows.
    ASSERT_TRUE(page);
    csrf_ = cookie_from(page->header("Set-Cookie"), kCsrfCookie);
    ASSERT_FALSE(csrf_.empty());
  }
  // stop() comes before join(), which would otherwise wait for a run() that nobody told to end.
  // With no server started both steps are skipped, so tests that loop over server modes may call
  // this at the top of each round, the first included.
  void TearDown() override {
    if (server_) server_->stop();
    if (thread_.joinable()) thread_.join();
  }

  // Finds the cookie only when it opens the header, which is where Set-Cookie puts the name. For
  // the name "id" and "id=ab; Path=/" the prefix is 3 long and the semicolon stands at 5, so 2
  // characters, "ab", come back. Without a semicolon the count is huge and substr stops at the end
  // of the text. Another cookie's header gives an empty string.
  static std::string cookie_from(const std::string& set_cookie, std::string_view name) {
    std::string prefix = std::string(name) + "=";
    if (!set_cookie.starts_with(prefix)) return {};
    return set_cookie.substr(prefix.size(), set_cookie.find(';') - prefix.size());
  }

  // Opens a new connection for each request, so no case inherits unread bytes from the one before.
  // An empty result means no usable answer came; a refused connection throws instead.
  std::optional<Reply> fetch(std::string_view method, std::string_view target, Headers headers = {},
                             std::string_view body = {}) {
    // The match is on the exact spelling "Host". A case that brings its own, even an empty one,
    // keeps it, and no second Host field is added that would change what is being tested.
    bool has_host = std::any_of(headers.begin(), headers.end(), [](const auto& h) { return h.first == "Host"; });
    if (!has_host) headers.insert(headers.begin(), {"Host", host_});
    Connection c(port_);
    c.send(request_text(method, target, headers, body));
    // The HEAD flag keeps read() from waiting for a body that Content-Length announces but that is
    // not sent.
    return c.read(5s, false, method == "HEAD");
  }
  std::optional<Reply> post(std::string_view path, std::string_view body, Headers headers) {
    return fetch("POST", path, std::move(headers), body);
  }
  // Credentials that pass both checks: the token, and the CSRF value in header and cookie alike.
  // It copies csrf_ at the time of the call, so call it after start(), and again after a restart.
  Headers good() {
    return {{"Authorization", std::string("Bearer ") + kToken},
            {"X-CSRF-Token", csrf_},
            {"Cookie", std::string(kCsrfCookie) + "=" + csrf_}};
  }
  // The caller must already know that an answer came, as the optional is dereferenced without a
  // check.
  static Json body_of(const std::optional<Reply>& r) { return Json::parse(r->body); }

  // The order matters at destruction: the server is built from app_ and fixture_.assets and is
  // declared after them, so it goes first. thread_ goes before the server and must be joined by
  // then, which TearDown() does.
  App app_;
  config::testing::AssetFixture fixture_{config::testing::sample_files()};
  std::unique_ptr<Server> server_;
  std::thread thread_;
  int port_ = 0;
  std::string host_;
  std::string csrf_;
};

// The cases also fix the order of the checks: a request with neither token nor CSRF pair gets 401,
// and 403 appears only once the token has been accepted.
TEST_F(ServerTest, EveryApiCallNeedsTheTokenAndEveryPostTheCsrfPair) {
  start();
  std::string c = std::string(kCsrfCookie) + "=" + csrf_;
  std::string bearer = std::string("Bearer ") + kToken;
  struct Case {
    const char* what;
    Headers headers;
    int status;
  };
  // Each refused case with a valid token spoils one part of the CSRF pair. The token one character
  // short would pass a comparison that stopped at the shorter text, and the x/x pair shows that
  // header and cookie agreeing is not enough: the value must be one the server issued.
  const Case cases[] = {
      {"nothing", {}, 401},
      {"wrong token", {{"Authorization", "Bearer nope"}, {"X-CSRF-Token", csrf_}, {"Cookie", c}}, 401},
      {"token prefix", {{"Authorization", bearer.substr(0, bearer.size() - 1)}, {"X-CSRF-Token", csrf_}, {"Cookie", c}}, 401},
      {"forged session", {{"Cookie", c + "; lrvn_session=abc"}, {"X-CSRF-Token", csrf_}}, 401},
      {"no csrf header", {{"Authorization", bearer}, {"Cookie", c}}, 403},
      {"header differs from cookie", {{"Authorization", bearer}, {"X-CSRF-Token", csrf_ + "0"}, {"Cookie", c}}, 403},
      {"pair not issued by us", {{"Authorization", bearer}, {"X-CSRF-Token", "x"}, {"Cookie", "lrvn_csrf=x"}}, 403},
      {"all good", {{"Authorization", bearer}, {"X-CSRF-Token", csrf_}, {"Cookie", c}}, 200},
      {"all good, same origin", {{"Authorization", bearer}, {"X-CSRF-Token", csrf_}, {"Cookie", c}, {"Origin", "http://" + host_}}, 200},
  };
  for (const auto& k : cases) {
    auto r = post("/api/get_system_info", "{}", k.headers);
    ASSERT_TRUE(r) << k.what;
    EXPECT_EQ(r->status, k.status) << k.what << ": " << r->body;
    if (k.status == 200) EXPECT_EQ(body_of(r).at("app_version"), LOREVANE_VERSION);
    if (k.status != 200) EXPECT_TRUE(body_of(r).contains("error")) << k.what;
  }
  // The stream is opened by GET, so no CSRF pair is involved; the missing token alone must give
  // 401.
  auto stream = fetch("GET", "/api/events");
  ASSERT_TRUE(stream);
  EXPECT_EQ(stream->status, 401);
}

// Follows one session through its life: refused sign-ins, a good one, a command under the session
// cookie, sign-out, and the same command again.
TEST_F(ServerTest, SignInGivesAnHttpOnlySessionThatSignOutEnds) {
  start();
  std::string csrf_cookie = std::string(kCsrfCookie) + "=" + csrf_;
  std::string with_token = std::string(R"({"token":")") + kToken + "\"}";
  EXPECT_EQ(post("/api/auth/login", R"({"token":"nope"})", {})->status, 401);
  EXPECT_EQ(post("/api/auth/login", R"({"username":"a","password":"b"})", {})->status, 401);

  // Sending the CSRF cookie along keeps the server from issuing a new one. The session cookie is
  // then the only Set-Cookie, which matters because header() returns just the first match.
  auto ok = post("/api/auth/login", with_token, {{"Cookie", csrf_cookie}});
  ASSERT_TRUE(ok);
  ASSERT_EQ(ok->status, 200) << ok->body;
  std::string set_cookie = ok->header("Set-Cookie");
  EXPECT_NE(set_cookie.find("HttpOnly"), std::string::npos);
  std::string session = cookie_from(set_cookie, kSessionCookie);
  ASSERT_FALSE(session.empty());

  // No Authorization header here: the session cookie stands in for the token, while the CSRF pair
  // is still sent.
  Headers with_session = {{"Cookie", csrf_cookie + "; lrvn_session=" + session}, {"X-CSRF-Token", csrf_}};
  EXPECT_EQ(post("/api/get_system_info", "{}", with_session)->status, 200);
  EXPECT_EQ(post("/api/auth/logout", "", with_session)->status, 200);
  // The very same headers that worked two requests earlier now fail, so the session has ended on
  // the server and not merely in the browser's cookie store.
  EXPECT_EQ(post("/api/get_system_info", "{}", with_session)->status, 401);

  // Signing in without a CSRF cookie hands one out beside the session.
  auto fresh = post("/api/auth/login", with_token, {});
  ASSERT_TRUE(fresh);
  // One header for the session and one for the CSRF value; all() is needed because header() would
  // show only the first.
  EXPECT_EQ(fresh->all("Set-Cookie").size(), 2u);
}

// The three refusals have their own codes: 421 for a host that is not this server, 403 for a
// foreign origin, 400 for more than one Host field. Most of the refused commands carry valid
// credentials, so the code can only come from the host or origin check.
TEST_F(ServerTest, ForeignHostsAndOriginsNeverReachARoute) {
  start();
  std::string with_token = std::string(R"({"token":")") + kToken + "\"}";
  struct Case {
    const char* what;
    const char* method;
    std::string target;
    Headers headers;
    std::string body;
    int status;
  };
  Headers evil_host = good();
  evil_host.insert(evil_host.begin(), {"Host", "evil.example:" + std::to_string(port_)});
  Headers evil_origin = good();
  evil_origin.push_back({"Origin", "http://evil.example"});
  // Both Host fields are put in by hand, foreign one first; fetch() sees that a Host is present
  // and adds none. The twin below repeats our own host, to show that the count alone is refused.
  Headers two_hosts = good();
  two_hosts.insert(two_hosts.begin(), {"Host", host_});
  two_hosts.insert(two_hosts.begin(), {"Host", "evil.example"});
  Headers same_host_twice = good();
  same_host_twice.insert(same_host_twice.begin(), {"Host", host_});
  same_host_twice.insert(same_host_twice.begin(), {"Host", host_});
  // Used both as a target prefix and, in the last case, as a whole target with no path after the
  // authority, which must still give the page. That case also sends a foreign Host, which has to
  // lose against the authority in the target.
  const std::string ours = "http://" + host_;
  const Case cases[] = {
      {"page, foreign host", "GET", "/", {{"Host", "evil.example"}}, "", 421},
      {"command, foreign host", "POST", "/api/get_system_info", evil_host, "{}", 421},
      {"sign-in, foreign host", "POST", "/api/auth/login", {{"Host", "evil.example"}}, with_token, 421},
      {"stream, foreign host", "GET", std::string("/api/events?token=") + kToken, {{"Host", "evil.example"}}, "", 421},
      {"wrong port", "GET", "/", {{"Host", "127.0.0.1:1"}}, "", 421},
      {"empty host", "GET", "/", {{"Host", ""}}, "", 421},
      {"page by name", "GET", "/", {{"Host", "localhost:" + std::to_string(port_)}}, "", 200},
      {"page by IPv6 loopback", "GET", "/", {{"Host", "[::1]:" + std::to_string(port_)}}, "", 200},
      {"command, foreign origin", "POST", "/api/get_system_info", evil_origin, "{}", 403},
      {"sign-in, foreign origin", "POST", "/api/auth/login", {{"Origin", "http://evil.example"}}, with_token, 403},
      {"sign-out, foreign origin", "POST", "/api/auth/logout", {{"Origin", "http://evil.example"}}, "", 403},
      {"origin on another port", "POST", "/api/auth/login", {{"Origin", "http://127.0.0.1:1"}}, with_token, 403},
      {"opaque origin", "POST", "/api/auth/login", {{"Origin", "null"}}, with_token, 403},
      // RFC 9112: more than one Host field is a bad request, whichever comes first.
      {"second host", "POST", "/api/get_system_info", two_hosts, "{}", 400},
      {"same host twice", "POST", "/api/get_system_info", same_host_twice, "{}", 400},
      // An absolute-form target's authority takes the Host header's place.
      {"absolute form, foreign authority", "POST", "http://evil.example/api/get_system_info", good(), "{}", 421},
      {"absolute form, foreign authority, page", "GET", "http://evil.example:" + std::to_string(port_) + "/", {}, "", 421},
      {"absolute form, our authority", "POST", ours + "/api/get_system_info", good(), "{}", 200},
      {"absolute form, our authority, page", "GET", ours, {{"Host", "evil.example"}}, "", 200},
  };
  for (const auto& c : cases) {
    auto r = fetch(c.method, c.target, c.headers, c.body);
    ASSERT_TRUE(r) << c.what;
    EXPECT_EQ(r->status, c.status) << c.what << ": " << r->body;
    if (c.status != 200) EXPECT_TRUE(body_of(r).contains("error")) << c.what;
  }
}

// The allowed body size depends on the route and not on one global limit: the same 100 KiB of
// padding passes for a signed-in command and is refused at sign-in.
TEST_F(ServerTest, BodiesAreReadOnlyWhereARouteTakesThem) {
  start();
  std::string big_args = R"({"pad":")" + std::string(100 * 1024, 'x') + "\"}";
  // Declared only: the server answers on the length, before any byte of it.
  Headers huge = good();
  // 16 << 20 is 16777216, so this declares 16777217 bytes, one more than 16 MiB. request_text()
  // finds a length already given and adds none. As no body follows, a server that waited for it
  // would let the five-second read run out and the case would fail.
  huge.push_back({"Content-Length", std::to_string((16 << 20) + 1)});
  std::string big_sign_in = std::string(R"({"token":")") + kToken + R"(","pad":")" + std::string(100 * 1024, 'x') + "\"}";
  struct Case {
    const char* what;
    const char* method;
    const char* path;
    Headers headers;
    std::string body;
    int status;
  };
  // For the page a single byte is already too much. request_text() writes Content-Length: 1 for it
  // under GET as well, because the body is not empty.
  const Case cases[] = {
      {"signed-in command", "POST", "/api/get_system_info", good(), big_args, 200},
      {"signed-in command over 16 MiB", "POST", "/api/get_system_info", huge, "", 413},
      {"sign-in", "POST", "/api/auth/login", {}, big_sign_in, 413},
      {"page", "POST", "/", {}, "x", 413},
      {"page by GET", "GET", "/", {}, "x", 413},
  };
  for (const auto& c : cases) {
    auto r = fetch(c.method, c.path, c.headers, c.body);
    ASSERT_TRUE(r) << c.what;
    EXPECT_EQ(r->status, c.status) << c.what << ": " << r->body.substr(0, 200);
  }
}

TEST_F(ServerTest, CommandAnswersAndErrorsCarryTheirText) {
  start();
  struct Case {
    const char* path;
    const char* body;
    int status;
    // It is also null for the malformed JSON case, whose 400 is checked without its wording.
    const char* error;  // nullptr: success
  };
  // A badly formed name is told apart from an unknown one: "a-b" and the empty name give 400, a
  // well-formed name that no command has gives 404. A missing argument shows up as a failure of
  // the command, 500.
  const Case cases[] = {
      {"/api/a-b", "{}", 400, "Invalid command name: a-b"},
      {"/api/", "{}", 400, "Invalid command name: "},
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
    if (c.error) EXPECT_EQ(body_of(r).at("error"), c.error) << c.path;
  }
  // An empty body is accepted for a command that takes no arguments; "{}" is not required.
  EXPECT_EQ(body_of(post("/api/get_server_config", "", good())), Json({{"readOnly", false}}));
  // Commands answer to POST only, so the right path and credentials under GET still find nothing.
  EXPECT_EQ(fetch("GET", "/api/get_system_info", good())->status, 404);
}

TEST_F(ServerTest, ReadOnlyServerRefusesEveryCommandThatDoesMoreThanRead) {
  // Reading commands really run: give them an empty home.
  EmptyHome home;
  // The home is in place before the server thread starts, so the commands it runs look there and
  // not in the home of whoever runs the tests.
  start(/*read_only=*/true);
  EXPECT_EQ(body_of(post("/api/get_server_config", "", good())), Json({{"readOnly", true}}));
  // Goes through the whole table, so a command's effect entry decides what is expected of it here.
  for (const auto& spec : command_table()) {
    std::string name(spec.name);
    auto r = post("/api/" + name, "{}", good());
    ASSERT_TRUE(r) << name;
    // These two are handled before the effect is looked at: they are refused with the data folder
    // text and not with the read-only one.
    if (name == "validate_quorel_folder" || name == "validate_custom_quorel_dir") {
      EXPECT_EQ(r->status, 403) << name;
      EXPECT_EQ(body_of(r).at("error"), kDataFolderRefusal) << name;
    } else if (spec.effect == Effect::Reads) {
      // Only 403 is ruled out. With "{}" many commands may fail for want of an argument, and that
      // is no concern of this test.
      EXPECT_NE(r->status, 403) << name << ": " << r->body;
    } else {
      EXPECT_EQ(r->status, 403) << name << ": " << r->body;
      // The restart command keeps its browser-mode text even here, as it is refused whether or not
      // the server is read-only.
      std::string why = name == "force_quit_and_relaunch" ? " is not available in browser mode"
                                                          : " is not available: the server is read-only";
      EXPECT_EQ(body_of(r).at("error"), "Command " + name + why);
    }
  }
}

TEST_F(ServerTest, DataFoldersAreNeverChangedFromTheBrowser) {
  TempDir home;
  ScopedEnv h("HOME", home.path().string());
  ScopedEnv quorel("QUOREL_CONFIG_DIR", std::nullopt);
  std::filesystem::create_directories(home.path() / ".quorel" / "projects");
  // The second folder has the same shape as the real one, so a refusal cannot be put down to a
  // missing projects folder.
  std::filesystem::create_directories(home.path() / "other" / "projects");
  start();
  const std::string other = (home.path() / "other").string();
  auto added = post("/api/update_user_settings",
                    Json{{"settings", {{"customQuorelPaths", Json::array({Json{{"path", other}}})}}}}.dump(), good());
  ASSERT_TRUE(added);
  EXPECT_EQ(added->status, 403);
  EXPECT_EQ(body_of(added).at("error"), kDataFolderRefusal);
  // Refused before the command ran: nothing was stored.
  EXPECT_FALSE(std::filesystem::exists(home.path() / ".lorevane" / "user-data.json"));
  // The pair of scans differs only in the path: the other folder is refused, the home's own
  // .quorel is read.
  auto scan = post("/api/scan_projects", Json{{"quorelPath", other}}.dump(), good());
  EXPECT_EQ(scan->status, 403);
  auto own = post("/api/scan_projects", Json{{"quorelPath", (home.path() / ".quorel").string()}}.dump(), good());
  EXPECT_EQ(own->status, 200) << own->body;
  // The same command as the refused one above, with a setting that names no folder. It must pass,
  // so the refusal hangs on the content of the settings and not on the command.
  auto unrelated = post("/api/update_user_settings", R"({"settings":{"hiddenPatterns":["tmp*"]}})", good());
  EXPECT_EQ(unrelated->status, 200) << unrelated->body;
}

// Whatever command a page calls with another folder in every place a folder
// can stand, the server neither reads that folder nor stores it.
TEST_F(ServerTest, NoCommandReadsOrStoresAFolderTheServerDoesNotRead) {
  EmptyHome env;
  TempDir& home = env.dir;
  std::filesystem::create_directories(home.path() / ".quorel" / "projects");
  // Stands inside the foreign session file and is also the query sent below, so a search that did
  // look into that folder would find a match and show it in its answer.
  const std::string marker = "foreign-marker-7f3a";
  const std::filesystem::path other = home.path() / "other";
  const std::filesystem::path project = other / "projects" / "-srv-foreign";
  home.write("other/projects/-srv-foreign/0f1e2d3c-aaaa-bbbb-cccc-1234567890ab.jsonl",
             R"({"type":"user","sessionId":"0f1e2d3c-aaaa-bbbb-cccc-1234567890ab","uuid":"u1","timestamp":"2025-01-01T00:00:00Z","cwd":"/srv/foreign","message":{"role":"user","content":")" +
                 marker + "\"}}\n");
  start();
  const Json folders = Json::array({Json{{"path", other.string()}, {"label", "x"}}});
  // One payload serves all commands: it holds the foreign folder under each argument name and
  // nesting where one could be taken, plus enough other arguments to let commands get past their
  // own checks.
  const Json payload{{"quorelPath", other.string()},
                     {"quorelFolderPath", other.string()},
                     {"customQuorelPaths", folders},
                     {"settings", {{"customQuorelPaths", folders}}},
                     {"metadata", {{"version", 1}, {"sessions", Json::object()}, {"projects", Json::object()},
                                   {"settings", {{"customQuorelPaths", folders}}}}},
                     {"sessionId", "s"},
                     {"update", {{"customName", "n"}}},
                     {"projectPath", project.string()},
                     {"provider", "quorel"},
                     {"query", marker},
                     {"filters", Json::object()}};
  const std::filesystem::path user_data = home.path() / ".lorevane" / "user-data.json";
  for (const auto& spec : command_table()) {
    // Host commands start processes or open things on the machine.
    if (spec.effect == Effect::Host) continue;
    std::string name(spec.name);
    auto r = post("/api/" + name, payload.dump(), good());
    ASSERT_TRUE(r) << name;
    EXPECT_EQ(r->body.find(marker), std::string::npos) << name << " read the other folder: " << r->body.substr(0, 300);
    // Commands marked as taking folders, and the two that can store the settings, must refuse
    // outright. For the rest the test asks only that the marker stays out of the answer and the
    // folder out of the stored data.
    if (spec.folders != Folders::None || name == "save_user_metadata" || name == "update_user_settings") {
      EXPECT_EQ(r->status, 403) << name << ": " << r->body;
      EXPECT_EQ(body_of(r).at("error"), kDataFolderRefusal) << name;
    }
    // Looked at after each command, so a failure names the one that stored the folder. The file
    // may not exist yet, which is fine.
    if (std::filesystem::exists(user_data)) {
      const Json stored = Json::parse(TempDir::read(user_data));
      EXPECT_EQ(stored.at("settings").value("customQuorelPaths", Json::array()), Json::array())
          << name << " stored a data folder";
    }
  }
}

// A read-only server keeps the session lists' caches in memory: nothing is
// written into the assistant's folders, and the lists answer the same.
TEST_F(ServerTest, ReadOnlyServerWritesNothingIntoTheAssistantsFolders) {
  TempDir home;
  ScopedEnv h("HOME", home.path().string());
  ScopedEnv quorel("QUOREL_CONFIG_DIR", std::nullopt);
  const std::string id = "0f1e2d3c-aaaa-bbbb-cccc-1234567890ab";
  const auto project = home.path() / ".quorel" / "projects" / "-w-app";
  home.write(".quorel/projects/-w-app/" + id + ".jsonl",
             R"({"type":"user","sessionId":")" + id +
                 R"(","uuid":"u1","timestamp":"2025-01-01T00:00:00Z","message":{"role":"user","content":"hello"}})" "\n");
  const auto cache = project / ".session_cache.json";
  // Read-only goes first, while no cache file has ever been written in this home.
  for (bool read_only : {true, false}) {
    // Does nothing in the first round; in the second it stops and joins the read-only server
    // before another takes its place.
    TearDown();
    start(read_only);
    // The second call can be answered from a cache that the first one filled, in memory or on
    // disk, and must give the same count.
    for (int call = 0; call < 2; ++call) {
      auto all = post("/api/load_project_sessions", Json{{"projectPath", project.string()}}.dump(), good());
      ASSERT_EQ(all->status, 200) << all->body;
      EXPECT_EQ(body_of(all).size(), 1u);
      auto page = post("/api/load_provider_sessions_page",
                       Json{{"provider", "quorel"}, {"projectPath", project.string()}}.dump(), good());
      ASSERT_EQ(page->status, 200) << page->body;
      EXPECT_EQ(body_of(page).at("sessions").size(), 1u);
    }
    // The writable round is the control: there the file must appear, which proves that the path
    // being watched is the right one.
    EXPECT_EQ(std::filesystem::exists(cache), !read_only) << read_only;
    std::filesystem::remove(cache);
  }
}

// Every answer leaves as the text of the value the command answers in the
// process, byte for byte: the pages and a session's whole message list
// written straight from their records, the other commands through the
// server's writer, the failures as their text.
TEST_F(ServerTest, AnswersAreTheTextOfTheCommandsValue) {
  EmptyHome env;
  TempDir& home = env.dir;
  const std::string id = "0f1e2d3c-aaaa-bbbb-cccc-1234567890ab";
  const auto project = home.path() / ".quorel" / "projects" / "-w-app";
  // Breaks off inside the timestamp on purpose. Each line below adds the last digit, so the first,
  // starting with 1Z, reads 00:00:01Z and the five messages lie a second apart.
  const std::string head = R"({"sessionId":")" + id + R"(","timestamp":"2025-01-01T00:00:0)";
  // Picked for what a JSON writer can get wrong: escapes, a control character, text outside ASCII,
  // an exponent, a negative number, nested values and nulls. The fourth line is an ordinary
  // literal because a raw one would keep \xff as four characters and not as the single invalid
  // byte.
  const std::string lines[] = {
      head + R"(1Z","type":"user","uuid":"u1","message":{"role":"user","content":"caf\u00e9 \"q\" \\ \t \u0001 漢字 😀"}})",
      head + R"(2Z","type":"assistant","uuid":"a1","parentUuid":"u1","costUSD":0.1,"durationMs":12,)"
             R"("message":{"id":"m1","role":"assistant","model":"quorel-summit-4-8","stop_reason":"tool_use",)"
             R"("usage":{"input_tokens":3,"output_tokens":5,"cache_read_input_tokens":7},)"
             R"("content":[{"type":"thinking","thinking":"hm"},{"type":"tool_use","id":"t1","name":"Read","input":{"z":1.5e-7,"a":[true,null]}}]}})",
      head + R"(3Z","type":"user","uuid":"u2","parentUuid":"a1","isSidechain":true,)"
             R"("toolUseResult":{"stdout":"line\nline","exit":-1},"message":{"role":"user","content":[{"type":"tool_result","tool_use_id":"t1","content":"ok"}]}})",
      head + "4Z\",\"type\":\"user\",\"uuid\":\"u3\",\"message\":{\"role\":\"user\",\"content\":\"bad \xff byte\"}}",
      head + R"(5Z","type":"system","uuid":"s1","subtype":"informational","level":"info","content":"done"})",
  };
  std::string log;
  for (const auto& l : lines) log += l + "\n";
  const std::string session = home.write(".quorel/projects/-w-app/" + id + ".jsonl", log).string();
  start();
  // Successes and failures are mixed: whole and partial windows, a relative path, a missing file
  // and left-out arguments. The first entry is used again after the loop.
  const std::pair<const char*, Json> calls[] = {
      {"load_session_messages_paginated", {{"sessionPath", session}, {"offset", 0}, {"limit", 200}}},
      {"load_session_messages_paginated", {{"sessionPath", session}, {"offset", 1}, {"limit", 2}}},
      {"load_session_messages_paginated",
       {{"sessionPath", session}, {"offset", 0}, {"limit", 200}, {"excludeSidechain", true}}},
      {"load_session_messages_paginated", {{"sessionPath", "relative.jsonl"}, {"offset", 0}, {"limit", 2}}},
      {"load_session_messages_paginated", {{"sessionPath", session}}},
      {"load_provider_messages_paginated", {{"provider", "quorel"}, {"sessionPath", session}, {"limit", 3}}},
      {"load_provider_messages_paginated", {{"provider", "quorel"}, {"sessionPath", session + "x"}}},
      {"load_provider_messages", {{"provider", "quorel"}, {"sessionPath", session}}},
      {"load_provider_messages", {{"provider", "quorel"}, {"sessionPath", session + "x"}}},
      {"load_session_messages", {{"sessionPath", session}}},
      {"load_project_sessions", {{"projectPath", project.string()}}},
      {"get_session_message_count", {{"sessionPath", session}}},
  };
  for (const auto& [name, args] : calls) {
    auto r = post(std::string("/api/") + name, args.dump(), good());
    ASSERT_TRUE(r) << name;
    // Runs the same command on the same App without the web layer, so the expected value follows
    // the program and is not written out here.
    auto expected = invoke_and_wait(app_, name, args);
    ASSERT_TRUE(expected) << name;
    if (expected->ok()) {
      EXPECT_EQ(r->status, 200) << name << " " << args.dump() << ": " << r->body.substr(0, 300);
      // Compared as text and not as parsed JSON, so key order, number format and escaping count
      // too.
      EXPECT_EQ(r->body, compact_json_text(expected->value())) << name << " " << args.dump();
    } else {
      EXPECT_EQ(r->status, 500) << name << " " << args.dump();
      EXPECT_EQ(body_of(r).at("error"), expected->error()) << name << " " << args.dump();
    }
  }
  // The pages really held the messages; the line that is not UTF-8 is none.
  auto all = post("/api/load_session_messages_paginated", Json(calls[0].second).dump(), good());
  // Five lines went into the file and offset 0 with limit 200 covers them all; four come back
  // because the line with the invalid byte is dropped. This guards against both sides agreeing on
  // an empty list.
  EXPECT_EQ(body_of(all).at("messages").size(), 4u) << all->body;
}

TEST_F(ServerTest, RestartIsRefusedInBothModes) {
  for (bool read_only : {false, true}) {
    const CommandSpec* restart = find_command("force_quit_and_relaunch");
    ASSERT_NE(restart, nullptr);
    // Checked before the call: a restart that slipped through would
    // relaunch the test program.
    ASSERT_TRUE(refusal(*restart, read_only).has_value()) << read_only;
    // refusal() has been asked before a server exists, so a failed check ends the test with no
    // request sent.
    TearDown();
    start(read_only);
    auto r = post("/api/force_quit_and_relaunch", "{}", good());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 403) << read_only;
    EXPECT_EQ(body_of(r).at("error"), "Command force_quit_and_relaunch is not available in browser mode");
  }
}

TEST_F(ServerTest, PagesCarryThePolicyAndOtherFilesDoNot) {
  start();
  // An unknown path gives the page with 200 and not a 404.
  auto page = fetch("GET", "/no/route");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->header("Content-Type"), "text/html");
  EXPECT_NE(page->header("Content-Security-Policy").find("'sha256-AAA='"), std::string::npos);
  EXPECT_EQ(page->header("X-Content-Type-Options"), "nosniff");
  auto manifest = fetch("GET", "/manifest.json");
  EXPECT_EQ(manifest->header("Content-Type"), "application/json");
  // header() returns an empty string for an absent field, so this checks that no policy was sent.
  EXPECT_EQ(manifest->header("Content-Security-Policy"), "");
  // A head request learns the length and gets no bytes.
  Connection conn(port_);
  // Both requests leave in one write on one connection. Stray body bytes after the HEAD answer
  // would stand in front of the second answer, and read() would then find no valid status line.
  conn.send(request_text("HEAD", "/manifest.json", {{"Host", host_}}) + request_text("GET", "/manifest.json", {{"Host", host_}}));
  // Without the flag, read() would take the announced length as a body and swallow the start of
  // the next answer.
  auto head = conn.read(5s, false, /*head=*/true);
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->header("Content-Length"), std::to_string(manifest->body.size()));
  // No body went out: the next answer on the connection starts cleanly.
  auto after = conn.read();
  ASSERT_TRUE(after);
  EXPECT_EQ(after->body, manifest->body);
}

TEST_F(ServerTest, EventStreamCarriesTheProgramsEvents) {
  start();
  // Uses the connection directly because a stream has no end: read() would go on collecting until
  // its time ran out.
  Connection sse(port_);
  sse.send("GET /api/events?token=" + std::string(kToken) + " HTTP/1.1\r\nHost: " + host_ + "\r\n\r\n");
  std::string head = sse.read_until("\r\n\r\n");
  ASSERT_TRUE(head.starts_with("HTTP/1.1 200")) << head;
  EXPECT_NE(head.find("text/event-stream"), std::string::npos);
  // Emitted only after the head of the answer has arrived, when the stream is known to be open.
  app_.emit("session-file-changed", Json{{"projectPath", "/p"}, {"sessionPath", "/p/s.jsonl"}, {"eventType", "modified"}});
  // The data keeps the keys in the order they were given to emit(), and the empty line at the end
  // is what closes an event in the stream format.
  const std::string frame =
      "event: session-file-changed\n"
      "data: {\"projectPath\":\"/p\",\"sessionPath\":\"/p/s.jsonl\",\"eventType\":\"modified\"}\n\n";
  // read_until() takes nothing out of the buffer, so the text still begins with the head; hence a
  // search and not an equality. If time runs out it returns what came and the search fails.
  EXPECT_NE(sse.read_until(frame).find(frame), std::string::npos);

  // A HEAD learns nothing of a stream and holds no slot.
  auto probe = fetch("HEAD", "/api/events?token=" + std::string(kToken));
  ASSERT_TRUE(probe);
  EXPECT_EQ(probe->status, 404);
}

// Covers results only, including unequal lengths and an empty side; how long a comparison takes is
// not measured.
TEST(ServerHelpers, TokenComparisonAndNames) {
  EXPECT_TRUE(constant_time_equal("abc", "abc"));
  EXPECT_FALSE(constant_time_equal("abc", "abd"));
  EXPECT_FALSE(constant_time_equal("abc", "ab"));
  EXPECT_FALSE(constant_time_equal("", "a"));
  for (const char* bad : {"", "a-b", "a.b", "a/b", "a b", "ä"}) EXPECT_FALSE(valid_command_name(bad)) << bad;
  EXPECT_TRUE(valid_command_name("get_system_info2"));
  // The token is percent-encoded, a space becoming %20, and in the next line an IPv6 address gets
  // brackets so that its colons are not read as the port's.
  EXPECT_EQ(start_url("127.0.0.1", 8080, "a b"), "http://127.0.0.1:8080/?token=a%20b");
  EXPECT_EQ(start_url("::1", 1, "t"), "http://[::1]:1/?token=t");
}

TEST(ServerHelpers, HostsThatNameTheServer) {
  struct Case {
    const char* host;
    const char* listen;
    int port;
    bool allowed;
  };
  const Case cases[] = {
      {"127.0.0.1:3727", "127.0.0.1", 3727, true},
      {"LocalHost:3727", "127.0.0.1", 3727, true},
      {"[::1]:3727", "127.0.0.1", 3727, true},
      {"192.168.1.5:3727", "192.168.1.5", 3727, true},
      {"[fe80::1]:3727", "fe80::1", 3727, true},
      {"127.0.0.1", "127.0.0.1", 80, true},
      {"127.0.0.1", "127.0.0.1", 3727, false},
      {"127.0.0.1:80", "127.0.0.1", 3727, false},
      {"127.0.0.1:3727x", "127.0.0.1", 3727, false},
      {"evil.example:3727", "127.0.0.1", 3727, false},
      {"localhost.evil.example:3727", "127.0.0.1", 3727, false},
      {"192.168.1.5:3727", "127.0.0.1", 3727, false},
      {"", "127.0.0.1", 3727, false},
      {":3727", "127.0.0.1", 3727, false},
      {"[::1:3727", "127.0.0.1", 3727, false},
      // Listening everywhere: any address literal, still no names.
      {"10.0.0.7:3727", "0.0.0.0", 3727, true},
      {"[fd00::7]:3727", "::", 3727, true},
      {"evil.example:3727", "0.0.0.0", 3727, false},
      {"0.0.0.0.evil.example:3727", "0.0.0.0", 3727, false},
  };
  for (const auto& c : cases) EXPECT_EQ(allowed_host(c.host, c.listen, c.port), c.allowed) << c.host << " / " << c.listen;
}

}  // namespace
}  // namespace lorevane::web
