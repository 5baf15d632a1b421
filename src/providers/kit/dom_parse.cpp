#include "providers/kit/dom_parse.hpp"

#include <string>

#include "utils/json_parse.hpp"

namespace lorevane::providers::kit {
namespace {

// Below the depth the dynamic value takes: what parses here builds there too.
constexpr std::size_t kMaxDepth = 500;
static_assert(kMaxDepth < utils::json_parse::kMaxDepth);
constexpr std::size_t kKeepBytes = std::size_t{8} << 20;

// The capacity grows with the texts; only the depth is fixed here. A parser
// that could not be made so parses nothing, and every text is then read
// the full way.
bool fresh(simdjson::dom::parser& p) {
  p = simdjson::dom::parser();
  return p.allocate(4096, kMaxDepth) == simdjson::SUCCESS;
}

struct Slot {
  simdjson::dom::parser parser;
  bool ready = fresh(parser);
  std::string copy;
};

Slot& slot(bool nested) {
  thread_local Slot s[2];
  return s[nested ? 1 : 0];
}

}  // namespace

DomParser::~DomParser() {
  Slot& s = slot(nested_);
  if (s.parser.capacity() > kKeepBytes) s.ready = fresh(s.parser);
  if (s.copy.capacity() > kKeepBytes) std::string().swap(s.copy);
}

bool DomParser::parse(std::string_view text, simdjson::dom::element& root) {
  Slot& s = slot(nested_);
  if (!s.ready) return false;
  s.copy.clear();
  s.copy.reserve(text.size() + simdjson::SIMDJSON_PADDING);
  s.copy.append(text.data(), text.size());
  s.copy.append(simdjson::SIMDJSON_PADDING, '\0');
  return s.parser.parse(s.copy.data(), text.size(), false).get(root) == simdjson::SUCCESS;
}

bool DomParser::parse_text(const std::string& text, simdjson::dom::element& root) {
  if (text.capacity() - text.size() < simdjson::SIMDJSON_PADDING) return parse(text, root);
  Slot& s = slot(nested_);
  if (!s.ready) return false;
  // The bytes past the end are read but never taken for part of the text.
  return s.parser.parse(text.data(), text.size(), false).get(root) == simdjson::SUCCESS;
}

}  // namespace lorevane::providers::kit
