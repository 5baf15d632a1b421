/*
 * Finds a newer release in a JSON feed, downloads its package, checks it against a minisign key
 * and puts it in place of the running executable. The service's work runs on worker threads,
 * except for installing an already downloaded package, which happens on the caller's thread. A
 * check stores the release under a resource number; a download takes that number, writes a file
 * beside the target, and hands it on only after its signature has been verified. Downloading and
 * installing may be one call or two, the second form keeping the package under a number of its
 * own. The numbers and the tables behind them are shared between threads under one mutex, and a
 * stop flag ends running transfers when the service is destroyed.
 */
#include "platform/update.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "config/app_config.hpp"
#include "utils/base64.hpp"
#include "utils/fs.hpp"
#include "utils/json_read.hpp"
#include "utils/lines.hpp"
#include "utils/log.hpp"
#include "utils/random.hpp"
#include "utils/text.hpp"
#include "utils/write_replace.hpp"

namespace lorevane::platform::update {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTarget = "lorevane_lib::platform::update";
constexpr std::string_view kUntrusted = "untrusted comment:";
// The blank after the colon belongs to the prefix: verify_signature cuts the line by this length,
// and what remains must be exactly the signed text.
constexpr std::string_view kTrusted = "trusted comment: ";
// Progress is reported in steps of this many bytes (and once more at the
// end), so a large package does not flood the page with messages.
constexpr std::uint64_t kProgressStep = 64 * 1024;

std::string_view trim(std::string_view s) { return utils::trim_unicode_whitespace(s); }

// The lines of a text without their line breaks; blank lines are dropped.
// Nothing else is trimmed: a trusted comment is signed as written.
std::vector<std::string_view> lines_of(std::string_view text) {
  // These are views, not copies, so the text they point into must outlive the result.
  std::vector<std::string_view> out;
  for (auto range : utils::split_jsonl_lines(text)) {
    std::string_view line = utils::line_text(text, range);
    // With CRLF line ends the carriage return would otherwise count as part of the trusted comment
    // and break its signature.
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!trim(line).empty()) out.push_back(line);
  }
  return out;
}

const unsigned char* bytes_of(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

Result<void> sodium_ready() {
  // sodium_init gives 0 the first time, 1 when already initialised and -1 on failure. The static
  // makes it run once, even when several workers arrive together.
  static const bool ready = sodium_init() >= 0;
  if (!ready) return Error{"Failed to initialise the signature library"};
  return ok();
}

// A variable set to nothing counts as unset, so it cannot blank out a value from the settings
// file.
std::optional<std::string> env_value(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return std::nullopt;
  return std::string(v);
}

// ---- network ----

Result<void> curl_ready() {
  // Initialised once and the result remembered, so a failure here is repeated for later transfers
  // too. Workers arriving together wait for the first one.
  static const CURLcode rc = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (rc != CURLE_OK) return Error{curl_easy_strerror(rc)};
  return ok();
}

struct Transfer {
  // Limit on the whole transfer; zero: none, the stall limit then applies.
  std::chrono::milliseconds total{0};
  // Takes each chunk with the announced length (-1 when unknown); an error
  // text ends the transfer with that text.
  std::function<std::optional<std::string>(std::string_view chunk, std::int64_t content_length)> sink;
};

// The one pointer both libcurl callbacks receive. It lives on the stack of fetch, and `error`
// carries a sink's text past the C interface, which can only pass back a number.
struct TransferContext {
  const Transfer* transfer;
  CURL* handle;
  const std::atomic<bool>* stop;
  std::optional<std::string> error;
};

std::size_t on_data(char* data, std::size_t size, std::size_t count, void* user) {
  auto* ctx = static_cast<TransferContext*>(user);
  curl_off_t length = -1;
  curl_easy_getinfo(ctx->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  if (auto e = ctx->transfer->sink(std::string_view(data, size * count), static_cast<std::int64_t>(length))) {
    ctx->error = std::move(e);
    // Taking fewer bytes than offered makes libcurl end the transfer with a write error; fetch
    // then prefers the text kept in the context.
    return 0;
  }
  return size * count;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // A value other than zero makes libcurl abort. This is how the destructor of the service reaches
  // a transfer that is still running.
  return static_cast<TransferContext*>(user)->stop->load() ? 1 : 0;
}

// Blocks until the transfer ends. The body goes only to the sink, chunk by chunk, so a failure may
// come after the sink has already taken part of it.
Result<void> fetch(const std::string& url, const Transfer& transfer, const std::atomic<bool>& stop) {
  LRV_TRY(check_address(url));
  LRV_TRY(curl_ready());
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), curl_easy_cleanup);
  if (!handle) return Error{"Failed to start a network transfer"};
  CURL* h = handle.get();
  TransferContext ctx{&transfer, h, &stop, std::nullopt};
  char error_text[CURL_ERROR_SIZE] = {0};
  // Loopback test feeds must not go through a proxy the environment names.
  std::string no_proxy = "127.0.0.1,::1";
  // Setting the option replaces what libcurl would read from the environment, so the user's own
  // list has to be appended. The lower-case variable wins when both are set.
  if (auto extra = env_value("no_proxy")) no_proxy += "," + *extra;
  else if (auto upper = env_value("NO_PROXY")) no_proxy += "," + *upper;
  const std::string user_agent = fmt::format("Lorevane/{}", LOREVANE_VERSION);

  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  // Plain http is let through here only because check_address has already limited it to loopback
  // addresses.
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // Releases are served through redirects; those may lead to https only.
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  // Without this, the page sent with a 404 would reach the sink as if it were a feed or a package.
  curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
  // Transfers run on worker threads, where libcurl must not use signals for its timeouts.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_NOPROXY, no_proxy.c_str());
  curl_easy_setopt(h, CURLOPT_USERAGENT, user_agent.c_str());
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(kNetworkTimeout.count()));
  // A check sets a total limit. A download leaves it at zero and takes the other branch.
  if (transfer.total.count() > 0) {
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(transfer.total.count()));
  } else {
    // A package may take long on a slow line, but not stall.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // The transfer fails when it stays below one byte per second for this long. The option counts
    // whole seconds, hence the division of the milliseconds.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(kNetworkTimeout.count() / 1000));
  }
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_data);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &ctx);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &ctx);
  // Progress callbacks are off by default; without this line on_progress would not be called and
  // the stop flag would go unseen.
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);

  CURLcode rc = curl_easy_perform(h);
  // Looked at before the result code, since libcurl only knows that writing failed and the sink
  // knows why.
  if (ctx.error) return Error{*ctx.error};
  if (rc == CURLE_OK) return ok();
  if (rc == CURLE_ABORTED_BY_CALLBACK && stop.load()) return Error{"Update cancelled"};
  // The buffer holds the more exact message but may stay empty; the general text for the code then
  // stands in.
  std::string_view text = trim(error_text);
  return Error{text.empty() ? std::string(curl_easy_strerror(rc)) : std::string(text)};
}

// ---- the feed ----

struct Release {
  // Without the leading "v" a feed may put before it.
  std::string version;
  // Each is a JSON string, or null when the feed has none, ready to be copied into the answer.
  Json date, body;
  std::string url;
  std::string signature;  // text of the .minisig file
};

Result<Json> parse_feed(std::string_view text) {
  Json feed;
  try {
    // The parser reports by throwing. The exception is turned into an error result here, so
    // callers handle one kind of failure.
    feed = utils::json_read::parse_text(text);
  } catch (const utils::json_read::ReadError& e) {
    return Error{fmt::format("Invalid update feed: {}", e.what())};
  }
  if (!feed.is_object()) return Error{"Invalid update feed: not a JSON object"};
  return feed;
}

// One leading "v" is dropped, so "v1.4.0" gives "1.4.0". A missing version or one that is not a
// string gives an empty text, which is left for the caller's version parsing to judge.
std::string feed_version(const Json& feed) {
  auto it = feed.find("version");
  if (it == feed.end() || !it->is_string()) return {};
  std::string_view v = it->get_ref<const std::string&>();
  if (v.starts_with('v')) v.remove_prefix(1);
  return std::string(v);
}

Json optional_text(const Json& feed, std::string_view key) {
  auto it = feed.find(key);
  return it != feed.end() && it->is_string() ? *it : Json(nullptr);
}

// `entry` points into `feed` and is not a copy. Date and notes may be missing, but a package for
// this platform with both url and signature is required.
Result<Release> release_of(const Json& feed, std::string version) {
  Release r;
  r.version = std::move(version);
  r.date = optional_text(feed, "pub_date");
  r.body = optional_text(feed, "notes");
  const Json* entry = nullptr;
  if (auto p = feed.find("platforms"); p != feed.end() && p->is_object())
    if (auto e = p->find(kPlatformKey); e != p->end() && e->is_object()) entry = &*e;
  if (!entry) return Error{fmt::format("The update feed has no package for {}", kPlatformKey)};
  auto url = entry->find("url");
  auto signature = entry->find("signature");
  if (url == entry->end() || !url->is_string() || signature == entry->end() || !signature->is_string())
    return Error{fmt::format("Invalid update feed: the {} package needs a url and a signature", kPlatformKey)};
  r.url = url->get<std::string>();
  // Feeds carry the signature file base64-encoded.
  auto decoded = utils::base64_decode(trim(signature->get_ref<const std::string&>()));
  // A signature that does not decode is not an error yet. It becomes an empty text, which
  // verify_signature turns down as malformed once the package has been downloaded.
  r.signature = decoded ? std::move(*decoded) : std::string();
  return r;
}

// ---- files ----

Error not_writable(const fs::path& dir) {
  return Error{fmt::format("Cannot install update: {} is not writable", dir.string())};
}

// Tells "this folder may not be written" from other failures such as a full disk, so the user gets
// the plainer message of not_writable.
bool is_refusal(int err) { return err == EACCES || err == EPERM || err == EROFS; }

// A package file being written; removed unless kept.
struct PackageFile {
  // Empty means there is no file to remove, as in a default or moved-from object.
  fs::path path;
  utils::UniqueFd fd;
  bool keep = false;
  PackageFile() = default;
  // The source's path must end up empty, or its destructor would unlink the file the new object
  // now owns.
  PackageFile(PackageFile&& o) noexcept : path(std::exchange(o.path, {})), fd(std::move(o.fd)), keep(o.keep) {}
  // Assigning over an object would first have to remove the file it already holds; only
  // construction can take a file over.
  PackageFile& operator=(PackageFile&&) = delete;
  ~PackageFile() {
    if (!keep && !path.empty()) ::unlink(path.c_str());
  }
};

// A new file beside `target`, made with O_EXCL so nothing already there is
// reused or followed.
Result<PackageFile> create_package_file(const fs::path& target) {
  if (target.empty()) return Error{"Cannot install update: the running executable is unknown"};
  fs::path dir = target.parent_path();
  for (int attempt = 0; attempt < 8; ++attempt) {
    // For the target /opt/app this gives /opt/.app.update- followed by random hex digits.
    fs::path path = dir / fmt::format(".{}.update-{}", target.filename().string(), utils::random_hex(6));
    // Opened for reading as well, because the same descriptor is mapped for the signature check.
    // The mode is for the owner alone until download sets the final one.
    utils::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700));
    if (fd) {
      PackageFile file;
      file.path = std::move(path);
      file.fd = std::move(fd);
      return file;
    }
    int err = errno;
    // Another file has this name, so a new random one is tried, up to eight times in all. Other
    // errors would not go away with a new name.
    if (err == EEXIST) continue;
    if (is_refusal(err)) return not_writable(dir);
    return Error{fmt::format("Failed to create {}: {}", path.string(), utils::os_error_text(err))};
  }
  return Error{fmt::format("Failed to create a new file in {}", dir.string())};
}

// Takes over the package file: download has marked it as kept, so both failure paths here must
// remove it themselves.
Result<void> install_package(const fs::path& package, const fs::path& target) {
  fs::path dir = target.parent_path();
  // Only a refusal stops here. If access fails for another reason, such as a missing folder, the
  // replacement below is still tried and reports its own error.
  if (::access(dir.c_str(), W_OK) != 0 && is_refusal(errno)) {
    ::unlink(package.c_str());
    return not_writable(dir);
  }
  if (auto r = utils::replace_file(package, target, utils::LinkTarget::refuse); !r) {
    ::unlink(package.c_str());
    return r;
  }
  utils::log::info(kTarget, "[updater] installed the update over {}", target.string());
  return ok();
}

Json progress_message(std::string_view event, Json data = nullptr) {
  Json m = {{"event", event}};
  // The field is left out, not sent as null, when an event such as "Finished" has no data.
  if (!data.is_null()) m["data"] = std::move(data);
  return m;
}

}  // namespace

// ---- settings ----

std::optional<Settings> read_settings(const std::optional<std::filesystem::path>& config_dir) {
  // Only this file and the environment configure the service: the endpoint
  // and key compiled into the application configuration stay as data and are
  // not used, so a build updates itself only where someone chose a feed.
  Settings s;
  if (config_dir) {
    fs::path file = *config_dir / "update.json";
    auto text = utils::read_regular_file(file);
    if (text) {
      try {
        Json j = utils::json_read::parse_text(*text);
        // Thrown only to land in the handler below, so a wrong shape is logged and ignored just
        // like broken JSON.
        if (!j.is_object()) throw utils::json_read::ReadError("not a JSON object");
        if (auto f = j.find("feed"); f != j.end() && f->is_string()) s.feed = f->get<std::string>();
        if (auto k = j.find("pubkey"); k != j.end() && k->is_string()) s.pubkey = k->get<std::string>();
      } catch (const utils::json_read::ReadError& e) {
        utils::log::warn(kTarget, "[updater] ignoring {}: {}", file.string(), e.what());
      }
    } else if (text.error().code != ENOENT && text.error().code != ENOTDIR) {
      utils::log::warn(kTarget, "[updater] cannot read {}: {}", file.string(), text.message());
    }
  }
  // Applied after the file, so the environment wins. Each value is replaced on its own: the feed
  // may come from the file and the key from the environment.
  if (auto feed = env_value("LOREVANE_UPDATE_FEED")) s.feed = *feed;
  if (auto key = env_value("LOREVANE_UPDATE_PUBKEY")) s.pubkey = *key;
  // Both are needed. With one missing there are no settings, and the service answers that it is
  // off.
  if (trim(s.feed).empty() || trim(s.pubkey).empty()) return std::nullopt;
  s.feed = std::string(trim(s.feed));
  return s;
}

// ---- signatures ----

Result<PublicKey> parse_public_key(std::string_view base64_text) {
  // There are two layers of base64: the whole key file is encoded, and the key line inside it is
  // encoded again. The first line that is not an untrusted comment decides the result; later lines
  // are not looked at.
  auto fail = [](std::string_view why) { return Error{fmt::format("Invalid update public key: {}", why)}; };
  auto file = utils::base64_decode(trim(base64_text));
  if (!file) return fail(file.error());
  for (std::string_view line : lines_of(*file)) {
    if (line.starts_with(kUntrusted)) continue;
    auto key = utils::base64_decode(trim(line));
    if (!key) return fail(key.error());
    // The 42 bytes are 2 for the algorithm, 8 for the key id and 32 for the Ed25519 key, which
    // gives the offsets 2 and 10 below.
    if (key->size() != 42 || !key->starts_with("Ed")) return fail("not an Ed25519 minisign key");
    return PublicKey{key->substr(2, 8), key->substr(10, 32)};
  }
  return fail("no key line");
}

// Expects four lines once blank ones are dropped: untrusted comment, signature, trusted comment,
// and a second signature over the trusted comment. Both signatures must verify with the same key,
// and further lines are ignored.
Result<void> verify_signature(const PublicKey& key, std::string_view signature_file, std::string_view data) {
  LRV_TRY(sodium_ready());
  auto lines = lines_of(signature_file);
  if (lines.size() < 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted))
    return Error{"malformed signature file"};
  auto signature = utils::base64_decode(trim(lines[1]));
  auto global = utils::base64_decode(trim(lines[3]));
  // The first signature is 74 bytes, made of 2 for the algorithm, 8 for the key id and 64 for the
  // signature. The second is the bare 64 bytes.
  if (!signature || signature->size() != 74 || !global || global->size() != crypto_sign_BYTES)
    return Error{"malformed signature file"};
  std::string_view algorithm = std::string_view(*signature).substr(0, 2);
  std::string_view key_id = std::string_view(*signature).substr(2, 8);
  std::string_view sig = std::string_view(*signature).substr(10);
  // Compared first so that a feed signed with a different key gets its own message instead of a
  // general mismatch.
  if (key_id != key.key_id) return Error{"the signature was made with another key"};
  const auto* pk = bytes_of(key.key);
  // "ED" signs the 64-byte BLAKE2b hash of the file, while "Ed" signs the file itself. The letter
  // case is the only difference between the two marks.
  if (algorithm == "ED") {
    unsigned char hash[crypto_generichash_BYTES_MAX];
    crypto_generichash(hash, sizeof hash, bytes_of(data), data.size(), nullptr, 0);
    if (crypto_sign_verify_detached(bytes_of(sig), hash, sizeof hash, pk) != 0)
      return Error{"the signature does not match the file"};
  } else if (algorithm == "Ed") {
    if (crypto_sign_verify_detached(bytes_of(sig), bytes_of(data), data.size(), pk) != 0)
      return Error{"the signature does not match the file"};
  } else {
    return Error{"unknown signature algorithm"};
  }
  // The second signature covers the 64 raw signature bytes followed by the comment without its
  // prefix. For the line "trusted comment: v1" that is 64 + 2 = 66 bytes.
  std::string signed_comment = std::string(sig) + std::string(lines[2].substr(kTrusted.size()));
  if (crypto_sign_verify_detached(bytes_of(*global), bytes_of(signed_comment), signed_comment.size(), pk) != 0)
    return Error{"the trusted comment does not match its signature"};
  return ok();
}

// Reads the address with libcurl's own parser, the library that later connects, so both agree on
// which part is the host. An address without a scheme is already refused as invalid.
Result<void> check_address(std::string_view url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
  if (!u) return Error{"Failed to read an address"};
  std::string text(url);
  if (curl_url_set(u.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK)
    return Error{fmt::format("Invalid update address: {}", url)};
  char* scheme = nullptr;
  char* host = nullptr;
  curl_url_get(u.get(), CURLUPART_SCHEME, &scheme, 0);
  curl_url_get(u.get(), CURLUPART_HOST, &host, 0);
  // Copied before the libcurl strings are freed; a part that could not be read stays null and
  // becomes an empty text.
  std::string s = scheme ? scheme : "", h = host ? host : "";
  curl_free(scheme);
  curl_free(host);
  if (s == "https") return ok();
  // Plain http only to this machine, by address: a name could lead elsewhere.
  if (s == "http" && (h == "127.0.0.1" || h == "[::1]")) return ok();
  return Error{fmt::format("Refusing the update address {}: only https is allowed", url)};
}

// ---- the service ----

struct Service::State {
  // Filled in by the constructor before a worker can exist and not changed afterwards, so workers
  // read it without the mutex.
  Options options;
  std::atomic<bool> stopping{false};
  // Guards the members below it. It is not held during a transfer or while a package is being
  // installed.
  std::mutex mutex;
  // One counter serves both maps, so a release and a package never share a number.
  std::uint64_t next_rid = 1;
  std::map<std::uint64_t, Release> releases;
  // Verified packages waiting for install. The map owns the files: those still here when the
  // service goes away are deleted.
  std::map<std::uint64_t, fs::path> packages;
  std::vector<std::thread> workers;

  // Must be tested before check or download, which dereference the settings without asking again.
  bool off() const { return !options.settings; }

  std::uint64_t add_release(Release r) {
    std::lock_guard lock(mutex);
    std::uint64_t rid = next_rid++;
    releases.emplace(rid, std::move(r));
    return rid;
  }

  // Gives a copy, so the lock is released before a long download starts to use it.
  Result<Release> release(std::uint64_t rid) {
    std::lock_guard lock(mutex);
    auto it = releases.find(rid);
    if (it == releases.end()) return Error{fmt::format("Unknown update resource {}", rid)};
    return it->second;
  }

  // Runs `work` on a thread of its own, answering through `respond`.
  void run(Responder respond, std::function<Result<Json>()> work) {
    std::lock_guard lock(mutex);
    try {
      // `respond` is copied into the thread while `work` is moved, so the handler below can still
      // answer when the thread does not start.
      workers.emplace_back([work = std::move(work), respond]() mutable {
        Result<Json> answer = Error{"Update task failed"};
        // Nothing thrown on this thread may end the program.
        try {
          answer = work();
        } catch (const std::exception& e) {
          answer = Error{e.what()};
        }
        respond(std::move(answer));
      });
    } catch (const std::system_error& e) {
      respond(Error{fmt::format("Failed to start the update task: {}", e.what())});
    }
  }

  Result<Json> check(std::chrono::milliseconds timeout);
  Result<fs::path> download(std::uint64_t rid, const Emit& emit);
};

Result<Json> Service::State::check(std::chrono::milliseconds timeout) {
  // Our own version is parsed before the network is touched, so a malformed one fails at once.
  LRV_TRY_ASSIGN(auto current, config::parse_semver(options.current_version));
  // A key that cannot verify anything is reported before any traffic.
  LRV_TRY(parse_public_key(options.settings->pubkey));
  std::string text;
  Transfer t;
  t.total = timeout;
  t.sink = [&text](std::string_view chunk, std::int64_t) -> std::optional<std::string> {
    // Tested before appending, so the buffer never grows past the limit, whatever length the
    // server announced.
    if (text.size() + chunk.size() > kMaxFeedBytes) return "Update feed is larger than 1 MiB";
    text.append(chunk);
    return std::nullopt;
  };
  LRV_TRY(fetch(options.settings->feed, t, stopping));
  LRV_TRY_ASSIGN(Json feed, parse_feed(text));
  std::string version = feed_version(feed);
  auto offered = config::parse_semver(version);
  if (!offered) return Error{fmt::format("Invalid update feed: version `{}` is not a semantic version", version)};
  // The same version counts as current: with 1.4.0 running, a feed offering v1.4.0 answers null
  // and 1.4.1 goes on. An older offer also answers null, so a feed cannot cause a downgrade.
  if (config::compare_semver(*offered, current) <= 0) {
    utils::log::info(kTarget, "[updater] {} is current (feed offers {})", options.current_version, version);
    return Json(nullptr);
  }
  // Read only for a newer version, so a feed without a package for this platform is an error only
  // when there is something to install.
  LRV_TRY_ASSIGN(Release r, release_of(feed, version));
  Json answer = {
      {"currentVersion", options.current_version}, {"version", r.version}, {"date", r.date},
      {"body", r.body},                            {"rawJson", feed},
  };
  // The release is moved away here, so its fields have to be copied into the answer first. The
  // number is what a later download asks for.
  answer["rid"] = add_release(std::move(r));
  return answer;
}

// Checks the release, key, address and folder before fetching, so a hopeless update fails without
// traffic. On every error return after the file is made, its destructor removes it.
Result<fs::path> Service::State::download(std::uint64_t rid, const Emit& sink) {
  auto emit = [&sink](Json message) {
    if (sink) sink(message);
  };
  LRV_TRY_ASSIGN(Release release, this->release(rid));
  LRV_TRY_ASSIGN(PublicKey key, parse_public_key(options.settings->pubkey));
  LRV_TRY(check_address(release.url));
  LRV_TRY_ASSIGN(PackageFile file, create_package_file(options.target));

  bool started = false;
  // Bytes written since the last Progress message. With chunks of 16 KiB the fourth brings it to
  // 65536, which sends a message and starts again from zero.
  std::uint64_t pending = 0;
  auto start = [&](std::int64_t length) {
    // Called for every chunk, but only the first call sends the message. An unknown length of -1
    // is sent as null.
    if (started) return;
    started = true;
    emit(progress_message("Started", {{"contentLength", length >= 0 ? Json(length) : Json(nullptr)}}));
  };
  Transfer t;
  t.sink = [&](std::string_view chunk, std::int64_t length) -> std::optional<std::string> {
    start(length);
    if (auto w = utils::write_whole_fd(file.fd.get(), chunk); !w)
      return fmt::format("Failed to write {}: {}", file.path.string(), w.message());
    pending += chunk.size();
    if (pending >= kProgressStep) {
      emit(progress_message("Progress", {{"chunkLength", pending}}));
      pending = 0;
    }
    return std::nullopt;
  };
  utils::log::info(kTarget, "[updater] downloading {} into {}", release.url, file.path.string());
  LRV_TRY(fetch(release.url, t, stopping));
  // Does nothing if a chunk has arrived. For an empty body it sends the missing "Started", with
  // length 0.
  start(0);
  // Sends the rest below one step, so the chunk lengths add up to the size of the package.
  if (pending) emit(progress_message("Progress", {{"chunkLength", pending}}));

  // The data must have reached the disk before the file may take the place of a working
  // executable.
  if (::fsync(file.fd.get()) != 0)
    return Error{fmt::format("Failed to sync {}: {}", file.path.string(), utils::os_error_text(errno))};
  // Mapped from the descriptor it was written through, not opened again by path, so the bytes
  // checked are those of this very file.
  auto mapped = utils::MappedFile::map(file.fd);
  if (!mapped) return Error{fmt::format("Failed to read {}: {}", file.path.string(), mapped.message())};
  if (auto v = verify_signature(key, release.signature, mapped->bytes()); !v) {
    // The exact reason goes to the log only; the caller gets one fixed text for every kind of
    // signature failure.
    utils::log::warn(kTarget, "[updater] the package of {} failed verification: {}", release.version, v.error());
    return Error{std::string(kBadSignatureText)};
  }
  // The new executable takes the permission bits of the one it replaces.
  struct stat st {};
  // The mask drops the file type from st_mode, so 0100755 becomes 0755. The fallback serves a
  // target that cannot be examined.
  mode_t mode = ::stat(options.target.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0755;
  if (::fchmod(file.fd.get(), mode) != 0)
    return Error{fmt::format("Failed to set the mode of {}: {}", file.path.string(), utils::os_error_text(errno))};
  // Sent once the package is verified: "finished" means ready to install.
  emit(progress_message("Finished"));
  // Set after the last step that can fail. From here on whoever receives the path must install the
  // file or remove it.
  file.keep = true;
  return file.path;
}

Service::Service(Options options) : state_(std::make_unique<State>()) { state_->options = std::move(options); }

// The order matters. The flag is set first so transfers end early, then all workers are joined,
// and only then are leftover packages deleted, when no thread can add another. Workers hold a
// plain pointer to the state, so it must outlive them.
Service::~Service() {
  state_->stopping = true;
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(state_->mutex);
    // The threads are taken out so that they can be joined without the lock. A worker that still
    // needs the mutex to finish would otherwise wait forever, and so would the join.
    workers.swap(state_->workers);
  }
  for (auto& w : workers)
    if (w.joinable()) w.join();
  for (const auto& [rid, path] : state_->packages) ::unlink(path.c_str());
}

void Service::check(std::optional<std::chrono::milliseconds> timeout, Responder respond) {
  if (state_->off()) return respond(Error{std::string(kOffText)});
  // A missing, zero or negative limit falls back to the default, because fetch reads zero as no
  // limit at all.
  auto limit = timeout && timeout->count() > 0 ? *timeout : kNetworkTimeout;
  state_->run(std::move(respond), [s = state_.get(), limit] { return s->check(limit); });
}

void Service::download(std::uint64_t update_rid, Emit emit, Responder respond) {
  if (state_->off()) return respond(Error{std::string(kOffText)});
  // The answer is a new number for the package, different from the release number passed in;
  // install needs both.
  state_->run(std::move(respond), [s = state_.get(), update_rid, emit = std::move(emit)]() -> Result<Json> {
    LRV_TRY_ASSIGN(fs::path package, s->download(update_rid, emit));
    std::lock_guard lock(s->mutex);
    std::uint64_t rid = s->next_rid++;
    s->packages.emplace(rid, std::move(package));
    return Json(rid);
  });
}

// The release number is only checked for existence; the package number decides which file is
// installed.
void Service::install(std::uint64_t update_rid, std::uint64_t bytes_rid, Responder respond) {
  if (state_->off()) return respond(Error{std::string(kOffText)});
  if (auto r = state_->release(update_rid); !r) return respond(std::move(r).take_error());
  fs::path package;
  {
    std::lock_guard lock(state_->mutex);
    auto it = state_->packages.find(bytes_rid);
    if (it == state_->packages.end()) return respond(Error{fmt::format("Unknown update resource {}", bytes_rid)});
    package = std::move(it->second);
    // Removed from the map before installing, so a package can be used once. After a failed
    // install its file is gone too, and it has to be downloaded again.
    state_->packages.erase(it);
  }
  auto installed = install_package(package, state_->options.target);
  respond(installed ? Result<Json>(Json(nullptr)) : Result<Json>(std::move(installed).take_error()));
}

// The package never enters the map here: if a step fails, either download or install_package has
// already removed the file.
void Service::download_and_install(std::uint64_t update_rid, Emit emit, Responder respond) {
  if (state_->off()) return respond(Error{std::string(kOffText)});
  state_->run(std::move(respond), [s = state_.get(), update_rid, emit = std::move(emit)]() -> Result<Json> {
    LRV_TRY_ASSIGN(fs::path package, s->download(update_rid, emit));
    LRV_TRY(install_package(package, s->options.target));
    return Json(nullptr);
  });
}

}  // namespace lorevane::platform::update
