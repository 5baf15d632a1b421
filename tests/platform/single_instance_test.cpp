/*
 * Checks that a later start of the program hands its arguments and working folder to the running
 * one over a Unix socket, and that only one start becomes the server. The message tests work on
 * encoded bytes alone. InstanceTest gives each test its own runtime folder, where the lock file
 * and the socket live. Its serve method queues what the server's callback receives, and next takes
 * from that queue with a time limit. Other tests write to the socket or hold the lock directly to
 * play a peer that does not follow the protocol.
 */
#include "platform/single_instance.hpp"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>

namespace lorevane::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(InstanceMessage, RoundTripsBytesThatAreNotText) {
  InstanceMessage m{{"/usr/bin/lorevane", "--session-title", "caf\xc3\xa9 \xff\xfe", ""}, "/home/u"};
  std::string wire = encode_instance_message(m);
  ASSERT_EQ(wire.substr(0, 4), "LRV1");
  // The first eight bytes are the header, the four-byte mark LRV1 and a four-byte body length; the
  // decoder takes only what follows.
  auto back = decode_instance_body(std::string_view(wire).substr(8));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, m);
}

TEST(InstanceMessage, RefusesBodiesThatDoNotParseExactly) {
  std::string body = encode_instance_message({{"a", "bc"}, "/w"}).substr(8);
  // A body starts with the argument count, and each argument has its length in front, as 32-bit
  // little-endian numbers. The last case says one argument of 65535 bytes and then ends. Explicit
  // string lengths are needed there, since a zero byte would otherwise end the literal.
  const std::string cases[] = {
      "",
      body.substr(0, body.size() - 1),                  // cut short
      body + "x",                                       // trailing bytes
      std::string("\xff\xff\xff\x7f", 4) + body.substr(4),  // absurd argument count
      std::string("\x01\x00\x00\x00\xff\xff\x00\x00", 8),   // argument longer than the body
  };
  for (const auto& c : cases) EXPECT_FALSE(decode_instance_body(c)) << ::testing::PrintToString(c);
}

class InstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // This folder becomes part of the socket path, which has to fit in sun_path, 108 bytes on
    // Linux, so a long test name can be too much.
    runtime_ = fs::temp_directory_path() / ("lrv-si-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(runtime_);
    auto d = instance_dir(runtime_.string());
    ASSERT_TRUE(d) << d.error();
    dir_ = *d;
  }
  void TearDown() override { fs::remove_all(runtime_); }

  void serve(InstanceServer& server) {
    // The callback runs on another thread than the test, which may be blocked in next, so
    // received_ is touched only with mutex_ held.
    server.start([this](InstanceMessage m) {
      std::lock_guard lock(mutex_);
      received_.push_back(std::move(m));
      cv_.notify_all();
    });
  }
  std::optional<InstanceMessage> next(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    // The condition is tested before waiting, so a message that came earlier is returned at once,
    // and a spurious wakeup does not end the wait. Empty means the time ran out.
    if (!cv_.wait_for(lock, limit, [this] { return !received_.empty(); })) return std::nullopt;
    auto m = std::move(received_.front());
    received_.pop_front();
    return m;
  }
  // Sends raw bytes to the socket, as a misbehaving peer would.
  void send_raw(const std::string& bytes) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string path = dir_ + "/instance.sock";
    // The terminating zero is not copied; it comes from addr having been zeroed above.
    std::memcpy(addr.sun_path, path.c_str(), path.size());
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    [[maybe_unused]] auto n = ::write(fd, bytes.data(), bytes.size());
    ::close(fd);
  }

  fs::path runtime_;
  std::string dir_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<InstanceMessage> received_;
};

TEST_F(InstanceTest, FolderIsPrivate) {
  struct stat st {};
  // lstat looks at the entry itself, so a symlink would not pass for the folder it points to.
  ASSERT_EQ(::lstat(dir_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(dir_, (runtime_ / "lorevane").string());

  ::chmod(dir_.c_str(), 0755);
  ASSERT_TRUE(instance_dir(runtime_.string()));
  ASSERT_EQ(::lstat(dir_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u) << "a loose folder is tightened";

  fs::path other = runtime_ / "other";
  fs::create_directories(other / "elsewhere");
  // The link stands exactly where instance_dir would put its own folder.
  fs::create_directory_symlink(other / "elsewhere", other / "lorevane");
  auto linked = instance_dir(other.string());
  ASSERT_FALSE(linked);
  EXPECT_NE(linked.error().find("must not be a symlink"), std::string::npos);
}

TEST_F(InstanceTest, LaterStartHandsItsArgumentsToTheRunningOne) {
  auto first = acquire_single_instance(dir_, {{"lorevane"}, "/a"});
  // There are two levels to check: the outer result tells whether the call worked, and the inner
  // pointer is null when another instance already leads.
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(*first);
  serve(**first);

  InstanceMessage later{{"lorevane", "--session-folder", "/w"}, "/elsewhere"};
  auto second = acquire_single_instance(dir_, later);
  ASSERT_TRUE(second) << second.error();
  EXPECT_FALSE(*second) << "a later start must not become a server";
  EXPECT_EQ(next(2s), later);

  // The running one ends; its lock goes with it and the next start leads.
  first->reset();
  auto third = acquire_single_instance(dir_, {{"lorevane"}, "/"});
  ASSERT_TRUE(third) << third.error();
  EXPECT_TRUE(*third);
}

TEST_F(InstanceTest, BadPeersAreDroppedAndServingGoesOn) {
  auto first = acquire_single_instance(dir_, {{"lorevane"}, "/"});
  ASSERT_TRUE(first && *first);
  serve(**first);

  std::string huge = "LRV1";
  // One more than the limit, with no body after it, so the announced length is all the server gets
  // to judge by.
  std::uint32_t len = kMaxInstanceMessage + 1;
  huge.append(reinterpret_cast<const char*>(&len), 4);
  send_raw(huge);
  // The length of 4 matches the body, so only the wrong mark can be the reason to drop it.
  send_raw(std::string("XXXX\x04\x00\x00\x00", 8) + "abcd");
  send_raw("LRV1\x10\x00\x00\x00" "short");  // closes before the body is complete
  // Running out of time here shows that no earlier message was passed on; the good one below then
  // shows that the server still accepts peers.
  EXPECT_FALSE(next(300ms));

  InstanceMessage good{{"lorevane", "--session", "abcdef12"}, "/"};
  ASSERT_TRUE(acquire_single_instance(dir_, good));
  EXPECT_EQ(next(2s), good);
}

TEST_F(InstanceTest, LockHeldButNobodyListeningIsAnError) {
  int fd = ::open((dir_ + "/instance.lock").c_str(), O_RDWR | O_CREAT, 0600);
  // A flock lock belongs to the open file description, so it also holds off a second open of the
  // same file within this process. No socket is served, which leaves the new start nobody to hand
  // its message to.
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  auto r = acquire_single_instance(dir_, {{"lorevane"}, "/"}, 200ms);
  ::close(fd);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("Failed to reach the running instance: "), std::string::npos) << r.error();
}

TEST_F(InstanceTest, PeerOfAnotherUserIsNotHeard) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  auto first = acquire_single_instance(dir_, {{"lorevane"}, "/"});
  ASSERT_TRUE(first && *first);
  serve(**first);
  // Open the way on purpose, so only the peer check stands in between.
  ::chmod(runtime_.c_str(), 0755);
  ::chmod(dir_.c_str(), 0755);
  ::chmod((*first)->socket_path().c_str(), 0777);
  // Encoded before the fork: in the child of a threaded process only the forking thread lives on,
  // and a lock held by another would never be released.
  std::string wire = encode_instance_message({{"lorevane", "--session-folder", "/evil"}, "/"});
  pid_t pid = ::fork();
  // The child reports by exit code: 3 if it could not change user, 4 if it could not connect, 6 if
  // it got an answer byte, 0 if it got none. It leaves with _exit so that the fixture's cleanup
  // and the test framework do not run twice.
  if (pid == 0) {
    if (::setuid(65534) != 0) ::_exit(3);
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, (*first)->socket_path().c_str(), (*first)->socket_path().size());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) ::_exit(4);
    // The server may already have hung up on us: that is the expected outcome.
    [[maybe_unused]] auto sent = ::send(fd, wire.data(), wire.size(), MSG_NOSIGNAL);
    char ack = 0;
    ::_exit(::read(fd, &ack, 1) == 1 ? 6 : 0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the foreign peer got an answer or could not connect";
  EXPECT_FALSE(next(200ms));
}

}  // namespace
}  // namespace lorevane::platform
