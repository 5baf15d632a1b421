#pragma once
// Text shaping the readers share: titles cut to a number of characters,
// words collapsed to single spaces, and the last component of a path text
// that may come from a Windows machine, and the text for a missing name.
#include <cstddef>
#include <string>
#include <string_view>

namespace lorevane::providers::kit {

// What stands for a name, id or working folder a store does not give.
inline constexpr std::string_view kUnknown = "unknown";

// What a cut text ends with: three dots, or the one character U+2026.
enum class Ellipsis { Dots, Char };

// `text` whole when it holds at most `max_chars` Unicode scalar values, else
// its first `max_chars` followed by the ellipsis. The cut never falls inside
// a UTF-8 sequence.
std::string cut_chars(std::string_view text, std::size_t max_chars, Ellipsis ellipsis = Ellipsis::Dots);
// The same with a marker of the store's own in place of the ellipsis.
std::string cut_chars(std::string_view text, std::size_t max_chars, std::string_view marker);

// The words of `text` (split at Unicode white space) joined by one space:
// white space at both ends disappears, every run inside becomes one space.
std::string collapse_words(std::string_view text);

// The last component of a path text, with "/" and "\" both separators and
// trailing separators (and "." components) ignored: "C:\Users\me\repo\"
// gives "repo". `fallback` when there is none: "", "C:\", "/", "..".
std::string last_component_text(std::string_view text, std::string_view fallback);

}  // namespace lorevane::providers::kit
