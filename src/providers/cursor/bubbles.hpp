#pragma once
// One bubble (a turn of a composer) as at most one message. The caller
// decides the kind (the loaders from the conversation header, the search
// from the record) and the order; this reads nothing but the record.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "records/message.hpp"
#include "utils/json.hpp"

namespace lorevane::providers::cursor {

inline constexpr std::uint64_t kUserBubble = 1;
inline constexpr std::uint64_t kAssistantBubble = 2;

// Every key of a bubble record that `convert_bubble` reads, and `type`,
// the record's own kind.
inline constexpr std::array<std::string_view, 8> kBubbleKeys{"bubbleId", "createdAt", "images",         "isThought",
                                                             "text",     "timestamp", "toolFormerData", "type"};

// Cursor's tool names onto the primary provider's; others unchanged.
std::string_view map_tool_name(std::string_view name);

// The message of a user (1) or assistant (2) bubble of composer
// `composer_id`; none for another kind or a bubble with nothing to show.
std::optional<records::QuorelMessage> convert_bubble(const Json& bubble, std::uint64_t kind,
                                                     std::string_view composer_id);

}  // namespace lorevane::providers::cursor
