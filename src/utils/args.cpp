/*
 * Looks up the value of a command-line switch and intersects two id lists; the list builder drives
 * the one-step search with a single cursor until that search gives none.
 */
#include "utils/args.hpp"

#include <algorithm>

namespace lorevane::utils {

std::optional<std::string> find_flag_value(std::span<const std::string> args, std::string_view flag) {
  const std::string prefix = std::string(flag) + "=";
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.starts_with(prefix)) {
      std::string value = a.substr(prefix.size());
      if (value.empty()) return std::nullopt;
      return value;
    }
    if (a == flag) {
      if (i + 1 >= args.size()) return std::nullopt;
      const std::string& next = args[i + 1];
      // A lone "--" counts as a switch too, while "-" or "-5" is taken as a value.
      if (next.size() >= 2 && next.starts_with("--")) return std::nullopt;
      return next;
    }
  }
  return std::nullopt;
}

std::optional<std::string> match_provider_id(std::span<const std::string> first, std::size_t& cursor,
                                             std::span<const std::string> second) {
  while (cursor < first.size()) {
    // The cursor moves before the tests, so no position is visited twice; an id listed twice in
    // `first` is still returned twice, once per position.
    const std::string& id = first[cursor++];
    if (id != "quorel" && id != "copilot") continue;
    if (std::find(second.begin(), second.end(), id) != second.end()) return id;
  }
  return std::nullopt;
}

std::vector<std::string> matching_provider_ids(std::span<const std::string> first,
                                               std::span<const std::string> second) {
  std::vector<std::string> out;
  out.reserve(4);
  std::size_t cursor = 0;
  while (auto id = match_provider_id(first, cursor, second)) out.push_back(std::move(*id));
  return out;
}

}  // namespace lorevane::utils
