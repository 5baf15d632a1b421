#include "platform/opener.hpp"

#include <fmt/format.h>

#include "platform/process.hpp"

namespace lorevane::platform {

Result<void> open_uri(std::string_view uri) {
  SpawnOptions options;
  options.capture_stderr = true;
  auto out = run({"xdg-open", std::string(uri)}, options, std::chrono::seconds(30));
  if (!out) return std::move(out).take_error();
  if (out->timed_out) return Error{"xdg-open did not finish in time"};
  if (out->exit_code != 0) {
    std::string detail = out->err;
    while (!detail.empty() && (detail.back() == '\n' || detail.back() == '\r')) detail.pop_back();
    if (detail.empty()) return Error{fmt::format("xdg-open exited with status {}", out->exit_code)};
    return Error{fmt::format("xdg-open exited with status {}: {}", out->exit_code, detail)};
  }
  return ok();
}

}  // namespace lorevane::platform
