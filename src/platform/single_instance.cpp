/*
 * Decides by an exclusive file lock whether this process serves or hands its arguments to the one
 * that does. With the lock, `acquire_single_instance` returns a server that is already listening,
 * and `start` launches its thread; without it, the message is sent over the socket and one
 * answering byte is awaited. `serve` waits on the socket and on a wake pipe, and `handle` checks
 * the peer, the header and the size before it decodes the body and runs the callback. The encoder
 * and `handle` must agree on the framing.
 */
#include "platform/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "platform/process.hpp"
#include "utils/log.hpp"
#include "utils/fs.hpp"

namespace lorevane::platform {
using utils::os_error_text;
namespace {

constexpr std::string_view kTarget = "lorevane_lib::platform::single_instance";
constexpr std::string_view kMagic = "LRV1";
constexpr int kPeerTimeoutMs = 2000;

// Shifting fixes the byte order on every host: 258 is 0x102 and becomes 02 01 00 00.
void put_u32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

void put_bytes(std::string& out, std::string_view bytes) {
  put_u32(out, static_cast<std::uint32_t>(bytes.size()));
  out.append(bytes);
}

// Reads from the front of `rest`, which shrinks as it goes. When `bytes` fails, the length may
// already be consumed, so callers must give up after an empty result.
struct Cursor {
  std::string_view rest;
  std::optional<std::uint32_t> u32() {
    if (rest.size() < 4) return std::nullopt;
    std::uint32_t v = 0;
    // Without the cast, a byte such as 0xff would be sign-extended where `char` is signed and
    // would set all the higher bits.
    for (int i = 0; i < 4; ++i) v |= std::uint32_t(static_cast<unsigned char>(rest[i])) << (8 * i);
    rest.remove_prefix(4);
    return v;
  }
  std::optional<std::string> bytes() {
    auto n = u32();
    // The length is compared with what is left before anything is copied, so a huge claimed length
    // costs no memory.
    if (!n || *n > rest.size()) return std::nullopt;
    std::string s(rest.substr(0, *n));
    rest.remove_prefix(*n);
    return s;
  }
};

Result<void> fill_address(sockaddr_un& addr, const std::string& path) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  // `>=` keeps room for the closing zero that the memset provides: with Linux's 108-byte
  // `sun_path`, the longest path is 107 bytes.
  if (path.size() >= sizeof addr.sun_path) return Error{fmt::format("socket path too long: {}", path)};
  std::memcpy(addr.sun_path, path.data(), path.size());
  return ok();
}

// Waits until `fd` is ready for `events` or the deadline passes.
bool wait_ready(int fd, short events, int timeout_ms) {
  pollfd p{fd, events, 0};
  for (;;) {
    int rc = ::poll(&p, 1, timeout_ms);
    if (rc > 0) return true;
    if (rc == 0) return false;
    if (errno != EINTR) return false;
  }
}

bool read_exact(int fd, char* buf, std::size_t n, int timeout_ms) {
  while (n > 0) {
    if (!wait_ready(fd, POLLIN, timeout_ms)) return false;
    ssize_t got = ::read(fd, buf, n);
    if (got < 0 && errno == EINTR) continue;
    // End of file before `n` bytes counts as a failure, so callers never get a partly filled
    // buffer reported as success.
    if (got <= 0) return false;
    buf += got;
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

bool write_all(int fd, std::string_view data, int timeout_ms) {
  while (!data.empty()) {
    if (!wait_ready(fd, POLLOUT, timeout_ms)) return false;
    // If the peer has closed, MSG_NOSIGNAL makes this fail with an error instead of raising
    // SIGPIPE, which by default ends the process.
    ssize_t put = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

// The kernel supplies these credentials; they are not something the peer sends. An empty result is
// treated as a refusal by both callers.
std::optional<uid_t> peer_uid(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return std::nullopt;
  return cred.uid;
}

// Connects and delivers; the running instance answers one byte once it has
// taken the message.
Result<void> hand_over(const std::string& socket_path, const InstanceMessage& mine, int timeout_ms) {
  sockaddr_un addr;
  LRV_TRY(fill_address(addr, socket_path));
  utils::UniqueFd sock(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!sock) return Error{os_error_text(errno)};
  if (::connect(sock.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return Error{os_error_text(errno)};
  // The owner is checked before sending, so that arguments and working folder do not go to another
  // user's process.
  auto server = peer_uid(sock.get());
  if (!server || *server != ::geteuid()) return Error{"the instance socket belongs to another user"};
  if (!write_all(sock.get(), encode_instance_message(mine), timeout_ms))
    return Error{"the running instance did not take the message"};
  char ack = 0;
  if (!read_exact(sock.get(), &ack, 1, timeout_ms) || ack != 1) return Error{"the running instance did not answer"};
  return ok();
}

}  // namespace

std::string encode_instance_message(const InstanceMessage& message) {
  // The body is built first because its length goes in front of it. One argument "a" with cwd "/"
  // gives 4 + 5 + 5 = 14 bytes, or 22 with the header.
  std::string body;
  put_u32(body, static_cast<std::uint32_t>(message.args.size()));
  for (const auto& a : message.args) put_bytes(body, a);
  put_bytes(body, message.cwd);
  std::string out(kMagic);
  put_u32(out, static_cast<std::uint32_t>(body.size()));
  return out + body;
}

Result<InstanceMessage> decode_instance_body(std::string_view body) {
  Cursor c{body};
  InstanceMessage m;
  auto count = c.u32();
  // Each argument needs at least its 4-byte length, so a 14-byte body cannot hold more than 3; a
  // larger count is refused before the loop.
  if (!count || *count > body.size() / 4) return Error{"malformed instance message"};
  for (std::uint32_t i = 0; i < *count; ++i) {
    auto a = c.bytes();
    if (!a) return Error{"malformed instance message"};
    m.args.push_back(std::move(*a));
  }
  auto cwd = c.bytes();
  // Bytes left over after the cwd make the message malformed too.
  if (!cwd || !c.rest.empty()) return Error{"malformed instance message"};
  m.cwd = std::move(*cwd);
  return m;
}

Result<std::string> instance_dir(const std::optional<std::string>& runtime_dir) {
  std::string dir = runtime_dir && runtime_dir->starts_with('/') ? *runtime_dir + "/lorevane"
                                                                 : fmt::format("/tmp/lorevane-{}", ::geteuid());
  // An existing entry is accepted here, which is why the checks below look at what it really is.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    return Error{fmt::format("Failed to create {}: {}", dir, os_error_text(errno))};
  struct stat st {};
  // `lstat` describes a symbolic link itself; `stat` would follow it and the link test could never
  // match.
  if (::lstat(dir.c_str(), &st) != 0) return Error{fmt::format("Failed to read {}: {}", dir, os_error_text(errno))};
  if (S_ISLNK(st.st_mode)) return Error{fmt::format("{} must not be a symlink", dir)};
  if (!S_ISDIR(st.st_mode)) return Error{fmt::format("{} is not a directory", dir)};
  if (st.st_uid != ::geteuid()) return Error{fmt::format("{} belongs to another user", dir)};
  // 077 covers the group and other bits: 0755 leaves 055 and is tightened, while 0700 leaves 0 and
  // needs no chmod.
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0)
    return Error{fmt::format("Failed to restrict {}: {}", dir, os_error_text(errno))};
  return dir;
}

Result<std::unique_ptr<InstanceServer>> acquire_single_instance(const std::string& dir, const InstanceMessage& mine,
                                                                std::chrono::milliseconds patience) {
  std::string lock_path = dir + "/instance.lock";
  std::string socket_path = dir + "/instance.sock";
  // A flock belongs to the open file, so a child that inherited this descriptor could keep the
  // lock after we end; O_CLOEXEC prevents that. The kernel drops the lock when its holder dies, so
  // a leftover file does not block a new start.
  utils::UniqueFd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!lock) return Error{fmt::format("Failed to open {}: {}", lock_path, os_error_text(errno))};

  if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) return Error{fmt::format("Failed to lock {}: {}", lock_path, os_error_text(errno))};
    // Another start holds the lock; it may still be on its way to listening.
    auto deadline = std::chrono::steady_clock::now() + patience;
    std::string last;
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      // Raised to at least 1 because the remaining time can be zero or negative, and a negative
      // `poll` timeout waits without limit.
      auto sent = hand_over(socket_path, mine, static_cast<int>(std::max<long>(left.count(), 1)));
      if (sent) return std::unique_ptr<InstanceServer>();
      last = sent.error();
      // Tested after the attempt, so at least one hand-over is tried even with zero patience.
      if (std::chrono::steady_clock::now() >= deadline) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return Error{fmt::format("Failed to reach the running instance: {}", last)};
  }

  // We are the running instance; a socket left by a crashed one is stale.
  sockaddr_un addr;
  // The unlink below is right only while we hold the lock; otherwise it could remove a live
  // instance's socket. It is needed because `bind` fails on an existing path.
  LRV_TRY(fill_address(addr, socket_path));
  ::unlink(socket_path.c_str());
  // Non-blocking, so that if a connection vanishes between `poll` and `accept4`, the thread
  // returns to its loop and can still see the wake pipe.
  utils::UniqueFd listen_fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!listen_fd) return Error{os_error_text(errno)};
  if (::bind(listen_fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
    return Error{fmt::format("Failed to bind {}: {}", socket_path, os_error_text(errno))};
  if (::listen(listen_fd.get(), 16) != 0) return Error{os_error_text(errno)};
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC) != 0) return Error{os_error_text(errno)};

  std::unique_ptr<InstanceServer> server(new InstanceServer());
  server->lock_ = std::move(lock);
  server->listen_ = std::move(listen_fd);
  server->wake_read_ = utils::UniqueFd(wake[0]);
  server->wake_write_ = utils::UniqueFd(wake[1]);
  server->socket_path_ = socket_path;
  return server;
}

// The callback is stored before the thread exists, since the thread reads it without a lock. Call
// this once: assigning over a running `std::thread` terminates the program.
void InstanceServer::start(Callback callback) {
  callback_ = std::move(callback);
  thread_ = std::thread([this] { serve(); });
}

// The byte wakes `poll`, and the join ends all use of the descriptors before they close. The
// socket file is removed while `lock_` is still held, as members are destroyed after this body, so
// a successor's new socket cannot be deleted.
InstanceServer::~InstanceServer() {
  if (thread_.joinable()) {
    char b = 0;
    [[maybe_unused]] auto n = ::write(wake_write_.get(), &b, 1);
    thread_.join();
  }
  if (listen_) ::unlink(socket_path_.c_str());
}

void InstanceServer::serve() {
  for (;;) {
    pollfd fds[2] = {{listen_.get(), POLLIN, 0}, {wake_read_.get(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      utils::log::error(kTarget, "poll failed: {}", os_error_text(errno));
      return;
    }
    // Looked at before the socket, so a shutdown wins over connections still waiting.
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) continue;
    utils::UniqueFd conn(::accept4(listen_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!conn) continue;
    handle(std::move(conn));
  }
}

// Each early return closes the connection without the answering byte, which the sender reports as
// a failed hand-over.
void InstanceServer::handle(utils::UniqueFd conn) {
  auto uid = peer_uid(conn.get());
  if (!uid || *uid != ::geteuid()) {
    utils::log::warn(kTarget, "refused a hand-over from another user");
    return;
  }
  char header[8];
  if (!read_exact(conn.get(), header, sizeof header, kPeerTimeoutMs) || std::string_view(header, 4) != kMagic) {
    utils::log::warn(kTarget, "dropped a hand-over without a valid header");
    return;
  }
  // The view holds exactly the 4 length bytes after the magic, so `u32` cannot come back empty.
  Cursor c{std::string_view(header + 4, 4)};
  std::uint32_t length = *c.u32();
  // Tested before the body is allocated, so the limit also bounds the memory one message can
  // claim.
  if (length > kMaxInstanceMessage) {
    utils::log::warn(kTarget, "dropped a hand-over of {} bytes", length);
    return;
  }
  std::string body(length, '\0');
  if (!read_exact(conn.get(), body.data(), length, kPeerTimeoutMs)) {
    utils::log::warn(kTarget, "dropped an incomplete hand-over");
    return;
  }
  auto message = decode_instance_body(body);
  if (!message) {
    utils::log::warn(kTarget, "dropped a hand-over: {}", message.error());
    return;
  }
  // Runs before the answer is sent, so the sender learns of success only after the message was
  // delivered. It runs on the serving thread, so a slow callback delays both this answer and later
  // starts.
  if (callback_) callback_(std::move(*message));
  write_all(conn.get(), std::string_view("\x01", 1), kPeerTimeoutMs);
}

}  // namespace lorevane::platform
