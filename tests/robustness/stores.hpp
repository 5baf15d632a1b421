#pragma once
// The stores the harness mutates: one per reader of the provider table,
// each from its fixture home (tests/fixtures/<id>/home), plus the program's
// own user data, all laid into one home as a real user's would be.
#include <filesystem>
#include <string>
#include <vector>

namespace lorevane::robustness {
namespace fs = std::filesystem;

// The pseudo-reader of ~/.lorevane/user-data.json.
inline constexpr std::string_view kUserData = "user-data";
inline constexpr std::string_view kUserDataFile = ".lorevane/user-data.json";

enum class Form { Json, Jsonl, JsonlZst, Sqlite, Other };

struct StoreFile {
  std::string rel;  // below the home
  Form form;
};

struct Store {
  std::string id;
  std::string query;  // a word the fixtures hold, for the search
  // The regular files the reader reads (what lies outside its store, which
  // the fixture keeps to check refusals, left out), in path order.
  std::vector<StoreFile> files;
  // Objects (JSON pointers) whose members are entries of one record type,
  // keyed by data: a member added there is an entry of the wrong type, which
  // the reader may refuse with its file, not a member no reader knows.
  std::vector<std::string> entry_maps;
  bool has(Form f) const;
};

// Every store; `fixtures` is tests/fixtures.
std::vector<Store> stores(const fs::path& fixtures);
const Store* find_store(const std::vector<Store>& all, std::string_view id);

// Lays the home: every fixture home merged and their recorded times set.
void lay_home(const fs::path& fixtures, const fs::path& home);
// Writes the user data, which names projects by their absolute paths, into
// a copy of the home.
void write_user_data(const fs::path& home);
// Puts the home's path where a fixture file holds "{home}" (a state file
// that names sessions by absolute paths), keeping the file's time.
void put_home_in_files(const fs::path& home);

}  // namespace lorevane::robustness
