/*
 * Builds the error block, adding its keys in byte order.
 */
#include "providers/kit/blocks.hpp"

namespace lorevane::providers::kit {

Json error_text_block(std::string text) {
  Json block = Json::object();
  block["is_error"] = true;
  block["text"] = std::move(text);
  block["type"] = "text";
  return block;
}

}  // namespace lorevane::providers::kit
