#pragma once
// The fast parser's document (simdjson's DOM) of a whole text, for a reader
// that picks a few members out of large documents instead of building every
// value: nesting is held below the depth of the dynamic value, so a text
// parsed here reads to the same values through parse_json_text, and a text
// refused here (too deep, a number no double holds, a syntax error) is the
// reader's to read the full way. Include only from .cpp files: simdjson.h
// is heavy.
#include <simdjson.h>

#include <string>
#include <string_view>

namespace lorevane::providers::kit {

// One at a time on a thread, and one more inside a walk of its document
// (`nested`): the parsers and their padded copies are the thread's, and are
// given back when this ends if a large text made them large.
class DomParser {
 public:
  explicit DomParser(bool nested = false) : nested_(nested) {}
  DomParser(const DomParser&) = delete;
  DomParser& operator=(const DomParser&) = delete;
  ~DomParser();

  // The document of `text`, valid until the next parse on this thread;
  // false when the text is refused.
  bool parse(std::string_view text, simdjson::dom::element& root);
  // The same, parsed where it lies when the string has room for the
  // parser's padding past its end (as read_file_capped leaves), so that a
  // large file is not copied once more.
  bool parse_text(const std::string& text, simdjson::dom::element& root);

 private:
  bool nested_;
};

}  // namespace lorevane::providers::kit
