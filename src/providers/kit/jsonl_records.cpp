/*
 * Recovers whole objects from a line that holds more than one JSON value. complete_records_on_line
 * walks back from the line's end and collects the objects standing side by side there. If they do
 * not reach the line's start, open_object_prefix_length reads forward to find how much of the line
 * the cut object in front could still own, and the objects inside that stretch are left out. The
 * returned views point into the caller's line, which must outlive them.
 */
#include "providers/kit/jsonl_records.hpp"

#include <algorithm>

namespace lorevane::providers::kit {
namespace {

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool is_number_char(char c) { return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E'; }

// Walking back from the "}" just before `end`: the "{" that opens it. A
// quote counts unless an odd run of backslashes escapes it, which within
// JSON text tells the string boundaries apart walking either way.
bool object_start_before(std::string_view s, std::size_t end, std::size_t& start) {
  // Brackets closed but not yet opened, both kinds in one count. For {"a":[1]} read backwards it
  // goes 1, 2, 1, 0, and the "{" that brings it to 0 is the start.
  long depth = 0;
  bool in_string = false;
  for (std::size_t i = end; i-- > 0;) {
    const char c = s[i];
    if (c == '"') {
      // In \" one backslash makes the quote part of the string; in \\" the two form a pair of
      // their own and the quote is a boundary.
      std::size_t backslashes = 0;
      while (backslashes < i && s[i - 1 - backslashes] == '\\') ++backslashes;
      if (backslashes % 2 == 0) in_string = !in_string;
      continue;
    }
    if (in_string) continue;
    if (c == '}' || c == ']') {
      ++depth;
    } else if (c == '{' || c == '[') {
      if (--depth > 0) continue;
      // The outermost opener has to be "{". A count below zero means an opener came before any
      // closer, so `end` did not follow a closing bracket.
      if (depth < 0 || c != '{') return false;
      start = i;
      return true;
    }
  }
  return false;
}

}  // namespace

// A state machine over single bytes: `want` names what the grammar allows next, while the string,
// literal and number states take their bytes before `want` is looked at. Example: {"a":1} gives 6,
// the offset of the brace that would close the outermost object.
std::size_t open_object_prefix_length(std::string_view text) {
  enum class Want { object, key_or_close, key, colon, value, value_or_close, comma_or_close };
  Want want = Want::object;
  std::vector<char> open;  // "{" or "[" per level
  bool in_string = false, string_is_key = false, escaped = false;
  int hex_left = 0;
  bool in_number = false;
  std::string_view literal;  // what a literal still needs
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (hex_left > 0) {
        if (!is_hex_digit(c)) return i;
        --hex_left;
      } else if (escaped) {
        if (c == 'u') hex_left = 4;
        else if (std::string_view("\"\\/bfnrt").find(c) == std::string_view::npos) return i;
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
        want = string_is_key ? Want::colon : Want::comma_or_close;
      } else if (static_cast<unsigned char>(c) < 0x20) {
        return i;
      }
      continue;
    }
    // The first letter was taken when the value began, so "true" waits here for "rue". Text that
    // stops midway still counts as a possible start.
    if (!literal.empty()) {
      if (c != literal.front()) return i;
      literal.remove_prefix(1);
      if (literal.empty()) want = Want::comma_or_close;
      continue;
    }
    if (in_number) {
      if (is_number_char(c)) continue;
      in_number = false;
      // A number has no closing byte of its own: the byte that ends it falls through and is judged
      // below as a comma, a closer or white space.
      want = Want::comma_or_close;
    }
    if (is_json_space(c)) continue;
    auto close = [&](char opener) {
      // The outermost level is not popped, so `open` stays non-empty once the first "{" is read,
      // and open.back() under comma_or_close relies on that.
      if (open.empty() || open.back() != opener || open.size() == 1) return false;
      open.pop_back();
      want = Want::comma_or_close;
      return true;
    };
    switch (want) {
      case Want::object:
        if (c != '{') return i;
        open.push_back('{');
        want = Want::key_or_close;
        break;
      case Want::key_or_close:
      case Want::key:
        if (c == '"') {
          in_string = true;
          // An empty object may close at once, but after a comma a key must follow, so a "}" there
          // ends the prefix.
          string_is_key = true;
        } else if (want == Want::key || c != '}' || !close('{')) {
          return i;
        }
        break;
      case Want::colon:
        if (c != ':') return i;
        want = Want::value;
        break;
      case Want::value:
      case Want::value_or_close:
        if (c == '{' || c == '[') {
          open.push_back(c);
          want = c == '{' ? Want::key_or_close : Want::value_or_close;
        } else if (c == '"') {
          in_string = true;
          string_is_key = false;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
          in_number = true;
        } else if (c == 't' || c == 'f' || c == 'n') {
          literal = c == 't' ? "rue" : c == 'f' ? "alse" : "ull";
        } else if (want == Want::value || c != ']' || !close('[')) {
          return i;
        }
        break;
      case Want::comma_or_close:
        if (c == ',') want = open.back() == '{' ? Want::key : Want::value;
        else if (!((c == '}' && close('{')) || (c == ']' && close('[')))) return i;
        break;
    }
  }
  return text.size();
}

std::vector<std::string_view> complete_records_on_line(std::string_view line) {
  std::size_t first = 0, last = line.size();
  while (first < last && is_json_space(line[first])) ++first;
  while (last > first && is_json_space(line[last - 1])) --last;
  const std::string_view s = line.substr(first, last - first);
  // object_start_before needs a closing brace at the end. A line whose last record is itself cut
  // short gives nothing.
  if (s.empty() || s.back() != '}') return {};

  // The objects that end the line, found walking back from its end.
  std::vector<std::size_t> starts, ends;
  std::size_t end = s.size();
  for (;;) {
    std::size_t start = 0;
    if (!object_start_before(s, end, start)) break;
    starts.push_back(start);
    ends.push_back(end);
    std::size_t before = start;
    while (before > 0 && is_json_space(s[before - 1])) --before;
    // Another record can only end in "}". Anything else, such as the colon before a nested object,
    // ends the run.
    if (before == 0 || s[before - 1] != '}') break;
    end = before;
  }
  std::reverse(starts.begin(), starts.end());
  std::reverse(ends.begin(), ends.end());

  std::size_t from = 0;
  if (starts.empty()) return {};
  if (starts.front() == 0) {
    // One object alone is the line that did not parse.
    if (starts.size() == 1) return {};
  } else {
    // What comes before the records must be an object cut off; it keeps
    // every object it can still hold.
    const std::size_t open_for = open_object_prefix_length(s);
    // Takes the last start at or before the stop, since the cut can fall inside a string. In
    // {"a":"x{"c":2} the second record's first quote closes the open string, so reading stops at 9
    // although the record starts at 7. In {"a":{"b":1}{"c":2} the starts are 5 and 12 and the stop
    // is 12, so the object at 5 stays with the cut one.
    auto past = std::upper_bound(starts.begin(), starts.end(), open_for);
    // The stop lies before the first object found, so the text in front is not a cut-off object.
    if (past == starts.begin()) return {};
    from = static_cast<std::size_t>(past - starts.begin()) - 1;
  }
  std::vector<std::string_view> out;
  for (std::size_t i = from; i < starts.size(); ++i) out.push_back(s.substr(starts[i], ends[i] - starts[i]));
  return out;
}

}  // namespace lorevane::providers::kit
