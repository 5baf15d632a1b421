#include "records/pages.hpp"

namespace lorevane::records {

void append_json(std::string& out, const MessagePage& page) {
  out += "{\"messages\":[";
  for (std::size_t i = 0; i < page.messages.size(); ++i) {
    if (i > 0) out += ',';
    append_json(out, page.messages[i]);
  }
  out += "],\"total_count\":";
  out += std::to_string(page.total_count);
  out += ",\"has_more\":";
  out += page.has_more ? "true" : "false";
  out += ",\"next_offset\":";
  out += std::to_string(page.next_offset);
  out += '}';
}

}  // namespace lorevane::records
