#pragma once
// The window's update service: asks the release feed for a newer version,
// downloads its package into a new file beside the executable, checks the
// package's minisign signature and renames it over the executable. Off
// unless a feed and its public key are configured. Network and file work
// run on threads of the service; answers and progress go through callbacks
// that may be called from any thread.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "utils/json.hpp"
#include "utils/responder.hpp"
#include "utils/result.hpp"

namespace lorevane::platform::update {

inline constexpr std::string_view kOffText = "No update service configured";
inline constexpr std::string_view kBadSignatureText = "Update signature verification failed";
// The feed's key for this build's package.
inline constexpr std::string_view kPlatformKey = "linux-x86_64";
inline constexpr std::size_t kMaxFeedBytes = 1024 * 1024;
inline constexpr std::chrono::milliseconds kNetworkTimeout{20'000};

struct Settings {
  std::string feed;    // address of the feed (JSON)
  std::string pubkey;  // base64 of the minisign public-key file
};

// `update.json` in `config_dir` ({"feed": …, "pubkey": …}), each value
// replaced by LOREVANE_UPDATE_FEED / LOREVANE_UPDATE_PUBKEY when that is set
// and not empty. Nothing (the service is off) when either value ends up
// empty. A file that cannot be read or parsed counts as absent and is logged.
std::optional<Settings> read_settings(const std::optional<std::filesystem::path>& config_dir);

// A minisign public key: its 8-byte id and the 32-byte Ed25519 key.
struct PublicKey {
  std::string key_id;
  std::string key;
};
// Reads the base64 text of a public-key file (a comment line, then the key
// line: base64 of "Ed", the key id and the key).
Result<PublicKey> parse_public_key(std::string_view base64_text);

// Checks `data` against the text of a .minisig file: the key id must be
// `key`'s, the signature ("Ed" over the bytes, "ED" over their BLAKE2b-512
// hash) must hold, and so must the global signature over the signature and
// the trusted comment. The error says which part failed.
Result<void> verify_signature(const PublicKey& key, std::string_view signature_file, std::string_view data);

// Addresses the service fetches: https, or plain http to 127.0.0.1 or ::1.
Result<void> check_address(std::string_view url);

struct Options {
  std::optional<Settings> settings;  // nothing: off
  std::string current_version;       // semantic version of this build
  std::filesystem::path target;      // the executable an install replaces
};

class Service {
 public:
  // One progress message: {"event": "Started"|"Progress"|"Finished", …}.
  using Emit = std::function<void(const Json&)>;

  explicit Service(Options options);
  // Stops running transfers, waits for their threads and removes packages
  // that were downloaded but never installed.
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // null, or {rid, currentVersion, version, date, body, rawJson}.
  void check(std::optional<std::chrono::milliseconds> timeout, Responder respond);
  // The resource id of the downloaded, verified package.
  void download(std::uint64_t update_rid, Emit emit, Responder respond);
  void install(std::uint64_t update_rid, std::uint64_t bytes_rid, Responder respond);
  void download_and_install(std::uint64_t update_rid, Emit emit, Responder respond);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace lorevane::platform::update
