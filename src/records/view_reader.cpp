/*
 * Fills one slot per declared field of a Spec from JSON text, with two engines that share the
 * scalar rules, the field lookup and the missing-key check. The streaming engine receives parser
 * events in Sax, which sends each to a skip counter, a dynamic value being built, or the top of a
 * frame stack. The simdjson engine parses the text into an element tree first, then walks it
 * recursively through walk_object and take. read_fast picks between them. The container,
 * duplicate-key and depth rules are written once per engine, so a change to one needs the matching
 * change in the other.
 */
#include "records/view_reader.hpp"

#include <simdjson.h>

#include <iterator>
#include <stdexcept>

#include "utils/json_fast.hpp"
#include "utils/json_read.hpp"

namespace lorevane::records::view {

// The accessors index by the field's position in its spec, without a bounds check. They answer
// empty both for an absent value and for a slot of another type: a number field read through
// unsigned_int gives nothing, because its slot holds a double.
std::optional<std::string> Values::text(std::size_t i) const {
  if (auto* s = std::get_if<std::string>(&slots[i])) return *s;
  return std::nullopt;
}
std::optional<bool> Values::flag(std::size_t i) const {
  if (auto* b = std::get_if<bool>(&slots[i])) return *b;
  return std::nullopt;
}
std::optional<double> Values::number(std::size_t i) const {
  if (auto* d = std::get_if<double>(&slots[i])) return *d;
  return std::nullopt;
}
std::optional<std::uint64_t> Values::unsigned_int(std::size_t i) const {
  if (auto* u = std::get_if<std::uint64_t>(&slots[i])) return *u;
  return std::nullopt;
}
// Also the accessor for text_list and text_map fields, whose slots hold a Json array or object.
std::optional<Json> Values::json(std::size_t i) const {
  if (auto* j = std::get_if<Json>(&slots[i])) return *j;
  return std::nullopt;
}
// The pointer is borrowed: the slot's shared_ptr owns the record, so it must not outlive the last
// owner.
const Values* Values::nested(std::size_t i) const {
  if (auto* p = std::get_if<std::shared_ptr<Values>>(&slots[i])) return p->get();
  return nullptr;
}
const ValuesList* Values::list(std::size_t i) const { return std::get_if<ValuesList>(&slots[i]); }

namespace {

constexpr std::string_view kRecursion = "recursion limit exceeded";

std::string_view expected_of(const Field& f) {
  if (!f.expected.empty()) return f.expected;
  switch (f.kind) {
    case Kind::text:
      return "a string";
    case Kind::flag:
      return "a boolean";
    case Kind::number:
      return "f64";
    case Kind::unsigned_int:
      // Only the exact 32-bit limit is called "u32"; a field with any other max is reported as
      // "u64".
      return f.max == UINT32_MAX ? "u32" : "u64";
    case Kind::nested:
      return f.nested->name;
    case Kind::nested_list:
      return "a sequence";
    case Kind::nested_map:
      return "a map";
    case Kind::text_list:
      return "a sequence";
    case Kind::text_map:
      return "a map";
    default:
      return "any valid JSON value";
  }
}

// The index found here is also the slot index and the bit in the seen mask, so all three follow
// declaration order.
int find_field(const Spec& spec, std::string_view key) {
  for (std::size_t i = 0; i < spec.fields.size(); ++i)
    if (spec.fields[i].key == key) return static_cast<int>(i);
  return -1;
}

// Bit i of seen stands for field i, so a spec can declare at most 64 fields. With fields 0 and 2
// required and seen = 0b011, field 0 passes, but 0b011 & 0b100 is 0, so field 2 is reported. Only
// the first missing key is named.
std::optional<std::string> first_missing(const Spec& spec, std::uint64_t seen) {
  for (std::size_t i = 0; i < spec.fields.size(); ++i)
    if (spec.fields[i].required && !(seen & (std::uint64_t{1} << i)))
      return utils::json_read::missing_field(spec.fields[i].key);
  return std::nullopt;
}

// The one rule for a scalar given to a declared field; both engines use it.
std::optional<std::string> store_scalar(const Field& f, Slot& slot, Json v) {
  // Null is settled before the kind is looked at: an optional field keeps an empty slot, a
  // required one fails, and this holds for dynamic and record fields too.
  if (v.is_null()) {
    if (f.required) return utils::json_read::invalid_type(v, expected_of(f));
    return std::nullopt;
  }
  switch (f.kind) {
    case Kind::text:
      if (!v.is_string()) return utils::json_read::invalid_type(v, expected_of(f));
      slot = std::move(v.get_ref<std::string&>());
      return std::nullopt;
    case Kind::flag:
      if (!v.is_boolean()) return utils::json_read::invalid_type(v, expected_of(f));
      slot = v.get<bool>();
      return std::nullopt;
    case Kind::number:
      if (!v.is_number()) return utils::json_read::invalid_type(v, expected_of(f));
      // Integers are accepted here as well; one beyond 2^53 may be rounded by the conversion to
      // double.
      slot = v.get<double>();
      return std::nullopt;
    case Kind::unsigned_int:
      try {
        slot = utils::json_read::read_unsigned(v, f.max, expected_of(f));
      } catch (const utils::json_read::ReadError& e) {
        return std::string(e.what());
      }
      return std::nullopt;
    case Kind::dynamic:
    case Kind::record:
      slot = std::move(v);
      return std::nullopt;
    // The kinds left are nested, the lists and the maps, none of which a scalar can satisfy.
    default:
      return utils::json_read::invalid_type(v, expected_of(f));
  }
}

// An empty container is enough for an error message, since invalid_type needs a value to describe;
// it is also the starting point for containers that are kept.
Json container_stub(bool is_object) { return is_object ? Json::object() : Json::array(); }

constexpr std::string_view kText = "a string";
constexpr std::string_view kMap = "a map";

// ---- streaming engine ------------------------------------------------------

// Iterator over the text that publishes how far the lexer has read, so that
// errors raised by the handler can name their position.
struct CursorIter {
  using iterator_category = std::forward_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  const char** shared = nullptr;  // the begin iterator moves this one
  const char* fixed = nullptr;    // the end iterator stays put

  // Copies of the begin iterator share one position, so the parser may hold its own copy and still
  // move the cursor that fail() reads. The two iterators are equal once that cursor reaches the
  // end of the text.
  const char* at() const { return shared ? *shared : fixed; }
  reference operator*() const { return *at(); }
  CursorIter& operator++() {
    ++*shared;
    return *this;
  }
  CursorIter operator++(int) {
    auto copy = *this;
    ++*shared;
    return copy;
  }
  bool operator==(const CursorIter& o) const { return at() == o.at(); }
};

// Each event is handled by the first active state in the order skip_, build_, top frame, and every
// handler must test them in that order. skip_ and build_ are never active together: each starts
// only from a view frame while the other is idle.
class Sax {
 public:
  // With `root_list` the whole text is a map of `spec` records.
  Sax(std::string_view text, const Spec& spec, Options options, const char* const* cursor, Values& root,
      ValuesList* root_list = nullptr)
      : text_(text), spec_(spec), options_(options), cursor_(cursor), root_(root), root_list_(root_list) {}

  // Inside a skipped value the scalar is dropped before a Json is made; returning true tells the
  // parser to go on. Returning false from any handler stops the parse.
  bool null() { return skip_ > 0 || scalar(Json()); }
  bool boolean(bool b) { return skip_ > 0 || scalar(Json(b)); }
  bool number_integer(std::int64_t v) { return skip_ > 0 || scalar(Json(v)); }
  bool number_unsigned(std::uint64_t v) { return skip_ > 0 || scalar(Json(v)); }
  bool number_float(double v, const std::string&) { return skip_ > 0 || scalar(Json(v)); }
  bool string(std::string& s) { return skip_ > 0 || scalar(Json(std::move(s))); }
  bool binary(Json::binary_t&) { return fail("unexpected binary value"); }
  bool start_object(std::size_t) { return open(true); }
  bool start_array(std::size_t) { return open(false); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(std::string& k) {
    if (skip_ > 0) return true;
    if (!build_.empty()) {
      // The previous member was inserted before this key arrives, so contains() sees every earlier
      // key of the same object.
      if (build_strict_ && build_.back()->contains(k)) return fail(utils::json_read::duplicate_field(k));
      build_keys_.back() = std::move(k);
      return true;
    }
    Frame& f = frames_.back();
    if (f.type == Frame::map) {
      // The key is stored before its item; a value that is not an object fails the read, so keys
      // and items stay the same length in a finished list.
      f.list->keys.push_back(std::move(k));
      return true;
    }
    if (f.type == Frame::texts) {
      f.key = std::move(k);
      return true;
    }
    int idx = find_field(*f.spec, k);
    if (idx < 0) {
      f.pending = kSkip;
      return true;
    }
    auto bit = std::uint64_t{1} << idx;
    // The bit is set by the key, not by its value, so {"a":null,"a":1} is a repeated field even
    // though the null left the slot empty.
    if (f.seen & bit) return fail(utils::json_read::duplicate_field(k));
    f.seen |= bit;
    f.pending = idx;
    return true;
  }

  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e) {
    std::string what = e.what();
    auto bracket = what.find("] ");
    if (bracket != std::string::npos) what.erase(0, bracket + 2);
    auto colon = what.find(": ");
    if (what.starts_with("parse error") && colon != std::string::npos) what.erase(0, colon + 2);
    // The parser's position counts the characters read, so the last one read lies at position - 1;
    // the zero case keeps the unsigned subtraction from wrapping.
    error_ = what + utils::json_read::position_suffix(text_, position == 0 ? 0 : position - 1);
    return false;
  }

  const std::optional<std::string>& error() const { return error_; }

 private:
  static constexpr int kNone = -1;
  static constexpr int kSkip = -2;

  struct Frame {
    enum Type { view, sequence, map, texts } type;
    // For a view frame this is the record being read; for a sequence or map it is the record of
    // each item. Nothing reads it in a texts frame.
    const Spec* spec;
    Values* out = nullptr;
    ValuesList* list = nullptr;
    std::uint64_t seen = 0;
    // Set by key() and consumed by the very next scalar or container: a field index, or kSkip for
    // an undeclared key.
    int pending = kNone;
    Json* target = nullptr;  // the array or object a texts frame fills
    std::string key = {};    // its pending key
  };

  std::string_view top_name() const { return root_list_ ? kMap : spec_.name; }

  bool fail(std::string message) {
    // The cursor is where the lexer has read to, so the position named is the end of the offending
    // token or just beyond it, not its start.
    auto offset = static_cast<std::size_t>(*cursor_ - text_.data());
    error_ = std::move(message) + utils::json_read::position_suffix(text_, offset);
    return false;
  }

  // Inserts a value into the dynamic value being built; gives the stored copy.
  Json* insert(Json v) {
    Json& top = *build_.back();
    if (top.is_array()) {
      top.push_back(std::move(v));
      return &top.back();
    }
    // In an object a repeated key finds the existing member and overwrites it, which gives
    // last-wins for dynamic values; record values were already refused in key().
    Json& slot = top[build_keys_.back()];
    slot = std::move(v);
    return &slot;
  }

  void push_view(const Spec* spec, Values* out) {
    // All slots are made before any child is opened, so the pointers that frames and build_target_
    // keep into them stay valid.
    out->slots.resize(spec->fields.size());
    frames_.push_back(Frame{Frame::view, spec, out});
  }

  bool scalar(Json v) {
    if (!build_.empty()) {
      insert(std::move(v));
      return true;
    }
    // No open frame means the whole text is a bare scalar.
    if (frames_.empty()) return fail(utils::json_read::invalid_type(v, top_name()));
    Frame& f = frames_.back();
    if (f.type == Frame::texts) {
      if (!v.is_string()) return fail(utils::json_read::invalid_type(v, kText));
      if (f.target->is_array())
        f.target->push_back(std::move(v));
      else
        (*f.target)[f.key] = std::move(v);
      return true;
    }
    // A scalar, null included, cannot be an item of a list or map of records.
    if (f.type != Frame::view) return fail(utils::json_read::invalid_type(v, f.spec->name));
    int idx = f.pending;
    f.pending = kNone;
    if (idx == kSkip) return true;
    if (auto e = store_scalar(f.spec->fields[idx], f.out->slots[idx], std::move(v))) return fail(std::move(*e));
    return true;
  }

  bool open(bool is_object) {
    // Counts every open container, skipped ones included, and close() undoes it. The root makes it
    // 1, so 127 levels of kept values pass and the 128th fails.
    ++depth_;
    if (skip_ > 0) {
      // Within a skipped value only the nesting is tracked, so that close() can tell which bracket
      // ends it.
      ++skip_;
      if (options_.limit_skipped_depth && depth_ > kMaxDepth) return fail(std::string(kRecursion));
      return true;
    }
    if (frames_.empty() && build_.empty()) {
      if (!is_object) return fail(utils::json_read::invalid_type(container_stub(false), top_name()));
      if (root_list_)
        frames_.push_back(Frame{Frame::map, &spec_, nullptr, root_list_});
      else
        push_view(&spec_, &root_);
      return true;
    }
    if (!build_.empty()) {
      if (depth_ > kMaxDepth) return fail(std::string(kRecursion));
      // The child is stored in its parent first and then filled through the pointer. The parent
      // gains no further member until the child is closed, so the pointer cannot dangle.
      Json* child = insert(container_stub(is_object));
      build_.push_back(child);
      build_keys_.emplace_back();
      return true;
    }
    Frame& f = frames_.back();
    if (f.type == Frame::texts) return fail(utils::json_read::invalid_type(container_stub(is_object), kText));
    if (f.type != Frame::view) {
      if (!is_object) return fail(utils::json_read::invalid_type(container_stub(false), f.spec->name));
      if (depth_ > kMaxDepth) return fail(std::string(kRecursion));
      ValuesList* list = f.list;
      // Array items get an empty key so that keys and items can be walked with one index for both
      // lists and maps.
      if (f.type == Frame::sequence) list->keys.emplace_back();
      const Spec* spec = f.spec;
      // Growing items may move earlier records, but those are already closed, and no frame points
      // at them any more.
      push_view(spec, &list->items.emplace_back());
      return true;
    }
    int idx = f.pending;
    f.pending = kNone;
    if (idx == kSkip) {
      // For the undeclared value [[],{}] the counter runs 1, 2, 1, 2, 1, 0; at 0 the enclosing
      // view takes events again.
      skip_ = 1;
      if (options_.limit_skipped_depth && depth_ > kMaxDepth) return fail(std::string(kRecursion));
      return true;
    }
    if (depth_ > kMaxDepth) return fail(std::string(kRecursion));
    const Field& field = f.spec->fields[idx];
    Slot& slot = f.out->slots[idx];
    switch (field.kind) {
      case Kind::dynamic:
      case Kind::record:
        // The value grows in build_root_ and reaches the slot only when its outermost bracket
        // closes. The flag set here applies to every object inside it.
        build_root_ = container_stub(is_object);
        build_target_ = &slot;
        build_strict_ = field.kind == Kind::record;
        build_.push_back(&build_root_);
        build_keys_.emplace_back();
        return true;
      case Kind::nested: {
        if (!is_object) return fail(utils::json_read::invalid_type(container_stub(false), expected_of(field)));
        auto values = std::make_shared<Values>();
        Values* raw = values.get();
        slot = std::move(values);
        push_view(field.nested, raw);
        return true;
      }
      case Kind::nested_list:
      case Kind::nested_map: {
        bool want_object = field.kind == Kind::nested_map;
        if (is_object != want_object) return fail(utils::json_read::invalid_type(container_stub(is_object), expected_of(field)));
        // The slot is filled before any item arrives, so an empty array or object counts as
        // present, unlike an absent key.
        slot = ValuesList{};
        frames_.push_back(Frame{want_object ? Frame::map : Frame::sequence, field.nested, nullptr,
                                &std::get<ValuesList>(slot)});
        return true;
      }
      case Kind::text_list:
      case Kind::text_map: {
        bool want_object = field.kind == Kind::text_map;
        if (is_object != want_object) return fail(utils::json_read::invalid_type(container_stub(is_object), expected_of(field)));
        slot = container_stub(is_object);
        Frame texts{Frame::texts, f.spec};
        texts.target = &std::get<Json>(slot);
        frames_.push_back(std::move(texts));
        return true;
      }
      default:
        return fail(utils::json_read::invalid_type(container_stub(is_object), expected_of(field)));
    }
  }

  bool close() {
    --depth_;
    if (skip_ > 0) {
      --skip_;
      return true;
    }
    // build_ and build_keys_ move in step, one entry per open container. When the last goes, the
    // finished value is moved to its slot and later events return to the frames.
    if (!build_.empty()) {
      build_.pop_back();
      build_keys_.pop_back();
      if (build_.empty()) {
        *build_target_ = std::move(build_root_);
        build_root_ = Json();
      }
      return true;
    }
    Frame f = frames_.back();
    frames_.pop_back();
    if (f.type == Frame::view) {
      // Required keys can be judged only when the object ends, so the position in this error is
      // that of the closing brace.
      if (auto e = first_missing(*f.spec, f.seen)) return fail(std::move(*e));
    }
    return true;
  }

  std::string_view text_;
  const Spec& spec_;
  Options options_;
  const char* const* cursor_;
  Values& root_;
  ValuesList* root_list_;
  std::optional<std::string> error_;

  int depth_ = 0;
  int skip_ = 0;
  std::vector<Frame> frames_;
  std::vector<Json*> build_;
  std::vector<std::string> build_keys_;
  Json build_root_;
  Slot* build_target_ = nullptr;
  bool build_strict_ = false;
};

// ---- simdjson engine -------------------------------------------------------

namespace dom = simdjson::dom;

// Carries a message out of any depth of the simdjson walk; read_parsed catches it and returns it
// as an Error.
struct Fail : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Each value_unsafe is covered by the type switch. The default serves null, as callers sort out
// arrays and objects first. simdjson reports an integer as INT64 whenever it fits, so 5 becomes a
// signed Json here but an unsigned one in the streaming engine; code that tests number types must
// accept both.
Json scalar_json(dom::element e) {
  switch (e.type()) {
    case dom::element_type::STRING:
      return Json(std::string(e.get_string().value_unsafe()));
    case dom::element_type::INT64:
      return Json(e.get_int64().value_unsafe());
    case dom::element_type::UINT64:
      return Json(e.get_uint64().value_unsafe());
    case dom::element_type::DOUBLE:
      return Json(e.get_double().value_unsafe());
    case dom::element_type::BOOL:
      return Json(e.get_bool().value_unsafe());
    default:
      return Json();
  }
}

// The depth passed in is that of e itself. It is checked before descending, which also bounds the
// recursion.
Json to_json(dom::element e, int depth, bool strict) {
  if (e.is_array()) {
    if (depth > kMaxDepth) throw Fail(std::string(kRecursion));
    Json out = Json::array();
    for (dom::element item : dom::array(e.get_array().value_unsafe())) out.push_back(to_json(item, depth + 1, strict));
    return out;
  }
  if (e.is_object()) {
    if (depth > kMaxDepth) throw Fail(std::string(kRecursion));
    Json out = Json::object();
    for (auto member : dom::object(e.get_object().value_unsafe())) {
      std::string key(member.key);
      if (strict && out.contains(key)) throw Fail(utils::json_read::duplicate_field(key));
      // Without strict, a later member replaces an earlier one of the same name, as insert() does
      // when streaming.
      out[key] = to_json(member.value, depth + 1, strict);
    }
    return out;
  }
  return scalar_json(e);
}

void walk_object(dom::element e, const Spec& spec, Values& out, int depth);

void take(const Field& f, Slot& slot, dom::element e, int depth) {
  bool is_object = e.is_object();
  if (!is_object && !e.is_array()) {
    if (auto err = store_scalar(f, slot, scalar_json(e))) throw Fail(*err);
    return;
  }
  // Depth counts as in the streaming engine. In {"a":[{"b":[1]}]} with a as a nested_list, the
  // root is 1, the array 2, the item 3 and the inner array 4, which is why items are walked with
  // inner + 1.
  int inner = depth + 1;
  if (inner > kMaxDepth) throw Fail(std::string(kRecursion));
  switch (f.kind) {
    case Kind::dynamic:
    case Kind::record:
      slot = to_json(e, inner, f.kind == Kind::record);
      return;
    case Kind::nested: {
      if (!is_object) throw Fail(utils::json_read::invalid_type(Json::array(), expected_of(f)));
      auto values = std::make_shared<Values>();
      walk_object(e, *f.nested, *values, inner);
      slot = std::move(values);
      return;
    }
    case Kind::nested_list:
    case Kind::nested_map: {
      bool want_object = f.kind == Kind::nested_map;
      if (is_object != want_object) throw Fail(utils::json_read::invalid_type(container_stub(is_object), expected_of(f)));
      ValuesList list;
      auto add = [&](dom::element item) {
        if (!item.is_object()) {
          Json found = item.is_array() ? Json::array() : scalar_json(item);
          throw Fail(utils::json_read::invalid_type(found, f.nested->name));
        }
        walk_object(item, *f.nested, list.items.emplace_back(), inner + 1);
      };
      if (want_object) {
        for (auto member : dom::object(e.get_object().value_unsafe())) {
          list.keys.emplace_back(member.key);
          add(member.value);
        }
      } else {
        for (dom::element item : dom::array(e.get_array().value_unsafe())) {
          list.keys.emplace_back();
          add(item);
        }
      }
      slot = std::move(list);
      return;
    }
    case Kind::text_list:
    case Kind::text_map: {
      bool want_object = f.kind == Kind::text_map;
      if (is_object != want_object) throw Fail(utils::json_read::invalid_type(container_stub(is_object), expected_of(f)));
      Json out = container_stub(is_object);
      auto add = [&](dom::element item) -> Json {
        if (item.type() == dom::element_type::STRING) return scalar_json(item);
        Json found = item.is_array() ? Json::array() : item.is_object() ? Json::object() : scalar_json(item);
        throw Fail(utils::json_read::invalid_type(found, kText));
      };
      if (want_object) {
        for (auto member : dom::object(e.get_object().value_unsafe())) out[std::string(member.key)] = add(member.value);
      } else {
        for (dom::element item : dom::array(e.get_array().value_unsafe())) out.push_back(add(item));
      }
      slot = std::move(out);
      return;
    }
    default:
      throw Fail(utils::json_read::invalid_type(container_stub(is_object), expected_of(f)));
  }
}

void walk_object(dom::element e, const Spec& spec, Values& out, int depth) {
  if (depth > kMaxDepth) throw Fail(std::string(kRecursion));
  out.slots.resize(spec.fields.size());
  std::uint64_t seen = 0;
  for (auto member : dom::object(e.get_object().value_unsafe())) {
    int idx = find_field(spec, member.key);
    // An undeclared value is not visited at all, so its depth is not measured here.
    if (idx < 0) continue;
    auto bit = std::uint64_t{1} << idx;
    if (seen & bit) throw Fail(utils::json_read::duplicate_field(member.key));
    seen |= bit;
    take(spec.fields[idx], out.slots[idx], member.value, depth);
  }
  if (auto err = first_missing(spec, seen)) throw Fail(*err);
}

Result<Values> read_parsed(dom::element root, const Spec& spec) {
  if (!root.is_object()) {
    Json found = root.is_array() ? Json::array() : scalar_json(root);
    return Error(utils::json_read::invalid_type(found, spec.name));
  }
  Values out;
  try {
    // The root object is level 1, the same start as depth_ has after the first open().
    walk_object(root, spec, out, 1);
  } catch (const Fail& f) {
    return Error(f.what());
  }
  return out;
}

}  // namespace

namespace {
// Streams the text through the handler; with `list` the text is a map.
Result<void> stream(std::string_view text, const Spec& spec, Options options, Values& root, ValuesList* list) {
  const char* cursor = text.data();
  Sax sax(text, spec, options, &cursor, root, list);
  CursorIter first{&cursor, nullptr};
  CursorIter last{nullptr, text.data() + text.size()};
  bool parsed = Json::sax_parse(first, last, &sax);
  // The handler's message comes first because sax_parse itself only answers true or false.
  if (sax.error()) return Error(*sax.error());
  if (!parsed) return Error("invalid JSON");
  return ok();
}
}  // namespace

Result<Values> read_text(std::string_view text, const Spec& spec, Options options) {
  Values root;
  LRV_TRY(stream(text, spec, options, root, nullptr));
  return root;
}

Result<ValuesList> read_text_map(std::string_view text, const Spec& spec, Options options) {
  // The handler needs a record to refer to, but with a root list it never writes to this one.
  Values unused;
  ValuesList root;
  LRV_TRY(stream(text, spec, options, unused, &root));
  return root;
}

static_assert(simdjson::SIMDJSON_PADDING <= 64, "a padded text promises 64 readable bytes after it");

Result<Values> read_fast(std::string_view text, const Spec& spec, Options options) {
  // Only the streaming engine measures the depth of skipped values, so records that cap them never
  // take the fast path.
  if (options.limit_skipped_depth) return read_text(text, spec, options);
  // Elements refer to storage of their parser, so it must live until read_parsed has copied what
  // it keeps into the slots.
  utils::json_fast::LineParser parser;
  dom::element root;
  auto err = options.padded ? parser.parse_in_place(text, root) : parser.parse(text, root);
  if (err == simdjson::DEPTH_ERROR || err == simdjson::NUMBER_ERROR ||
      err == simdjson::NUMBER_OUT_OF_RANGE) {
    // Valid JSON the fast parser cannot hold; the streaming engine reads it
    // under the same rules.
    return read_text(text, spec, options);
  }
  // Errors from here on carry no line or column, unlike those of the streaming engine.
  if (err) return Error(simdjson::error_message(err));
  return read_parsed(root, spec);
}

}  // namespace lorevane::records::view
