#pragma once
// A fixture home for reader tests: a temporary folder laid out as a user's
// home with its XDG folders and a private runtime folder, and builders for
// what assistants keep there — files, JSONL logs, modification times, links,
// FIFOs, SQLite databases and zstd files. `context()` is a ReaderContext on
// it whose environment holds HOME, the XDG variables and what `set_env` adds.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <zstd.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "providers/context.hpp"
#include "providers/reader_fixture.hpp"
#include "test_tmpdir.hpp"
#include "utils/json.hpp"

namespace lorevane::providers::kit::fixtures {
namespace fs = std::filesystem;

// `text` as an SQL text literal, for the statements of `FixtureHome::sqlite`.
inline std::string sql_text(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

class FixtureHome {
 public:
  FixtureHome() {
    fs::create_directories(home() / ".config");
    fs::create_directories(home() / ".local" / "share");
    fs::create_directories(home() / ".cache");
    fs::create_directories(runtime_dir());
    fs::permissions(runtime_dir(), fs::perms::owner_all, fs::perm_options::replace);
    env_["HOME"] = home().string();
    env_["XDG_CONFIG_HOME"] = (home() / ".config").string();
    env_["XDG_DATA_HOME"] = (home() / ".local" / "share").string();
    env_["XDG_CACHE_HOME"] = (home() / ".cache").string();
    env_["XDG_RUNTIME_DIR"] = runtime_dir().string();
  }

  // The home folder; `root()` holds it, the runtime folder and room for
  // folders outside the home ("../elsewhere" from `at`).
  fs::path home() const { return dir_.path() / "home"; }
  const fs::path& root() const { return dir_.path(); }
  fs::path runtime_dir() const { return dir_.path() / "run"; }
  fs::path at(const fs::path& rel) const { return home() / rel; }

  void set_env(const std::string& name, const std::string& value) { env_[name] = value; }
  const std::map<std::string, std::string, std::less<>>& env() const { return env_; }
  ReaderContext context(ProcessCaches* caches = nullptr) const { return fixture_context(home(), env_, caches); }

  fs::path dir(const fs::path& rel) const {
    fs::create_directories(at(rel));
    return at(rel);
  }
  fs::path write(const fs::path& rel, std::string_view bytes) const {
    fs::create_directories(at(rel).parent_path());
    std::ofstream out(at(rel), std::ios::binary);
    out << bytes;
    if (!out.flush()) throw std::runtime_error("cannot write " + at(rel).string());
    return at(rel);
  }
  // One compact JSON value per line, each ended by a line feed.
  fs::path write_jsonl(const fs::path& rel, const std::vector<Json>& lines) const {
    std::string text;
    for (const auto& line : lines) text += line.dump() + "\n";
    return write(rel, text);
  }
  fs::path write_json(const fs::path& rel, const Json& value) const { return write(rel, value.dump(2)); }

  // Modification (and access) time, links followed.
  void set_mtime(const fs::path& rel, std::int64_t seconds, std::uint32_t nanos = 0) const {
    struct timespec times[2] = {{static_cast<time_t>(seconds), static_cast<long>(nanos)},
                                {static_cast<time_t>(seconds), static_cast<long>(nanos)}};
    if (::utimensat(AT_FDCWD, at(rel).c_str(), times, 0) != 0) throw std::runtime_error("utimensat failed");
  }

  // A symbolic link at `rel` to `target` (absolute, or relative to the link's folder).
  fs::path link(const fs::path& rel, const fs::path& target) const {
    fs::create_directories(at(rel).parent_path());
    fs::create_symlink(target, at(rel));
    return at(rel);
  }
  fs::path fifo(const fs::path& rel) const {
    fs::create_directories(at(rel).parent_path());
    if (::mkfifo(at(rel).c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
    return at(rel);
  }

  // A new database that runs `statements` (several, separated by ";").
  fs::path sqlite(const fs::path& rel, std::string_view statements) const {
    fs::create_directories(at(rel).parent_path());
    SQLite::Database db(at(rel).string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec(std::string(statements));
    return at(rel);
  }

  fs::path zstd(const fs::path& rel, std::string_view bytes, int level = 3) const {
    return write(rel, compress_zstd(bytes, level));
  }

  static std::string compress_zstd(std::string_view bytes, int level = 3) {
    std::string out(ZSTD_compressBound(bytes.size()), '\0');
    std::size_t n = ZSTD_compress(out.data(), out.size(), bytes.data(), bytes.size(), level);
    if (ZSTD_isError(n)) throw std::runtime_error(ZSTD_getErrorName(n));
    out.resize(n);
    return out;
  }

 private:
  TempDir dir_;
  std::map<std::string, std::string, std::less<>> env_;
};

}  // namespace lorevane::providers::kit::fixtures
