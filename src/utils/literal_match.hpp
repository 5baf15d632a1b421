#pragma once
// Literal matching through Hyperscan, whose caseless mode folds ASCII
// letters only (a non-ASCII letter matches itself byte for byte). hs.h stays
// in the .cpp. A compiled matcher is read-only and shared between threads;
// each thread keeps its own scratch space. Literals longer than Hyperscan
// accepts are searched by a plain scan with the same folding instead, whose
// set-up and scan are linear in the literal and the text.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "utils/result.hpp"

namespace lorevane::utils {

class LiteralDatabase;
class PlainLiterals;

// The longest literal Hyperscan compiles; longer ones take the plain scan.
inline constexpr std::size_t kLongestEngineLiteral = 16000;

// Whether a text holds one literal anywhere. An empty literal matches every
// text, the empty one included.
class LiteralMatcher {
 public:
  static Result<LiteralMatcher> build(std::string_view literal, bool caseless = true);
  bool matches(std::string_view text) const;

 private:
  std::shared_ptr<const LiteralDatabase> db_;  // none for the empty literal
  std::shared_ptr<const PlainLiterals> plain_;  // instead of `db_` for a long literal
};

// Several literals searched in one pass over a buffer; every match is
// reported by its literal's index and the offset just past its end, in
// increasing end order (in a buffer over 1 GiB, a match where two pieces of
// it overlap may be reported twice).
class LiteralSet {
 public:
  struct Literal {
    std::string text;  // not empty
    bool caseless = true;
  };
  static Result<LiteralSet> build(const std::vector<Literal>& literals);

  // `on_match(index, end)` returns true to stop the scan. Returns whether
  // the scan was stopped.
  template <class F>
  bool scan(std::string_view bytes, F&& on_match) const {
    return scan_raw(bytes, &call<F>, &on_match);
  }

 private:
  using Callback = bool (*)(void* context, unsigned index, std::size_t end);
  template <class F>
  static bool call(void* context, unsigned index, std::size_t end) {
    return (*static_cast<std::remove_reference_t<F>*>(context))(index, end);
  }
  bool scan_raw(std::string_view bytes, Callback callback, void* context) const;

  std::shared_ptr<const LiteralDatabase> db_;
  std::shared_ptr<const PlainLiterals> plain_;  // instead of `db_` when a literal is long
};

}  // namespace lorevane::utils
