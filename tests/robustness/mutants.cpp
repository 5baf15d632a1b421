/*
 * Turns one seed into one reproducible piece of damage in a reader's store. places() lists every
 * spot a kind can hit, pick() chooses one from the seed, and mutate() hands it to the writer for
 * that kind, which changes the home in place and returns a text naming the spot and the damage.
 * Damage inside a JSON record is spliced in as raw text, since a parsed value could not hold it;
 * the other kinds work on database cells, whole files or file names. The WAL kinds skip the choice
 * and convert every database of the store. All randomness comes from generators seeded with store,
 * kind and seed, so the order of draws is part of what a seed means.
 */
#include "robustness/mutants.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>
#include <random>
#include <stdexcept>

#include "robustness/records.hpp"
#include "robustness/sqlite_edit.hpp"
#include "robustness/tree.hpp"

namespace lorevane::robustness {
namespace {

// The last field says whether the seed changes the damage; where it is false, the harness runs one
// case instead of one for each seed. The names are hashed into the random sequence, so renaming a
// kind changes what its seeds replay.
constexpr KindInfo kKinds[] = {
    {Kind::Deep, "deep", true},
    {Kind::DeepError, "deep-error", true},
    {Kind::HugeExponent, "huge-exponent", true},
    {Kind::BigIntField, "big-int-field", true},
    {Kind::BigIntMember, "big-int-member", true},
    {Kind::Empty, "empty", true},
    {Kind::Fifo, "fifo", true},
    {Kind::Truncate, "truncate", true},
    {Kind::ByteFlip, "byte-flip", true},
    {Kind::Page, "page", true},
    {Kind::DropTable, "drop-table", true},
    {Kind::DropColumn, "drop-column", true},
    {Kind::WrongType, "wrong-type", true},
    {Kind::BadUtf8, "bad-utf8", true},
    {Kind::SymlinkLoop, "symlink-loop", true},
    {Kind::Folder, "folder", true},
    {Kind::Huge, "huge", true},
    {Kind::Wal, "wal", false},
    {Kind::LiveWal, "live-wal", false},
};

// 2^64 + 1, kept as text because no 64-bit integer can hold it; it goes into the record digit by
// digit.
constexpr std::string_view kBeyond64Bits = "18446744073709551617";

using Rng = std::mt19937_64;

// Stable across builds and platforms, unlike std::hash: a seed printed by
// one run replays the same case in another.
std::uint64_t fnv1a(std::string_view text) {
  // FNV-1a in 64 bits: xor first, then multiply, the product wrapping as unsigned arithmetic does.
  // Reading the text as unsigned char keeps bytes above 127 from being sign-extended into the
  // upper bits of the hash.
  std::uint64_t h = 14695981039346656037ull;
  for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
  return h;
}

// A number from 0 to n - 1. n must be at least 1: at 0 the bound wraps to the largest size_t and
// the result is no usable index.
std::size_t below(Rng& rng, std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); }

// What the writers act on: a value inside a JSON record, the text of a database cell, the bytes of
// a file, or the file's name.
enum class Where { Record, Cell, File, Name };

// One spot that can be damaged. `where` decides which of the optional parts are set: Record has
// `record` and perhaps `slot`, Cell has `cell`, File and Name have neither. The writers
// dereference them on the strength of `where` or the kind, without a check.
struct Place {
  std::string group;  // what consecutive seeds take in turn: a file, and what in it
  std::string label;  // where the damage goes
  Where where = Where::File;
  StoreFile file;
  std::shared_ptr<const Record> record;  // shared by every place inside it
  std::optional<Slot> slot;  // inside the record; none: the record itself
  std::optional<sqlite::Cell> cell;
};

bool carries_records(Form f) { return f != Form::Other; }

// Parses the store's record files afresh on each call. The records are shared and const because
// one record can yield hundreds of places, and none of them may alter the value the others point
// into.
std::vector<std::shared_ptr<const Record>> all_records(const fs::path& home, const Store& store) {
  std::vector<std::shared_ptr<const Record>> out;
  for (const auto& f : store.files)
    if (carries_records(f.form))
      for (auto& r : records_of(home, f)) out.push_back(std::make_shared<const Record>(std::move(r)));
  return out;
}

std::string where_of(const Record& r) {
  if (r.cell) return r.cell->table + "." + r.cell->column + " row " + std::to_string(r.cell->rowid);
  if (r.file.form == Form::Json) return "";
  return "line " + std::to_string(r.line + 1);
}

// All records of a file share one group, so a file with a thousand records gets no more turns in
// pick() than a file with one.
Place record_place(const std::shared_ptr<const Record>& r, std::optional<Slot> slot) {
  const std::string at = where_of(*r);
  return {r->file.rel + " (records)", r->file.rel + (at.empty() ? "" : " " + at), Where::Record, r->file, r,
          std::move(slot), std::nullopt};
}

// The label is built first because `c` is moved into the place afterwards.
Place cell_place(const StoreFile& f, sqlite::Cell c) {
  std::string label = f.rel + " " + c.table + "." + c.column + " row " + std::to_string(c.rowid);
  return {f.rel + " (cells)", std::move(label), Where::Cell, f, nullptr, std::nullopt, std::move(c)};
}

// Fields that count something, which the readers add up.
bool counted(const std::string& key) {
  // A substring match on the lowercased key: "inputTokens" becomes "inputtokens" and matches
  // "token". The match is broad, and its caller also asks that the value be an integer.
  std::string k = key;
  std::transform(k.begin(), k.end(), k.begin(), [](unsigned char c) { return std::tolower(c); });
  for (std::string_view word : {"token", "count", "input", "output", "cache", "total", "usage", "prompt", "completion",
                                "reasoning"})
    if (k.find(word) != std::string::npos) return true;
  return false;
}

// Places inside the records: the slots `fits` takes, in every record.
template <class Fits>
std::vector<Place> slot_places(const fs::path& home, const Store& store, Fits fits) {
  // One place for each accepted slot, so a record with five matching values appears five times and
  // is that much likelier to be drawn within its group.
  std::vector<Place> out;
  for (const auto& r : all_records(home, store))
    for (const auto& s : slots(r->value))
      if (fits(r->value.at(s.at), s)) out.push_back(record_place(r, s));
  return out;
}

// The objects of every record, the root included, for an added member.
std::vector<Place> object_places(const fs::path& home, const Store& store) {
  // A place without a slot stands for the root, which add_member() turns into the empty pointer.
  // Objects whose pointer is listed in the store's entry_maps are left out, so no "extra" member
  // is added beside their entries; the comparison is on the exact pointer, and objects nested
  // inside them still count.
  std::vector<Place> out;
  for (const auto& r : all_records(home, store)) {
    if (r->value.is_object()) out.push_back(record_place(r, std::nullopt));
    for (const auto& s : slots(r->value))
      if (r->value.at(s.at).is_object() &&
          std::find(store.entry_maps.begin(), store.entry_maps.end(), s.at.to_string()) == store.entry_maps.end())
        out.push_back(record_place(r, s));
  }
  return out;
}

// Text cells that hold no JSON record.
std::vector<Place> text_cell_places(const fs::path& home, const Store& store) {
  std::vector<Place> out;
  for (const auto& f : store.files) {
    if (f.form != Form::Sqlite) continue;
    for (auto& c : sqlite::cells(home / f.rel)) {
      if (c.blob) continue;
      Json v = Json::parse(c.bytes, nullptr, false);
      // Only an object or array counts as a record here. A cell holding 12 or null parses as JSON
      // too, but is kept as plain text.
      if (!v.is_discarded() && (v.is_object() || v.is_array())) continue;
      out.push_back(cell_place(f, std::move(c)));
    }
  }
  return out;
}

// Each file is a group of its own, and its name a second one, so damage to the contents and to the
// name take separate turns in pick().
std::vector<Place> file_places(const Store& store, Where where, bool (*take)(Form)) {
  std::vector<Place> out;
  for (const auto& f : store.files)
    if (take(f.form))
      out.push_back({f.rel + (where == Where::Name ? " (name)" : ""), f.rel, where, f, nullptr, std::nullopt,
                     std::nullopt});
  return out;
}

bool any_form(Form) { return true; }
bool sqlite_form(Form f) { return f == Form::Sqlite; }
bool other_form(Form f) { return f == Form::Other; }

// Databases with a table of more than one column: SQLite drops no last one.
std::vector<Place> wide_databases(const fs::path& home, const Store& store) {
  // Starts from all databases and drops those without a wide table. sqlite_damage() throws when it
  // finds no such table, so this filter and its own must agree.
  auto out = file_places(store, Where::File, sqlite_form);
  std::erase_if(out, [&](const Place& p) {
    const auto all = sqlite::tables(home / p.file.rel);
    return std::none_of(all.begin(), all.end(), [](const sqlite::Table& t) { return t.columns.size() > 1; });
  });
  return out;
}

template <class... Lists>
std::vector<Place> joined(Lists... lists) {
  // The lists are appended in argument order. pick() shuffles the groups from the order in which
  // it first meets them, so swapping arguments changes what a seed replays.
  std::vector<Place> out;
  (out.insert(out.end(), std::make_move_iterator(lists.begin()), std::make_move_iterator(lists.end())), ...);
  return out;
}

// The single answer to where a kind can strike: an empty list means that it does not apply, which
// applies() reports and mutate() refuses. Each place must carry what the kind's writer in mutate()
// reads.
std::vector<Place> places(const fs::path& home, const Store& store, Kind kind) {
  auto is_string = [](const Json& v, const Slot&) { return v.is_string(); };
  switch (kind) {
    // Whole records only; mutate() chooses the slot inside the record later, once the shape of the
    // deep value is known.
    case Kind::Deep:
    case Kind::DeepError: {
      std::vector<Place> out;
      for (const auto& r : all_records(home, store)) out.push_back(record_place(r, std::nullopt));
      return out;
    }
    // Numbers to overwrite and objects to extend go into one list; mutate() tells them apart by
    // looking at the value.
    case Kind::HugeExponent:
      return joined(slot_places(home, store, [](const Json& v, const Slot&) { return v.is_number(); }),
                    object_places(home, store));
    // Prefers integers that look like counts, because those get added up. A store without such a
    // field falls back to all its integers rather than losing the kind.
    case Kind::BigIntField: {
      auto ints = [](const Json& v, const Slot&) { return v.is_number_integer(); };
      auto counted_ints = slot_places(home, store, [&](const Json& v, const Slot& s) { return ints(v, s) && counted(s.key); });
      return counted_ints.empty() ? slot_places(home, store, ints) : counted_ints;
    }
    case Kind::BigIntMember:
      return object_places(home, store);
    case Kind::BadUtf8:
      return joined(slot_places(home, store, is_string), text_cell_places(home, store),
                    file_places(store, Where::File, other_form), file_places(store, Where::Name, any_form));
    case Kind::Huge:
      return joined(slot_places(home, store, is_string), text_cell_places(home, store),
                    file_places(store, Where::File, other_form));
    case Kind::Empty:
    case Kind::Fifo:
    case Kind::Truncate:
    case Kind::ByteFlip:
    case Kind::SymlinkLoop:
    case Kind::Folder:
      return file_places(store, Where::File, any_form);
    case Kind::DropColumn:
      return wide_databases(home, store);
    case Kind::Page:
    case Kind::DropTable:
    case Kind::Wal:
    case Kind::LiveWal:
      return file_places(store, Where::File, sqlite_form);
    // Text cells, those holding JSON included. Blobs are left out, as one of the three damages is
    // to turn the cell into a blob.
    case Kind::WrongType: {
      std::vector<Place> out;
      for (const auto& f : store.files) {
        if (f.form != Form::Sqlite) continue;
        for (auto& c : sqlite::cells(home / f.rel))
          if (!c.blob) out.push_back(cell_place(f, std::move(c)));
      }
      return out;
    }
  }
  return {};
}

// The seed takes the groups in a turn of their own for each store and kind,
// then a place inside its group at random.
const Place& pick(const std::vector<Place>& all, const Store& store, Kind kind, std::uint64_t seed, Rng& rng) {
  // `all` must not be empty, or the modulo divides by zero, and seeds start at 1. With three
  // groups, seeds 1, 2 and 3 take each group once and seed 4 returns to the first. The result
  // points into `all`, which must outlive it.
  std::vector<std::string> groups;
  for (const auto& p : all)
    if (std::find(groups.begin(), groups.end(), p.group) == groups.end()) groups.push_back(p.group);
  // Seeded without the case's seed, so that every seed sees the same order of groups. Shuffling
  // with `rng` instead would let neighbouring seeds land on the same group.
  Rng turn(fnv1a(store.id + "/" + std::string(name_of(kind))));
  std::shuffle(groups.begin(), groups.end(), turn);
  const std::string& group = groups[(seed - 1) % groups.size()];
  std::vector<const Place*> in_group;
  for (const auto& p : all)
    if (p.group == group) in_group.push_back(&p);
  return *in_group[below(rng, in_group.size())];
}

std::string repeated(std::string_view unit, std::size_t n) {
  std::string out;
  out.reserve(unit.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += unit;
  return out;
}

// A deep value and how mutate() should place it. `text` need not be valid JSON.
struct Nested {
  std::string text;
  std::string shape;
  bool at_root = false;        // the value is the whole record
  bool unclosed_record = false;  // the record's last byte is cut, after the value
};

// The deep values, by shape. The ones with an error are complete values
// followed by a stray token, values cut or closed wrongly, or complete
// values inside a record that ends unclosed further on.
Nested nested(bool with_error, std::uint64_t seed) {
  // With three levels the two texts would be [[[]]] and {"a":{"a":{"a":0}}}.
  const std::string arrays = repeated("[", kDeepLevels) + repeated("]", kDeepLevels);
  const std::string objects = repeated("{\"a\":", kDeepLevels) + "0" + repeated("}", kDeepLevels);
  if (!with_error) {
    switch ((seed - 1) % 3) {
      case 0: return {arrays, "member replaced by nested arrays"};
      case 1: return {objects, "member replaced by nested objects"};
      default: return {arrays, "record replaced by nested arrays", true};
    }
  }
  // Six shapes in turn, so seed 7 repeats the shape of seed 1. The last one closes all but the
  // outermost array and ends with a brace: at three levels, [[[]]}.
  switch ((seed - 1) % 6) {
    case 0: return {arrays + " x", "member replaced by nested arrays and a stray token"};
    case 1: return {arrays, "member replaced by nested arrays, the record left unclosed", false, true};
    case 2: return {arrays + "x", "record replaced by nested arrays and a stray token", true};
    case 3: return {objects + " x", "member replaced by nested objects and a stray token"};
    case 4: return {repeated("[", kDeepLevels), "record replaced by unclosed nested arrays", true};
    default: return {repeated("[", kDeepLevels) + repeated("]", kDeepLevels - 1) + "}",
                     "member replaced by nested arrays closed by a brace"};
  }
}

// The unit is 12 bytes long, so the text is kHugeBytes rounded down to a multiple of 12. It has
// nothing JSON must escape, so dumping it adds just the two quotes.
std::string huge_text() { return repeated("filler text ", kHugeBytes / 12); }

constexpr std::array<std::string_view, 5> kBadUtf8 = {"\xff", "\xc3\x28", "\xed\xa0\x80", "\xf8\x88\x80\x80\x80",
                                                      "\xe2\x82"};

// Writes `text` into the record at the slot (or as the whole record),
// the record's last byte cut when `unclosed`.
std::string put_at(const fs::path& home, const Place& p, std::string_view raw, bool unclosed = false) {
  // `raw` goes in unescaped, so the caller supplies finished JSON text or deliberately broken
  // text. Cutting the last byte turns {"a":1} into {"a":1 and leaves the value itself whole.
  const Record& r = *p.record;
  std::string text = p.slot ? with_raw_value(r.value, p.slot->at, raw) : std::string(raw);
  if (unclosed) text.pop_back();
  put_record(home, r, text);
  return p.label + (p.slot ? " at " + p.slot->at.to_string() : std::string());
}

// The target must be an object, which object_places() ensures. The root's pointer is empty and is
// shown as "/" in the text.
std::string add_member(const fs::path& home, const Place& p, std::string_view raw) {
  const Record& r = *p.record;
  const Json::json_pointer at = p.slot ? p.slot->at : Json::json_pointer();
  put_record(home, r, with_raw_member(r.value, at, "extra", raw));
  return p.label + " at " + (at.empty() ? std::string("/") : at.to_string()) + ", member \"extra\"";
}

// Only removes the old entry; the caller puts the replacement there. The removal has to come first
// because making a FIFO, link or folder fails while the name is taken.
void replace_file(const fs::path& path) {
  if (::unlink(path.c_str()) != 0) throw std::runtime_error("cannot remove " + path.string());
}

// The link targets are relative and resolve from the link's own folder, so the loop stays inside
// the copied home. The link to "." does open, as the folder that holds it, so a walk that follows
// links meets the same entries again one level deeper.
std::string symlink_loop(const fs::path& path, std::uint64_t seed) {
  replace_file(path);
  const std::string name = path.filename().string();
  switch ((seed - 1) % 3) {
    case 0:
      fs::create_symlink(name, path);
      return "a link to itself";
    case 1:
      fs::create_directory_symlink(".", path);
      return "a link to its own folder";
    default:
      fs::create_symlink(name + ".loop", path);
      fs::create_symlink(name, path.string() + ".loop");
      return "two links to each other";
  }
}

// `at` may equal the text's length, which appends; anything beyond makes insert() throw.
std::string with_bad_bytes(std::string text, std::size_t at, std::string_view bad) { return text.insert(at, bad); }

std::string bad_utf8(const fs::path& home, const Place& p, Rng& rng) {
  const std::string_view bad = kBadUtf8[below(rng, kBadUtf8.size())];
  const fs::path path = home / p.file.rel;
  switch (p.where) {
    case Where::Record: {
      // The string is dumped with its quotes and the bytes go between them: for "ab", four bytes
      // long, the position is 1 to 3. An empty string dumps to two quotes and leaves position 1
      // alone.
      const std::string s = Json(p.record->value.at(p.slot->at)).dump();
      return put_at(home, p, with_bad_bytes(s, 1 + below(rng, s.size() - 1), bad));
    }
    case Where::Cell:
      sqlite::set_cell(path, *p.cell, with_bad_bytes(p.cell->bytes, below(rng, p.cell->bytes.size() + 1), bad));
      return p.label;
    case Where::File: {
      const std::string bytes = read_file(path);
      write_file(path, with_bad_bytes(bytes, below(rng, bytes.size() + 1), bad));
      return p.label;
    }
    case Where::Name: {
      // The bytes go into the stem alone, so the extension survives and a match on it still finds
      // the file.
      const std::string stem = path.stem().string();
      fs::rename(path, path.parent_path() / (with_bad_bytes(stem, below(rng, stem.size() + 1), bad) +
                                             path.extension().string()));
      return p.label + " renamed";
    }
  }
  return p.label;
}

std::string huge(const fs::path& home, const Place& p) {
  const fs::path path = home / p.file.rel;
  switch (p.where) {
    case Where::Record:
      return put_at(home, p, Json(huge_text()).dump());
    case Where::Cell:
      sqlite::set_cell(path, *p.cell, huge_text());
      return p.label;
    default:
      // Appended, not substituted: the original contents still come first.
      write_file(path, read_file(path) + huge_text() + "\n");
      return p.label;
  }
}

std::string sqlite_damage(const fs::path& path, Kind kind, Rng& rng) {
  const auto tables = sqlite::tables(path);
  switch (kind) {
    case Kind::Page: {
      // SQLite numbers its pages from 1, and page 1 carries the database header. A file of five
      // pages gives 1 to 5, so the header can be hit too.
      const std::uint32_t page = static_cast<std::uint32_t>(1 + below(rng, sqlite::page_count(path)));
      // 64 KiB is the largest page SQLite allows, so there is noise enough for any page size. It
      // is drawn from `rng`, so a replay writes the same bytes.
      std::string noise(65536, '\0');
      for (auto& c : noise) c = static_cast<char>(rng());
      sqlite::overwrite_page(path, page, noise);
      return "page " + std::to_string(page) + " overwritten";
    }
    case Kind::DropTable: {
      if (tables.empty()) throw std::logic_error("no table");
      const auto& t = tables[below(rng, tables.size())];
      sqlite::drop_table(path, t.name);
      return "table " + t.name + " dropped";
    }
    case Kind::DropColumn: {
      // The table is drawn from the wide ones, not from all, since a table's last column cannot be
      // dropped. The pointers stay valid because `tables` is not changed.
      std::vector<const sqlite::Table*> wide;
      for (const auto& t : tables)
        if (t.columns.size() > 1) wide.push_back(&t);
      if (wide.empty()) throw std::logic_error("no table of two columns");
      const auto& t = *wide[below(rng, wide.size())];
      const auto& c = t.columns[below(rng, t.columns.size())];
      sqlite::drop_column(path, t.name, c.name);
      return "column " + t.name + "." + c.name + " dropped";
    }
    default:
      throw std::logic_error("not a database kind");
  }
}

// Seeds 1, 2 and 3 give BLOB, NULL and REAL, then the cycle repeats. The BLOB keeps the cell's
// bytes, so its type is all that differs.
std::string wrong_type(const fs::path& home, const Place& p, std::uint64_t seed) {
  const fs::path path = home / p.file.rel;
  const std::string& where = p.label;
  switch ((seed - 1) % 3) {
    case 0:
      sqlite::set_cell(path, *p.cell, std::vector<unsigned char>(p.cell->bytes.begin(), p.cell->bytes.end()));
      return where + " as BLOB";
    case 1:
      sqlite::set_cell(path, *p.cell, sqlite::Null{});
      return where + " as NULL";
    default:
      sqlite::set_cell(path, *p.cell, 2.5);
      return where + " as REAL";
  }
}

std::string file_damage(const fs::path& home, const Place& p, Kind kind, std::uint64_t seed, Rng& rng) {
  const fs::path path = home / p.file.rel;
  switch (kind) {
    case Kind::Empty:
      write_file(path, "");
      return p.label + " emptied";
    // A plain open for reading blocks on a FIFO until a writer appears, so a program that opens it
    // unawares runs into the harness's time bound.
    case Kind::Fifo:
      replace_file(path);
      if (::mkfifo(path.c_str(), 0644) != 0) throw std::runtime_error("cannot make a FIFO at " + path.string());
      return p.label + " replaced by a FIFO";
    case Kind::Truncate: {
      const std::string bytes = read_file(path);
      // Keeps at least one byte and loses at least one: a file of 10 bytes is cut to between 1 and
      // 9. A file of one byte, or none, ends up empty.
      const std::size_t keep = bytes.size() < 2 ? 0 : 1 + below(rng, bytes.size() - 1);
      write_file(path, bytes.substr(0, keep));
      return p.label + " cut to " + std::to_string(keep) + " of " + std::to_string(bytes.size()) + " bytes";
    }
    case Kind::ByteFlip: {
      std::string bytes = read_file(path);
      // An empty file gets one space, so that there is a byte to flip.
      if (bytes.empty()) bytes = " ";
      const std::size_t flips = 1 + below(rng, 8);
      std::string at;
      for (std::size_t i = 0; i < flips; ++i) {
        const std::size_t pos = below(rng, bytes.size());
        // The mask runs from 1 to 255 and is never 0, so each flip changes the byte it meets. A
        // position can be drawn more than once, and is then listed again.
        bytes[pos] = static_cast<char>(bytes[pos] ^ static_cast<char>(1 + below(rng, 255)));
        at += (at.empty() ? "" : ",") + std::to_string(pos);
      }
      write_file(path, bytes);
      return p.label + " bytes flipped at " + at;
    }
    case Kind::Folder:
      replace_file(path);
      fs::create_directory(path);
      return p.label + " replaced by a folder";
    case Kind::SymlinkLoop:
      return p.label + " replaced by " + symlink_loop(path, seed);
    // The kinds left over are those for databases; sqlite_damage() throws on one it does not know.
    default:
      return p.label + " " + sqlite_damage(path, kind, rng);
  }
}

// Takes no seed, since every database of the store is converted. Files of other forms stay as they
// are.
std::string whole_store(const fs::path& home, const Store& store, Kind kind) {
  std::string out;
  for (const auto& f : store.files) {
    if (f.form != Form::Sqlite) continue;
    kind == Kind::Wal ? sqlite::to_wal(home / f.rel) : sqlite::to_live_wal(home / f.rel);
    out += (out.empty() ? "" : ", ") + f.rel;
  }
  return out + (kind == Kind::Wal ? " in WAL mode" : " in WAL mode with a live -wal");
}

}  // namespace

std::span<const KindInfo> kinds() { return kKinds; }

// Matches the whole name, case included. The harness ends with its usage text when nothing is
// returned.
std::optional<Kind> kind_named(std::string_view name) {
  for (const auto& k : kKinds)
    if (k.name == name) return k.kind;
  return std::nullopt;
}

std::string_view name_of(Kind kind) {
  for (const auto& k : kKinds)
    if (k.kind == kind) return k.name;
  return "?";
}

// Asks places() itself, so the answer follows the same rules as mutate(). It parses the store's
// files for that, and changes nothing.
bool applies(const fs::path& home, const Store& store, Kind kind) {
  return !places(home, store, kind).empty();
}

// Damages `home` itself, so the caller passes a copy and takes its snapshot of the files
// afterwards. `seed` must be at least 1.
Mutant mutate(const fs::path& home, const Store& store, Kind kind, std::uint64_t seed) {
  if (kind == Kind::Wal || kind == Kind::LiveWal) return {whole_store(home, store, kind)};
  // The key reads like "gemini/deep-error/1". pick() draws from this generator before the writer
  // does, so an added or removed draw shifts the later ones and changes what known seeds produce.
  Rng rng(fnv1a(store.id + "/" + std::string(name_of(kind)) + "/" + std::to_string(seed)));
  const auto all = places(home, store, kind);
  if (all.empty()) throw std::logic_error(std::string(name_of(kind)) + " does not apply to " + store.id);
  const Place& p = pick(all, store, kind, seed, rng);
  switch (kind) {
    case Kind::Deep:
    case Kind::DeepError: {
      const Nested n = nested(kind == Kind::DeepError, seed);
      Place in = p;
      // An object's member with others after it, where there is one: the
      // record is read on past the deep value, into the same object.
      auto inner = slots(p.record->value);
      // When no slot qualifies, all of them stay in play, last members and array elements
      // included.
      auto followed = [](const Slot& s) { return s.member && s.followed; };
      if (std::any_of(inner.begin(), inner.end(), followed))
        std::erase_if(inner, [&](const Slot& s) { return !followed(s); });
      // Shapes meant for the root leave the slot unset, and a record without slots is replaced
      // whole in any case.
      if (!n.at_root && !inner.empty()) in.slot = inner[below(rng, inner.size())];
      // The cut applies only with a slot: without one, the last byte would belong to the deep
      // value and not to the record around it.
      return {put_at(home, in, n.text, n.unclosed_record && in.slot) + ": " + n.shape};
    }
    // 1e400 is valid JSON, but the largest double is about 1.8e308.
    case Kind::HugeExponent:
      // Whether a known field out of range costs its record is each
      // reader's own rule; a member no reader knows costs nothing.
      if (p.slot && p.record->value.at(p.slot->at).is_number()) return {put_at(home, p, "1e400") + ": 1e400"};
      // The `true` becomes keeps_documents, which the harness passes on to check_case().
      return {add_member(home, p, "1e400") + ": 1e400", true};
    case Kind::BigIntField:
      return {put_at(home, p, kBeyond64Bits) + ": 2^64+1"};
    case Kind::BigIntMember:
      return {add_member(home, p, kBeyond64Bits) + ": 2^64+1", true};
    case Kind::BadUtf8:
      return {bad_utf8(home, p, rng) + ": invalid UTF-8"};
    case Kind::Huge:
      return {huge(home, p) + ": a " + std::to_string(kHugeBytes >> 20) + " MiB value"};
    case Kind::WrongType:
      return {wrong_type(home, p, seed)};
    default:
      return {file_damage(home, p, kind, seed, rng)};
  }
}

}  // namespace lorevane::robustness
