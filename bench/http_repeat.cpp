// bench-http-repeat PORT TOKEN COMMAND ARGS_JSON [ROUNDS]: the repeat of one
// command through a running lorevane-web over one kept-alive connection.
//
// Takes the CSRF cookie from the page, calls the command once untimed (the
// server fills its caches), then ROUNDS (20) more times, each answer read to
// the end of its Content-Length, and prints the times in milliseconds:
// "first=... repeat_median=... repeat_max=... bytes=...". Any answer but 200,
// or a connection the server closed, fails the run. Plain sockets, so that
// the time is the server's and not an interpreted client's.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {
// Ends the process from any depth, so callers need no error path. std::exit does not unwind the
// stack: the Connection in main is not destroyed, and the system closes its socket.
[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "bench-http-repeat: %s\n", why.c_str());
  std::exit(1);
}

// Folds only ASCII letters, on both sides, because header names may come in any case.
bool iequals_prefix(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char a = text[i], b = prefix[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a + 32);
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b + 32);
    if (a != b) return false;
  }
  return true;
}

struct Answer {
  int status = 0;
  bool closes = false;
  std::string head;
  std::string body;
};

class Connection {
 public:
  explicit Connection(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd_ < 0) fail("socket failed");
    // Without TCP_NODELAY the kernel may hold back a small segment until earlier data is
    // acknowledged, and that wait would count in the measured times.
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) fail("cannot connect");
  }
  ~Connection() { ::close(fd_); }

  // Sends the whole request, then takes exactly one answer off the stream. Bytes past its end stay
  // in buffer_ for the next call, so requests must go one at a time and in order.
  Answer ask(const std::string& request) {
    for (std::size_t sent = 0; sent < request.size();) {
      // send may accept only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer
      // into an error that fail can report, where SIGPIPE would kill the process silently.
      ssize_t n = ::send(fd_, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) fail("send failed");
      sent += static_cast<std::size_t>(n);
    }
    Answer a;
    std::size_t end;
    while ((end = buffer_.find("\r\n\r\n")) == std::string::npos) fill();
    // The blank line stays in the head, so each header line, the last included, ends in CRLF and
    // the search for eol below finds one.
    a.head = buffer_.substr(0, end + 4);
    buffer_.erase(0, end + 4);
    // "HTTP/1.1 200" is 12 characters: the version takes 8 and a space follows, so the status
    // digits start at offset 9.
    if (a.head.size() < 12 || a.head.compare(0, 5, "HTTP/") != 0) fail("not an HTTP answer");
    a.status = std::atoi(a.head.c_str() + 9);
    std::size_t length = 0;
    bool has_length = false;
    // Starts behind the status line. The closing blank line gives an empty view, and the step of 2
    // then brings the position to the end of the head.
    for (std::size_t at = a.head.find("\r\n") + 2; at < a.head.size();) {
      std::size_t eol = a.head.find("\r\n", at);
      std::string_view line(a.head.data() + at, eol - at);
      if (iequals_prefix(line, "content-length:")) {
        // 15 is the length of "content-length:". strtoull skips the space after it and needs the
        // terminated copy, as a view into the head has no end mark of its own.
        length = std::strtoull(std::string(line.substr(15)).c_str(), nullptr, 10);
        has_length = true;
      } else if (iequals_prefix(line, "connection:") && line.find("close") != line.npos) {
        a.closes = true;
      }
      at = eol + 2;
    }
    // On a connection that stays open, only the length tells where the body ends.
    if (!has_length) fail("an answer without Content-Length");
    while (buffer_.size() < length) fill();
    a.body = buffer_.substr(0, length);
    buffer_.erase(0, length);
    return a;
  }

 private:
  void fill() {
    char chunk[1 << 16];
    ssize_t n;
    do n = ::recv(fd_, chunk, sizeof chunk, 0);
    while (n < 0 && errno == EINTR);
    // Zero means the peer closed its side. Ending the run here also keeps the waiting loops in ask
    // from spinning.
    if (n <= 0) fail("the server closed the connection");
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }

  int fd_ = -1;
  // Received bytes not yet handed out in an Answer; they outlive a single ask.
  std::string buffer_;
};
}  // namespace

int main(int argc, char** argv) {
  using Clock = std::chrono::steady_clock;
  if (argc != 5 && argc != 6) {
    std::fprintf(stderr, "usage: bench-http-repeat PORT TOKEN COMMAND ARGS_JSON [ROUNDS]\n");
    return 2;
  }
  const int port = std::atoi(argv[1]);
  const std::string token = argv[2], command = argv[3], body = argv[4];
  // Text that is no number gives 0 and is raised to 1, so the list of times is never empty, as the
  // median and back() need.
  const int rounds = argc == 6 ? std::max(1, std::atoi(argv[5])) : 20;
  Connection conn(port);
  const std::string host = "127.0.0.1:" + std::to_string(port);

  Answer page = conn.ask("GET / HTTP/1.1\r\nHost: " + host + "\r\n\r\n");
  std::string csrf;
  for (std::size_t at = 0; (at = page.head.find("\r\n", at)) != std::string::npos;) {
    at += 2;
    std::string_view line(page.head.data() + at, page.head.find("\r\n", at) - at);
    constexpr std::string_view kCookie = "set-cookie: lrvn_csrf=";
    if (iequals_prefix(line, kCookie)) {
      line.remove_prefix(kCookie.size());
      // Drops the cookie's attributes: "abc; Path=/" leaves "abc". Without a semicolon the rest of
      // the line is kept.
      csrf = std::string(line.substr(0, line.find(';')));
    }
  }
  if (csrf.empty()) fail("no CSRF cookie from the page");
  if (page.closes) fail("the server closed the connection after the page");

  // Built once, outside the timed part. The CSRF value goes out twice, as header and as cookie.
  const std::string request = "POST /api/" + command + " HTTP/1.1\r\nHost: " + host +
                              "\r\nAuthorization: Bearer " + token + "\r\nX-CSRF-Token: " + csrf +
                              "\r\nCookie: lrvn_csrf=" + csrf +
                              "\r\nContent-Type: application/json\r\nContent-Length: " +
                              std::to_string(body.size()) + "\r\n\r\n" + body;
  std::size_t size = 0;
  auto call = [&] {
    auto t0 = Clock::now();
    Answer a = conn.ask(request);
    // The clock stops once the body is complete, before the checks below.
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    if (a.status != 200) fail(command + " answered " + std::to_string(a.status) + ": " + a.body.substr(0, 200));
    if (a.closes) fail("the server closed the connection");
    size = a.body.size();
    return ms;
  };
  double first = call();
  std::vector<double> times;
  for (int i = 0; i < rounds; ++i) times.push_back(call());
  // The median needs the order, and back() is the maximum only after sorting.
  std::sort(times.begin(), times.end());
  // The same median as the Python client's: the mean of the middle two.
  std::size_t n = times.size();
  // 20 rounds average times[9] and times[10]; 5 rounds take times[2].
  double median = n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
  std::printf("first=%.1f repeat_median=%.2f repeat_max=%.2f bytes=%zu\n", first, median, times.back(), size);
  return 0;
}
