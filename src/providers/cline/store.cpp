// Where the Cline family keeps its tasks: the extension folders, their task
// indexes, the virtual paths that name them and the check of a folder that
// arrives in one.
#include <algorithm>
#include <limits>

#include "providers/cline/cline.hpp"
#include "providers/cline/cli.hpp"
#include "providers/kit/json_files.hpp"
#include "providers/kit/json_members.hpp"
#include "providers/kit/listing.hpp"
#include "providers/kit/path_shapes.hpp"
#include "providers/kit/sqlite.hpp"
#include "providers/kit/text.hpp"
#include "utils/paths.hpp"
#include "utils/text.hpp"
#include "utils/time_format.hpp"

namespace lorevane::providers::cline {
namespace fs = std::filesystem;

namespace {

// The log target passed to the SQLite reader when a state database is opened.
constexpr std::string_view kLogTarget = "lorevane_lib::providers::cline";

// The folder is the name looked up under the app data folder; the display is the text in brackets
// in a label. Two entries may share a display, so a label does not tell their folders apart.
struct Editor {
  std::string_view folder;
  std::string_view display;
};
// Two folders of VSCodium's share its name.
constexpr Editor kEditors[] = {
    {"Code", "VS Code"}, {"Cursor", "Cursor"}, {"Code - Insiders", "VS Code Insiders"},
    {"VSCodium", "VSCodium"}, {"Codium", "VSCodium"},
};

// The id is the exact folder name under globalStorage, and is_cline_extension_id also matches it
// at the end of a path.
struct Extension {
  std::string_view id;
  std::string_view display;
};
// After Cline, whose folders go by their publishers' names.
constexpr std::string_view kClineDisplay = "Cline";
constexpr Extension kFixedExtensions[] = {
    {kRooExtensionId, "Roo Code"},
    {kKiloExtensionId, "Kilo Code"},
};

// Cline folders are found by this suffix alone, so the known id must carry it, or its own folder
// would go unlisted.
static_assert(kClineExtensionId.ends_with(kClineIdSuffix));

// The second test follows links and alone would accept a link to a folder, so the path's own
// metadata is asked first.
bool is_real_directory(const fs::path& p) {
  return !kit::is_link_by_own_metadata(p) && utils::is_directory_followed(p);
}

// An index file read whole; a link counts as missing, like any failure.
std::optional<Json> read_index_file(const fs::path& path) {
  if (kit::is_link_by_own_metadata(path)) return std::nullopt;
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  auto value = kit::read_json_file(path);
  if (!value) return std::nullopt;
  return std::move(value).value();
}

// The items of an index taken out of it: every load and list reads the
// whole index, which may hold thousands of tasks.
std::vector<Json> non_empty_array(Json* value) {
  // Missing, of another type and empty all give the same empty result, which read_task_history
  // takes as the sign to try its next source. Otherwise the array is moved out, and the document
  // is left without its items.
  if (!value || !value->is_array() || value->empty()) return {};
  return std::move(value->get_ref<Json::array_t&>());
}

// Uses find, so a missing key is not added to the object. The pointer leads into the object and is
// good only while that object lives unchanged.
Json* member(Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// The database lies beside the extension folders, and an extension's state is the row whose key is
// its folder name. The name must therefore be valid UTF-8 to be bound as the query's text.
std::vector<Json> history_in_database(const fs::path& extension_dir) {
  const std::string name = extension_dir.filename().string();
  if (name.empty() || !utils::is_valid_utf8(name) || !extension_dir.has_parent_path()) return {};
  const fs::path db_path = extension_dir.parent_path() / "state.vscdb";
  std::error_code ec;
  if (kit::is_link_by_own_metadata(db_path) || !fs::is_regular_file(db_path, ec)) return {};
  auto db = kit::SqliteDb::open_read_only(db_path, kit::kBusyTimeout, kLogTarget);
  if (!db) return {};
  std::optional<std::string> value;
  auto queried = db->query("SELECT value FROM ItemTable WHERE key = ?1", {name}, [&](const kit::SqlRow& row) {
    value = row.text(0);
    return false;
  });
  if (!queried || !value) return {};
  // The column holds JSON as text, so it needs a parse of its own before taskHistory can be looked
  // up in it.
  auto state = kit::parse_json_text(*value);
  if (!state) return {};
  return non_empty_array(member(*state, "taskHistory"));
}

}  // namespace

// Rows come in the order of kEditors, and within an editor Cline folders precede the fixed
// extensions. The order matters, because detect reports the first row as the base path. A link at
// any of the three levels below app_data drops that editor.
std::vector<ClineExtensionDir> find_extension_dirs(const fs::path& app_data) {
  std::vector<ClineExtensionDir> out;
  for (const Editor& editor : kEditors) {
    const fs::path root = app_data / editor.folder;
    const fs::path user = root / "User";
    const fs::path storage = user / "globalStorage";
    if (kit::is_link_by_own_metadata(root) || kit::is_link_by_own_metadata(user) ||
        kit::is_link_by_own_metadata(storage) || !utils::is_directory_followed(storage))
      continue;
    // Gives labels such as "Cline (VS Code)".
    auto label = [&](std::string_view extension) {
      return std::string(extension) + " (" + std::string(editor.display) + ")";
    };
    // The listing passes links over, as the fixed names below are.
    std::vector<fs::path> cline;
    for (fs::path& dir : kit::list_folders(storage))
      if (is_cline_folder_name(dir.filename().string())) cline.push_back(std::move(dir));
    // Sorted so that several Cline folders of one editor come out in the same order whatever order
    // the listing gives.
    std::sort(cline.begin(), cline.end());
    for (fs::path& dir : cline) out.push_back({std::move(dir), label(kClineDisplay)});
    for (const Extension& ext : kFixedExtensions) {
      fs::path dir = storage / ext.id;
      if (!is_real_directory(dir)) continue;
      out.push_back({std::move(dir), label(ext.display)});
    }
  }
  return out;
}

std::vector<ClineExtensionDir> discovered_extension_dirs(const ReaderContext& ctx) {
  auto config = config_home(ctx);
  if (!config) return {};
  return find_extension_dirs(*config);
}

// What stands before the suffix must be one or more lower-case letters, digits or hyphens. With
// "abc-1" in front the name passes; with "Abc", with a slash or with nothing in front it fails.
bool is_cline_folder_name(std::string_view name) {
  if (!name.ends_with(kClineIdSuffix)) return false;
  const std::string_view publisher = name.substr(0, name.size() - kClineIdSuffix.size());
  return !publisher.empty() && std::all_of(publisher.begin(), publisher.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
  });
}

bool is_cline_extension_id(std::string_view text, std::size_t end) {
  const std::string_view head = text.substr(0, end);
  for (const Extension& ext : kFixedExtensions)
    if (head.ends_with(ext.id)) return true;
  // The publisher test refuses separators, so the last component is cut out first. Both kinds of
  // slash are looked for, since the text may be a Windows path.
  const std::size_t separator = head.find_last_of("/\\");
  return is_cline_folder_name(separator == std::string_view::npos ? head : head.substr(separator + 1));
}

// The sources are tried in order and the first with items wins; they are never merged. An index
// holding an empty array counts as no index, so the next one is still read.
std::vector<Json> read_task_history(const fs::path& extension_dir) {
  if (auto index = read_index_file(extension_dir / "state" / "taskHistory.json")) {
    auto items = non_empty_array(&*index);
    if (!items.empty()) return items;
  }
  if (auto index = read_index_file(extension_dir / "tasks" / "_index.json")) {
    auto items = non_empty_array(member(*index, "entries"));
    if (!items.empty()) return items;
  }
  return history_in_database(extension_dir);
}

Result<std::pair<fs::path, std::string>> parse_cline_path(std::string_view path) {
  std::string_view body = path;
  if (body.starts_with(kScheme)) body.remove_prefix(kScheme.size());
  std::size_t separator = std::string_view::npos;
  // Looks for the colon between folder and rest. A colon was found whenever the body of the loop
  // runs, so body[0] exists.
  for (std::size_t at = body.find(':'); at != std::string_view::npos; at = body.find(':', at + 1)) {
    // A drive letter's colon ("C:\...") is part of the folder.
    const char first = body[0];
    const bool drive = at == 1 && ((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z'));
    if (drive) continue;
    // Only the first colon past a drive letter is tested, since later ones may belong to the rest.
    // With a known id at the end of the folder, "/g/ID:C:\work" splits into "/g/ID" and "C:\work".
    if (is_cline_extension_id(body, at)) separator = at;
    break;
  }
  if (separator == std::string_view::npos) separator = body.find(':');
  if (separator == std::string_view::npos) return Error("Invalid Cline path: " + std::string(path));
  return std::pair{fs::path(std::string(body.substr(0, separator))), std::string(body.substr(separator + 1))};
}

// Both sides are made canonical, so links and ".." do not affect the comparison. It asks for
// equality, so a subfolder of a known folder is refused, and so is a folder that does not exist.
Result<void> check_extension_dir(const ReaderContext& ctx, const fs::path& dir) {
  auto outside = [&] {
    return Error("Cline path is outside the discovered extension directories: " + utils::path_to_string(dir));
  };
  std::error_code ec;
  const fs::path wanted = fs::canonical(dir, ec);
  if (ec) return outside();
  for (const auto& known : discovered_extension_dirs(ctx)) {
    // A known folder that cannot be resolved is passed over and the others are still compared.
    std::error_code known_ec;
    const fs::path resolved = fs::canonical(known.path, known_ec);
    if (!known_ec && resolved == wanted) return {};
  }
  return outside();
}

// The id must fit as one component of a path. The ".." test looks anywhere in the text, so "a..b"
// is refused too.
bool is_valid_task_id(std::string_view id) {
  return id.find("..") == std::string_view::npos && id.find('/') == std::string_view::npos &&
         id.find('\\') == std::string_view::npos && !utils::has_nul(id);
}

// The folder recorded at the task's start wins over the plain workspace member.
std::optional<std::string> item_workspace(const Json& item) {
  if (const auto* cwd = kit::json_string_member(item, "cwdOnTaskInitialization")) return *cwd;
  if (const auto* workspace = kit::json_string_member(item, "workspace")) return *workspace;
  return std::nullopt;
}

std::string workspace_name(std::string_view workspace) { return kit::last_component_text(workspace, ""); }

std::uint64_t millis_from(double ms) {
  if (!(ms > 0)) return 0;  // negative and NaN
  // The number is 2 to the power 64, the first double past the range. Converting it or anything
  // larger would be undefined, so such values stop at the maximum. Below it the fraction is
  // dropped: 1500.9 gives 1500.
  if (ms >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(ms);
}

// Read as a double, so whole and fractional numbers both work; a missing or non-numeric ts gives
// 0.
std::uint64_t ts_millis(const Json& record) {
  const Json* ts = kit::json_member(record, "ts");
  if (!ts || !ts->is_number()) return 0;
  return millis_from(ts->get<double>());
}

std::string millis_timestamp(std::uint64_t millis) {
  // Larger values would turn negative in the signed cast, so they are held at the signed maximum.
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  return utils::format_iso_timestamp(static_cast<std::int64_t>(millis > kMax ? kMax : millis));
}

std::string truncate_text(std::string_view text, std::size_t limit, std::string_view marker) {
  // A limit of 0 means no limit, not an empty text.
  if (limit == 0) return std::string(text);
  return kit::cut_chars(text, limit, marker);
}

// Gives a value even when nothing is found; the flag in the info tells whether there is an
// extension folder or a sessions folder. The base path prefers the extension folder and stays
// empty when there is neither.
std::optional<ProviderInfo> detect(const ReaderContext& ctx) {
  const auto dirs = discovered_extension_dirs(ctx);
  const auto sessions = get_base_path(ctx);
  ProviderInfo info{std::string(kId), std::string(kDisplayName), "", !dirs.empty() || sessions.has_value()};
  if (!dirs.empty()) info.base_path = utils::path_to_string(dirs.front().path);
  else if (sessions) info.base_path = utils::path_to_string(*sessions);
  return info;
}

}  // namespace lorevane::providers::cline
