#pragma once
// The records of ~/.lorevane/user-data.json and their JSON forms: what the
// user adds to sessions and projects, and the user settings. Each record
// reads from an object or from a positional array of its members, skips keys
// it does not know, and writes only what is set.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/json.hpp"
#include "utils/json_read.hpp"
#include "utils/result.hpp"

namespace lorevane::records {

struct CustomQuorelPath {
  std::string path;
  std::optional<std::string> label;
  bool operator==(const CustomQuorelPath&) const = default;
};

struct WslSettings {
  bool enabled = false;
  std::vector<std::string> excluded_distros;
  bool operator==(const WslSettings&) const = default;
};

struct UserSettings {
  std::vector<std::string> hidden_patterns;
  std::optional<bool> worktree_grouping;
  std::optional<bool> worktree_grouping_user_set;
  std::optional<std::string> grouping_mode;
  std::vector<CustomQuorelPath> custom_quorel_paths;
  std::optional<WslSettings> wsl;
  std::vector<std::string> discovered_provider_ids;
  std::map<std::string, std::string> resume_cli_args;
  bool operator==(const UserSettings&) const = default;
};

struct SessionMetadata {
  std::optional<std::string> custom_name;
  std::optional<bool> starred;
  std::vector<std::string> tags;
  std::optional<std::string> notes;
  // Set by the front end after a native rename; kept so a save keeps it.
  std::optional<bool> has_quorel_code_name;
  // Nothing to keep: the entry is removed instead of stored.
  bool empty() const;
  bool operator==(const SessionMetadata&) const = default;
};

struct ProjectMetadata {
  std::optional<bool> hidden;
  std::optional<std::string> alias;
  std::optional<std::string> parent_project;
  bool empty() const;
  bool operator==(const ProjectMetadata&) const = default;
};

// Map entries are written in key order, so the file is stable across runs.
struct UserMetadata {
  std::uint32_t version = 1;
  std::map<std::string, SessionMetadata> sessions;
  std::map<std::string, ProjectMetadata> projects;
  UserSettings settings;
  bool operator==(const UserMetadata&) const = default;
};

// Version 1, no sessions, no projects, default settings.
UserMetadata default_user_metadata();

// Whole texts (the file): a repeated record key is an error, and every
// error ends with " at line L column C".
Result<UserMetadata> parse_user_metadata(std::string_view text);
Result<UserSettings> parse_user_settings(std::string_view text);

// Dynamic values (command arguments): the same rules, no position.
Result<UserMetadata> user_metadata_from_value(const Json& value);
Result<SessionMetadata> session_metadata_from_value(const Json& value);
Result<ProjectMetadata> project_metadata_from_value(const Json& value);

Json to_json(const CustomQuorelPath& p);
Json to_json(const WslSettings& w);
Json to_json(const UserSettings& s);
Json to_json(const SessionMetadata& s);
Json to_json(const ProjectMetadata& p);
Json to_json(const UserMetadata& m);

// The file form: two-space pretty layout, no final line break.
std::string serialize_user_metadata_pretty(const UserMetadata& m);
// The compact form of command results.
std::string serialize_user_metadata(const UserMetadata& m);

}  // namespace lorevane::records

namespace lorevane::utils::json_read {
// Command arguments read these records with the typed reader's messages.
#define LRV_RECORD_READER(Type)                                   \
  template <>                                                     \
  struct Reader<records::Type> {                                  \
    static constexpr std::string_view expected = "struct " #Type; \
    static records::Type read(const Json& v);                     \
  }
LRV_RECORD_READER(CustomQuorelPath);
LRV_RECORD_READER(WslSettings);
LRV_RECORD_READER(UserSettings);
LRV_RECORD_READER(SessionMetadata);
LRV_RECORD_READER(ProjectMetadata);
LRV_RECORD_READER(UserMetadata);
#undef LRV_RECORD_READER
}  // namespace lorevane::utils::json_read
