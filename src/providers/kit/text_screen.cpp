#include "providers/kit/text_screen.hpp"

#include <array>
#include <cstring>
#include <vector>

#include "providers/kit/json_escapes.hpp"
#include "utils/lines.hpp"
#include "utils/text.hpp"

namespace lorevane::providers::kit {
namespace {

// U+212A KELVIN SIGN lower-cases to "k", U+0130 to "i" and U+0307.
constexpr std::string_view kKelvin = "\xE2\x84\xAA";
constexpr std::string_view kDottedCapitalI = "\xC4\xB0";

bool is_ascii(std::string_view text) {
  for (unsigned char c : text)
    if (c >= 0x80) return false;
  return true;
}

// A thread's scratch buffer for decoded lines, given back when one very
// long line made it large.
class ScratchText {
 public:
  explicit ScratchText(int which = 0) : text(buffers()[which]) {}
  ~ScratchText() {
    if (text.capacity() > kKeep) std::string().swap(text);
  }
  ScratchText(const ScratchText&) = delete;
  ScratchText& operator=(const ScratchText&) = delete;
  std::string& text;

 private:
  static constexpr std::size_t kKeep = std::size_t{4} << 20;
  static std::array<std::string, 2>& buffers() {
    thread_local std::array<std::string, 2> b;
    return b;
  }
};

}  // namespace

Result<TextScreen> TextScreen::build(std::string lowered, bool every_line) {
  TextScreen q;
  q.ascii_ = is_ascii(lowered);
  q.every_line_ = every_line;
  if (q.ascii_ && !lowered.empty()) {
    // Full lower-casing turns the Kelvin sign and "İ" into ASCII letters
    // the raw bytes lack.
    std::vector<utils::LiteralSet::Literal> literals = {{lowered, true}};
    const bool has_k = lowered.find('k') != std::string::npos;
    const bool has_i = lowered.find('i') != std::string::npos;
    if (has_k) literals.push_back({std::string(kKelvin), false});
    if (has_i) literals.push_back({std::string(kDottedCapitalI), false});
    q.holding_ = literals.size();
    if (lowered.find_first_of("\"\\/\b\f\n\r\t") != std::string::npos) {
      literals.push_back({"\\", false});
    } else {
      // The one-letter escapes give only quotes, slashes and control
      // characters, and a \u escape of anything but an ASCII character,
      // the Kelvin sign or "İ" gives a character that neither matches the
      // query nor lower-cases into it, so a match that decoding makes
      // needs one of these. Decoded once more, text shows one of them only
      // where the bytes already held its six characters or an escape
      // giving one of them (an ASCII one): one look at the raw bytes
      // serves both decodings.
      // "\u00" then 0 to 7, found as "\u00" and its next byte checked:
      // one literal scans faster than eight.
      q.ascii_escape_ = literals.size();
      literals.push_back({"\\u00", false});
      if (has_k) literals.push_back({"\\u212a", true});
      if (has_i) literals.push_back({"\\u0130", false});
    }
    auto set = utils::LiteralSet::build(literals);
    if (!set) return std::move(set).take_error();
    q.literals_.emplace(std::move(set).value());
  }
  q.lowered_ = std::move(lowered);
  return q;
}

TextScreen::Look TextScreen::look(std::string_view bytes) const {
  Look found;
  if (!ascii_) {
    found.holds = utils::to_lower_unicode(utils::to_valid_utf8(bytes)).find(lowered_) != std::string::npos;
    found.escape = bytes.find('\\') != std::string_view::npos;
    return found;
  }
  if (!literals_) {
    found.holds = true;  // the empty query
    return found;
  }
  literals_->scan(bytes, [&](unsigned index, std::size_t end) {
    if (index < holding_) found.holds = true;
    else found.escape = found.escape || counts(index, bytes, end);
    return found.holds;
  });
  return found;
}

bool TextScreen::line_may_match(std::string_view line) const {
  if (every_line_) return true;
  const Look raw = look(line);
  if (raw.holds) return true;
  if (!raw.escape) return false;
  ScratchText decoded;
  return !decode_json_escapes(line, decoded.text) || look(decoded.text).holds;
}

bool TextScreen::message_may_hold(std::string_view line) const {
  const Look raw = look(line);
  if (raw.holds) return true;
  if (!raw.escape) return false;
  ScratchText once;
  if (!decode_json_escapes(line, once.text)) return true;
  const Look decoded = look(once.text);
  if (decoded.holds) return true;
  // Tool arguments and outputs are JSON text in a string: their strings
  // appear once the line is decoded a second time.
  if (!decoded.escape) return false;
  ScratchText twice(1);
  decode_json_escapes(once.text, twice.text, BadEscape::Keep);
  return look(twice.text).holds;
}

void TextScreen::passed_lines(std::string_view text, const std::function<bool(std::string_view)>& on_line) const {
  if (every_line_ || !ascii_ || !literals_) {
    while (!text.empty()) {
      const std::string_view line = utils::take_line(text);
      if (!line.empty() && line_may_match(line) && on_line(line)) return;
    }
    return;
  }
  // Each find sends its whole line to the test, and the scan goes on after
  // that line: the test scans the line itself, which it cannot do inside
  // a scan.
  const char* base = text.data();
  std::size_t next = 0;  // the start of the lines not looked at yet
  while (next < text.size()) {
    std::size_t at = std::string_view::npos;
    literals_->scan(text.substr(next), [&](unsigned index, std::size_t end) {
      if (!counts(index, text, next + end)) return false;
      at = next + end - 1;
      return true;
    });
    if (at == std::string_view::npos) return;
    const void* before = ::memrchr(base + next, '\n', at - next);
    const std::size_t start = before ? static_cast<std::size_t>(static_cast<const char*>(before) - base) + 1 : next;
    const void* after = std::memchr(base + at, '\n', text.size() - at);
    const std::size_t stop = after ? static_cast<std::size_t>(static_cast<const char*>(after) - base) : text.size();
    next = stop + 1;
    const std::string_view line = text.substr(start, stop - start);
    if (!line.empty() && line_may_match(line) && on_line(line)) return;
  }
}

bool TextScreen::some_message_may_hold(std::string_view text) const {
  // Beyond ASCII the look lower-cases the whole text, which costs more than
  // the parse of a file it would spare.
  if (every_line_ || !ascii_) return true;
  const Look raw = look(text);
  if (raw.holds) return true;
  if (!raw.escape) return false;
  while (!text.empty()) {
    const std::string_view line = utils::take_line(text);
    if (!line.empty() && message_may_hold(line)) return true;
  }
  return false;
}

bool TextScreen::some_message_may_hold_written_back(std::string_view text) const {
  return some_message_may_hold(text) || json_text_may_make(lowered_, text);
}

bool json_text_may_make(std::string_view lowered, std::string_view bytes) {
  if (lowered.empty()) return false;
  if (lowered.find_first_of("{}[]:,\"\\") != std::string_view::npos) return true;
  if (lowered.find_first_not_of("0123456789.e+-") == std::string_view::npos) return true;
  // A control character the bytes spell as a \u escape is written back as
  // "\n" and the like, or as "\u001f" and the like: a query that starts
  // inside such an escape's letters may meet what the bytes spell after it.
  if (std::string_view("0123456789abcdefnrtu").find(lowered.front()) == std::string_view::npos) return false;
  for (std::size_t at = bytes.find("\\u00"); at != std::string_view::npos; at = bytes.find("\\u00", at + 1))
    if (at + 4 < bytes.size() && (bytes[at + 4] == '0' || bytes[at + 4] == '1')) return true;
  return false;
}

bool some_text_holds(std::span<const std::string_view> texts, std::string_view lowered) {
  for (std::string_view own : texts)
    if (own.find(lowered) != std::string_view::npos) return true;
  return false;
}

bool some_text_meets(std::span<const std::string_view> texts, std::string_view lowered) {
  if (lowered.empty()) return false;
  for (std::string_view own : texts) {
    if (own.empty()) continue;
    if (own.find(lowered) != std::string_view::npos || lowered.find(own) != std::string_view::npos) return true;
    for (std::size_t n = 1; n < std::min(own.size(), lowered.size()); ++n)
      if (lowered.starts_with(own.substr(own.size() - n)) || lowered.ends_with(own.substr(0, n))) return true;
  }
  return false;
}

}  // namespace lorevane::providers::kit
