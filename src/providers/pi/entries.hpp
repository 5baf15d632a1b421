#pragma once
// A Pi or oh-my-pi session file read into messages: the header's session id
// and format version, ids and a linear chain for version 1 files, each
// message linked to its nearest earlier message ancestor, every branch kept
// in file order. The view mode makes messages; the statistics mode also
// makes usage-only records. Each entry is converted from the fast parser's
// element, building only the values the messages keep.
#include <string_view>
#include <vector>

#include "records/message.hpp"

namespace lorevane::providers::pi {

std::vector<records::QuorelMessage> parse_entries(std::string_view text, std::string_view provider, bool usage_only);

}  // namespace lorevane::providers::pi
