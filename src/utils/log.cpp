/*
 * Keeps one stderr logger per target in spdlog's registry, created on the target's first use.
 */
#include "utils/log.hpp"

#include <spdlog/cfg/env.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <mutex>
#include <string>

namespace lorevane::utils::log {
namespace {

std::once_flag g_init;

void init_once() {
  std::call_once(g_init, [] {
    // Set before the environment is read, so that its levels override this default.
    spdlog::set_level(spdlog::level::warn);
    spdlog::cfg::load_env_levels();
  });
}

std::shared_ptr<spdlog::logger> logger_for(std::string_view target) {
  init_once();
  std::string name(target);
  if (auto existing = spdlog::get(name)) return existing;
  static std::mutex create_mutex;
  std::lock_guard lock(create_mutex);
  // Another thread may have registered the name before the lock was taken, and spdlog throws on a
  // duplicate.
  if (auto existing = spdlog::get(name)) return existing;
  auto logger = spdlog::stderr_logger_mt(name);
  // Loggers created after start-up take the level the environment gave them.
  spdlog::cfg::load_env_levels();
  return logger;
}

}  // namespace

bool enabled(std::string_view target, Level level) {
  // The cast needs Level's numbers to equal spdlog's.
  return logger_for(target)->should_log(static_cast<spdlog::level::level_enum>(level));
}

void write(std::string_view target, Level level, std::string_view message) {
  // Passed as an argument, so braces in the message stay literal.
  logger_for(target)->log(static_cast<spdlog::level::level_enum>(level), "{}", message);
}

}  // namespace lorevane::utils::log
