#pragma once
// Logging facade. One named logger per module target, such as
// "lorevane_lib::commands::stats". Levels come from SPDLOG_LEVEL (for example
// "debug" or "lorevane_lib::commands::stats=debug"); by default only warnings
// and errors reach stderr. spdlog itself stays out of this header.
#include <fmt/format.h>

#include <string_view>

namespace lorevane::utils::log {

enum class Level { trace = 0, debug = 1, info = 2, warn = 3, error = 4, off = 6 };

bool enabled(std::string_view target, Level level);
void write(std::string_view target, Level level, std::string_view message);

template <class... A>
void at(std::string_view target, Level level, fmt::format_string<A...> f, A&&... args) {
  if (enabled(target, level)) write(target, level, fmt::format(f, std::forward<A>(args)...));
}
template <class... A>
void trace(std::string_view target, fmt::format_string<A...> f, A&&... args) {
  at(target, Level::trace, f, std::forward<A>(args)...);
}
template <class... A>
void debug(std::string_view target, fmt::format_string<A...> f, A&&... args) {
  at(target, Level::debug, f, std::forward<A>(args)...);
}
template <class... A>
void info(std::string_view target, fmt::format_string<A...> f, A&&... args) {
  at(target, Level::info, f, std::forward<A>(args)...);
}
template <class... A>
void warn(std::string_view target, fmt::format_string<A...> f, A&&... args) {
  at(target, Level::warn, f, std::forward<A>(args)...);
}
template <class... A>
void error(std::string_view target, fmt::format_string<A...> f, A&&... args) {
  at(target, Level::error, f, std::forward<A>(args)...);
}

}  // namespace lorevane::utils::log
