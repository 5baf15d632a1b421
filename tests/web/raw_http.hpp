#pragma once
// A plain-socket HTTP/1.1 client for the server tests: it writes exactly the
// bytes a test gives (a trickle, a bad Host, an oversized header) and reads
// answers back, so the tests see the wire and not a library's view of it.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lorevane::web::testing {

using namespace std::chrono_literals;

struct Reply {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  std::string header(std::string_view name) const {
    for (const auto& [k, v] : headers)
      if (same_name(k, name)) return v;
    return {};
  }
  std::vector<std::string> all(std::string_view name) const {
    std::vector<std::string> out;
    for (const auto& [k, v] : headers)
      if (same_name(k, name)) out.push_back(v);
    return out;
  }
  static bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
  }
};

class Connection {
 public:
  explicit Connection(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    if (fd_ < 0) throw std::runtime_error("socket failed");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(fd_);
      throw std::runtime_error("connect failed");
    }
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  ~Connection() { ::close(fd_); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // False once the server has closed or reset the connection.
  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  // One answer (a 100 Continue is passed over unless asked for); nothing
  // when the server closed first or the time ran out. An answer to HEAD
  // has no body whatever its length says.
  std::optional<Reply> read(std::chrono::milliseconds timeout = 5s, bool keep_interim = false, bool to_head = false) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      auto end = buf_.find("\r\n\r\n");
      while (end == std::string::npos) {
        if (!fill(deadline)) return std::nullopt;
        end = buf_.find("\r\n\r\n");
      }
      Reply r;
      std::string head = buf_.substr(0, end);
      buf_.erase(0, end + 4);
      if (head.size() < 12 || !head.starts_with("HTTP/1.")) return std::nullopt;
      r.status = std::stoi(head.substr(9, 3));
      for (std::size_t pos = head.find("\r\n"); pos != std::string::npos;) {
        std::size_t next = head.find("\r\n", pos + 2);
        std::string line = head.substr(pos + 2, next == std::string::npos ? std::string::npos : next - pos - 2);
        auto colon = line.find(':');
        if (colon != std::string::npos) {
          std::string value = line.substr(colon + 1);
          while (!value.empty() && value.front() == ' ') value.erase(0, 1);
          r.headers.emplace_back(line.substr(0, colon), value);
        }
        pos = next;
      }
      if (r.status == 100 && !keep_interim) continue;
      if (r.status == 100 || to_head) return r;
      if (r.header("Transfer-Encoding") == "chunked") {
        for (;;) {
          auto eol = buf_.find("\r\n");
          while (eol == std::string::npos) {
            if (!fill(deadline)) return std::nullopt;
            eol = buf_.find("\r\n");
          }
          std::size_t size = std::stoul(buf_.substr(0, eol), nullptr, 16);
          while (buf_.size() < eol + 2 + size + 2)
            if (!fill(deadline)) return std::nullopt;
          r.body += buf_.substr(eol + 2, size);
          buf_.erase(0, eol + 2 + size + 2);
          if (size == 0) return r;
        }
      }
      std::string length = r.header("Content-Length");
      if (!length.empty()) {
        std::size_t n = std::stoul(length);
        while (buf_.size() < n)
          if (!fill(deadline)) return std::nullopt;
        r.body = buf_.substr(0, n);
        buf_.erase(0, n);
        return r;
      }
      while (fill(deadline)) {
      }
      r.body = std::move(buf_);
      buf_.clear();
      return r;
    }
  }

  // Raw bytes until `marker` has arrived (event streams); what came so far
  // otherwise.
  std::string read_until(std::string_view marker, std::chrono::milliseconds timeout = 5s) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (buf_.find(marker) == std::string::npos)
      if (!fill(deadline)) break;
    return buf_;
  }

  // True when the server ends the connection (end of stream or reset)
  // within `timeout`; anything it sends before is dropped.
  bool closed_within(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (fill(deadline)) {
    }
    return closed_;
  }

 private:
  // Reads what is there; false at the end of the stream or the deadline.
  bool fill(std::chrono::steady_clock::time_point deadline) {
    if (closed_) return false;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char chunk[16384];
    ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) {
      closed_ = true;
      return false;
    }
    buf_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }

  int fd_;
  std::string buf_;
  bool closed_ = false;
};

// The text of one request; Content-Length follows the body unless the
// headers give their own framing.
inline std::string request_text(std::string_view method, std::string_view target,
                                const std::vector<std::pair<std::string, std::string>>& headers,
                                std::string_view body = {}) {
  std::string out = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\n";
  bool framed = false;
  for (const auto& [k, v] : headers) {
    out += k + ": " + v + "\r\n";
    if (Reply::same_name(k, "Content-Length") || Reply::same_name(k, "Transfer-Encoding")) framed = true;
  }
  if (!framed && (!body.empty() || method == "POST")) out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  return out + "\r\n" + std::string(body);
}

}  // namespace lorevane::web::testing
