/*
 * Collects the rows of a store as SQL text in memory and turns them into a SQLite file in one
 * step. Each call on the builder appends INSERT statements and returns the builder, so calls chain
 * and rows keep the order of the calls. Typed messages are dumped to text and go through the raw
 * path, which gives each message a sequence number. Writing puts the table definitions in front of
 * the collected rows, so the rows must fit the column layout declared there.
 */
#pragma once
// A Z Code database in a fixture home, built row by row: sessions, and
// messages with their parts as JSON (or as raw text where a test needs
// data that is not JSON).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "providers/kit/fixture_home.hpp"
#include "providers/zcode/zcode.hpp"
#include "utils/json.hpp"

namespace lorevane::providers::zcode::testing {

// Relative to the fixture home; `write` uses it unless a test names another place.
inline constexpr std::string_view kDb = ".zcode/cli/db/db.sqlite";

// Quotes are doubled as SQL asks: it's becomes 'it''s'. An absent value becomes NULL, which stays
// distinct from the empty text ''.
inline std::string sql_value(const std::optional<std::string>& v) {
  if (!v) return "NULL";
  std::string out = "'";
  for (char c : *v) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}
inline std::string sql_value(std::optional<std::int64_t> v) { return v ? std::to_string(*v) : "NULL"; }

// A test needs to set only `id`. Optionals left unset are stored as NULL.
struct SessionSpec {
  std::string id;
  std::string directory = "/w/app";
  std::optional<std::string> title;
  std::optional<std::string> title_source;
  std::int64_t created = 1000;
  std::int64_t updated = 2000;
  std::optional<std::string> task_type;
  std::optional<std::int64_t> archived;
  std::optional<std::string> parent;
};

class StoreBuilder {
 public:
  // `with_parent`: whether `session` has the optional parent_id column.
  explicit StoreBuilder(bool with_parent = true) : with_parent_(with_parent) {}

  // The columns are named because parent_id comes and goes with `with_parent_`; without it
  // `s.parent` is dropped silently.
  StoreBuilder& session(const SessionSpec& s) {
    sql_ += "INSERT INTO session (id, title, title_source, time_created, time_updated, directory, task_type, "
            "time_archived" +
            std::string(with_parent_ ? ", parent_id" : "") + ") VALUES (" + sql_value(s.id) + ", " +
            sql_value(s.title) + ", " + sql_value(s.title_source) + ", " + sql_value(s.created) + ", " +
            sql_value(s.updated) + ", " + sql_value(s.directory) + ", " + sql_value(s.task_type) + ", " +
            sql_value(s.archived) + (with_parent_ ? ", " + sql_value(s.parent) : "") + ");\n";
    return *this;
  }
  // A message row with `data` as stored text, and its parts as stored texts.
  StoreBuilder& raw_message(std::string_view session, std::string_view id, std::int64_t created,
                            std::string_view data, const std::vector<std::string>& parts = {},
                            std::optional<std::int64_t> sequence = std::nullopt) {
    // The argument is evaluated even when `sequence` is given, so the counter moves on every call:
    // automatic, explicit 10, automatic gives 1, 10, 3.
    const std::int64_t seq = sequence.value_or(++sequence_);
    // No column names here or for parts, so the values must follow the column order in `schema`.
    sql_ += "INSERT INTO message VALUES (" + sql_value(std::string(id)) + ", " + sql_value(std::string(session)) +
            ", " + std::to_string(created) + ", " + sql_value(std::string(data)) + ", " + std::to_string(seq) + ");\n";
    // Part ids come from the message id and index: m1 gets m1-p0, m1-p1. Parts share the message's
    // time, so only `sequence` orders them.
    for (std::size_t i = 0; i < parts.size(); ++i)
      sql_ += "INSERT INTO part VALUES (" + sql_value(std::string(id) + "-p" + std::to_string(i)) + ", " +
              sql_value(std::string(id)) + ", " + sql_value(std::string(session)) + ", " + sql_value(parts[i]) +
              ", " + std::to_string(i) + ", " + std::to_string(created) + ");\n";
    return *this;
  }
  StoreBuilder& message(std::string_view session, std::string_view id, std::int64_t created, const Json& data,
                        const std::vector<Json>& parts = {}) {
    std::vector<std::string> texts;
    for (const auto& p : parts) texts.push_back(p.dump());
    return raw_message(session, id, created, data.dump(), texts);
  }
  // A user message holding one text part.
  StoreBuilder& said(std::string_view session, std::string_view id, std::int64_t created, std::string_view text,
                     std::string_view role = "user") {
    return message(session, id, created, Json{{"role", role}}, {Json{{"type", "text"}, {"text", text}}});
  }
  // Appended as it stands, after the rows added so far; it needs its own closing semicolon if more
  // rows follow.
  StoreBuilder& sql(std::string_view statements) {
    sql_ += statements;
    return *this;
  }

  // The builder is left unchanged, so one store can be written to several places.
  std::filesystem::path write(const kit::fixtures::FixtureHome& home, std::string_view rel = kDb) const {
    return home.sqlite(std::filesystem::path(rel), schema() + sql_);
  }

 private:
  // No foreign keys are declared, so a message may name a session that has no row.
  std::string schema() const {
    return std::string("CREATE TABLE session (id TEXT PRIMARY KEY, title TEXT, title_source TEXT, time_created "
                       "INTEGER, time_updated INTEGER, directory TEXT, task_type TEXT, time_archived INTEGER") +
           (with_parent_ ? ", parent_id TEXT" : "") +
           ");\n"
           "CREATE TABLE message (id TEXT, session_id TEXT, time_created INTEGER, data TEXT, sequence INTEGER);\n"
           "CREATE TABLE part (id TEXT, message_id TEXT, session_id TEXT, data TEXT, sequence INTEGER, "
           "time_created INTEGER);\n";
  }

  bool with_parent_;
  // Last number given out, shared by all sessions; the first message gets 1.
  std::int64_t sequence_ = 0;
  std::string sql_;
};

// The uuids of the records, in order.
inline std::vector<std::string> uuids(const std::vector<records::QuorelMessage>& messages) {
  std::vector<std::string> out;
  for (const auto& m : messages) out.push_back(m.uuid);
  return out;
}

}  // namespace lorevane::providers::zcode::testing
