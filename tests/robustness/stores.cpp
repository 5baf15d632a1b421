/*
 * Finds out what each fixture store holds and lays the stores into a home. stores walks every
 * reader's fixture folder, classing each file by its bytes, and adds the user data as a store of
 * its own. lay_home merges the same fixture homes into one. write_user_data and put_home_in_files
 * then work on a home that is already in place, because what they write depends on its path.
 */
#include "robustness/stores.hpp"

#include <algorithm>
#include <fstream>
#include <set>
#include <stdexcept>

#include "providers/kit/zstd.hpp"
#include "providers/reader_fixture.hpp"
#include "providers/registry.hpp"
#include "robustness/tree.hpp"
#include "utils/json.hpp"

namespace lorevane::robustness {
namespace {

// A bare number or string is valid JSON too, but would make a plain text file holding 42 pass for
// a record.
bool is_record(const Json& v) { return v.is_object() || v.is_array(); }

bool parses_as_record(std::string_view text) {
  // With exceptions off, text that does not parse comes back as a discarded value.
  Json v = Json::parse(text, nullptr, false);
  return !v.is_discarded() && is_record(v);
}

bool has_record_line(std::string_view text) {
  while (!text.empty()) {
    const auto end = text.find('\n');
    // One good line is enough, so a JSONL file with blank or broken lines still counts. Without a
    // newline `end` is npos and substr takes all that is left.
    if (parses_as_record(text.substr(0, end))) return true;
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return false;
}

// By the bytes, not the name: the stores keep JSON in files of any name.
Form form_of(const fs::path& path) {
  const std::string bytes = read_file(path);
  // The length is given because the signature ends in a NUL byte, at which a plain literal would
  // stop.
  if (bytes.starts_with(std::string_view("SQLite format 3\0", 16))) return Form::Sqlite;
  if (bytes.starts_with("\x28\xb5\x2f\xfd")) {
    auto text = providers::kit::zstd_decode(bytes);
    return text && has_record_line(*text) ? Form::JsonlZst : Form::Other;
  }
  // The whole file is tried before its lines: a file with the single line {"a":1} is Json, while
  // two such lines fail as one document and make it Jsonl.
  if (parses_as_record(bytes)) return Form::Json;
  return has_record_line(bytes) ? Form::Jsonl : Form::Other;
}

std::vector<StoreFile> store_files(const fs::path& home, const std::set<std::string>& outside) {
  std::vector<StoreFile> out;
  for (auto it = fs::recursive_directory_iterator(home); it != fs::recursive_directory_iterator(); ++it) {
    const std::string rel = fs::relative(it->path(), home).string();
    const bool left_out = std::any_of(outside.begin(), outside.end(), [&](const std::string& o) {
      // The added slash keeps the match to whole names: "outside" covers outside/x but not
      // outside-notes.
      return rel == o || rel.starts_with(o + "/");
    });
    if (left_out) {
      // Skipping the folder's entry alone would still descend into it.
      if (!it->is_symlink() && it->is_directory()) it.disable_recursion_pending();
      continue;
    }
    // The link test is needed besides the other, since is_regular_file follows a link to its
    // target.
    if (it->is_symlink() || !it->is_regular_file()) continue;
    out.push_back({rel, form_of(it->path())});
  }
  // Directory iteration has no fixed order; sorting makes the list the same on every run.
  std::sort(out.begin(), out.end(), [](const StoreFile& a, const StoreFile& b) { return a.rel < b.rel; });
  return out;
}

Json manifest_of(const fs::path& dir) {
  std::ifstream in(dir / "conformance.json");
  if (!in) throw std::runtime_error("no " + (dir / "conformance.json").string());
  return Json::parse(in);
}

// A small record of the program's own: a named, starred and tagged session
// of the primary provider's fixture, an aliased project, a hidden pattern.
std::string user_data_text(const fs::path& home) {
  Json j = {{"version", 1},
            {"sessions",
             {{"5f0c8d7e-1111-4a2b-9c3d-000000000001",
               {{"customName", "Lantern notes"}, {"starred", true}, {"tags", {"heron"}}, {"notes", "kept"}}}}},
            {"projects", {{(home / ".quorel/projects/-w-repo").string(), {{"hidden", false}, {"alias", "repo"}}}}},
            {"settings", {{"hiddenPatterns", {"*scratch?"}}}}};
  return j.dump(2) + "\n";
}

}  // namespace

bool Store::has(Form f) const {
  return std::any_of(files.begin(), files.end(), [f](const StoreFile& s) { return s.form == f; });
}

std::vector<Store> stores(const fs::path& fixtures) {
  std::vector<Store> out;
  for (const providers::ProviderRow* row : providers::rows_with_readers()) {
    const fs::path dir = fixtures / row->id;
    const Json manifest = manifest_of(dir);
    std::set<std::string> outside = {"outside"};
    if (manifest.contains("outside_session")) outside.insert(manifest.at("outside_session").get<std::string>());
    out.push_back({std::string(row->id), manifest.at("query").get<std::string>(), store_files(dir / "home", outside), {}});
  }
  // The form is stated, not read from a file, because the text names the home's absolute path and
  // is only made by write_user_data. The two entry maps are the objects that user_data_text keys
  // by path and by session id.
  out.push_back({std::string(kUserData), "lantern", {{std::string(kUserDataFile), Form::Json}}, {"/projects", "/sessions"}});
  return out;
}

void write_user_data(const fs::path& home) { write_file(home / kUserDataFile, user_data_text(home)); }

void put_home_in_files(const fs::path& home) {
  constexpr std::string_view kHome = "{home}";
  std::error_code ec;
  for (fs::recursive_directory_iterator it(home, ec), end; !ec && it != end; it.increment(ec)) {
    // Files over 1 MiB are passed over unread.
    if (!it->is_regular_file(ec) || it->is_symlink(ec) || it->file_size(ec) > (std::uintmax_t{1} << 20)) continue;
    std::string text = read_file(it->path());
    if (text.find(kHome) == std::string::npos) continue;
    // Taken before the write, which would move it, and set again afterwards. Files without the
    // placeholder are not written at all.
    const auto time = fs::last_write_time(it->path());
    for (std::size_t at; (at = text.find(kHome)) != std::string::npos;) text.replace(at, kHome.size(), home.string());
    write_file(it->path(), text);
    fs::last_write_time(it->path(), time);
  }
}

const Store* find_store(const std::vector<Store>& all, std::string_view id) {
  // The result points into `all`, so it lasts only as long as that vector is left unchanged.
  for (const auto& s : all)
    if (s.id == id) return &s;
  return nullptr;
}

void lay_home(const fs::path& fixtures, const fs::path& home) {
  fs::create_directories(home);
  std::vector<fs::path> dirs;
  for (const providers::ProviderRow* row : providers::rows_with_readers()) dirs.push_back(fixtures / row->id);
  for (const auto& dir : dirs) copy_tree(dir / "home", home);
  // After every copy: a later one would move the times of shared folders.
  for (const auto& dir : dirs) providers::apply_fixture_mtimes(dir, home);
}

}  // namespace lorevane::robustness
