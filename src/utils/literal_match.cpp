#include "utils/literal_match.hpp"

#include <hs/hs.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <stdexcept>
#include <type_traits>

namespace lorevane::utils {

class LiteralDatabase {
 public:
  LiteralDatabase(hs_database_t* db, std::size_t longest)
      : db_(db), longest_(longest), id_(next_id_.fetch_add(1) + 1) {}
  ~LiteralDatabase() { hs_free_database(db_); }
  LiteralDatabase(const LiteralDatabase&) = delete;
  LiteralDatabase& operator=(const LiteralDatabase&) = delete;

  hs_database_t* get() const { return db_; }
  // Distinct for every database ever built, so a thread's scratch can tell
  // databases apart even when one is freed and another takes its address.
  std::uint64_t id() const { return id_; }
  std::size_t longest() const { return longest_; }

 private:
  hs_database_t* db_;
  std::size_t longest_;
  std::uint64_t id_;
  static inline std::atomic<std::uint64_t> next_id_{0};
};

// Literals searched without the engine, with its ASCII-only folding. Each
// literal is a Knuth-Morris-Pratt automaton over folded bytes, built in one
// pass over the literal, so set-up is linear in the literal and a scan
// linear in the text (times the number of literals), whatever either holds.
class PlainLiterals {
 public:
  explicit PlainLiterals(const std::vector<LiteralSet::Literal>& literals) {
    automata_.reserve(literals.size());
    for (const auto& l : literals) automata_.emplace_back(l.text, l.caseless);
  }
  PlainLiterals(const PlainLiterals&) = delete;
  PlainLiterals& operator=(const PlainLiterals&) = delete;

  bool contains(std::string_view text) const {
    const Automaton& a = automata_.front();
    if (text.size() < a.size()) return false;
    std::size_t state = 0;
    for (char c : text)
      if (a.step(state, c)) return true;
    return false;
  }

  // Every match of every literal, by increasing end (of one end, by index),
  // as the engine reports them; true when `callback` stopped the scan.
  bool scan(std::string_view text, bool (*callback)(void*, unsigned, std::size_t), void* context) const {
    std::vector<std::size_t> states(automata_.size(), 0);
    for (std::size_t i = 0; i < text.size(); ++i)
      for (std::size_t k = 0; k < automata_.size(); ++k)
        if (automata_[k].step(states[k], text[i]) && callback(context, static_cast<unsigned>(k), i + 1)) return true;
    return false;
  }

 private:
  class Automaton {
   public:
    Automaton(std::string_view literal, bool caseless) : caseless_(caseless), folded_(literal.size(), 0), border_(literal.size(), 0) {
      for (std::size_t i = 0; i < literal.size(); ++i) folded_[i] = fold(literal[i]);
      // border_[i]: the length of the longest proper prefix of folded_[0..i]
      // that is also its suffix.
      for (std::size_t i = 1, k = 0; i < folded_.size(); ++i) {
        while (k > 0 && folded_[i] != folded_[k]) k = border_[k - 1];
        if (folded_[i] == folded_[k]) ++k;
        border_[i] = k;
      }
    }
    std::size_t size() const { return folded_.size(); }
    // Takes one byte of the text; true when a match ends with it. After a
    // match the state falls back to the longest border, so matches may overlap.
    bool step(std::size_t& state, char c) const {
      const unsigned char f = fold(c);
      while (state > 0 && folded_[state] != f) state = border_[state - 1];
      if (folded_[state] == f) ++state;
      if (state < folded_.size()) return false;
      state = border_[state - 1];
      return true;
    }

   private:
    unsigned char fold(char c) const {
      const auto u = static_cast<unsigned char>(c);
      return caseless_ && u >= 'A' && u <= 'Z' ? static_cast<unsigned char>(u - 'A' + 'a') : u;
    }
    bool caseless_;
    std::vector<unsigned char> folded_;
    std::vector<std::size_t> border_;
  };

  std::vector<Automaton> automata_;
};

namespace {

bool beyond_engine(std::string_view literal) { return literal.size() > kLongestEngineLiteral; }

// One scratch space per thread, grown for every database the thread scans
// with. The last few database ids it was sized for skip the size check.
class ThreadScratch {
 public:
  ~ThreadScratch() {
    if (scratch_) hs_free_scratch(scratch_);
  }
  hs_scratch_t* for_database(const LiteralDatabase& db) {
    for (auto id : sized_)
      if (id == db.id()) return scratch_;
    if (hs_alloc_scratch(db.get(), &scratch_) != HS_SUCCESS) throw std::runtime_error("Failed to allocate matcher scratch space");
    sized_[next_slot_] = db.id();
    next_slot_ = (next_slot_ + 1) % kSlots;
    return scratch_;
  }

 private:
  static constexpr std::size_t kSlots = 4;
  hs_scratch_t* scratch_ = nullptr;
  std::uint64_t sized_[kSlots] = {};
  std::size_t next_slot_ = 0;
};

hs_scratch_t* thread_scratch(const LiteralDatabase& db) {
  thread_local ThreadScratch scratch;
  return scratch.for_database(db);
}

Result<std::shared_ptr<const LiteralDatabase>> compile(const std::vector<LiteralSet::Literal>& literals,
                                                       unsigned extra_flags) {
  std::vector<const char*> texts;
  std::vector<std::size_t> lengths;
  std::vector<unsigned> flags, ids;
  std::size_t longest = 0;
  for (std::size_t i = 0; i < literals.size(); ++i) {
    texts.push_back(literals[i].text.data());
    lengths.push_back(literals[i].text.size());
    flags.push_back((literals[i].caseless ? HS_FLAG_CASELESS : 0u) | extra_flags);
    ids.push_back(static_cast<unsigned>(i));
    longest = std::max(longest, literals[i].text.size());
  }
  hs_database_t* db = nullptr;
  hs_compile_error_t* error = nullptr;
  if (hs_compile_lit_multi(texts.data(), flags.data(), ids.data(), lengths.data(),
                           static_cast<unsigned>(literals.size()), HS_MODE_BLOCK, nullptr, &db,
                           &error) != HS_SUCCESS) {
    std::string text = error && error->message ? error->message : "unknown error";
    hs_free_compile_error(error);
    return Error{"Failed to build matcher: " + text};
  }
  return std::make_shared<const LiteralDatabase>(db, longest);
}

int stop_at_first(unsigned, unsigned long long, unsigned long long, unsigned, void*) { return 1; }

struct ScanContext {
  void* context;
  bool (*callback)(void*, unsigned, std::size_t);
  std::size_t base;
};

int forward(unsigned id, unsigned long long, unsigned long long to, unsigned, void* raw) {
  auto* c = static_cast<ScanContext*>(raw);
  return c->callback(c->context, id, c->base + static_cast<std::size_t>(to)) ? 1 : 0;
}

// Hyperscan takes lengths as unsigned int: larger buffers go in pieces that
// overlap by the longest literal less one byte, so no match is lost at a seam.
constexpr std::size_t kMaxChunk = std::size_t{1} << 30;

// True when `on_match` stopped the scan. `base`, when given, is set to each
// piece's offset in `bytes` before the piece is scanned.
bool scan_in_pieces(const LiteralDatabase& db, std::string_view bytes, match_event_handler on_match, void* context,
                    std::size_t* base = nullptr) {
  // Every literal is non-empty, so no empty text holds one; the matcher
  // refuses the empty buffer (an empty file maps to none at all).
  if (bytes.empty()) return false;
  hs_scratch_t* scratch = thread_scratch(db);
  for (std::size_t at = 0;;) {
    std::size_t n = std::min(bytes.size() - at, kMaxChunk);
    if (base) *base = at;
    hs_error_t rc = hs_scan(db.get(), bytes.data() + at, static_cast<unsigned>(n), 0, scratch, on_match, context);
    if (rc == HS_SCAN_TERMINATED) return true;
    if (rc != HS_SUCCESS) throw std::runtime_error("Matcher scan failed");
    if (at + n >= bytes.size()) return false;
    at += n - std::min(n - 1, db.longest() - 1);
  }
}

}  // namespace

Result<LiteralMatcher> LiteralMatcher::build(std::string_view literal, bool caseless) {
  LiteralMatcher m;
  if (literal.empty()) return m;
  if (beyond_engine(literal)) {
    m.plain_ = std::make_shared<const PlainLiterals>(std::vector<LiteralSet::Literal>{{std::string(literal), caseless}});
    return m;
  }
  LRV_TRY_ASSIGN(auto db, compile({{std::string(literal), caseless}}, HS_FLAG_SINGLEMATCH));
  m.db_ = std::move(db);
  return m;
}

bool LiteralMatcher::matches(std::string_view text) const {
  if (plain_) return plain_->contains(text);
  if (!db_) return true;
  return scan_in_pieces(*db_, text, stop_at_first, nullptr);
}

Result<LiteralSet> LiteralSet::build(const std::vector<Literal>& literals) {
  for (const auto& l : literals)
    if (l.text.empty()) return Error{"Failed to build matcher: empty literal"};
  LiteralSet set;
  if (std::any_of(literals.begin(), literals.end(), [](const Literal& l) { return beyond_engine(l.text); })) {
    set.plain_ = std::make_shared<const PlainLiterals>(literals);
    return set;
  }
  LRV_TRY_ASSIGN(auto db, compile(literals, 0));
  set.db_ = std::move(db);
  return set;
}

bool LiteralSet::scan_raw(std::string_view bytes, Callback callback, void* context) const {
  if (plain_) return plain_->scan(bytes, callback, context);
  ScanContext c{context, callback, 0};
  return scan_in_pieces(*db_, bytes, forward, &c, &c.base);
}

}  // namespace lorevane::utils
