/*
 * Finds, checks, lists, reads and writes preset files in folders below the user's home. An id is
 * checked before it becomes a file name, and the resulting path goes to `write` once `ensure_dir`
 * has made the folder and tightened its mode. Listing and reading are separate steps: the first
 * collects paths, the second opens them and turns each failure into a warning. Nothing is
 * remembered between calls, so the home folder and the disk are looked at afresh each time.
 */
#include "commands/preset_files.hpp"

#include <dirent.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <fcntl.h>

#include <cerrno>
#include <chrono>
#include <memory>

#include "platform/known_folders.hpp"
#include "platform/process.hpp"
#include "utils/fs.hpp"
#include "utils/json_read.hpp"
#include "utils/paths.hpp"
#include "utils/random.hpp"
#include "utils/write_replace.hpp"

namespace lorevane::commands::preset_files {

using utils::os_error_text;

Result<Path> preset_folder(std::string_view folder) {
  auto home = platform::home_dir();
  if (!home) return Error("Could not find home directory");
  return *home / ".lorevane" / std::string(folder);
}

// Neither '.' nor '/' is in the allowed set, so an id that passes stays one plain file name once
// ".json" is added: "a-1" passes, "../a" is refused at its first dot.
Result<void> check_ascii_preset_id(std::string_view id) {
  if (id.empty()) return Error("Preset ID must not be empty");
  for (unsigned char c : id) {
    bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    // Every byte of a non-ASCII character is refused like the character.
    if (!allowed)
      return Error(fmt::format("Invalid preset ID '{}': only ASCII letters, digits, '-' and '_' are allowed", id));
  }
  return ok();
}

Result<JsonEntries> list_json_entries(const Path& dir) {
  utils::UniqueDir listing = utils::UniqueDir::open(dir);
  if (!listing) return Error(os_error_text(errno));
  JsonEntries out;
  for (;;) {
    // A null entry means either the end or a failure, and errno tells them apart. After a failure
    // the paths gathered so far are still returned, and the caller decides whether they count.
    const dirent* entry = listing.next();
    if (!entry) {
      if (errno != 0) out.entry_error = os_error_text(errno);
      break;
    }
    std::string_view name = entry->d_name;
    // std::filesystem's rule: ".json" alone has no extension.
    Path path = dir / std::string(name);
    // The temporary names used by `write` end in ".tmp", so one left behind is not taken for a
    // preset.
    if (path.extension() == ".json") out.paths.push_back(std::move(path));
  }
  return out;
}

void read_listed(const std::vector<Path>& paths, std::string_view what,
                 const std::function<std::optional<std::string>(std::string_view text)>& take) {
  for (const Path& path : paths) {
    auto text = utils::read_utf8_file(path);
    std::optional<std::string> fault;
    std::string_view step = "read";
    // `take` runs only on text that was read. Its answer is assigned inside the condition, where
    // an empty optional means success and leaves `step` unused.
    if (!text) {
      fault = text.error();
    } else if ((fault = take(*text))) {
      step = "parse";
    }
    if (fault) fmt::print(stderr, "Warning: Failed to {} {} at {}: {}\n", step, what, utils::path_to_string(path), *fault);
  }
}

Result<void> create_private_folder(const Path& dir) {
  std::error_code ec;
  // Folders that already exist are no error here. Parents made on the way keep the mode the
  // process gives new folders; only `dir` itself is tightened below.
  std::filesystem::create_directories(dir, ec);
  if (ec) return Error(os_error_text(ec.value()));
  keep_private(dir);
  return ok();
}

void keep_private(const Path& dir) {
  // Through the folder itself, never a link in its place.
  utils::UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  // Mode is checked and changed through the same open descriptor, so both concern one folder even
  // if the path is renamed meanwhile. Failures are not reported.
  if (fd && utils::stat_open(fd.get(), st) == 0 && (st.st_mode & 0777) != 0700) ::fchmod(fd.get(), 0700);
}

// ---------------------------------------------------------------------------
// The store
// ---------------------------------------------------------------------------
Result<Path> PresetStore::dir() const { return preset_folder(folder); }

Result<Path> PresetStore::ensure_dir() const {
  LRV_TRY_ASSIGN(Path path, dir());
  struct stat st {};
  // `lstat` looks at the link itself and has to come before the checks that follow links: a link
  // to a missing target would otherwise pass for a folder still to be made.
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
    return Error(fmt::format("{}{}", linked, utils::path_to_string(path)));
  if (!utils::exists_followed(path)) {
    if (auto made = create_private_folder(path); !made) return Error(fmt::format("{}{}", create_error, made.error()));
  } else if (!not_a_folder.empty() && !utils::is_directory_followed(path)) {
    return Error(fmt::format("{}{}", not_a_folder, utils::path_to_string(path)));
  }
  keep_private(path);
  return path;
}

Result<Path> PresetStore::file(std::string_view id) const {
  LRV_TRY(check_id(id));
  LRV_TRY_ASSIGN(Path path, dir());
  // The suffix is appended to the text instead of being set as an extension, so an id with a dot,
  // where `check_id` allows one, would stay whole: "a.b" gives "a.b.json".
  return path / (std::string(id) + ".json");
}

namespace {

std::uint64_t clock_nanos() {
  // A clock set before 1970 gives a negative count, which becomes 0 instead of wrapping to a huge
  // number.
  auto n = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch());
  return n.count() < 0 ? 0 : static_cast<std::uint64_t>(n.count());
}

// Six characters drawn uniformly from the 62 ASCII letters and digits.
std::string six_random_characters() {
  static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string out;
  while (out.size() < 6) {
    // 62 * 4 = 248: bytes from there up would favour the first letters.
    for (unsigned char b : utils::random_bytes(8)) {
      // Byte 247 is the last one used (247 % 62 = 61, the '9'), while 248 is passed over. Bytes
      // left in the batch after the sixth character are dropped.
      if (b >= 248 || out.size() == 6) continue;
      out += kAlphabet[b % 62];
    }
  }
  return out;
}

}  // namespace

Result<void> PresetStore::write(const Path& target, std::string_view bytes) const {
  utils::ReplaceOptions options;
  // Presets hold tokens: the file is the user's alone whatever it replaces.
  options.mode = 0600;
  options.links = utils::LinkTarget::replace;
  const std::string name = target.filename().native();
  // Holds `options` by reference, so the changes made further down for the hidden name still count
  // when it is called at the end.
  auto put = [&](std::string temp) -> Result<void> {
    LRV_TRY_ASSIGN(auto replacement, utils::Replacement::begin(target, std::move(temp), options));
    LRV_TRY(replacement.write(bytes));
    return replacement.commit();
  };
  switch (temp_name) {
    case TempName::clock:
      // The clock reading keeps two saves of one id from sharing a temporary file.
      return put(fmt::format("{}.{}.tmp", target.stem().native() + ".json", clock_nanos()));
    case TempName::random_hex:
      return put(fmt::format("{}.{}.tmp", target.stem().native() + ".json", utils::random_hex(8)));
    case TempName::hidden_random:
      break;
  }
  // A fresh `.preset-XXXXXX.tmp` that no one else can have opened: created
  // exclusively, drawn again while a name is taken.
  const Path folder_path = target.parent_path();
  if (folder_path.empty()) return Error("Failed to get parent directory");
  options.clear_temp = false;
  options.texts = {"Failed to create temp file: {1} at path {3}", "Failed to write temp file: {1} at path {3}",
                   "Failed to sync temp file: {1}"};
  constexpr int kNames = 65536;
  for (int n = 0; n < kNames; ++n) {
    std::string temp = ".preset-" + six_random_characters() + ".tmp";
    struct stat st {};
    // `lstat` also counts a dangling link as a taken name. If it fails for another reason, `put`
    // goes ahead and its own error is returned without another draw.
    if (::lstat((folder_path / temp).c_str(), &st) == 0) continue;
    return put(std::move(temp));
  }
  return Error(fmt::format("Failed to create temp file: too many temporary files exist at path {}", utils::quoted_path_text(folder_path)));
}

Result<records::view::Values> read_record(std::string_view text, const records::view::Spec& spec) {
  if (auto fault = utils::json_read::leading_mark_fault(text)) return Error(*fault);
  return records::view::read_text(text, spec);
}

}  // namespace lorevane::commands::preset_files
