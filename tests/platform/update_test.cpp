/*
 * These tests take the updater from its plain functions up to the calls of the page. Signatures,
 * addresses and settings are checked first, over tables of cases. The service tests then run a
 * real HTTP server on the loopback address, sign packages with a fresh key pair and let the
 * service replace a copy of a small program in a temporary folder. The calls have an order: check
 * returns a rid, download takes it and returns a second id for the verified package, and install
 * needs both. Answers arrive through a responder, which the fixture turns into a blocking call.
 */
#include "platform/update.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "config/permissions.hpp"
#include "platform/shell_services.hpp"
#include "test_env.hpp"
#include "test_tmpdir.hpp"
#include "utils/base64.hpp"
#include "web/http.hpp"

namespace lorevane::platform::update {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// ---- signing, as the release process does ----

struct KeyPair {
  // Eight raw bytes that may include NUL, so the id is passed around as a sized string and not as
  // a C string.
  std::string id = std::string(8, '\0');
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  KeyPair() {
    // libsodium has to be initialised before its random functions are used. sodium_init returns 1
    // when that was already done, so a second KeyPair in the same process still passes.
    EXPECT_GE(sodium_init(), 0);
    crypto_sign_keypair(pk, sk);
    // Random ids make two pairs in one test differ in id as well as in key, which the cases with a
    // wrong id rely on.
    randombytes_buf(id.data(), id.size());
  }
  // The setting: base64 of the whole public-key file.
  std::string setting() const {
    // The id is printed from its last byte to its first, so bytes 01 02 up to 08 read 0807 down to
    // 01. The key line below keeps the stored order.
    std::string hex;
    for (char c : std::string(id.rbegin(), id.rend())) hex += fmt::format("{:02X}", static_cast<unsigned char>(c));
    // The key line packs 2 bytes of algorithm, 8 of id and 32 of key, 42 in all. The finished text
    // is encoded once more, so there is base64 inside base64.
    std::string line = utils::base64_encode("Ed" + id + std::string(reinterpret_cast<const char*>(pk), sizeof pk));
    return utils::base64_encode("untrusted comment: minisign public key " + hex + "\n" + line + "\n");
  }
  // Returns the bare 64 signature bytes; minisig adds the algorithm and the id. The length pointer
  // can be null because an Ed25519 signature has a fixed size.
  std::string sign_raw(std::string_view message) const {
    unsigned char sig[crypto_sign_BYTES];
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(message.data()), message.size(), sk);
    return std::string(reinterpret_cast<const char*>(sig), sizeof sig);
  }
};

// The defaults give a good signature, and a test changes one thing at a time. key_id replaces the
// id that is written down, not the key that signs.
struct SignOptions {
  bool prehash = false;
  std::string comment = "timestamp:1765843200\tfile:lorevane";
  std::optional<std::string> key_id;  // in place of the signer's own
};

SignOptions prehashed() {
  SignOptions o;
  o.prehash = true;
  return o;
}
SignOptions under_id(std::string id) {
  SignOptions o;
  o.key_id = std::move(id);
  return o;
}

// The text of a .minisig file for `data`.
std::string minisig(const KeyPair& key, std::string_view data, const SignOptions& o = {}) {
  std::string sig;
  if (o.prehash) {
    // The prehashed form signs the 64-byte BLAKE2b hash of the data instead of the data. The null
    // key of length 0 asks for the unkeyed hash.
    unsigned char hash[crypto_generichash_BYTES_MAX];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr,
                       0);
    sig = key.sign_raw(std::string_view(reinterpret_cast<const char*>(hash), sizeof hash));
  } else {
    sig = key.sign_raw(data);
  }
  // The second signature covers the 64 bytes of the first one followed by the trusted comment.
  // That ties the comment to the file: a changed comment leaves the first signature valid and
  // breaks this one.
  std::string global = key.sign_raw(sig + o.comment);
  // The signature line holds 2 + 8 + 64 = 74 bytes before encoding. The id is outside both
  // signatures, so it can be swapped here without disturbing either.
  return "untrusted comment: signature from minisign secret key\n" +
         utils::base64_encode((o.prehash ? "ED" : "Ed") + o.key_id.value_or(key.id) + sig) + "\ntrusted comment: " +
         o.comment + "\n" + utils::base64_encode(global) + "\n";
}

TEST(UpdateSignature, AcceptsOnlyTheConfiguredKeyOverTheExactFileAndComment) {
  KeyPair key, other;
  auto pk = parse_public_key(key.setting());
  ASSERT_TRUE(pk) << pk.error();
  EXPECT_EQ(pk->key_id, key.id);
  const std::string data = "package bytes\x01\x02";
  // Flipping the lowest bit at index 3 turns the k of "package" into a j. The length stays the
  // same, so the signature is what has to tell the two apart.
  std::string changed = data;
  changed[3] ^= 1;
  std::string good = minisig(key, data);
  // Replaces the 13 characters of the file name part, changing one letter of the signed comment
  // while both signatures stay as they were.
  std::string comment_changed = good;
  comment_changed.replace(comment_changed.find("file:lorevane"), 13, "file:lorevanf");
  struct Case {
    const char* what;
    std::string signature, data;
    bool ok;
  };
  // Id and signature have to be checked separately. Another key under the right id passes a
  // comparison of ids and must fail on the signature, while the right key under a wrong id would
  // verify and must fail on the id.
  const Case cases[] = {
      {"Ed", good, data, true},
      {"ED (BLAKE2b-512 of the file)", minisig(key, data, prehashed()), data, true},
      {"with CRLF line ends", [&] {
         // Puts a carriage return before every line feed. If the parser kept it as part of the
         // trusted comment, the second signature would no longer match.
         std::string s;
         for (char c : good) s += c == '\n' ? std::string("\r\n") : std::string(1, c);
         return s;
       }(), data, true},
      {"another key", minisig(other, data, under_id(key.id)), data, false},
      {"another key's id", minisig(other, data), data, false},
      {"the right key under a wrong id", minisig(key, data, under_id(other.id)), data, false},
      {"one byte changed", good, changed, false},
      {"one byte changed, ED", minisig(key, data, prehashed()), changed, false},
      {"trusted comment changed", comment_changed, data, false},
      {"no trusted comment", good.substr(0, good.find("trusted comment:")), data, false},
      {"empty", "", data, false},
  };
  for (const auto& c : cases) EXPECT_EQ(verify_signature(*pk, c.signature, c.data).ok(), c.ok) << c.what;
}

// The bad inputs fail at different points: nothing at all, no base64, no key line, a key line of
// 10 bytes that stops after the id, and the full 42 bytes under an algorithm other than Ed.
TEST(UpdateSignature, PublicKeysMustBeMinisignEd25519Files) {
  KeyPair key;
  for (std::string bad : {std::string(""), std::string("not base64!"), utils::base64_encode("untrusted comment: x\n"),
                          utils::base64_encode("untrusted comment: x\n" + utils::base64_encode("Ed" + key.id) + "\n"),
                          utils::base64_encode("untrusted comment: x\n" +
                                               utils::base64_encode("XX" + key.id + std::string(32, 'k')) + "\n")}) {
    auto r = parse_public_key(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_TRUE(r.error().starts_with("Invalid update public key: ")) << r.error();
  }
  EXPECT_TRUE(parse_public_key(key.setting() + "\n"));  // as pasted into a file
}

// The scheme is compared without regard to case, and the host has to be the whole literal address.
// A test of the prefix alone would let 127.0.0.1.example.com through, which is an ordinary name.
TEST(UpdateAddress, HttpsOrPlainHttpToThisMachineByAddress) {
  const std::pair<const char*, bool> cases[] = {
      {"https://releases.example.com/latest.json", true},
      {"HTTPS://releases.example.com/latest.json", true},
      {"http://127.0.0.1:8080/latest.json", true},
      {"http://[::1]:8080/latest.json", true},
      {"http://releases.example.com/latest.json", false},
      {"http://localhost:8080/latest.json", false},  // a name, not an address
      {"http://127.0.0.2/latest.json", false},
      {"http://127.0.0.1.example.com/latest.json", false},
      {"ftp://127.0.0.1/latest.json", false},
      {"file:///tmp/latest.json", false},
      {"not an address", false},
  };
  for (const auto& [url, ok] : cases) EXPECT_EQ(check_address(url).ok(), ok) << url;
}

TEST(UpdateSettings, FileThenEnvironmentAndOffWhenEitherIsMissing) {
  struct Case {
    const char* what;
    std::optional<std::string> file;
    std::optional<std::string> env_feed, env_key;
    std::optional<std::pair<std::string, std::string>> expected;
  };
  // Feed and key count only as a pair. A file that is broken, or is JSON but no object, acts like
  // a missing file instead of an error, so the environment can still supply both values.
  const Case cases[] = {
      {"nothing", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"the file", R"({"feed":"https://f/latest.json","pubkey":"K"})", std::nullopt, std::nullopt,
       std::pair<std::string, std::string>{"https://f/latest.json", "K"}},
      {"a feed without a key", R"({"feed":"https://f/latest.json"})", std::nullopt, std::nullopt, std::nullopt},
      {"empty values", R"({"feed":"","pubkey":""})", std::nullopt, std::nullopt, std::nullopt},
      {"the environment wins", R"({"feed":"https://f/latest.json","pubkey":"K"})", "https://e/latest.json", "E",
       std::pair<std::string, std::string>{"https://e/latest.json", "E"}},
      {"an empty variable overrides nothing", R"({"feed":"https://f/latest.json","pubkey":"K"})", "", "",
       std::pair<std::string, std::string>{"https://f/latest.json", "K"}},
      {"the environment alone", std::nullopt, "https://e/latest.json", "E",
       std::pair<std::string, std::string>{"https://e/latest.json", "E"}},
      {"a broken file", "{", std::nullopt, std::nullopt, std::nullopt},
      {"a broken file, the environment", "[1]", "https://e/latest.json", "E",
       std::pair<std::string, std::string>{"https://e/latest.json", "E"}},
  };
  for (const auto& c : cases) {
    // A new folder for each case keeps the update.json of one case from reaching the next.
    TempDir dir;
    if (c.file) dir.write("update.json", *c.file);
    // Both variables are put under the control of the case, so values in the environment of
    // whoever runs the tests do not decide the result.
    ScopedEnv feed("LOREVANE_UPDATE_FEED", c.env_feed);
    ScopedEnv key("LOREVANE_UPDATE_PUBKEY", c.env_key);
    auto s = read_settings(dir.path());
    // Stops before the comparison below, which reads both optionals and needs them to agree on
    // holding a value.
    ASSERT_EQ(s.has_value(), c.expected.has_value()) << c.what;
    if (s) {
      EXPECT_EQ(s->feed, c.expected->first) << c.what;
      EXPECT_EQ(s->pubkey, c.expected->second) << c.what;
    }
  }
  // With no folder there is no file to read, and a missing feed is enough to turn updates off,
  // whatever the key variable holds.
  ScopedEnv feed("LOREVANE_UPDATE_FEED", std::nullopt);
  EXPECT_FALSE(read_settings(std::nullopt));
}

// ---- the service against a feed on this machine ----

// Serves fixed bodies by path.
class FeedServer : public web::http::Handler {
 public:
  // Port 0 lets the system choose a free port, so parallel test runs do not collide. The bind
  // comes before the thread starts: url() then knows the port as soon as the constructor returns,
  // and a failed bind throws with no thread left to join.
  FeedServer() : engine_(*this, limits()) {
    auto port = engine_.bind("127.0.0.1", 0);
    if (!port) throw std::runtime_error(port.error());
    port_ = *port;
    thread_ = std::thread([this] { engine_.run(); });
  }
  // The engine is stopped first because join waits for run() to return. Destroying a thread that
  // is still joinable would end the process.
  ~FeedServer() override {
    engine_.stop();
    thread_.join();
  }
  std::string url(std::string_view path) const { return fmt::format("http://127.0.0.1:{}{}", port_, path); }
  int port() const { return port_; }
  // The test thread replaces bodies while the server thread may be answering, hence the lock. A
  // later put for the same path replaces the earlier body.
  void put(const std::string& path, std::string body) {
    std::lock_guard lock(mutex_);
    bodies_[path] = std::move(body);
  }
  // The lookup adds a zero entry for a path that was never requested, so asking about it gives 0.
  // That is also why the method is not const.
  int hits(const std::string& path) {
    std::lock_guard lock(mutex_);
    return hits_[path];
  }

  std::optional<web::http::Response> screen(const web::http::Request&) override { return std::nullopt; }
  std::size_t max_body(const web::http::Request&) const override { return 0; }
  // The request is counted before the lookup, so one answered with 404 counts too. done runs with
  // the mutex held and must not call put or hits, which would lock it a second time.
  void handle(web::http::Request request, std::function<void(web::http::Response)> done) override {
    std::lock_guard lock(mutex_);
    std::string path(request.path());
    ++hits_[path];
    auto it = bodies_.find(path);
    if (it == bodies_.end()) return done(web::http::error_response(404, "not found"));
    web::http::Response r;
    r.content_type = "application/octet-stream";
    r.body = it->second;
    done(std::move(r));
  }

 private:
  // Static because the constructor calls it while engine_ is still being built.
  static web::http::Limits limits() {
    web::http::Limits l;
    l.threads = 1;
    return l;
  }
  std::mutex mutex_;
  std::map<std::string, std::string> bodies_;
  std::map<std::string, int> hits_;
  // Declared after the mutex and the maps, so it is destroyed before the data its handler uses.
  web::http::Engine engine_;
  int port_ = 0;
  std::thread thread_;
};

// A shell script padded past a few progress steps; running it shows that
// the installed file is the new program and can be run.
std::string package_bytes() {
  // The script exits before the padding, which is a comment of 200 KiB. Repeated calls return the
  // same bytes, so a test can call again instead of keeping a copy.
  return "#!/bin/sh\necho lorevane-updated\nexit 0\n# " + std::string(200 * 1024, 'x') + "\n";
}

class UpdateServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    target_ = dir_.path() / "lorevane";
    // A small real program stands in for the running one.
    fs::copy_file("/bin/true", target_);
    // Sets a known mode whatever the system's own file has; the install test later expects exactly
    // 0755.
    fs::permissions(target_, fs::perms(0755));
    original_ = TempDir::read(target_);
  }

  // The signature field is the whole .minisig text in base64, on top of the base64 inside that
  // text. The windows entry is there so that the service has to pick its own platform.
  Json feed(std::string version, std::string signature, std::string url = "") const {
    return {{"version", std::move(version)},
            {"notes", "Faster search"},
            {"pub_date", "2026-12-01T10:00:00Z"},
            {"platforms",
             {{"linux-x86_64",
               {{"url", url.empty() ? server_.url("/lorevane.pkg") : url},
                {"signature", utils::base64_encode(signature)}}},
              {"windows-x86_64", {{"url", "https://releases.example.com/x.msi"}, {"signature", "c2ln"}}}}}};
  }
  // Publishes a release of `package` signed as `signature` (the package's
  // own Ed signature by default).
  void publish(std::string version, const std::string& package, std::optional<std::string> signature = {}) {
    // The served package and the signature are independent arguments, so a caller can publish a
    // pair that does not match.
    server_.put("/lorevane.pkg", package);
    server_.put("/latest.json", feed(std::move(version), signature.value_or(minisig(key_, package))).dump());
  }

  // 1.32.2 is the running version that the versions offered in these tests are measured against.
  Options options(fs::path target = {}) const {
    return {Settings{server_.url("/latest.json"), key_.setting()}, "1.32.2", target.empty() ? target_ : target};
  }

  static Result<Json> await(const std::function<void(Responder)>& start) {
    // The promise is shared because std::function needs a copyable callable, and because an answer
    // after the time-out must still find a live promise. A second answer would throw, so this also
    // holds the service to answering once.
    auto promise = std::make_shared<std::promise<Result<Json>>>();
    auto future = promise->get_future();
    start([promise](Result<Json> r) { promise->set_value(std::move(r)); });
    if (future.wait_for(30s) != std::future_status::ready) return Error{"no answer in time"};
    return future.get();
  }
  Result<Json> check(Service& s) {
    return await([&](Responder r) { s.check(std::nullopt, std::move(r)); });
  }

  // Collects what a download reports. The closure from emit() keeps a pointer to this object, so
  // the object must outlive the call. The tests read seen without the lock, but not until await
  // has returned the answer.
  struct Events {
    std::mutex mutex;
    std::vector<Json> seen;
    Service::Emit emit() {
      return [this](const Json& m) {
        std::lock_guard lock(mutex);
        seen.push_back(m);
      };
    }
  };

  // The folder holds the target alone: no package file was left behind.
  void expect_target_untouched() const {
    EXPECT_EQ(TempDir::read(target_), original_);
    // Compares the whole listing, so a leftover of any name shows up.
    EXPECT_EQ(TempDir::names(dir_.path()), std::vector<std::string>{"lorevane"});
  }

  TempDir dir_;
  fs::path target_;
  std::string original_;
  KeyPair key_;
  FeedServer server_;
};

TEST_F(UpdateServiceTest, OffWithoutConfigurationAndTouchesNoNetwork) {
  // An update is on offer, so the refusals below cannot come from there being nothing to find.
  publish("1.40.0", package_bytes());
  Service service({std::nullopt, "1.32.2", target_});
  Events events;
  // The ids 1 and 2 were never handed out. The missing configuration has to be reported before the
  // ids are looked up, or the message would be about an unknown resource.
  for (auto r : {check(service), await([&](Responder r) { service.download(1, events.emit(), std::move(r)); }),
                 await([&](Responder r) { service.install(1, 2, std::move(r)); }),
                 await([&](Responder r) { service.download_and_install(1, events.emit(), std::move(r)); })}) {
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "No update service configured");
  }
  EXPECT_EQ(server_.hits("/latest.json"), 0);
}

TEST_F(UpdateServiceTest, CheckAnswersNullUnlessTheFeedOffersANewerVersion) {
  struct Case {
    const char* offered;
    bool update;
  };
  // Versions compare by number and by the rules for pre-releases. As text 1.32.10 would sort
  // before 1.32.2, yet it is newer; 1.32.2-rc.1 comes before 1.32.2 itself, while 1.33.0-rc.1 is
  // past it. A leading v is ignored.
  const Case cases[] = {{"1.32.2", false}, {"v1.32.2", false}, {"1.32.1", false}, {"1.33.0-rc.1", true},
                        {"1.32.2-rc.1", false}, {"v1.40.0", true}, {"1.32.10", true}};
  // One service serves the whole table, so each check has to read the feed again and not answer
  // from the last one.
  Service service(options());
  for (const auto& c : cases) {
    publish(c.offered, package_bytes());
    auto r = check(service);
    ASSERT_TRUE(r) << c.offered << ": " << r.error();
    EXPECT_EQ(!r->is_null(), c.update) << c.offered;
  }
  publish("v1.40.0", package_bytes());
  auto r = check(service);
  ASSERT_TRUE(r && r->is_object()) << (r ? r->dump() : r.error());
  EXPECT_TRUE(r->at("rid").is_number_unsigned());
  EXPECT_EQ(r->at("currentVersion"), "1.32.2");
  // The v is dropped from the version, while rawJson keeps the feed as it was served.
  EXPECT_EQ(r->at("version"), "1.40.0");
  EXPECT_EQ(r->at("date"), "2026-12-01T10:00:00Z");
  EXPECT_EQ(r->at("body"), "Faster search");
  // Ed25519 signatures are deterministic, so signing the same package again gives the text that
  // was published and the two feeds compare equal.
  EXPECT_EQ(r->at("rawJson"), feed("v1.40.0", minisig(key_, package_bytes())));
}

TEST_F(UpdateServiceTest, CheckRefusesWhatItMustNotRead) {
  Service service(options());
  // One byte over the limit. The refusal must name the size and not the JSON, which spaces alone
  // would fail as well.
  server_.put("/latest.json", std::string(kMaxFeedBytes + 1, ' '));
  auto r = check(service);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Update feed is larger than 1 MiB");

  // This feed has no platforms either, so the message shows that the version is judged first.
  server_.put("/latest.json", R"({"version":"next"})");
  r = check(service);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Invalid update feed: version `next` is not a semantic version");

  // The version is newer, so a package is needed, and one for another platform does not count.
  server_.put("/latest.json", R"({"version":"2.0.0","platforms":{"windows-x86_64":{}}})");
  r = check(service);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "The update feed has no package for linux-x86_64");

  Service missing({Settings{server_.url("/nothing.json"), key_.setting()}, "1.32.2", target_});
  r = check(missing);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("404"), std::string::npos) << r.error();

  // The server still holds the feed without a linux package. Getting the key error shows that the
  // key is judged before that fault of the feed is reported.
  Service bad_key({Settings{server_.url("/latest.json"), "bm90IGEga2V5"}, "1.32.2", target_});
  r = check(bad_key);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Invalid update public key: ")) << r.error();

  // 127.0.0.2 is this machine too, but plain http goes to 127.0.0.1 and ::1 only.
  Service plain({Settings{fmt::format("http://127.0.0.2:{}/latest.json", server_.port()), key_.setting()}, "1.32.2",
                 target_});
  r = check(plain);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Refusing the update address")) << r.error();
}

TEST_F(UpdateServiceTest, AGoodPackageReplacesTheExecutableAfterProgress) {
  const std::string package = package_bytes();
  publish("1.40.0", package);
  Service service(options());
  auto found = check(service);
  ASSERT_TRUE(found && found->is_object()) << (found ? found->dump() : found.error());
  std::uint64_t rid = found->at("rid");
  Events events;
  // The answer is an id for the verified package, not its bytes; the file waits until install is
  // called with it.
  auto bytes = await([&](Responder r) { service.download(rid, events.emit(), std::move(r)); });
  ASSERT_TRUE(bytes) << bytes.error();
  ASSERT_TRUE(bytes->is_number_unsigned());
  EXPECT_EQ(TempDir::read(target_), original_);  // not before install

  // The least possible is Started, one Progress and Finished. The check also guards front() and
  // back() below.
  ASSERT_GE(events.seen.size(), 3u);
  EXPECT_EQ(events.seen.front(), Json::parse(fmt::format(R"({{"event":"Started","data":{{"contentLength":{}}}}})",
                                                         package.size())));
  EXPECT_EQ(events.seen.back(), Json::parse(R"({"event":"Finished"})"));
  std::uint64_t sum = 0;
  // Skips the first and the last event. The bound is written as i + 1 because size() is unsigned
  // and subtracting from it could wrap.
  for (std::size_t i = 1; i + 1 < events.seen.size(); ++i) {
    ASSERT_EQ(events.seen[i].at("event"), "Progress");
    sum += events.seen[i].at("data").at("chunkLength").get<std::uint64_t>();
  }
  // Progress reports the length of a chunk, not a running total, so the lengths add up to the
  // package.
  EXPECT_EQ(sum, package.size());
  EXPECT_GT(events.seen.size(), 3u);  // more than one progress step

  // Install takes the rid of the update and the id of the downloaded package, in that order.
  auto installed = await([&](Responder r) { service.install(rid, *bytes, std::move(r)); });
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_TRUE(installed->is_null());
  EXPECT_EQ(TempDir::read(target_), package);
  EXPECT_EQ(TempDir::names(dir_.path()), std::vector<std::string>{"lorevane"});
  EXPECT_EQ(fs::status(target_).permissions() & fs::perms::all, fs::perms(0755));
  std::string out;
  // Runs the installed file through the shell, which needs both the new content and the execute
  // bit.
  if (FILE* p = ::popen(target_.c_str(), "r")) {
    char buf[64];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    ::pclose(p);
  }
  EXPECT_EQ(out, "lorevane-updated\n");

  // The package is used up by its install.
  auto again = await([&](Responder r) { service.install(rid, *bytes, std::move(r)); });
  EXPECT_FALSE(again);
}

TEST_F(UpdateServiceTest, DownloadAndInstallTakesThePrehashedForm) {
  const std::string package = package_bytes();
  // The signature is made over the hash and marked ED, so the service has to choose the method
  // from that mark.
  publish("1.40.0", package, minisig(key_, package, prehashed()));
  Service service(options());
  auto found = check(service);
  ASSERT_TRUE(found && found->is_object());
  Events events;
  // The combined call answers null and hands out no package id, since nothing is left to install.
  auto r = await([&](Responder r) { service.download_and_install(found->at("rid"), events.emit(), std::move(r)); });
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->is_null());
  EXPECT_EQ(TempDir::read(target_), package);
  EXPECT_EQ(TempDir::names(dir_.path()), std::vector<std::string>{"lorevane"});
  EXPECT_EQ(events.seen.back(), Json::parse(R"({"event":"Finished"})"));
}

TEST_F(UpdateServiceTest, ABadSignatureLeavesTheExecutableAndNoFileBehind) {
  const std::string package = package_bytes();
  std::string changed = package;
  // Index 20 is the second a of the script's echo line, within "lorevane". The length is
  // unchanged, so the progress events look the same as for a good package.
  changed[20] ^= 1;
  KeyPair other;
  std::string comment_changed = minisig(key_, package);
  comment_changed.replace(comment_changed.find("file:lorevane"), 13, "file:lorevanf");
  struct Case {
    const char* what;
    std::string served, signature;
  };
  const Case cases[] = {
      {"signed by another key", package, minisig(other, package, under_id(key_.id))},
      {"one byte changed", changed, minisig(key_, package)},
      {"a wrong key id", package, minisig(key_, package, under_id(other.id))},
      {"a changed trusted comment", package, comment_changed},
      {"not a signature file", package, "garbage"},
  };
  for (const auto& c : cases) {
    // The two bodies are put directly because a case may serve bytes other than those that were
    // signed.
    server_.put("/lorevane.pkg", c.served);
    server_.put("/latest.json", feed("1.40.0", c.signature).dump());
    Service service(options());
    // Check still offers the update: the signature is not judged until the package has been
    // fetched.
    auto found = check(service);
    ASSERT_TRUE(found && found->is_object()) << c.what;
    // Both ways to download run under the same rid, so a refused download must not use the rid up.
    for (bool combined : {false, true}) {
      Events events;
      auto r = await([&](Responder r) {
        if (combined)
          service.download_and_install(found->at("rid"), events.emit(), std::move(r));
        else
          service.download(found->at("rid"), events.emit(), std::move(r));
      });
      ASSERT_FALSE(r) << c.what;
      EXPECT_EQ(r.error(), "Update signature verification failed") << c.what;
      // Never "finished": the page must not take a refused package as complete.
      for (const auto& e : events.seen) EXPECT_NE(e.at("event"), "Finished") << c.what;
      expect_target_untouched();
    }
  }
}

TEST_F(UpdateServiceTest, FailuresBeforeVerificationNameTheirCause) {
  const std::string package = package_bytes();
  publish("1.40.0", package);
  {
    // sysfs refuses new files even to root; elsewhere a read-only folder does.
    fs::path folder = dir_.path() / "ro";
    // Permission bits do not stop root, so the read-only folder works for other users only.
    if (::geteuid() == 0) {
      folder = "/sys";
    } else {
      fs::create_directory(folder);
      fs::permissions(folder, fs::perms(0555));
    }
    Service service(options(folder / "lorevane"));
    auto found = check(service);
    ASSERT_TRUE(found && found->is_object());
    auto r = await([&](Responder r) { service.download(found->at("rid"), {}, std::move(r)); });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), fmt::format("Cannot install update: {} is not writable", folder.string()));
    // The folder is tested before anything is fetched, so a package that could not be stored is
    // not downloaded.
    EXPECT_EQ(server_.hits("/lorevane.pkg"), 0);
  }
  {
    // The package address of a feed is held to the same rule as the feed's.
    server_.put("/latest.json",
                feed("1.40.0", minisig(key_, package), fmt::format("http://127.0.0.2:{}/lorevane.pkg", server_.port()))
                    .dump());
    Service service(options());
    auto found = check(service);
    // Check passes although the package address is not allowed; the address is judged when the
    // download starts.
    ASSERT_TRUE(found && found->is_object());
    auto r = await([&](Responder r) { service.download_and_install(found->at("rid"), {}, std::move(r)); });
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("Refusing the update address")) << r.error();
    expect_target_untouched();
  }
  {
    server_.put("/latest.json", feed("1.40.0", minisig(key_, package), server_.url("/gone.pkg")).dump());
    Service service(options());
    auto found = check(service);
    ASSERT_TRUE(found && found->is_object());
    auto r = await([&](Responder r) { service.download(found->at("rid"), {}, std::move(r)); });
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("404"), std::string::npos) << r.error();
    expect_target_untouched();
    // 999 was never given out by a check, and the message repeats it.
    auto unknown = await([&](Responder r) { service.download(999, {}, std::move(r)); });
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error(), "Unknown update resource 999");
  }
}

TEST_F(UpdateServiceTest, DroppingTheServiceRemovesAPackageNeverInstalled) {
  publish("1.40.0", package_bytes());
  {
    Service service(options());
    auto found = check(service);
    ASSERT_TRUE(found && found->is_object());
    // An empty Emit is accepted: the download runs to its end with nobody listening.
    auto bytes = await([&](Responder r) { service.download(found->at("rid"), {}, std::move(r)); });
    ASSERT_TRUE(bytes) << bytes.error();
    // The package waits in the same folder as the executable, which makes two entries until the
    // service is destroyed at the end of this block.
    EXPECT_EQ(TempDir::names(dir_.path()).size(), 2u);
  }
  expect_target_untouched();
}

// ---- the page's calls, through the shell ----

TEST_F(UpdateServiceTest, ThePageDrivesTheServiceThroughTheShell) {
  const std::string package = package_bytes();
  publish("1.40.0", package);
  config::PermissionTables permissions = config::default_permissions();
  TempDir stores_dir;
  KvStores stores(stores_dir.path().string());
  EventRegistry registry;
  // The hook may run on a thread of the service, so the list needs a lock.
  std::mutex mutex;
  std::vector<std::pair<std::uint64_t, Json>> callbacks;
  ShellServices::Hooks hooks;
  hooks.page_callback = [&](std::uint64_t id, const Json& payload) {
    std::lock_guard lock(mutex);
    callbacks.emplace_back(id, payload);
  };
  Service service(options());
  ShellServices shell(permissions, stores, registry, nullptr, hooks, nullptr, &service);
  // Built without a service, to show what the page is told then.
  ShellServices bare(permissions, stores, registry, nullptr, hooks);
  auto call = [](ShellServices& s, std::string_view name, const Json& args) {
    return await([&](Responder r) { s.call(name, args, config::CallOrigin{"main", "main", true}, std::move(r)); });
  };

  auto off = call(bare, "plugin:updater|check", {{"timeout", 20000}});
  ASSERT_FALSE(off);
  EXPECT_EQ(off.error(), "No update service configured");

  auto found = call(shell, "plugin:updater|check", {{"timeout", 20000}});
  ASSERT_TRUE(found && found->is_object()) << (found ? found->dump() : found.error());
  // 41 is the callback id chosen by the page; the hook gets it back with each event.
  auto bytes = call(shell, "plugin:updater|download", {{"onEvent", 41}, {"rid", found->at("rid")}});
  ASSERT_TRUE(bytes) << bytes.error();
  auto installed = call(shell, "plugin:updater|install", {{"updateRid", found->at("rid")}, {"bytesRid", *bytes}});
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(TempDir::read(target_), package);

  // Held to the end of the test. The last call below works under it because a call without onEvent
  // is refused before an event could reach the hook.
  std::lock_guard lock(mutex);
  ASSERT_FALSE(callbacks.empty());
  for (const auto& [id, payload] : callbacks) EXPECT_EQ(id, 41u);
  EXPECT_EQ(callbacks.front().second.at("event"), "Started");
  EXPECT_EQ(callbacks.back().second, Json::parse(R"({"event":"Finished"})"));

  auto bad = call(shell, "plugin:updater|download", {{"rid", 1}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "invalid args for command `plugin:updater|download`: missing field `onEvent`");
}

}  // namespace
}  // namespace lorevane::platform::update
