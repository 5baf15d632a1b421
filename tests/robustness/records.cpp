/*
 * Finds the JSON records in a store's files, be they whole files, lines, compressed lines or
 * database cells, and writes altered text back to the same place. A `Record` from `records_of`
 * remembers where it came from, and `put_record` relies on that. In between, `slots` lists the
 * positions in a record, and the `with_raw_` functions build a text with anything at all at one of
 * them, even what no JSON library would write.
 */
#include "robustness/records.hpp"

#include <zstd.h>

#include <stdexcept>

#include "providers/kit/zstd.hpp"
#include "robustness/tree.hpp"

namespace lorevane::robustness {
namespace {

constexpr std::string_view kZstdMagic = "\x28\xb5\x2f\xfd";
// A string no store holds; its control bytes are written escaped.
constexpr std::string_view kPlaceholder = "\x01lorevane-robustness-slot\x01";

// Bare scalars are refused: a cell holding "12" parses as JSON but is no record.
std::optional<Json> as_record(std::string_view text) {
  Json v = Json::parse(text, nullptr, false);
  if (v.is_discarded() || !(v.is_object() || v.is_array())) return std::nullopt;
  return v;
}

// Throws if the bytes do not decode. `records_of` skips a cell for that, but lets the error of a
// whole file through.
std::string decoded(std::string_view bytes) {
  auto text = providers::kit::zstd_decode(bytes);
  if (!text) throw std::runtime_error("cannot decode: " + text.error());
  return std::move(*text);
}

// The views point into `text`, which must outlive them. Blank lines are kept, so an index means
// the same line here, in `records_of` and in `file_text_with`; "a\n\nb\n" gives "a", "" and "b",
// with nothing after the last newline.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const auto end = text.find('\n');
    out.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return out;
}

// The text of a JSON file or of all its lines with line `n` replaced.
std::string file_text_with(const std::string& text, const Record& r, std::string_view replacement) {
  if (r.file.form == Form::Json) return std::string(replacement);
  std::string out;
  const auto lines = lines_of(text);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    out += i == r.line ? replacement : lines[i];
    // The last line gets a newline only if the file ended with one.
    if (i + 1 < lines.size() || text.ends_with('\n')) out += '\n';
  }
  return out;
}

std::string dumped(const Json& v) { return v.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace

// `ZSTD_compressBound` gives the worst-case size, so the output fits; the string is then cut to
// what was written.
std::string zstd_encode(std::string_view text) {
  std::string out(ZSTD_compressBound(text.size()), '\0');
  const std::size_t n = ZSTD_compress(out.data(), out.size(), text.data(), text.size(), 3);
  if (ZSTD_isError(n)) throw std::runtime_error(ZSTD_getErrorName(n));
  out.resize(n);
  return out;
}

// What does not parse as an object or array is left out without an error, so the result may be
// empty.
std::vector<Record> records_of(const fs::path& home, const StoreFile& file) {
  std::vector<Record> out;
  const fs::path path = home / file.rel;
  switch (file.form) {
    case Form::Json:
    case Form::Jsonl:
    case Form::JsonlZst: {
      const std::string raw = read_file(path);
      const std::string text = file.form == Form::JsonlZst ? decoded(raw) : raw;
      if (file.form == Form::Json) {
        if (auto v = as_record(text)) out.push_back({file, 0, std::nullopt, false, text, std::move(*v)});
        break;
      }
      const auto lines = lines_of(text);
      for (std::size_t i = 0; i < lines.size(); ++i)
        if (auto v = as_record(lines[i])) out.push_back({file, i, std::nullopt, false, std::string(lines[i]), std::move(*v)});
      break;
    }
    case Form::Sqlite:
      for (auto& cell : sqlite::cells(path)) {
        // Compression is told by the cell's first bytes, and kept in the record so that
        // `put_record` can compress again.
        const bool zstd = cell.bytes.starts_with(kZstdMagic);
        std::string text;
        try {
          text = zstd ? decoded(cell.bytes) : cell.bytes;
        } catch (const std::runtime_error&) {
          continue;
        }
        if (auto v = as_record(text)) out.push_back({file, 0, std::move(cell), zstd, std::move(text), std::move(*v)});
      }
      break;
    case Form::Other:
      break;
  }
  return out;
}

// Keeps the form of storage: a compressed cell or file is compressed again, and a blob is handed
// over as bytes. The file is read anew each time, so an older `Record` still fits after another
// line was replaced, as long as that text held no newline.
void put_record(const fs::path& home, const Record& r, std::string_view text) {
  const fs::path path = home / r.file.rel;
  if (r.cell) {
    const std::string bytes = r.zstd ? zstd_encode(text) : std::string(text);
    if (r.cell->blob)
      sqlite::set_cell(path, *r.cell, std::vector<unsigned char>(bytes.begin(), bytes.end()));
    else
      sqlite::set_cell(path, *r.cell, bytes);
    return;
  }
  const std::string raw = read_file(path);
  if (r.file.form == Form::JsonlZst)
    write_file(path, zstd_encode(file_text_with(decoded(raw), r, text)));
  else
    write_file(path, file_text_with(raw, r, text));
}

// Walks with its own stack instead of recursion, so depth costs no call stack. The root itself is
// not listed: {"a":[1,2]} gives /a, /a/0 and /a/1. The last flag of a slot tells whether a sibling
// follows it.
std::vector<Slot> slots(const Json& root) {
  std::vector<Slot> out;
  std::vector<std::pair<const Json*, Json::json_pointer>> todo{{&root, Json::json_pointer()}};
  while (!todo.empty()) {
    auto [v, at] = todo.back();
    todo.pop_back();
    if (v->is_object()) {
      for (auto it = v->begin(); it != v->end(); ++it) {
        out.push_back({at / it.key(), it.key(), true, std::next(it) != v->end()});
        todo.emplace_back(&*it, at / it.key());
      }
    } else if (v->is_array()) {
      for (std::size_t i = 0; i < v->size(); ++i) {
        out.push_back({at / i, "", false, i + 1 < v->size()});
        todo.emplace_back(&(*v)[i], at / i);
      }
    }
  }
  return out;
}

// Puts a placeholder string at the spot, writes the document and swaps the placeholder, quotes
// included, for `raw`. So {"a":1} with 1e400 at /a becomes {"a":1e400}, though `raw` was never
// parsed. An empty pointer means the whole document.
std::string with_raw_value(const Json& root, const Json::json_pointer& at, std::string_view raw) {
  if (at.empty()) return std::string(raw);
  Json copy = root;
  copy[at] = std::string(kPlaceholder);
  std::string text = dumped(copy);
  const std::string written = dumped(Json(std::string(kPlaceholder)));
  const auto pos = text.find(written);
  if (pos == std::string::npos) throw std::logic_error("placeholder lost");
  return text.replace(pos, written.size(), raw);
}

// The member is first set to null so that the pointer to it exists; one already there under that
// key is replaced. `at` has to lead to an object, as a string key on an array throws.
std::string with_raw_member(const Json& root, const Json::json_pointer& at, const std::string& key,
                            std::string_view raw) {
  Json copy = root;
  copy[at][key] = nullptr;
  return with_raw_value(copy, at / key, raw);
}

}  // namespace lorevane::robustness
