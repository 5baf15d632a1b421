#pragma once
// The system's interface language as a BCP 47 tag, from the POSIX locale
// variables in their order of precedence.
#include <optional>
#include <string>
#include <string_view>

namespace lorevane::platform {

// "zh_TW.UTF-8" -> "zh-TW", "de_DE@euro" -> "de-DE"; nothing for unset,
// empty, "C" and "POSIX". The first non-empty of LC_ALL, LC_MESSAGES, LANG
// decides.
std::optional<std::string> locale_from(const char* lc_all, const char* lc_messages, const char* lang);
std::optional<std::string> os_locale();

}  // namespace lorevane::platform
