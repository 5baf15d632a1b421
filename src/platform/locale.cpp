/*
 * Picks one locale variable and rewrites its value as a language tag.
 */
#include "platform/locale.hpp"

#include <cstdlib>

namespace lorevane::platform {

std::optional<std::string> locale_from(const char* lc_all, const char* lc_messages, const char* lang) {
  const char* chosen = nullptr;
  for (const char* v : {lc_all, lc_messages, lang}) {
    if (v && *v) {
      chosen = v;
      break;
    }
  }
  if (!chosen) return std::nullopt;
  std::string tag(chosen);
  // The cut comes before the test below, so "C.UTF-8" becomes "C" and yields nothing. A variable
  // rejected there does not fall through to the next.
  tag = tag.substr(0, tag.find_first_of(".@"));
  if (tag.empty() || tag == "C" || tag == "POSIX") return std::nullopt;
  for (char& c : tag)
    if (c == '_') c = '-';
  return tag;
}

std::optional<std::string> os_locale() {
  return locale_from(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));
}

}  // namespace lorevane::platform
