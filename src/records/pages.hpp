#pragma once
// One page of session rows and one page of messages, as every provider's
// lists and message loads answer them.
#include <cstdint>
#include <string>
#include <vector>

#include "records/message.hpp"
#include "records/session.hpp"

namespace lorevane::records {

struct SessionPage {
  std::vector<QuorelSession> sessions;  // newest first
  std::uint64_t total = 0;
  std::uint64_t offset = 0;
  std::uint64_t limit = 0;
  std::uint64_t next_offset = 0;
  bool has_more = false;
};

// One page of the whole chain. `next_offset` counts the visible lines the
// page covers, so that following it never repeats or skips a message even
// when a visible line cannot be converted.
struct MessagePage {
  std::vector<QuorelMessage> messages;  // oldest first
  std::uint64_t total_count = 0;
  bool has_more = false;
  std::uint64_t next_offset = 0;
};

// The page's answer as compact JSON text appended to `out`: the keys
// "messages", "total_count", "has_more" and "next_offset", the bytes its
// JSON tree would be written as.
void append_json(std::string& out, const MessagePage& page);

}  // namespace lorevane::records
