#include "providers/kit/record_elements.hpp"

#include <string>

#include "utils/json_parse.hpp"
#include "utils/lines.hpp"
#include "utils/text.hpp"

namespace lorevane::providers::kit {

namespace {

// Shallower than the dynamic value allows, so that whatever the fast parse
// takes the dynamic one would take too; deeper records go the long way.
constexpr std::size_t kFastDepth = utils::json_parse::kMaxDepth / 2;
static_assert(kFastDepth < utils::json_parse::kMaxDepth);
constexpr std::size_t kKeepBytes = std::size_t{8} << 20;

struct ThreadParser {
  simdjson::dom::parser parser;
  std::string copy;  // the line, padded as the parser needs
  bool ready = false;

  simdjson::dom::parser& get() {
    // The parser keeps the depth it was given as it grows.
    if (!ready && parser.allocate(64 * 1024, kFastDepth) == simdjson::SUCCESS) ready = true;
    return parser;
  }
  // A huge line's buffers are not kept by a long-lived worker thread.
  void trim() {
    if (parser.capacity() > kKeepBytes) {
      parser = simdjson::dom::parser();
      ready = false;
    }
    if (copy.capacity() > kKeepBytes) std::string().swap(copy);
  }
};

ThreadParser& thread_parser() {
  thread_local ThreadParser parser;
  return parser;
}

// The fast parse of `text` into the thread's parser, or none.
std::optional<Element> parse_fast(ThreadParser& fast, std::string_view text) {
  fast.copy.assign(text.data(), text.size());
  fast.copy.append(simdjson::SIMDJSON_PADDING, '\0');
  Element root;
  if (fast.get().parse(fast.copy.data(), text.size(), false).get(root) != simdjson::SUCCESS) return std::nullopt;
  return root;
}

// A value the long way handed on as an element of its written form (which
// the fast parse takes: its numbers are held and it is not too deep).
template <class Fn>
auto hand_on_written(const Json& value, Fn&& fn) {
  const std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
  simdjson::dom::parser parser;
  Element root;
  const bool parsed = parser.parse(text).get(root) == simdjson::SUCCESS;
  return fn(parsed, root);
}

bool records_the_long_way(std::string_view line, const RecordElementFn& on_record) {
  return for_each_line_record(line, [&](Json&& value) {
    return hand_on_written(value, [&](bool parsed, Element root) { return !parsed || on_record(root); });
  });
}

}  // namespace

bool for_each_record_element(std::string_view bytes, const JsonlOptions& options, const RecordElementFn& on_record) {
  ThreadParser& fast = thread_parser();
  bool go_on = true;
  for_each_line(bytes, [&](std::string_view line) {
    if (options.trim_unicode_space) line = utils::trim_unicode_whitespace(line);
    if (utils::is_blank_line(line)) return true;
    if (auto root = parse_fast(fast, line))
      go_on = on_record(*root);
    else
      go_on = records_the_long_way(line, on_record);
    return go_on;
  });
  fast.trim();
  return go_on;
}

bool with_json_element(std::string_view text, const std::function<void(Element value)>& on_value) {
  ThreadParser& fast = thread_parser();
  bool parsed = true;
  if (auto root = parse_fast(fast, text)) {
    on_value(*root);
  } else if (auto value = parse_json_text(text)) {
    parsed = hand_on_written(*value, [&](bool ok, Element written) {
      if (ok) on_value(written);
      return ok;
    });
  } else {
    parsed = false;
  }
  fast.trim();
  return parsed;
}

std::optional<Element> element_member(Element value, std::string_view key) {
  simdjson::dom::object obj;
  if (value.get(obj) != simdjson::SUCCESS) return std::nullopt;
  std::optional<Element> found;
  for (auto field : obj)
    if (field.key == key) found = field.value;
  return found;
}

std::optional<std::string_view> element_string_member(Element value, std::string_view key) {
  auto member = element_member(value, key);
  std::string_view text;
  if (!member || member->get(text) != simdjson::SUCCESS) return std::nullopt;
  return text;
}

bool element_member_is_true(Element value, std::string_view key) {
  auto member = element_member(value, key);
  bool flag = false;
  return member && member->get(flag) == simdjson::SUCCESS && flag;
}

}  // namespace lorevane::providers::kit
