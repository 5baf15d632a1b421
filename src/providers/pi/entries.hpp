#pragma once
// A Pi or oh-my-pi session file read into messages: the header's session id
// and format version, ids and a linear chain for version 1 files, each
// message linked to its nearest earlier message ancestor, every branch kept
// in file order. The view mode makes messages; the statistics mode also
// makes usage-only records.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/message.hpp"
#include "utils/json.hpp"

namespace lorevane::providers::pi {

std::vector<records::QuorelMessage> parse_entries(std::string_view text, std::string_view provider, bool usage_only);

// One "message" entry; none without a message, a usable id, or for a custom
// message not marked for display.
std::optional<records::QuorelMessage> convert_message(const Json& entry, const std::string& session_id,
                                                      std::string_view provider);

// An entry that carries a usage object, as a "model_usage" record.
std::optional<records::QuorelMessage> convert_usage_entry(const Json& entry, const std::string& session_id,
                                                          std::string_view provider);

}  // namespace lorevane::providers::pi
