/*
 * Shapes text for display: cuts it to a number of characters, joins its words with single spaces,
 * or takes the last name from a path. Each function builds a new string and keeps no state.
 */
#include "providers/kit/text.hpp"

#include "utils/text.hpp"

namespace lorevane::providers::kit {

std::string cut_chars(std::string_view text, std::size_t max_chars, Ellipsis ellipsis) {
  return cut_chars(text, max_chars, ellipsis == Ellipsis::Dots ? std::string_view("...") : "\u2026");
}

std::string cut_chars(std::string_view text, std::size_t max_chars, std::string_view marker) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Continuation bytes belong to the character before them.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    // With max_chars 3, the fourth character finds count at 3 and the cut falls just before it; a
    // text of exactly three runs out first and gets no marker.
    if (count++ == max_chars) return std::string(text.substr(0, i)).append(marker);
  }
  return std::string(text);
}

std::string collapse_words(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::string_view word : utils::collect_text_pieces(text)) {
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

std::string last_component_text(std::string_view text, std::string_view fallback) {
  auto is_sep = [](char c) { return c == '/' || c == '\\'; };
  std::size_t end = text.size();
  for (;;) {
    while (end > 0 && is_sep(text[end - 1])) --end;
    std::size_t start = end;
    while (start > 0 && !is_sep(text[start - 1])) --start;
    std::string_view last = text.substr(start, end - start);
    // A "." after a separator sends the search further left: "/a/repo/." gives "repo". A lone "."
    // starts at 0 and ends in the fallback.
    if (last == "." && start > 0) {
      end = start;
      continue;
    }
    // A drive ("C:") is a root, not a name.
    bool drive = start == 0 && last.size() == 2 && last[1] == ':';
    if (last.empty() || last == "." || last == ".." || drive) return std::string(fallback);
    return std::string(last);
  }
}

}  // namespace lorevane::providers::kit
