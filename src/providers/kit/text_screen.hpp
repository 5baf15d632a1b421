#pragma once
// The raw-bytes screen of a reader's search: whether the bytes of a JSON
// line (or of a whole file of them) could give a message whose content holds
// the query once converted, so that lines and files that cannot are never
// parsed. The screen answers for the texts the bytes spell, once or twice
// decoded; a reader whose conversion writes texts of its own tells which
// queries those could hold (it then screens nothing for them).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "utils/literal_match.hpp"
#include "utils/result.hpp"

namespace lorevane::providers::kit {

// A lower-cased query (as SearchHits lowers it) made ready once for many
// files and threads.
class TextScreen {
 public:
  // `every_line`: every line passes (a query the conversion's own texts
  // could hold whatever the bytes say).
  static Result<TextScreen> build(std::string lowered, bool every_line = false);
  const std::string& text() const { return lowered_; }
  // Whether the raw bytes of a line could hold a match once parsed. An ASCII
  // query is searched without regard to ASCII case; characters whose lower
  // case is ASCII ("K" as the Kelvin sign, "İ") send the line on to the
  // parse as well. A line with an escape that could give a character of
  // the query is tested once more with its escapes decoded.
  bool line_may_match(std::string_view line) const;
  // Whether the message converted from a line could hold the query: the
  // same test, on the line decoded once and, for JSON text inside its
  // strings, twice. Queries the conversion's own texts could hold are the
  // reader's to tell.
  bool message_may_hold(std::string_view line) const;
  // The lines of `text` that line_may_match passes, in order, until
  // `on_line` returns true. For an ASCII query one scan of the bytes finds
  // them: only the lines that hold the query, or an escape that could give
  // a character of it, are looked at one by one.
  void passed_lines(std::string_view text, const std::function<bool(std::string_view line)>& on_line) const;
  // Whether every line passes.
  bool passes_every_line() const { return every_line_; }
  // Whether some line of `text` passes message_may_hold (or every line
  // does): one look at the whole text, line by line only when it holds an
  // escape but not the query. A query beyond ASCII passes every text.
  bool some_message_may_hold(std::string_view text) const;
  // The same for a conversion that also writes parsed JSON values back as
  // compact JSON text: or what that text could make (json_text_may_make).
  bool some_message_may_hold_written_back(std::string_view text) const;

 private:
  // What the bytes hold: the query (or what lower-cases into it), and an
  // escape whose decoding could make it appear.
  struct Look {
    bool holds = false;
    bool escape = false;
  };
  Look look(std::string_view bytes) const;

  std::string lowered_;
  bool ascii_ = true;
  bool every_line_ = false;
  // For an ASCII query: the literals that hold it, then the escapes.
  std::optional<utils::LiteralSet> literals_;
  std::size_t holding_ = 0;
  // The literal "\u00", which counts only before 0 to 7: an escape of an
  // ASCII character.
  std::size_t ascii_escape_ = SIZE_MAX;
  bool counts(unsigned index, std::string_view bytes, std::size_t end) const {
    return index != ascii_escape_ || (end < bytes.size() && bytes[end] >= '0' && bytes[end] <= '7');
  }
};

// Whether text that writing a parsed JSON value (of `bytes`) back as
// compact JSON text makes could hold the lowered query where the bytes do
// not spell it: a query with JSON punctuation or quotes (members and items
// joined without the white space the bytes had), one made only of the
// characters of numbers (written anew: "1E2" as "100.0"), and one that
// begins with a letter or digit of an escape where the bytes spell a
// control character as a \u escape (written back as "\t" or "\u001f", the
// query may begin inside it and run on into what follows).
bool json_text_may_make(std::string_view lowered, std::string_view bytes);

// Whether one of `texts` holds the lowered query: the lower-cased texts a
// conversion writes whole, each a string of its own, whatever the bytes say.
bool some_text_holds(std::span<const std::string_view> texts, std::string_view lowered);

// Whether the lowered query could take a character from one of `texts`:
// lowered texts a conversion writes next to the file's own ("$ " before a
// command, "\n" between two texts it joins). True when the query lies in
// one, holds one, or runs across one's edge: an end of the text begins the
// query, or a start of the text ends it.
bool some_text_meets(std::span<const std::string_view> texts, std::string_view lowered);

}  // namespace lorevane::providers::kit
