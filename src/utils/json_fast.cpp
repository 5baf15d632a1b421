#include "utils/json_fast.hpp"

#include "utils/json_parse.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

namespace lorevane::utils::json_fast {

namespace {
simdjson::dom::parser& thread_parser() {
  thread_local simdjson::dom::parser parser;
  return parser;
}

// The fast parser refuses a number that 64 bits and a double cannot hold,
// and with it the whole record: such a text is parsed again with those
// numbers written as the dynamic parse reads them, so that only the fields
// that hold them are wrong. The element's strings live in the parser, not
// in the text, so the rewritten text need not outlive the parse.
simdjson::error_code retry_numbers(simdjson::error_code err, std::string_view text, simdjson::dom::parser& parser,
                                   Element& root) {
  if (err != simdjson::NUMBER_ERROR) return err;
  const auto held = json_parse::with_numbers_held(text);
  if (!held) return err;
  return parser.parse(held->data(), held->size(), true).get(root);
}
}  // namespace

Element parse(std::string_view text) { return parse(text, thread_parser()); }

void release_large_buffers() {
  // The parser keeps room for the longest text it has seen; a long-lived
  // worker thread would hold a huge line's buffers for good.
  constexpr std::size_t kKeep = std::size_t{8} << 20;
  simdjson::dom::parser& parser = thread_parser();
  if (parser.capacity() > kKeep) parser = simdjson::dom::parser();
}

Element parse(std::string_view text, simdjson::dom::parser& parser) {
  Element root;
  auto err = retry_numbers(parser.parse(text.data(), text.size(), true).get(root), text, parser, root);
  if (err != simdjson::SUCCESS) throw ReadError(simdjson::error_message(err));
  return root;
}

namespace {
constexpr std::size_t kKeepBelow = std::size_t{8} << 20;
thread_local simdjson::dom::parser shared_line_parser;
}  // namespace

simdjson::dom::parser& LineParser::parser_for(std::size_t size) {
  if (size < kKeepBelow) return shared_line_parser;
  if (!own_parser_) own_parser_ = std::make_unique<simdjson::dom::parser>();
  return *own_parser_;
}

simdjson::error_code LineParser::parse(std::string_view text, Element& root) {
  thread_local std::string shared_copy;
  std::string& copy = text.size() < kKeepBelow ? shared_copy : own_copy_;
  copy.assign(text.data(), text.size());
  copy.append(simdjson::SIMDJSON_PADDING, '\0');
  simdjson::dom::parser& parser = parser_for(text.size());
  return retry_numbers(parser.parse(copy.data(), text.size(), false).get(root), text, parser, root);
}

simdjson::error_code LineParser::parse_in_place(std::string_view text, Element& root) {
  simdjson::dom::parser& parser = parser_for(text.size());
  return retry_numbers(parser.parse(text.data(), text.size(), false).get(root), text, parser, root);
}

namespace {
template <class T>
T get_as(Element v) {
  T out{};
  // The caller has checked the type, so the get cannot fail.
  if (v.get(out) != simdjson::SUCCESS) return T{};
  return out;
}

Json scalar_to_json(Element v) {
  switch (v.type()) {
    case simdjson::dom::element_type::INT64:
      return Json(get_as<std::int64_t>(v));
    case simdjson::dom::element_type::UINT64:
      return Json(get_as<std::uint64_t>(v));
    case simdjson::dom::element_type::DOUBLE:
      return Json(get_as<double>(v));
    case simdjson::dom::element_type::STRING:
      return Json(std::string(get_as<std::string_view>(v)));
    case simdjson::dom::element_type::BOOL:
      return Json(get_as<bool>(v));
    default:
      return Json(nullptr);
  }
}
}  // namespace

std::string describe(Element v) {
  if (v.is_array()) return "sequence";
  if (v.is_object()) return "map";
  return utils::json_read::describe(scalar_to_json(v));
}

void fail_type(Element v, std::string_view expected) {
  throw ReadError(utils::json_read::invalid_type_described(describe(v), expected));
}

namespace {
Json to_json_at(Element v, std::size_t depth) {
  if ((v.is_array() || v.is_object()) && depth >= json_parse::kMaxDepth)
    throw ReadError(std::string(json_parse::kTooDeep));
  if (v.is_array()) {
    Json out = Json::array();
    simdjson::dom::array arr = get_as<simdjson::dom::array>(v);
    for (Element e : arr) out.push_back(to_json_at(e, depth + 1));
    return out;
  }
  if (v.is_object()) {
    std::vector<std::pair<std::string_view, Element>> members;
    simdjson::dom::object obj = get_as<simdjson::dom::object>(v);
    for (auto m : obj) members.emplace_back(m.key, m.value);
    std::stable_sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    Json out = Json::object();
    // The members are sorted and each key is kept once, so they are appended
    // without the map's search for the key; room for all of them is made
    // first, as the map's growth would copy (not move) the values so far.
    auto& map = out.get_ref<Json::object_t&>();
    map.reserve(members.size());
    for (std::size_t i = 0; i < members.size(); ++i) {
      // Of repeated keys, the last written one wins.
      if (i + 1 < members.size() && members[i + 1].first == members[i].first) continue;
      map.emplace_back(std::string(members[i].first), to_json_at(members[i].second, depth + 1));
    }
    return out;
  }
  return scalar_to_json(v);
}
}  // namespace

Json to_json(Element v) { return to_json_at(v, 0); }

std::string read_text(Element v) {
  std::string_view s;
  if (v.get(s) != simdjson::SUCCESS) fail_type(v, utils::json_read::Reader<std::string>::expected);
  return std::string(s);
}

bool read_flag(Element v) {
  bool b = false;
  if (v.get(b) != simdjson::SUCCESS) fail_type(v, utils::json_read::Reader<bool>::expected);
  return b;
}

double read_real(Element v) {
  if (!v.is_number()) fail_type(v, utils::json_read::Reader<double>::expected);
  switch (v.type()) {
    case simdjson::dom::element_type::INT64:
      return static_cast<double>(get_as<std::int64_t>(v));
    case simdjson::dom::element_type::UINT64:
      return static_cast<double>(get_as<std::uint64_t>(v));
    default:
      return get_as<double>(v);
  }
}

std::uint64_t read_count(Element v, std::uint64_t max, std::string_view expected) {
  switch (v.type()) {
    case simdjson::dom::element_type::UINT64: {
      auto u = get_as<std::uint64_t>(v);
      if (u > max) throw ReadError(utils::json_read::invalid_value(Json(u), expected));
      return u;
    }
    case simdjson::dom::element_type::INT64: {
      auto i = get_as<std::int64_t>(v);
      if (i < 0 || static_cast<std::uint64_t>(i) > max) throw ReadError(utils::json_read::invalid_value(Json(i), expected));
      return static_cast<std::uint64_t>(i);
    }
    default:
      fail_type(v, expected);
  }
}

}  // namespace lorevane::utils::json_fast
