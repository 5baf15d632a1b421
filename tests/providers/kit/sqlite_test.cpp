#include "providers/kit/sqlite.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>

#include "as_user.hpp"
#include "providers/kit/fixture_home.hpp"
#include "test_tmpdir.hpp"

namespace lorevane::providers::kit {
namespace {
namespace fs = std::filesystem;

constexpr std::string_view kThreads =
    "CREATE TABLE threads (id TEXT PRIMARY KEY, title TEXT, first_user_message TEXT, tokens INTEGER, data BLOB);"
    "INSERT INTO threads VALUES ('t1', 'First', 'hi', 5, x'00ff');"
    "INSERT INTO threads VALUES ('t2', NULL, 'hello', 2.5, NULL);"
    "INSERT INTO threads VALUES ('t3', 42, '', NULL, NULL);";

std::vector<std::string> ids(SqliteDb& db, std::string_view sql, const std::vector<SqlValue>& params) {
  std::vector<std::string> out;
  auto r = db.query(sql, params, [&](const SqlRow& row) {
    out.push_back(row.text(0).value_or("?"));
    return true;
  });
  EXPECT_TRUE(r) << r.error();
  return out;
}

TEST(SqliteReadOnly, RowsTypesAndBoundParameters) {
  fixtures::FixtureHome home;
  // A path the URI must escape: a space, "?", "#" and "%".
  auto path = home.sqlite("odd dir?#%/state_5.sqlite", kThreads);
  auto db = SqliteDb::open_read_only(path);
  ASSERT_TRUE(db) << db.error();
  EXPECT_EQ(db->read_mode(), SqliteDb::ReadMode::Immutable);

  struct Row {
    std::optional<std::string> title;
    std::optional<std::int64_t> tokens;
    std::optional<double> real;
    std::optional<std::string> blob;
    std::optional<std::string> tokens_text;
  };
  std::vector<Row> rows;
  ASSERT_TRUE(db->query("SELECT title, tokens, data FROM threads ORDER BY id", {}, [&](const SqlRow& row) {
    EXPECT_EQ(row.size(), 3);
    rows.push_back({row.text(0), row.integer(1), row.real(1), row.blob(2), row.text(1)});
    return true;
  }));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].title, "First");
  EXPECT_EQ(rows[0].tokens, 5);
  EXPECT_EQ(rows[0].blob, std::string("\x00\xff", 2));
  // A NULL or a number is no text; a real is no integer.
  EXPECT_EQ(rows[1].title, std::nullopt);
  EXPECT_EQ(rows[1].tokens, std::nullopt);
  EXPECT_EQ(rows[1].real, 2.5);
  EXPECT_EQ(rows[0].tokens_text, std::nullopt);
  // A number stored in a text column is text by then.
  EXPECT_EQ(rows[2].title, "42");

  // A bound text stays a value, whatever it holds.
  EXPECT_EQ(ids(*db, "SELECT id FROM threads WHERE id = ?1", {std::string("t2")}), (std::vector<std::string>{"t2"}));
  EXPECT_TRUE(ids(*db, "SELECT id FROM threads WHERE id = ?1", {std::string("t1' OR '1'='1")}).empty());
  EXPECT_EQ(ids(*db, "SELECT id FROM threads WHERE tokens > ?1 OR first_user_message = ?2 ORDER BY id",
                {std::int64_t{4}, std::string("")}),
            (std::vector<std::string>{"t1", "t3"}));

  // The callback stops the rows.
  int seen = 0;
  ASSERT_TRUE(db->query("SELECT id FROM threads", {}, [&](const SqlRow&) { return ++seen < 2; }));
  EXPECT_EQ(seen, 2);

  EXPECT_EQ(*db->table_columns("threads"),
            (std::vector<std::string>{"id", "title", "first_user_message", "tokens", "data"}));
  EXPECT_TRUE(db->table_columns("nope")->empty());
  EXPECT_TRUE(*db->has_column("threads", "title"));
  EXPECT_FALSE(*db->has_column("threads", "Title"));

  // Read-only means read-only.
  auto write = db->execute("UPDATE threads SET title = ?1", {std::string("x")});
  ASSERT_FALSE(write);
  EXPECT_NE(write.error().find("readonly"), std::string::npos) << write.error();
  EXPECT_FALSE(db->query("SELECT nope FROM threads", {}, [](const SqlRow&) { return true; }));
}

// A cell larger than any value a reader takes out reads as no value, and the
// row's other columns and the rows after it still read.
TEST(SqliteReadOnly, AValueOverTheCapIsNoValue) {
  fixtures::FixtureHome home;
  const std::string n = std::to_string(kMaxValueBytes + 1);
  auto path = home.sqlite("big.sqlite", "CREATE TABLE t (id TEXT, body TEXT, data BLOB);"
                                        "INSERT INTO t VALUES ('big', substr(hex(zeroblob(" + n + ")), 1, " + n +
                                            "), zeroblob(" + n + "));"
                                        "INSERT INTO t VALUES ('small', 'ok', x'01');");
  auto db = SqliteDb::open_read_only(path);
  ASSERT_TRUE(db) << db.error();
  std::vector<std::string> seen;
  ASSERT_TRUE(db->query("SELECT id, body, data FROM t ORDER BY rowid", {}, [&](const SqlRow& row) {
    seen.push_back(*row.text(0) + ":" + row.text(1).value_or("-") + ":" + std::to_string(row.blob(2).value_or("").size()));
    EXPECT_EQ(row.type(1), SqlType::Text);
    return true;
  }));
  EXPECT_EQ(seen, (std::vector<std::string>{"big:-:0", "small:ok:1"}));
}

TEST(SqliteOpen, NeverCreatesAndWritesOnlyThroughTheWriter) {
  fixtures::FixtureHome home;
  EXPECT_FALSE(SqliteDb::open_read_only(home.at("missing.sqlite")));
  EXPECT_FALSE(SqliteDb::open_read_write_existing(home.at("missing.sqlite")));
  EXPECT_FALSE(fs::exists(home.at("missing.sqlite")));
  EXPECT_FALSE(SqliteDb::open_read_only(home.write("text.sqlite", "not a database at all, just some text here")));

  auto path = home.sqlite("state_5.sqlite", kThreads);
  auto rw = SqliteDb::open_read_write_existing(path);
  ASSERT_TRUE(rw) << rw.error();
  EXPECT_EQ(*rw->execute("UPDATE threads SET title = ?1 WHERE id = ?2", {std::string("New"), std::string("t1")}), 1);
  EXPECT_EQ(*rw->execute("DELETE FROM threads WHERE id = ?1", {std::string("none")}), 0);
  auto ro = SqliteDb::open_read_only(path);
  ASSERT_TRUE(ro);
  EXPECT_EQ(ids(*ro, "SELECT title FROM threads WHERE id = ?1", {std::string("t1")}),
            (std::vector<std::string>{"New"}));
}

TEST(SqliteOpen, UriEscapesEveryByteOutsideThePlainSet) {
  EXPECT_EQ(sqlite_file_uri("/a b/c?d#e%f/g_h-i.j~k"), "file:/a%20b/c%3Fd%23e%25f/g_h-i.j~k");
  EXPECT_EQ(sqlite_file_uri("/\xC3\xA9"), "file:/%C3%A9");
}

// Makes a folder unwritable: the immutable flag, which binds root too, or
// else (for other users) the permission bits. Undone at the end.
class FrozenFolder {
 public:
  explicit FrozenFolder(const fs::path& dir) : dir_(dir), fd_(::open(dir.c_str(), O_RDONLY | O_DIRECTORY)) {
    int flags = 0;
    if (fd_ >= 0 && ::ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0) {
      flags |= FS_IMMUTABLE_FL;
      flagged_ = ::ioctl(fd_, FS_IOC_SETFLAGS, &flags) == 0;
    }
    if (!flagged_) fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);
  }
  ~FrozenFolder() {
    int flags = 0;
    if (flagged_ && ::ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0) {
      flags &= ~FS_IMMUTABLE_FL;
      ::ioctl(fd_, FS_IOC_SETFLAGS, &flags);
    }
    std::error_code ec;
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::replace, ec);
    if (fd_ >= 0) ::close(fd_);
  }
  // Whether a new file really cannot be made there.
  bool frozen() const {
    auto probe = dir_ / "probe";
    int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) return true;
    ::close(fd);
    ::unlink(probe.c_str());
    return false;
  }

 private:
  fs::path dir_;
  int fd_;
  bool flagged_ = false;
};

// Every entry of a folder with its bytes and modification time, and the
// folder's own.
std::string folder_state(const fs::path& dir) {
  auto times = [](const fs::path& p) {
    struct stat st {};
    ::lstat(p.c_str(), &st);
    // The change time too: a change of owner or mode stamps it alone.
    return std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + " " +
           std::to_string(st.st_ctim.tv_sec) + "." + std::to_string(st.st_ctim.tv_nsec);
  };
  std::vector<std::string> entries;
  for (const auto& e : fs::directory_iterator(dir)) {
    std::string bytes;
    if (e.is_regular_file()) bytes = TempDir::read(e.path());
    entries.push_back(e.path().filename().string() + " " + times(e.path()) + " " + std::to_string(bytes.size()) +
                      " " + std::to_string(std::hash<std::string>{}(bytes)));
  }
  std::sort(entries.begin(), entries.end());
  std::string out = times(dir);
  for (const auto& e : entries) out += "\n" + e;
  return out;
}

// A connection of a child process that writes the statements it is sent,
// one per line, and answers each with a line once it is written.
class LiveWriter {
 public:
  explicit LiveWriter(const fs::path& db) {
    int to_child[2], from_child[2];
    if (::pipe(to_child) != 0 || ::pipe(from_child) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(to_child[1]);
      ::close(from_child[0]);
      sqlite3* conn = nullptr;
      sqlite3_open(db.c_str(), &conn);
      sqlite3_exec(conn, "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;", nullptr, nullptr, nullptr);
      sqlite3_exec(conn, std::string(kThreads).c_str(), nullptr, nullptr, nullptr);
      std::string line;
      for (char c; ::write(from_child[1], "\n", 1) == 1 && ::read(to_child[0], &c, 1) == 1;) {
        for (line.assign(1, c); c != '\n' && ::read(to_child[0], &c, 1) == 1;) line += c;
        sqlite3_exec(conn, line.c_str(), nullptr, nullptr, nullptr);
      }
      ::_exit(0);  // the connection stays open to the end, its log unmerged
    }
    ::close(to_child[0]);
    ::close(from_child[1]);
    to_ = to_child[1];
    from_ = from_child[0];
    wait_ready();
  }
  ~LiveWriter() {
    ::close(to_);
    ::close(from_);
    ::waitpid(pid_, nullptr, 0);
  }
  void write(const std::string& sql) {
    const std::string line = sql + "\n";
    ASSERT_EQ(::write(to_, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    wait_ready();
  }

 private:
  void wait_ready() {
    char c = 0;
    ASSERT_EQ(::read(from_, &c, 1), 1);
  }
  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
};

// Whatever state its journal is in, a store is read as its writer left it
// and nothing beside it is made, changed or touched.
TEST(SqliteOpen, ReadsEveryJournalStateLeavingTheFolderAsItWas) {
  fixtures::FixtureHome home;
  home.sqlite("rollback/store.db", kThreads);
  // Closed by its last connection: checkpointed, no log left.
  home.sqlite("closed/store.db", std::string("PRAGMA journal_mode=WAL;") + std::string(kThreads));
  ASSERT_FALSE(fs::exists(home.at("closed/store.db-wal")));
  // A writer in another process still holds changes in its log and the
  // log's index (in this process it would share our mapping of the index).
  home.dir("live");
  LiveWriter writer(home.at("live/store.db"));
  ASSERT_TRUE(fs::exists(home.at("live/store.db-shm")));
  // What a writer that ended without closing leaves: the log, no index.
  home.dir("orphan");
  fs::copy_file(home.at("live/store.db"), home.at("orphan/store.db"));
  fs::copy_file(home.at("live/store.db-wal"), home.at("orphan/store.db-wal"));

  struct Case {
    const char* folder;
    SqliteDb::ReadMode mode;
  };
  const Case cases[] = {{"rollback", SqliteDb::ReadMode::Immutable},
                        {"closed", SqliteDb::ReadMode::Immutable},
                        {"live", SqliteDb::ReadMode::SharedLog},
                        {"orphan", SqliteDb::ReadMode::PrivateCopy}};
  for (const auto& c : cases) {
    const fs::path dir = home.at(c.folder);
    const std::string before = folder_state(dir);
    {
      auto db = SqliteDb::open_read_only(dir / "store.db");
      ASSERT_TRUE(db) << c.folder << ": " << db.error();
      EXPECT_EQ(db->read_mode(), c.mode) << c.folder;
      EXPECT_EQ(ids(*db, "SELECT id FROM threads ORDER BY id", {}), (std::vector<std::string>{"t1", "t2", "t3"}))
          << c.folder;
    }
    EXPECT_EQ(folder_state(dir), before) << c.folder;
  }
  // The live writer goes on writing, and a new read sees it.
  writer.write("INSERT INTO threads VALUES ('t4', 'Later', '', 1, NULL)");
  auto again = SqliteDb::open_read_only(home.at("live/store.db"));
  ASSERT_TRUE(again);
  EXPECT_EQ(ids(*again, "SELECT id FROM threads WHERE id = 't4'", {}), (std::vector<std::string>{"t4"}));
}


// Reading needs no right to write beside the store: a log whose index is
// gone is read, changes and all, in a folder where nothing can be made.
TEST(SqliteOpenAsUser, AnOrphanedLogIsReadWhereNothingCanBeWritten) {
  fixtures::FixtureHome home;
  home.dir("pending");
  {
    SQLite::Database writer(home.at("live.db").string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    writer.exec("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;");
    writer.exec(std::string(kThreads));
    fs::copy_file(home.at("live.db"), home.at("pending/store.db"));
    fs::copy_file(home.at("live.db-wal"), home.at("pending/store.db-wal"));
  }
  FrozenFolder frozen(home.at("pending"));
  LOREVANE_SKIP_UNLESS_PERMISSIONS_BIND(frozen.frozen());
  auto pending = SqliteDb::open_read_only(home.at("pending/store.db"));
  ASSERT_TRUE(pending) << pending.error();
  EXPECT_EQ(ids(*pending, "SELECT id FROM threads WHERE id = ?1", {std::string("t1")}),
            (std::vector<std::string>{"t1"}));
}

// A FIFO, a folder or a device in place of the store or of its log is
// refused at once instead of blocking the read.
TEST(SqliteOpen, OpensOnlyRegularFiles) {
  fixtures::FixtureHome home;
  const fs::path fifo = home.at("fifo.db");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  home.dir("folder.db");
  auto with_fifo_log = home.sqlite("logged/store.db", kThreads);
  ASSERT_EQ(::mkfifo((with_fifo_log.native() + "-wal").c_str(), 0600), 0);
  for (const fs::path& path : {fifo, home.at("folder.db"), with_fifo_log, fs::path("/dev/zero")}) {
    auto db = SqliteDb::open_read_only(path);
    ASSERT_FALSE(db) << path;
    EXPECT_EQ(db.error(), "not a regular file") << path;
  }
}

TEST(SqliteStatement, PreparedOnceRunPerParameterAndFailuresTold) {
  fixtures::FixtureHome home;
  auto path = home.sqlite("s.db",
                          "CREATE TABLE t (k TEXT, data TEXT);"
                          "INSERT INTO t VALUES ('a', '{\"n\":1}'), ('a', '{\"n\":2}'), ('a', '{broken'),"
                          " ('a', '{\"n\":4}'), ('b', '{\"n\":5}'), ('c', CAST(x'61ff' AS TEXT));");
  auto db = SqliteDb::open_read_only(path);
  ASSERT_TRUE(db) << db.error();
  EXPECT_EQ(db->prepare("SELECT nope FROM t").error(), "no such column: nope");

  auto st = db->prepare("SELECT json_extract(data, '$.n') FROM t WHERE k = ?1 ORDER BY rowid");
  ASSERT_TRUE(st) << st.error();
  auto run = [&](std::string key, std::vector<std::int64_t>& got) {
    EXPECT_TRUE(st->bind({std::move(key)}));
    return st->rows([&](const SqlRow& row) {
      got.push_back(row.integer(0).value_or(-1));
      return true;
    });
  };
  // A step that fails ends the rows after those before it.
  std::vector<std::int64_t> a;
  auto failed = run("a", a);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "malformed JSON");
  EXPECT_EQ(a, (std::vector<std::int64_t>{1, 2}));
  // The same statement runs again with other parameters.
  std::vector<std::int64_t> b;
  EXPECT_TRUE(run("b", b));
  EXPECT_EQ(b, (std::vector<std::int64_t>{5}));
  EXPECT_FALSE(st->bind({std::string("a"), std::string("extra")}));

  // Text that is not UTF-8 is text, but no UTF-8 text.
  ASSERT_TRUE(db->query("SELECT data FROM t WHERE k = 'c'", {}, [&](const SqlRow& row) {
    EXPECT_EQ(row.text(0), std::string("a\xff"));
    EXPECT_EQ(row.utf8_text(0), std::nullopt);
    return true;
  }));
}

TEST(SqliteFirstRow, TextNullNoRowAndOtherValues) {
  fixtures::FixtureHome home;
  auto path = home.sqlite("f.db", "CREATE TABLE t (k TEXT, v);"
                                  "INSERT INTO t VALUES ('text', 'doc'), ('text', 'second'), ('null', NULL),"
                                  " ('int', 7), ('real', 1.5), ('blob', x'00'), ('bad', CAST(x'61ff' AS TEXT));");
  auto db = SqliteDb::open_read_only(path);
  ASSERT_TRUE(db) << db.error();
  constexpr std::string_view sql = "SELECT v FROM t WHERE k = ?1 ORDER BY rowid";
  auto read = [&](std::string key) { return first_row_text(*db, sql, {std::move(key)}); };
  EXPECT_EQ(read("text").value(), std::optional<std::string>("doc"));
  EXPECT_EQ(read("null").value(), std::nullopt);
  struct Case {
    std::string key;
    std::string error;
  };
  const Case failures[] = {
      {"none", "Query returned no rows"},
      {"int", "Invalid column type Integer at index: 0"},
      {"real", "Invalid column type Real at index: 0"},
      {"blob", "Invalid column type Blob at index: 0"},
      {"bad", "Invalid column type Text at index: 0"},
  };
  for (const auto& c : failures) EXPECT_EQ(read(c.key).error(), c.error) << c.key;
  EXPECT_EQ(first_row_text(*db, "SELECT nope FROM t", {}).error(), "no such column: nope");
}

TEST(SqliteLike, ContainsPatternAndWhatItMatches) {
  struct Case {
    std::string_view query;
    std::optional<std::string> pattern;
    std::vector<std::string> matched;  // of: '50%', '500', 'a_b', 'axb', 'Otter'
  };
  const Case cases[] = {
      {"50%", "%50\\%%", {"50%"}},
      {"a_b", "%a\\_b%", {"a_b"}},
      {"OTTER", "%OTTER%", {"Otter"}},
      {"0", "%0%", {"50%", "500"}},
      {"é", std::nullopt, {}},
      {"say \"hi\"", std::nullopt, {}},
      {"back\\slash", std::nullopt, {}},
      {"a\tb", std::nullopt, {}},
      {"a\x7f", std::nullopt, {}},
  };
  fixtures::FixtureHome home;
  auto path = home.sqlite("l.db", "CREATE TABLE t (v TEXT); INSERT INTO t VALUES ('50%'), ('500'), ('a_b'), ('axb'),"
                                  " ('Otter');");
  auto db = SqliteDb::open_read_only(path);
  ASSERT_TRUE(db) << db.error();
  for (const auto& c : cases) {
    auto pattern = like_contains_pattern(c.query);
    EXPECT_EQ(pattern, c.pattern) << c.query;
    if (!pattern) continue;
    EXPECT_EQ(ids(*db, "SELECT v FROM t WHERE v LIKE ?1 ESCAPE '\\' ORDER BY rowid", {*pattern}), c.matched)
        << c.query;
  }
}

}  // namespace
}  // namespace lorevane::providers::kit
