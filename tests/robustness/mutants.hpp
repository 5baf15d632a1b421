#pragma once
// The kinds of damage the harness does to one store, each seeded: the seed
// picks the place (files, records and shapes taken in turn, so that the
// first seeds of a kind reach different files) and the details.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "robustness/stores.hpp"

namespace lorevane::robustness {

enum class Kind {
  Deep,           // a value nested ~100,000 deep in a record
  DeepError,      // the same followed (or cut) by a syntax error
  HugeExponent,   // 1e400
  BigIntField,    // 2^64+1 in an integer field, counted ones first
  BigIntMember,   // 2^64+1 in an added member
  Empty,          // a 0-byte file
  Fifo,           // a FIFO in place of a file or database
  Truncate,       // a file cut short
  ByteFlip,       // a few bytes flipped
  Page,           // a database page overwritten
  DropTable,      //
  DropColumn,     //
  WrongType,      // BLOB, NULL or REAL in a text cell
  BadUtf8,        // invalid UTF-8 in a value, a cell, a file or a file name
  SymlinkLoop,    // a link loop in place of a file
  Folder,         // a folder in place of a file
  Huge,           // a value of tens of MiB in a member, a cell or a file
  Wal,            // the databases in WAL mode, closed cleanly
  LiveWal,        // the databases in WAL mode with a live -wal and -shm
};

struct KindInfo {
  Kind kind;
  std::string_view name;
  bool seeded;  // false: one case whatever the seed
};
std::span<const KindInfo> kinds();
std::optional<Kind> kind_named(std::string_view name);
std::string_view name_of(Kind kind);

// Whether the kind has anything to work on in the store as laid in `home`.
bool applies(const fs::path& home, const Store& store, Kind kind);
struct Mutant {
  std::string what;  // what was done, and where
  // The damage leaves every document of the store readable: a member no
  // reader knows, whatever number it holds. The store then lists the same
  // projects, sessions and messages as before.
  bool keeps_documents = false;
};
// Writes the mutant into `home`.
Mutant mutate(const fs::path& home, const Store& store, Kind kind, std::uint64_t seed);

// The size of the value of `Kind::Huge`.
inline constexpr std::size_t kHugeBytes = std::size_t{24} << 20;
inline constexpr std::size_t kDeepLevels = 100'000;

}  // namespace lorevane::robustness
