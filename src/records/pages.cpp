/*
 * Builds the page's JSON text by hand in a fixed key order, leaving the messages array to the
 * overload for message lists.
 */
#include "records/pages.hpp"

namespace lorevane::records {

void append_json(std::string& out, const MessagePage& page) {
  out += "{\"messages\":";
  append_json(out, page.messages);
  out += ",\"total_count\":";
  out += std::to_string(page.total_count);
  out += ",\"has_more\":";
  out += page.has_more ? "true" : "false";
  out += ",\"next_offset\":";
  out += std::to_string(page.next_offset);
  out += '}';
}

}  // namespace lorevane::records
