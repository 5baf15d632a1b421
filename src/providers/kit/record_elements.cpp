#include "providers/kit/record_elements.hpp"

#include <memory>
#include <string>
#include <vector>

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
  std::string copy;  // the text, padded as the parser needs
  bool ready = false;

  simdjson::dom::parser& get() {
    // The parser keeps the depth it was given as it grows.
    if (!ready && parser.allocate(64 * 1024, kFastDepth) == simdjson::SUCCESS) ready = true;
    return parser;
  }
  // A huge text's buffers are not kept by a long-lived worker thread.
  void trim() {
    if (parser.capacity() > kKeepBytes) {
      parser = simdjson::dom::parser();
      ready = false;
    }
    if (copy.capacity() > kKeepBytes) std::string().swap(copy);
  }
};

// One of the thread's parsers for each read open on it: a text read while
// another text's elements are walked gets a parser of its own, as a parse
// with the first would end that walk. Its buffers are trimmed as it ends.
class OpenParser {
 public:
  OpenParser() {
    if (open_ == parsers_.size()) parsers_.push_back(std::make_unique<ThreadParser>());
    fast_ = parsers_[open_++].get();
  }
  OpenParser(const OpenParser&) = delete;
  OpenParser& operator=(const OpenParser&) = delete;
  ~OpenParser() {
    fast_->trim();
    --open_;
  }
  ThreadParser& operator*() const { return *fast_; }

 private:
  ThreadParser* fast_;
  static thread_local std::vector<std::unique_ptr<ThreadParser>> parsers_;
  static thread_local std::size_t open_;
};
thread_local std::vector<std::unique_ptr<ThreadParser>> OpenParser::parsers_;
thread_local std::size_t OpenParser::open_ = 0;

// The fast parse of `text` into the thread's parser, or none.
std::optional<Element> parse_fast(ThreadParser& fast, std::string_view text) {
  // Room for the padding first: growing for it would copy the text twice.
  fast.copy.clear();
  fast.copy.reserve(text.size() + simdjson::SIMDJSON_PADDING);
  fast.copy.append(text.data(), text.size());
  fast.copy.append(simdjson::SIMDJSON_PADDING, '\0');
  Element root;
  if (fast.get().parse(fast.copy.data(), text.size(), false).get(root) != simdjson::SUCCESS) return std::nullopt;
  return root;
}

// The same where the text lies, when its string has room for the padding
// past its end (the bytes there are read, never taken for the text's).
std::optional<Element> parse_fast(ThreadParser& fast, const std::string& text) {
  if (text.capacity() - text.size() < simdjson::SIMDJSON_PADDING) return parse_fast(fast, std::string_view(text));
  Element root;
  if (fast.get().parse(text.data(), text.size(), false).get(root) != simdjson::SUCCESS) return std::nullopt;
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
  const OpenParser fast;
  bool go_on = true;
  for_each_line(bytes, [&](std::string_view line) {
    if (options.trim_unicode_space) line = utils::trim_unicode_whitespace(line);
    if (utils::is_blank_line(line)) return true;
    if (auto root = parse_fast(*fast, line))
      go_on = on_record(*root);
    else
      go_on = records_the_long_way(line, on_record);
    return go_on;
  });
  return go_on;
}

namespace {

// Text followed by readable bytes enough for the parser's padding.
struct InPlace {
  std::string_view text;
};

std::optional<Element> parse_fast(ThreadParser& fast, InPlace in_place) {
  Element root;
  if (fast.get().parse(in_place.text.data(), in_place.text.size(), false).get(root) != simdjson::SUCCESS)
    return std::nullopt;
  return root;
}

std::string_view text_of(std::string_view text) { return text; }
std::string_view text_of(InPlace in_place) { return in_place.text; }

template <class Text>
bool with_element(const Text& text, const std::function<void(Element value)>& on_value) {
  const OpenParser fast;
  if (auto root = parse_fast(*fast, text)) {
    on_value(*root);
    return true;
  }
  auto value = parse_json_text(text_of(text));
  if (!value) return false;
  return hand_on_written(*value, [&](bool ok, Element written) {
    if (ok) on_value(written);
    return ok;
  });
}

}  // namespace

bool with_json_element(std::string_view text, const std::function<void(Element value)>& on_value) {
  return with_element(text, on_value);
}

bool with_json_element_in_place(std::string_view text, const std::function<void(Element value)>& on_value) {
  return with_element(InPlace{text}, on_value);
}

bool with_fast_json_element(std::string_view text, const std::function<void(Element value)>& on_value) {
  const OpenParser fast;
  auto root = parse_fast(*fast, text);
  if (root) on_value(*root);
  return root.has_value();
}

bool with_json_element(const std::string& text, const std::function<void(Element value)>& on_value) {
  return with_element(text, on_value);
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
