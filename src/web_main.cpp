// lorevane-web: serves the page and the commands to a browser on this machine.
#include <fmt/format.h>
#include <malloc.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "config/assets.hpp"
#include "lib.hpp"
#include "utils/random.hpp"
#include "startup.hpp"
#include "web/server.hpp"

namespace {
constexpr int kDefaultPort = 3727;

void usage(std::FILE* to) {
  std::fputs(
      "usage: lorevane-web [--host ADDRESS] [--port N] [--read-only]\n"
      "  --host ADDRESS  address to listen on (default 127.0.0.1; anything else reaches other machines)\n"
      "  --port N        port (default 3727; 0 picks a free one)\n"
      "  --read-only     refuse every command that does more than read\n"
      "The access token is LOREVANE_WEB_TOKEN when set, else a random one; the start address carries it.\n",
      to);
}
}  // namespace

int main(int argc, char** argv) {
  lorevane::web::ServerOptions options;
  options.port = kDefaultPort;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        fmt::print(stderr, "lorevane-web: {} needs a value\n", a);
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--host") {
      options.host = value();
    } else if (a == "--port") {
      std::string v = value();
      char* end = nullptr;
      long p = std::strtol(v.c_str(), &end, 10);
      if (v.empty() || *end != '\0' || p < 0 || p > 65535) {
        fmt::print(stderr, "lorevane-web: invalid port {}\n", v);
        return 2;
      }
      options.port = static_cast<int>(p);
    } else if (a == "--read-only") {
      options.read_only = true;
    } else if (a == "--help" || a == "-h") {
      usage(stdout);
      return 0;
    } else {
      fmt::print(stderr, "lorevane-web: unknown argument {}\n", a);
      usage(stderr);
      return 2;
    }
  }
  const char* env_token = std::getenv("LOREVANE_WEB_TOKEN");
  options.token = env_token && *env_token ? env_token : lorevane::utils::random_hex(32);

  // Signals are taken by a thread of their own, so stopping is ordinary code.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  signal(SIGPIPE, SIG_IGN);

  // A long-lived server runs its searches and pages on dozens of threads;
  // with an allocator arena per thread each keeps megabytes freed by the
  // last request it served. A few shared arenas keep the resident memory
  // near what the caches hold.
  ::mallopt(M_ARENA_MAX, 4);

  lorevane::App app;
  lorevane::startup::remove_stale_user_data_files();
  std::string host = options.host;
  std::string token = options.token;
  lorevane::web::Server server(app, lorevane::config::embedded_assets(), std::move(options));
  auto port = server.bind();
  if (!port) {
    fmt::print(stderr, "lorevane-web: {}\n", port.error());
    return 1;
  }
  fmt::print("Lorevane is ready at {}\n", lorevane::web::start_url(host, *port, token));
  std::fflush(stdout);
  token.assign(token.size(), '\0');

  std::thread waiter([&] {
    int sig = 0;
    sigwait(&set, &sig);
    server.stop();
  });
  server.run();
  // run() also ends when the socket fails; wake the waiter in that case.
  pthread_kill(waiter.native_handle(), SIGTERM);
  waiter.join();
  return 0;
}
