#pragma once
// Strict record reading on the fast parser's DOM (simdjson). The DOM keeps an
// object's members as the text has them, repeats included, so a declared
// field given twice is caught, as the record rules demand; the messages are
// those of json_read. Include this header only from .cpp files: simdjson.h
// is heavy.
#include <simdjson.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "utils/json.hpp"
#include "utils/json_read.hpp"

namespace lorevane::utils::json_fast {

using Element = simdjson::dom::element;
using utils::json_read::ReadError;

// Parses `text` with the calling thread's parser. The element is valid until
// the next parse on this thread. A syntax error throws ReadError.
Element parse(std::string_view text);
// Drops the calling thread's parser buffers when they have grown past a
// few MiB; the next parse makes them anew. Invalidates parsed elements.
void release_large_buffers();
// The same with the caller's parser: for a parse nested inside a walk of an
// element from the thread's parser, which a second parse there would end.
Element parse(std::string_view text, simdjson::dom::parser& parser);

// Parses one line after another without allocating per line: the line is
// copied into a padded buffer that the calling thread keeps, with the
// thread's parser. A line of 8 MiB or more gets a buffer and parser of this
// object's own, so that it does not stay pinned to the thread. The element
// is valid until the next parse on this thread or this object's end.
class LineParser {
 public:
  simdjson::error_code parse(std::string_view text, Element& root);
  // The same for text followed by at least SIMDJSON_PADDING readable bytes
  // of any value (a line inside a mapped file): it is parsed where it lies,
  // without the copy.
  simdjson::error_code parse_in_place(std::string_view text, Element& root);

 private:
  // The thread's parser for a line below 8 MiB, else this object's own.
  simdjson::dom::parser& parser_for(std::size_t size);

  std::unique_ptr<simdjson::dom::parser> own_parser_;
  std::string own_copy_;
};

// The found value as json_read names it in "invalid type" messages.
std::string describe(Element v);
[[noreturn]] void fail_type(Element v, std::string_view expected);

// The value as a dynamic JSON value: object keys in ascending byte order,
// the last of repeated keys kept, integers apart from other numbers. Nesting
// deeper than json_parse allows throws ReadError "nesting too deep".
Json to_json(Element v);

// Typed reads of one value, throwing ReadError with json_read's wording.
std::string read_text(Element v);
bool read_flag(Element v);
double read_real(Element v);
// Integers only (5.0 and 1e3 are not); negative or above `max` refused.
std::uint64_t read_count(Element v, std::uint64_t max, std::string_view expected);
inline std::uint64_t read_count64(Element v) { return read_count(v, UINT64_MAX, "u64"); }
inline std::uint32_t read_count32(Element v) {
  return static_cast<std::uint32_t>(read_count(v, UINT32_MAX, "u32"));
}

// One key form of a declared field; several forms may name the same field.
struct FieldKey {
  std::string_view key;
  int field;
};

using FieldSet = std::bitset<64>;

// Declared keys ordered for lookup: by length, then by text, with the
// first key of each length noted, so that a member's key is compared with
// the few declared keys of its length only. Built at compile time.
template <std::size_t N>
class FieldIndex {
 public:
  static constexpr std::size_t kIndexedLength = 40;

  constexpr explicit FieldIndex(const std::array<FieldKey, N>& keys) : keys_(keys) {
    for (std::size_t i = 1; i < N; ++i)
      for (std::size_t j = i; j > 0 && before(keys_[j], keys_[j - 1]); --j) std::swap(keys_[j], keys_[j - 1]);
    std::size_t at = 0;
    for (std::size_t length = 0; length <= kIndexedLength + 1; ++length) {
      while (at < N && keys_[at].key.size() < length) ++at;
      from_[length] = at;
    }
  }

  // The field of `key`, or -1 when it is not declared.
  constexpr int find(std::string_view key) const {
    const std::size_t length = key.size();
    const std::size_t begin = from_[std::min(length, kIndexedLength + 1)];
    const std::size_t end = length > kIndexedLength ? N : from_[length + 1];
    for (std::size_t i = begin; i < end; ++i)
      if (keys_[i].key.size() == length && (length == 0 || keys_[i].key[0] == key[0]) && same(keys_[i].key, key))
        return keys_[i].field;
    return -1;
  }

 private:
  // Two texts of one length. Most keys are 4 to 16 bytes: compared by two
  // overlapping words each, without a call.
  static constexpr bool same(std::string_view a, std::string_view b) {
    if (std::is_constant_evaluated()) return a == b;
    const std::size_t n = a.size();
    if (n >= 8 && n <= 16) return word<std::uint64_t>(a.data()) == word<std::uint64_t>(b.data()) &&
                                  word<std::uint64_t>(a.data() + n - 8) == word<std::uint64_t>(b.data() + n - 8);
    if (n >= 4 && n < 8) return word<std::uint32_t>(a.data()) == word<std::uint32_t>(b.data()) &&
                                word<std::uint32_t>(a.data() + n - 4) == word<std::uint32_t>(b.data() + n - 4);
    return a == b;
  }
  template <class W>
  static W word(const char* p) {
    W w;
    std::memcpy(&w, p, sizeof w);
    return w;
  }
  static constexpr bool before(const FieldKey& a, const FieldKey& b) {
    return a.key.size() != b.key.size() ? a.key.size() < b.key.size() : a.key < b.key;
  }
  std::array<FieldKey, N> keys_;
  std::array<std::size_t, kIndexedLength + 2> from_{};
};

// Walks the members of object `v` in text order, calling on_field(field,
// value) for each declared key (`find` gives a key's field, or -1); other
// keys are skipped unread. A field met twice (in any of its forms, even as
// null) throws "duplicate field `name`" with `names[field]`. A value that is
// no object throws the invalid-type error naming `expected`. Returns the
// fields met.
template <class Find, class OnField>
FieldSet read_fields_found(Element v, std::string_view expected, Find&& find, std::span<const std::string_view> names,
                           OnField&& on_field) {
  simdjson::dom::object obj;
  if (v.get(obj) != simdjson::SUCCESS) fail_type(v, expected);
  FieldSet seen;
  for (auto member : obj) {
    const int field = find(std::string_view(member.key));
    if (field < 0) continue;
    if (seen.test(static_cast<std::size_t>(field))) throw ReadError(utils::json_read::duplicate_field(names[field]));
    seen.set(static_cast<std::size_t>(field));
    on_field(field, member.value);
  }
  return seen;
}

// The same with the declared keys given as a list.
template <class OnField>
FieldSet read_fields(Element v, std::string_view expected, std::span<const FieldKey> keys,
                     std::span<const std::string_view> names, OnField&& on_field) {
  auto find = [&](std::string_view key) {
    for (const auto& k : keys)
      if (k.key.size() == key.size() && k.key == key) return k.field;
    return -1;
  };
  return read_fields_found(v, expected, find, names, std::forward<OnField>(on_field));
}

// The same with the declared keys indexed, for the records read line after line.
template <std::size_t N, class OnField>
FieldSet read_fields(Element v, std::string_view expected, const FieldIndex<N>& index,
                     std::span<const std::string_view> names, OnField&& on_field) {
  return read_fields_found(v, expected, [&](std::string_view key) { return index.find(key); }, names,
                           std::forward<OnField>(on_field));
}

inline bool is_null(Element v) { return v.is_null(); }

}  // namespace lorevane::utils::json_fast
