/*
 * Finds a switch's value in one pass, where the first element that names the switch ends the
 * search, with or without a value.
 */
#include "utils/flags.hpp"

namespace lorevane::utils {

std::optional<std::string> find_flag_value(const std::vector<std::string>& args, std::string_view flag) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    // The size test keeps arg[flag.size()] in range; "--portable=1" does not match "--port".
    if (arg.size() > flag.size() && arg.starts_with(flag) && arg[flag.size()] == '=') {
      std::string_view rest = arg.substr(flag.size() + 1);
      if (rest.empty()) return std::nullopt;
      return std::string(rest);
    }
    if (arg == flag) {
      if (i + 1 >= args.size()) return std::nullopt;
      const std::string& next = args[i + 1];
      if (next.size() > 1 && next.starts_with("--")) return std::nullopt;
      return next;
    }
  }
  return std::nullopt;
}

}  // namespace lorevane::utils
