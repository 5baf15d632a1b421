#pragma once
// Single instance: the first start owns a lock file and listens on a Unix
// domain socket in a private runtime folder; a later start hands its
// argument list and working folder over that socket and ends. Only peers of
// the same user are heard, and a message is bounded.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "utils/fs.hpp"
#include "utils/result.hpp"

namespace lorevane::platform {

struct InstanceMessage {
  std::vector<std::string> args;  // program path first
  std::string cwd;
  bool operator==(const InstanceMessage&) const = default;
};

// Longest message body a running instance accepts.
constexpr std::size_t kMaxInstanceMessage = 256 * 1024;

// Wire form: "LRV1", a little-endian u32 body length, then the body: u32
// argument count, each argument as u32 length and bytes, then the cwd the
// same way. Arguments are bytes, so text that is not UTF-8 survives.
std::string encode_instance_message(const InstanceMessage& message);
// The body without the 8-byte header; an error for a body that does not
// parse exactly.
Result<InstanceMessage> decode_instance_body(std::string_view body);

// The private folder for the lock and the socket: `<runtime_dir>/lorevane`
// when `runtime_dir` is an absolute path, else `/tmp/lorevane-<uid>`.
// Created with mode 0700; refused when it is a symbolic link, not a folder
// or not owned by this user, and tightened to 0700 when it is looser.
Result<std::string> instance_dir(const std::optional<std::string>& runtime_dir);

// The running instance's side. Accepts on a thread of its own and calls the
// callback there, once per later start, in arrival order.
class InstanceServer {
 public:
  using Callback = std::function<void(InstanceMessage)>;
  ~InstanceServer();
  InstanceServer(const InstanceServer&) = delete;
  InstanceServer& operator=(const InstanceServer&) = delete;

  // Starts serving; later starts wait in the socket's queue until then.
  void start(Callback callback);
  const std::string& socket_path() const { return socket_path_; }

 private:
  friend Result<std::unique_ptr<InstanceServer>> acquire_single_instance(const std::string&, const InstanceMessage&,
                                                                         std::chrono::milliseconds);
  InstanceServer() = default;
  void serve();
  void handle(utils::UniqueFd conn);

  utils::UniqueFd lock_;
  utils::UniqueFd listen_;
  utils::UniqueFd wake_read_;
  utils::UniqueFd wake_write_;
  std::string socket_path_;
  Callback callback_;
  std::thread thread_;
};

// Becomes the running instance (a server) or, when another one holds the
// lock, hands `mine` to it and answers nullptr. An error when the hand-over
// cannot be made within `patience`, or the folder cannot be used.
Result<std::unique_ptr<InstanceServer>> acquire_single_instance(
    const std::string& dir, const InstanceMessage& mine,
    std::chrono::milliseconds patience = std::chrono::milliseconds(3000));

}  // namespace lorevane::platform
