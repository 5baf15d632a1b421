#pragma once
// Narrow record readers over JSON text. A record declares only the keys a pass
// needs; every other key is stepped over with its value (validated, never
// built). Two engines fill the same declarations under the same rules:
// `read_text` streams the text where it lies (and names line and column in its
// errors), `read_fast` parses a private copy with simdjson and falls back to
// `read_text` for the rare inputs simdjson refuses (very deep skipped values,
// numbers beyond 64 bits), so both accept exactly the same lines.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <type_traits>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "utils/json.hpp"
#include "utils/result.hpp"

namespace lorevane::records::view {

enum class Kind : std::uint8_t {
  text,          // string (or null when optional)
  flag,          // true / false
  number,        // any JSON number, read as double
  unsigned_int,  // non-negative integer up to Field::max; fractions and exponents refused
  dynamic,       // any JSON value, kept whole; repeated keys inside: the last wins
  record,        // any JSON value, kept whole for a typed reader; repeated keys inside fail
  nested,        // object read by Field::nested
  nested_list,   // array of objects read by Field::nested
  nested_map,    // object of arbitrary keys whose values are read by Field::nested
  text_list,     // array of strings, kept as a dynamic array
  text_map,      // object whose values are strings, kept as a dynamic object; repeated keys: the last wins
};

struct Spec;

struct Field {
  std::string_view key;
  Kind kind;
  bool required = false;
  const Spec* nested = nullptr;
  // What "invalid type" messages say was expected; empty: the kind's usual word.
  std::string_view expected = {};
  std::uint64_t max = UINT64_MAX;
};

struct Spec {
  std::string_view name;  // as messages name it: "struct CwdEntry"
  std::span<const Field> fields;
};

// Deepest nesting of kept values, counting the outermost object.
inline constexpr int kMaxDepth = 127;

struct Options {
  // Skipped values normally have no depth limit; some records cap every value.
  bool limit_skipped_depth = false;
  // The text is followed by at least 64 readable bytes of any value, so
  // the fast parser reads it where it lies.
  bool padded = false;
};

struct Values;
// Items of a nested_list, or of a nested_map with their keys in text order
// (repeated keys are all kept; the caller lets the later one win).
struct ValuesList {
  std::vector<std::string> keys;
  std::vector<Values> items;
};
using Slot = std::variant<std::monostate, std::string, bool, double, std::uint64_t, Json,
                          std::shared_ptr<Values>, ValuesList>;

// One slot per declared field, in declaration order; monostate when absent
// or null.
struct Values {
  std::vector<Slot> slots;

  bool has(std::size_t i) const { return !std::holds_alternative<std::monostate>(slots[i]); }
  std::optional<std::string> text(std::size_t i) const;
  std::optional<bool> flag(std::size_t i) const;
  std::optional<double> number(std::size_t i) const;
  std::optional<std::uint64_t> unsigned_int(std::size_t i) const;
  std::optional<Json> json(std::size_t i) const;
  const Values* nested(std::size_t i) const;
  const ValuesList* list(std::size_t i) const;
};

Result<Values> read_text(std::string_view text, const Spec& spec, Options options = {});
// A whole text that is one object of arbitrary keys, each value a record of
// `spec` (as a nested_map field holds them).
Result<ValuesList> read_text_map(std::string_view text, const Spec& spec, Options options = {});
Result<Values> read_fast(std::string_view text, const Spec& spec, Options options = {});

// --- Records read straight into a struct -------------------------------------
// The way to declare a strict record: each binding names a key and the member
// it fills, so the key list and the fill are one table and cannot drift apart:
//
//   constexpr view::Record<CwdEntry, 1> kCwd{"struct CwdEntry", view::bind<&CwdEntry::cwd>("cwd")};
//   auto entry = view::read_text_into(line, kCwd);
//
// The member's type picks the kind: std::string, bool, double, std::uint64_t,
// std::uint32_t, Json, std::vector<std::string> and std::map<std::string,
// std::string> are text, flag, number, unsigned_int (std::uint32_t held to its
// range), dynamic, text_list and text_map, required unless the member is a
// std::optional of one of them. `nested` and `nested_list` fill a
// member from another record's table; `Binding{field, fill}` takes a fill of
// its own for a value that needs converting. The other readers in the tree
// (`json_read` for whole documents with their own error texts, the simdjson
// passes that test keys on the parser's own nodes without building values)
// stay because they never build the slots this layer fills from.

template <class T>
using FillFn = Result<void> (*)(Values& values, std::size_t index, T& out);

template <class T>
struct Binding {
  Field field;
  FillFn<T> fill;
};

namespace detail {

template <auto M>
struct MemberOf;
template <class C, class V, V C::*M>
struct MemberOf<M> {
  using Class = C;
  using Value = V;
};

template <class V>
struct KindOf;
template <Kind K, std::uint64_t Max = UINT64_MAX>
struct KindIs {
  static constexpr Kind kind = K;
  static constexpr bool required = true;
  static constexpr std::uint64_t max = Max;
};
template <>
struct KindOf<std::string> : KindIs<Kind::text> {};
template <>
struct KindOf<bool> : KindIs<Kind::flag> {};
template <>
struct KindOf<double> : KindIs<Kind::number> {};
template <>
struct KindOf<std::uint64_t> : KindIs<Kind::unsigned_int> {};
template <>
struct KindOf<std::uint32_t> : KindIs<Kind::unsigned_int, UINT32_MAX> {};
template <>
struct KindOf<Json> : KindIs<Kind::dynamic> {};
template <>
struct KindOf<std::vector<std::string>> : KindIs<Kind::text_list> {};
template <>
struct KindOf<std::map<std::string, std::string>> : KindIs<Kind::text_map> {};
template <class V>
struct KindOf<std::optional<V>> : KindOf<V> {
  static constexpr bool required = false;
};

// Moves a slot's value into `out`; false when the slot is empty.
template <class V>
bool take_value(Slot& slot, V& out) {
  if constexpr (std::is_same_v<V, std::uint32_t>) {
    auto* x = std::get_if<std::uint64_t>(&slot);
    if (x) out = static_cast<std::uint32_t>(*x);  // the reader held it to Field::max
    return x != nullptr;
  } else if constexpr (std::is_same_v<V, std::vector<std::string>>) {
    auto* j = std::get_if<Json>(&slot);
    if (j) out = j->get<std::vector<std::string>>();
    return j != nullptr;
  } else if constexpr (std::is_same_v<V, std::map<std::string, std::string>>) {
    auto* j = std::get_if<Json>(&slot);
    if (!j) return false;
    for (auto it = j->begin(); it != j->end(); ++it) out.insert_or_assign(it.key(), it.value().get<std::string>());
    return true;
  } else {
    auto* x = std::get_if<V>(&slot);
    if (x) out = std::move(*x);
    return x != nullptr;
  }
}

template <class V>
struct IsOptional : std::false_type {};
template <class V>
struct IsOptional<std::optional<V>> : std::true_type {};

template <class V>
void take(Slot& slot, V& out) {
  if constexpr (IsOptional<V>::value) {
    typename V::value_type value{};
    if (take_value(slot, value)) out = std::move(value);
  } else {
    take_value(slot, out);
  }
}

}  // namespace detail

// A record's bindings in key order, and the declaration the readers take.
// Not copyable: the declaration points into the record's own field array.
template <class T, std::size_t N>
struct Record {
  std::array<Field, N> fields;
  std::array<FillFn<T>, N> fills;
  Spec spec;

  template <class... B>
  constexpr Record(std::string_view name, B... bindings)
      : fields{bindings.field...}, fills{bindings.fill...}, spec{name, fields} {
    static_assert(sizeof...(B) == N, "one binding per field");
  }
  Record(const Record&) = delete;
  Record& operator=(const Record&) = delete;

  Result<T> fill(Values& values) const {
    T out;
    for (std::size_t i = 0; i < N; ++i) LRV_TRY(fills[i](values, i, out));
    return out;
  }
};

// `kind` overrides the deduced one where two kinds share a member type
// (Kind::record keeps a Json whole for a typed reader; Kind::text_list...).
template <auto M>
constexpr Binding<typename detail::MemberOf<M>::Class> bind(std::string_view key, std::optional<Kind> kind = {}) {
  using C = typename detail::MemberOf<M>::Class;
  using V = typename detail::MemberOf<M>::Value;
  using K = detail::KindOf<V>;
  return {Field{key, kind.value_or(K::kind), K::required, nullptr, {}, K::max},
          [](Values& v, std::size_t i, C& out) -> Result<void> {
            detail::take(v.slots[i], out.*M);
            return ok();
          }};
}

// An object member (std::optional<U>) read by U's own record.
template <auto M, const auto& R>
constexpr Binding<typename detail::MemberOf<M>::Class> nested(std::string_view key, bool required = false) {
  using C = typename detail::MemberOf<M>::Class;
  return {Field{key, Kind::nested, required, &R.spec}, [](Values& v, std::size_t i, C& out) -> Result<void> {
            auto* p = std::get_if<std::shared_ptr<Values>>(&v.slots[i]);
            if (!p || !*p) return ok();
            LRV_TRY_ASSIGN(auto inner, R.fill(**p));
            out.*M = std::move(inner);
            return ok();
          }};
}

// An array of objects (std::vector<U>) read item by item by U's own record.
template <auto M, const auto& R>
constexpr Binding<typename detail::MemberOf<M>::Class> nested_list(std::string_view key, bool required = false) {
  using C = typename detail::MemberOf<M>::Class;
  return {Field{key, Kind::nested_list, required, &R.spec}, [](Values& v, std::size_t i, C& out) -> Result<void> {
            auto* list = std::get_if<ValuesList>(&v.slots[i]);
            if (!list) return ok();
            for (auto& item : list->items) {
              LRV_TRY_ASSIGN(auto inner, R.fill(item));
              (out.*M).push_back(std::move(inner));
            }
            return ok();
          }};
}

template <class T, std::size_t N>
Result<T> read_text_into(std::string_view text, const Record<T, N>& record, Options options = {}) {
  LRV_TRY_ASSIGN(auto values, read_text(text, record.spec, options));
  return record.fill(values);
}

template <class T, std::size_t N>
Result<T> read_fast_into(std::string_view text, const Record<T, N>& record, Options options = {}) {
  LRV_TRY_ASSIGN(auto values, read_fast(text, record.spec, options));
  return record.fill(values);
}

}  // namespace lorevane::records::view
