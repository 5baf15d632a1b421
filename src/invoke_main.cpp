// lorevane-invoke NAME [JSON-ARGS]: runs one command headless, as the window
// would, and prints its answer. Exit 0 with the compact JSON answer on
// stdout; 1 with the error text on stderr; 2 for an unknown command or
// unreadable arguments.
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <iostream>
#include <string>

#include "lib.hpp"

int main(int argc, char** argv) {
  using namespace lorevane;
  // One command, then the process ends: the heap grows in large steps and
  // blocks up to 32 MiB come from it rather than from mappings of their
  // own. Each growth or mapping takes the address space's lock for writing
  // and stalls every thread that faults a page in meanwhile (a search's
  // threads do so thousands of times); room never touched costs nothing.
  ::mallopt(M_TOP_PAD, 16 << 20);
  ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
  if (argc < 2 || argc > 3) {
    std::cerr << "usage: lorevane-invoke NAME [JSON-ARGS]\n";
    return 2;
  }
  std::string name = argv[1];
  Json args = Json::object();
  if (argc == 3) {
    try {
      args = utils::json_read::parse_text(argv[2]);
    } catch (const utils::json_read::ReadError& e) {
      std::cerr << "invalid JSON arguments: " << e.what() << "\n";
      return 2;
    }
  }
  App app;
  // The process ends after this one command.
  app.set_trim_after_blocking(false);
  // The answer as text, as the browser-mode server sends it: a command with
  // a text writer writes its records straight out, without a tree of them.
  std::promise<Result<std::string>> promise;
  auto future = promise.get_future();
  const bool known = invoke_text_handler(app, name, std::move(args),
                                         [&promise](Result<std::string> r) { promise.set_value(std::move(r)); });
  int code = 0;
  if (!known) {
    std::cerr << command_not_found(name) << "\n";
    code = 2;
  } else if (auto answer = future.get(); !answer.ok()) {
    std::cerr << answer.error() << "\n";
    code = 1;
  } else {
    answer.value() += '\n';
    std::cout.write(answer.value().data(), static_cast<std::streamsize>(answer.value().size()));
  }
  // Once the command's work has ended and the answer is out, the process
  // ends without freeing what it built: after a search over thousands of
  // files, taking the caches and listings apart one block at a time would
  // be a serial tail longer than some whole searches.
  app.join();
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  std::_Exit(code);
}
