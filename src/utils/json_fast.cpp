#include "utils/json_fast.hpp"

#include "utils/json_parse.hpp"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <tuple>
#include <utility>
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
using Member = std::pair<std::string_view, Element>;

// The members of the objects being converted, each object's above those of
// the objects that hold it: one buffer for a whole record, where a list per
// object (and the sort's own buffer) was an allocation for every object.
thread_local std::vector<Member> open_members;

// The order of string_view's `<` (bytes compared unsigned). The keys of a
// record mostly differ in their first byte, which is compared here without
// the call to compare the rest.
bool key_before(std::string_view a, std::string_view b) {
  if (!a.empty() && !b.empty() && a[0] != b[0])
    return static_cast<unsigned char>(a[0]) < static_cast<unsigned char>(b[0]);
  return a < b;
}

// Stable, by key bytes: repeated keys stay in the order written.
void sort_members(std::vector<Member>& members, std::size_t from) {
  const auto first = members.begin() + static_cast<std::ptrdiff_t>(from);
  if (members.size() - from > 16) {
    std::stable_sort(first, members.end(), [](const Member& a, const Member& b) { return key_before(a.first, b.first); });
    return;
  }
  for (auto it = first + (first != members.end()); it < members.end(); ++it) {
    Member m = *it;
    auto at = it;
    for (; at != first && key_before(m.first, (at - 1)->first); --at) *at = *(at - 1);
    *at = m;
  }
}

Json to_json_at(Element v, std::size_t depth) {
  switch (v.type()) {
    case simdjson::dom::element_type::ARRAY: {
      if (depth >= json_parse::kMaxDepth) throw ReadError(std::string(json_parse::kTooDeep));
      const simdjson::dom::array arr = get_as<simdjson::dom::array>(v);
      Json out = Json::array();
      // Room for every element first: the vector's growth moves the ones so far.
      auto& elements = out.get_ref<Json::array_t&>();
      elements.reserve(arr.size());
      for (Element e : arr) elements.push_back(to_json_at(e, depth + 1));
      return out;
    }
    case simdjson::dom::element_type::OBJECT: {
      if (depth >= json_parse::kMaxDepth) throw ReadError(std::string(json_parse::kTooDeep));
      std::vector<Member>& members = open_members;
      const std::size_t from = members.size();
      const simdjson::dom::object obj = get_as<simdjson::dom::object>(v);
      for (auto m : obj) members.emplace_back(m.key, m.value);
      sort_members(members, from);
      const std::size_t count = members.size() - from;
      Json out = Json::object();
      // The members are sorted and each key is kept once, so they are appended
      // without the map's search for the key; room for all of them is made
      // first, as the map's growth would copy (not move) the values so far.
      auto& map = out.get_ref<Json::object_t&>();
      map.reserve(count);
      for (std::size_t i = 0; i < count; ++i) {
        // Copied out: converting the value adds members above and may move them.
        const Member m = members[from + i];
        // Of repeated keys, the last written one wins.
        if (i + 1 < count && members[from + i + 1].first == m.first) continue;
        map.emplace_back(std::piecewise_construct, std::forward_as_tuple(m.first.data(), m.first.size()),
                         std::forward_as_tuple(to_json_at(m.second, depth + 1)));
      }
      members.resize(from);
      return out;
    }
    case simdjson::dom::element_type::STRING:
      // Made from the parser's bytes in place, not through a string first.
      return Json(get_as<std::string_view>(v));
    default:
      return scalar_to_json(v);
  }
}
}  // namespace

Json to_json(Element v) {
  // A conversion cut short by a nesting too deep leaves its members behind.
  open_members.clear();
  Json out = to_json_at(v, 0);
  // A thread keeps room for a record's members up to this many.
  constexpr std::size_t kKeep = std::size_t{1} << 16;
  if (open_members.capacity() > kKeep) std::vector<Member>().swap(open_members);
  return out;
}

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
