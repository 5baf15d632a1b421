#pragma once
// The message search over a primary-provider data folder: every session
// file mapped, its lines screened for the query before any parse, matching
// lines turned into hits, files spread over the pool, and the unfiltered
// hits of each file kept in the search cache under its size and time.
#include <bitset>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "providers/quorel/search_cache.hpp"
#include "providers/quorel/session_files.hpp"
#include "records/message.hpp"
#include "records/search_filters.hpp"
#include "utils/json.hpp"
#include "utils/lines.hpp"
#include "utils/literal_match.hpp"
#include "utils/result.hpp"

namespace lorevane::providers::quorel {

struct SessionCaches;

// The query as the search tests it: ASCII letters in any case, anywhere in
// a text. Also screens the raw lines of a file: a line that does not hold
// the longest piece of the query that JSON never escapes, and has no
// \u escape that could stand for a character of that piece, cannot hold the
// query inside any of its strings.
class QueryMatcher {
 public:
  static Result<QueryMatcher> build(std::string_view query);

  bool matches(std::string_view text) const { return text_.matches(text); }
  const utils::LiteralMatcher& text_matcher() const { return text_; }
  std::size_t query_size() const { return query_size_; }

  // The lines of `bytes` worth parsing, in order, as the line splitter
  // would give them, into `out` (emptied first). Without a screen, every line.
  void candidate_lines(std::string_view bytes, std::vector<utils::LineRange>& out) const;

 private:
  bool escape_may_hide(std::string_view bytes, std::size_t after_backslash_u) const;

  utils::LiteralMatcher text_;
  bool may_hold_byte(std::string_view line) const;

  std::optional<utils::LiteralSet> screen_;  // none: every line is worth parsing
  // A piece of one ASCII byte, in both cases ('\0': the piece is longer):
  // screened line by line with memchr instead.
  char byte_ = '\0', other_case_ = '\0';
  std::bitset<128> hidden_ascii_;           // ASCII characters of the piece, both cases
  bool piece_has_non_ascii_ = false;
  std::size_t query_size_ = 0;
};

enum class LineScreen {
  Raw,       // parse only the lines the query matcher lets through
  ParseAll,  // parse every line (the reference the screen must agree with)
};

// Where the hits of one session file lie, in line order, as the cache
// keeps them; an empty list when it cannot be read. A large file is read in
// stretches; a nonzero `stretch` reads any file in stretches of that many
// bytes.
HitList search_file_positions(const std::filesystem::path& path, const QueryMatcher& matcher,
                              std::size_t stretch = 0);

// The hits of one session file, in line order; none when it cannot be read.
std::vector<records::QuorelMessage> search_session_file(const std::filesystem::path& path, const QueryMatcher& matcher,
                                                        LineScreen screen = LineScreen::Raw);

// The search itself: the newest `limit` (default 100) hits that pass the
// filters, newest first by their timestamp text. `settle` is how long after
// its last change a folder's listing is taken as final (see
// list_session_files).
Result<std::vector<records::QuorelMessage>> search_quorel_sessions(
    SessionCaches& caches, std::string_view quorel_path, std::string_view query, const Json& filters,
    std::optional<std::uint64_t> limit, std::chrono::nanoseconds settle = kFolderSettle);
// The same with filters already read; their date range is not checked here.
Result<std::vector<records::QuorelMessage>> search_quorel_sessions(
    SessionCaches& caches, std::string_view quorel_path, std::string_view query,
    const records::SearchFilters& filters, std::optional<std::uint64_t> limit,
    std::chrono::nanoseconds settle = kFolderSettle);

}  // namespace lorevane::providers::quorel
