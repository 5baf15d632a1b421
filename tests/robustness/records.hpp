#pragma once
// The JSON records a store holds, wherever they lie: a whole file, one line
// of a JSONL file (zstd-compressed or not), or one cell of a database (as
// text, as a blob, zstd-compressed or not); read, and written back in the
// same form. And the places inside one record where the harness puts a
// value of its own.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "robustness/sqlite_edit.hpp"
#include "robustness/stores.hpp"
#include "utils/json.hpp"

namespace lorevane::robustness {

struct Record {
  StoreFile file;
  std::size_t line = 0;              // of a JSONL file
  std::optional<sqlite::Cell> cell;  // of a database, as stored
  bool zstd = false;                 // the cell's bytes are compressed
  std::string text;                  // the record's JSON text
  Json value;                        // and its value
};

// The records of one file of the store in `home`, in file order.
std::vector<Record> records_of(const fs::path& home, const StoreFile& file);
// Puts `text` where `r` was, in its form.
void put_record(const fs::path& home, const Record& r, std::string_view text);

std::string zstd_encode(std::string_view text);

// A value inside a record: its pointer, whether it is an object's member
// (and its key) or an array's element, and whether more follow it.
struct Slot {
  Json::json_pointer at;
  std::string key;
  bool member = false;
  bool followed = false;
};
// Every value of `root` but the root itself, depth first.
std::vector<Slot> slots(const Json& root);

// `root` written out with the value at `at` replaced by the JSON text
// `raw`, which need not be valid JSON, nor be one the library could build.
std::string with_raw_value(const Json& root, const Json::json_pointer& at, std::string_view raw);
// The same with a member `key` added to the object at `at`.
std::string with_raw_member(const Json& root, const Json::json_pointer& at, const std::string& key,
                            std::string_view raw);

}  // namespace lorevane::robustness
