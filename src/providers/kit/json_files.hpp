#pragma once
// Guarded reading of other assistants' JSON and JSONL files. A whole JSON
// document is read through utils::open_regular_file (no FIFO or device can
// hang a listing) with a size cap; a JSONL log is mapped and split with
// utils::split_jsonl_lines. Lines are parsed by the calling thread's one
// reused fast parser; values come out as dynamic JSON whose object keys are
// in ascending byte order (the last of repeated keys kept). Syntax errors
// read as the typed JSON reader words them. simdjson stays in the .cpp.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/fs.hpp"
#include "utils/json.hpp"
#include "utils/result.hpp"

namespace lorevane::providers::kit {

// Larger documents count as unreadable.
inline constexpr std::uint64_t kMaxJsonFileBytes = 64ull * 1024 * 1024;

// The text a read failure carries for bytes that are not UTF-8.
inline constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";
// The UTF-8 test the reads below make: for a reader that maps a file itself
// and looks at its bytes before it parses them.
bool valid_utf8(std::string_view bytes);

// The whole file, when it is a regular file (links followed) of at most
// `max_bytes`; a larger one is the "invalid input" error "file is larger
// than N bytes". The cap holds while the file grows during the read. The
// string keeps room past its end for with_json_element to parse it in place.
utils::IoResult<std::string> read_file_capped(const std::filesystem::path& path, std::uint64_t max_bytes);
// Memory a pass over many files reads one file after another into:
// reading into memory already touched costs less than mapping and
// unmapping each file. It only grows, and what it held is not kept then.
class ReadBuffer {
 public:
  char* room(std::size_t size);
  std::size_t capacity() const { return capacity_; }
  void release() {
    data_.reset();
    capacity_ = 0;
  }

 private:
  std::unique_ptr<char[]> data_;
  std::size_t capacity_ = 0;
};

// The whole regular file (links followed) read into `buffer`; the answer
// views the buffer.
utils::IoResult<std::string_view> read_file_reusing(const std::filesystem::path& path, ReadBuffer& buffer);

// The whole regular file as read_file_reusing reads it, into a buffer of
// the calling thread's own: for the per-file step of a pass on many
// threads. The bytes live while this does, and one thread holds one at a
// time; a buffer that one large file made large is given back after it.
// None when the file cannot be read: a search passes it over.
class ThreadFileBytes {
 public:
  explicit ThreadFileBytes(const std::filesystem::path& path);
  ~ThreadFileBytes();
  ThreadFileBytes(const ThreadFileBytes&) = delete;
  ThreadFileBytes& operator=(const ThreadFileBytes&) = delete;
  const std::optional<std::string_view>& bytes() const { return bytes_; }

 private:
  std::optional<std::string_view> bytes_;
};

// The whole regular file as read_file_reusing reads it, heard a stretch at
// a time through `buffer`, for a pass that needs no more than whole lines
// at once: `on_text` hears the bytes in order, in pieces of up to about
// `stretch` bytes that end at a line feed (the last one where the file
// ends; a longer line comes whole), and stops the reading by returning
// false. A stretch that fits the processor's cache is looked at while it is
// still there.
utils::IoResult<bool> read_file_lines(const std::filesystem::path& path, std::size_t stretch, ReadBuffer& buffer,
                                      const std::function<bool(std::string_view)>& on_text);

// A reader's words for a failed file read.
struct JsonFileTexts {
  // The whole message for a path that is itself a link; empty: links are followed.
  std::string link;
  // Prefixes that the system's (or the parser's) text follows.
  std::string read_failed = "Failed to read JSON file: ";
  std::string parse_failed = "Failed to parse JSON file: ";
};

// One JSON document: the link test, the capped read, a UTF-8 check (a read
// failure), then one value followed only by white space.
Result<Json> read_json_file(const std::filesystem::path& path, const JsonFileTexts& texts = {},
                            std::uint64_t max_bytes = kMaxJsonFileBytes);

// One JSON value followed only by white space; the error is the parser's text.
Result<Json> parse_json_text(std::string_view text);
bool is_single_json_value(std::string_view text);

struct JsonlTexts {
  std::string link;  // as for JSON files
  std::string read_failed = "Failed to read JSONL file: ";
};

struct JsonlOptions {
  // Invalid UTF-8 anywhere in the file fails the read, as a whole-text read would.
  bool require_utf8 = true;
  // Unicode white space (not only JSON's) is trimmed from both ends of a line before it is parsed.
  bool trim_unicode_space = false;
};

// Return false to stop.
using JsonLineFn = std::function<bool(std::string_view line)>;
using JsonValueFn = std::function<bool(Json&& value)>;

// Every non-empty line of `bytes`, in order.
void for_each_line(std::string_view bytes, const JsonLineFn& on_line);
// The records of one line, in order: its one JSON value, or else the
// complete records that complete_records_on_line finds on it, each as if it
// stood on a line of its own. A line with neither gives nothing. False when
// `on_value` asked to stop.
bool for_each_line_record(std::string_view line, const JsonValueFn& on_value);
// The records of every line of `bytes` (for_each_line_record); blank and
// broken lines are passed over.
void for_each_json_value(std::string_view bytes, const JsonValueFn& on_value, const JsonlOptions& options = {});
// Those values, in order.
std::vector<Json> json_values(std::string_view bytes, const JsonlOptions& options = {});

// A JSONL file's bytes as the calls below read them: the link test, the
// mapping and (as `options` asks) the UTF-8 check give their errors.
Result<utils::MappedFile> map_jsonl_file(const std::filesystem::path& path, const JsonlTexts& texts,
                                         const JsonlOptions& options = {});
// The same over a file: the link test and the mapping give the read errors.
Result<void> for_each_jsonl_value(const std::filesystem::path& path, const JsonlTexts& texts,
                                  const JsonValueFn& on_value, const JsonlOptions& options = {});
Result<std::vector<Json>> read_jsonl_values(const std::filesystem::path& path, const JsonlTexts& texts = {},
                                            const JsonlOptions& options = {});

}  // namespace lorevane::providers::kit
