#pragma once
// Small helpers over argument and id lists.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lorevane::utils {

// The value of `flag` in `args`: "--flag=value" or "--flag value". The first
// argument that is either form decides; an empty "=" value, a missing next
// argument or a next argument that starts with "--" give no value.
std::optional<std::string> find_flag_value(std::span<const std::string> args, std::string_view flag);

// One step of a filtered walk over `first`: advances `cursor` to just past
// the next id that also occurs in `second` and is "quorel" or "copilot", and
// returns it; none when `first` is exhausted.
std::optional<std::string> match_provider_id(std::span<const std::string> first, std::size_t& cursor,
                                             std::span<const std::string> second);

// Every id of that walk, in order.
std::vector<std::string> matching_provider_ids(std::span<const std::string> first,
                                               std::span<const std::string> second);

}  // namespace lorevane::utils
