/*
 * Locates the store's base folder, opens its database and walks its older JSON folders, with a few
 * helpers for keys and times. The base folder is the first existing candidate, and `detect` builds
 * on that choice. Counting, listing and finding the latest time share one walk, so they agree on
 * which entries are records. Failures to find or open something come back as none, while the count
 * and the list report a folder that cannot be opened.
 */
#include "providers/opencode/store.hpp"

#include <fmt/format.h>

#include <functional>

#include "providers/kit/counts.hpp"
#include "providers/kit/json_files.hpp"
#include "providers/kit/time_text.hpp"
#include "utils/fs.hpp"
#include "utils/text.hpp"

namespace lorevane::providers::opencode {
namespace fs = std::filesystem;

namespace {

std::optional<fs::path> existing(fs::path candidate) {
  if (utils::exists_followed(candidate)) return candidate;
  return std::nullopt;
}

std::optional<std::string> usable_variable(const ReaderContext& ctx, std::string_view name) {
  auto value = ctx.env_value(name);
  if (!value || value->empty() || !utils::is_valid_utf8(*value)) return std::nullopt;
  return value;
}

// Each JSON record of `folder` in listing order; the error when the folder
// cannot be opened.
Result<void> for_each_json_record(const fs::path& folder, const std::function<void(const fs::path&)>& on_record) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return Error(utils::os_error_text(ec.value()));
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    // Only a folder that fails to open is an error. A step that fails later ends the walk, and the
    // records already handed over stand.
    if (ec) break;
    std::error_code kind;
    // An entry whose kind cannot be determined is skipped like a link.
    if (it->is_symlink(kind) || kind) continue;
    if (it->path().extension() != ".json") continue;
    on_record(it->path());
  }
  return ok();
}

}  // namespace

std::optional<fs::path> get_base_path(const ReaderContext& ctx, const Variant& variant) {
  // A variable naming a path that does not exist is no failure; the search goes on to the next
  // candidate.
  if (auto named = usable_variable(ctx, variant.home_variable)) {
    if (auto found = existing(*named)) return found;
  }
  if (auto data = usable_variable(ctx, "XDG_DATA_HOME"); data && fs::path(*data).is_absolute()) {
    if (auto found = existing(fs::path(*data) / variant.data_folder)) return found;
  }
  if (!ctx.home) return std::nullopt;
  return existing(*ctx.home / ".local" / "share" / variant.data_folder);
}

std::optional<kit::SqliteDb> open_database(const fs::path& base, std::string_view database_file) {
  const fs::path path = base / database_file;
  std::error_code ec;
  const auto own = fs::symlink_status(path, ec);
  // A FIFO or device would hang the open; a link could lead out of the store.
  if (ec || !fs::is_regular_file(own)) return std::nullopt;
  auto db = kit::SqliteDb::open_read_only(path, kDatabaseBusyTimeout, kLogTarget);
  if (!db) return std::nullopt;
  return std::move(db).value();
}

std::optional<ProviderInfo> detect(const ReaderContext& ctx, const Variant& variant) {
  auto base = get_base_path(ctx, variant);
  if (!base) return std::nullopt;
  std::error_code ec;
  bool available = fs::is_regular_file(*base / variant.database_file, ec);
  // With neither the database nor an accepted `storage` folder the provider is still returned,
  // marked as not available.
  if (!available && variant.storage_makes_available) available = fs::is_directory(*base / "storage", ec);
  return ProviderInfo{std::string(variant.id), std::string(variant.display_name),
                      utils::to_valid_utf8(base->string()), available};
}

std::string directory_key(std::string_view directory) {
  std::string text(utils::trim_unicode_whitespace(directory));
  for (char& c : text)
    if (c == '\\') c = '/';
  while (text.size() > 1 && text.back() == '/' && !(text.size() == 3 && text[1] == ':')) text.pop_back();
  std::uint64_t hash = 14695981039346656037ull;
  // FNV-1a needs the xor before the multiplication, which wraps modulo 2^64. The bytes are read as
  // unsigned so that those above 0x7F are not sign-extended into the upper bits.
  for (unsigned char byte : text) {
    hash ^= byte;
    hash *= 1099511628211ull;
  }
  return fmt::format("{:016x}", hash);
}

std::string format_millis(std::uint64_t millis) {
  // Larger counts would turn negative in the cast below.
  if (millis > static_cast<std::uint64_t>(INT64_MAX)) return {};
  return kit::millis_text(static_cast<std::int64_t>(millis)).value_or("");
}

bool is_real_directory(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(fs::symlink_status(path, ec)) && !ec;
}

std::optional<std::string> latest_session_time(const fs::path& folder) {
  if (!utils::exists_followed(folder)) return std::nullopt;
  std::optional<std::string> latest;
  (void)for_each_json_record(folder, [&](const fs::path& file) {
    auto value = kit::read_json_file(file);
    if (!value || !value->is_object()) return;
    auto time = value->find("time");
    if (time == value->end() || !time->is_object()) return;
    auto chosen = time->find("updated");
    // The fallback depends on presence alone: an "updated" that is there but is not a count skips
    // the file, even if "created" is good.
    if (chosen == time->end()) chosen = time->find("created");
    if (chosen == time->end()) return;
    auto millis = kit::json_count(*chosen);
    if (!millis) return;
    std::string text = format_millis(*millis);
    // Comparing as text follows time order here, since all texts are in UTC with one layout.
    // Within a second, "05+00:00" sorts before "05.500+00:00" because "+" is less than ".". An
    // empty text from a count past the calendar loses to any real time.
    if (!latest || text > *latest) latest = std::move(text);
  });
  return latest;
}

Result<std::uint64_t> count_json_files(const fs::path& folder) {
  std::uint64_t count = 0;
  LRV_TRY(for_each_json_record(folder, [&](const fs::path&) { ++count; }));
  return count;
}

Result<std::vector<fs::path>> json_file_paths(const fs::path& folder) {
  std::vector<fs::path> paths;
  LRV_TRY(for_each_json_record(folder, [&](const fs::path& p) { paths.push_back(p); }));
  return paths;
}

}  // namespace lorevane::providers::opencode
