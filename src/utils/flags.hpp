#pragma once
// Command-line switch lookup shared by start-up and the exporter.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lorevane::utils {

// The value of `flag` in `args` (program path first): "--flag=value" or
// "--flag value". Only the first element naming the switch counts. An empty
// "=" value, a missing next element, or a next element that is itself a
// long switch ("--x") give nothing. The value is returned untrimmed.
std::optional<std::string> find_flag_value(const std::vector<std::string>& args, std::string_view flag);

}  // namespace lorevane::utils
