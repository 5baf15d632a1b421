/*
 * Building an archive runs in one direction: a fresh folder is made, every requested session is
 * checked and copied into it, and only then are the manifests written. Each source is checked by
 * path and again through its open descriptor before its bytes are copied to a name not yet taken.
 * The archive's own manifest is written before the root manifest gains its entry, and the store
 * lock covers just that last stage. Errors travel back as results to create_archive, the one place
 * that removes the half-built folder. Sub-agent logs take the same open and copy path as sessions.
 */
#include "commands/archive/create.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include <fmt/format.h>

#include "commands/session/load_commands.hpp"
#include "platform/process.hpp"
#include "providers/quorel/load.hpp"
#include "providers/quorel/subagent_files.hpp"
#include "records/message.hpp"
#include "utils/fs.hpp"
#include "utils/log.hpp"
#include "utils/paths.hpp"
#include "utils/text.hpp"
#include "utils/time_format.hpp"

namespace lorevane::commands::archive {
namespace fs = std::filesystem;
using utils::os_error_text;
using utils::UniqueFd;

namespace {

// Draws of a fresh id before giving up; each has 32 random bits of its own.
constexpr int kIdAttempts = 16;
// Both the most bytes asked of one copy_file_range call and the size of the fallback buffer.
constexpr std::size_t kCopyBuffer = 256 * 1024;

// The file name a session or sub-agent file is copied under, and its stem.
struct CopyName {
  // The stem is used only when file_name is taken and a numbered name has to be built from it.
  std::string file_name;
  std::string stem;
};

// Checks one session path as given, in the order its texts are listed, then
// that it is an absolute `.jsonl` file inside the session folders, both as
// written and once its links are resolved.
Result<CopyName> check_session_source(const std::string& given, const std::vector<fs::path>& roots) {
  const fs::path path(given);
  // Whole components are compared, so two dots inside a longer name do not matter here. This must
  // come before lexically_normal below, which would fold ".." away and hide it.
  for (const auto& part : path)
    if (part == "..") return Error("Session path contains '..' components: " + given);
  struct stat st {};
  // lstat describes the path itself. With stat a link would look like its target, and the next
  // test could never succeed.
  if (::lstat(path.c_str(), &st) != 0) return Error("Session file not found: " + given);
  if (S_ISLNK(st.st_mode)) return Error("Session path is a symlink (rejected for security): " + given);
  // Anything but a plain file (a folder, a pipe that would stall the copy) is refused.
  if (!S_ISREG(st.st_mode)) return Error("Session path is not a regular file: " + given);
  // The name ends up in the JSON manifest, which has to be valid UTF-8.
  const std::string name = path.filename().native();
  if (name.empty() || !utils::is_valid_utf8(name)) return Error("Invalid session file name: " + given);

  const std::string outside = "Session path is outside the known session folders: " + given;
  // This first test uses the path as written, before links are resolved. The extension test that
  // follows is case-sensitive, so ".JSONL" is refused.
  if (!path.is_absolute() || !utils::path_is_within_any(path.lexically_normal(), roots)) return Error(outside);
  if (path.extension() != ".jsonl") return Error("Session path is not a .jsonl file: " + given);
  // The lstat above sees only the last component. Resolving the whole path also catches a parent
  // folder that is a link leading out of the roots.
  auto real = utils::real_path(path);
  if (!real || !utils::path_is_within_any(*real, roots)) return Error(outside);
  std::string stem = path.stem().native();
  return CopyName{name, stem.empty() ? std::string("session") : stem};
}

// Opens a source for copying: its last component no link, a regular file,
// and still inside the roots by the path of the open descriptor itself, so a
// folder swapped for a link after the checks leads nowhere.
utils::IoResult<UniqueFd> open_source(const fs::path& path, const std::vector<fs::path>& roots) {
  // O_NOFOLLOW makes the open fail if the last component is a link. O_NONBLOCK keeps the open of a
  // pipe from waiting for a writer, so the type test below gets the chance to refuse it; it does
  // not change how a regular file is read.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return utils::io_error(errno);
  struct stat st {};
  // The descriptor is examined, not the path, so the type belongs to the very file that will be
  // copied.
  if (::fstat(fd.get(), &st) != 0) return utils::io_error(errno);
  if (!S_ISREG(st.st_mode)) return utils::IoError{EINVAL, true, "not a regular file"};
  char link[PATH_MAX];
  const std::string proc = fmt::format("/proc/self/fd/{}", fd.get());
  // readlink adds no terminating null, so the string is built from the returned length.
  ssize_t n = ::readlink(proc.c_str(), link, sizeof link - 1);
  if (n > 0 && !utils::path_is_within_any(fs::path(std::string(link, static_cast<std::size_t>(n))), roots))
    return utils::IoError{EACCES, true, "the file lies outside the known session folders"};
  return fd;
}

// Creates `dir/name`, or the first free `dir/<stem>_<n>.jsonl`, as a new file.
utils::IoResult<std::pair<UniqueFd, std::string>> create_free_target(const fs::path& dir, const CopyName& name) {
  std::string candidate = name.file_name;
  // For "s.jsonl" the names tried are "s.jsonl", "s_1.jsonl", "s_2.jsonl" and so on. O_EXCL makes
  // testing and creating one step, so an existing file is never opened or overwritten, and mode
  // 0600 limits the copy to its owner.
  for (std::uint64_t n = 1;; ++n) {
    UniqueFd fd(::open((dir / candidate).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd) return std::pair{std::move(fd), candidate};
    // Only a taken name is worth another try. Any other error, such as a full disk, would come
    // back for every name and the loop would not end.
    if (errno != EEXIST) return utils::io_error(errno);
    candidate = fmt::format("{}_{}.jsonl", name.stem, n);
  }
}

// Copies from the current position of `from` to its end and returns 0, or the errno of the call
// that failed. It starts with copies made inside the kernel and changes to a buffer at most once.
int copy_bytes(int from, int to) {
  bool ranged = true;
  std::vector<char> buffer;
  for (;;) {
    if (ranged) {
      // The null offsets make the call use and advance both descriptors' own positions. That is
      // why the fallback can take over midway without repeating or skipping bytes.
      ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, kCopyBuffer, 0);
      if (n > 0) continue;
      if (n == 0) return 0;
      if (errno == EINTR) continue;
      // These four errors mean that this kind of copy is not available for this pair of files.
      // Others, such as ENOSPC, are real failures and end the copy.
      if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return errno;
      ranged = false;  // not between these files: plain reads and writes
      buffer.resize(kCopyBuffer);
    }
    ssize_t n = ::read(from, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return 0;
    // write may accept less than it was offered: of 100 bytes it may take 60, and the next round
    // sends the remaining 40.
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(to, buffer.data() + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return errno;
      done += w;
    }
  }
}

// What was really written: the name may be a numbered one, and the size is taken from the copy,
// not the source.
struct Copy {
  std::string file_name;
  std::uint64_t size = 0;
};

// Copies an opened source into a new file of `dir`; the copy's size, or the
// system's error text.
Result<Copy> copy_into(UniqueFd source, const fs::path& dir, const CopyName& name) {
  auto target = create_free_target(dir, name);
  if (!target) return Error(target.message());
  auto& [fd, file_name] = *target;
  if (int err = copy_bytes(source.get(), fd.get()); err != 0) return Error(os_error_text(err));
  // The data is forced to disk before any manifest mentions the copy.
  if (::fsync(fd.get()) != 0) return Error(os_error_text(errno));
  struct stat st {};
  std::uint64_t size = ::fstat(fd.get(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  // The file is closed explicitly because a late write error can surface at close, and a
  // destructor could not report it.
  if (fd.reset() != 0) return Error(os_error_text(errno));
  return Copy{file_name, size};
}

struct SubagentCopies {
  std::uint32_t count = 0;
  std::uint64_t bytes = 0;
};

// Copies the sub-agent logs that belong to `source` into `folder` and returns their number and
// total size. It works in two passes: the first picks the files, the second copies them, and any
// failure there fails the whole archive.
Result<SubagentCopies> copy_subagents(const fs::path& source, const fs::path& folder,
                                      const std::vector<fs::path>& roots) {
  std::vector<fs::path> files;
  for (const fs::path& candidate : providers::quorel::list_subagent_files_under_base(source)) {
    struct stat st {};
    // An odd entry is skipped with a warning at this stage and does not stop the archive.
    if (::lstat(candidate.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      utils::log::warn(kLogTarget, "Not archiving subagent entry that is not a regular file: {}",
                utils::path_to_string(candidate));
      continue;
    }
    files.push_back(candidate);
  }
  SubagentCopies out;
  // Without sub-agent logs no folder is made, so an archive does not collect empty ones.
  if (files.empty()) return out;
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return Error("Failed to create subagents directory: " + os_error_text(ec.value()));
  for (const fs::path& file : files) {
    const std::string shown = utils::path_to_string(file);
    struct stat st {};
    // The file may have changed since it was picked. It was already accepted, so from here on a
    // problem is an error and not a skip; otherwise a log could go missing unnoticed.
    if (::lstat(file.c_str(), &st) != 0)
      return Error(fmt::format("Failed to inspect subagent file '{}': {}", shown, os_error_text(errno)));
    if (!S_ISREG(st.st_mode)) return Error("Subagent path is not a file: " + shown);
    std::string name = file.filename().native();
    // A name that is not UTF-8 is replaced by a fixed one; several such files become
    // "agent.jsonl", "agent_1.jsonl" and so on.
    if (!utils::is_valid_utf8(name)) name = "agent.jsonl";
    std::string stem = fs::path(name).stem().native();
    // Two runs may hold files of one name: the later gets a numbered name
    // instead of replacing the earlier.
    auto opened = open_source(file, roots);
    if (!opened) return Error(fmt::format("Failed to copy subagent file '{}': {}", shown, opened.message()));
    auto copied = copy_into(std::move(opened).value(), folder, CopyName{name, stem.empty() ? "agent" : stem});
    if (!copied) return Error(fmt::format("Failed to copy subagent file '{}': {}", shown, copied.error()));
    ++out.count;
    out.bytes += copied->size;
  }
  return out;
}

// Everything one archive run needs. `request` and `roots` are references, so the caller's objects
// must outlive it.
struct ArchiveContext {
  const CreateArchiveRequest& request;
  std::string id;
  fs::path archives;
  fs::path folder;
  fs::path sessions;
  fs::path subagents;
  const std::vector<fs::path>& roots;
};

// Copies every session and writes both manifests; the caller removes the
// folder when this fails.
Result<ArchiveEntry> archive_session_files(const ArchiveContext& ctx) {
  const CreateArchiveRequest& req = ctx.request;
  Json sessions = Json::array();
  std::uint64_t total = 0;
  for (const std::string& given : req.session_file_paths) {
    LRV_TRY_ASSIGN(auto name, check_session_source(given, ctx.roots));
    auto opened = open_source(given, ctx.roots);
    if (!opened) return Error(fmt::format("Failed to copy session file '{}': {}", given, opened.message()));
    auto copied = copy_into(std::move(opened).value(), ctx.sessions, name);
    if (!copied) return Error(fmt::format("Failed to copy session file '{}': {}", given, copied.error()));
    const fs::path copy = ctx.sessions / copied->file_name;
    // The id comes from the name of the copy, not of the source. Two sources both called "a.jsonl"
    // get the ids "a" and "a_1", which also keeps their sub-agent folders apart.
    std::string session_id = fs::path(copied->file_name).stem().native();
    if (session_id.empty()) session_id = "session";
    total += copied->size;

    SubagentCopies subagents;
    if (req.include_subagents) {
      // The lookup starts from the original path, since the sub-agent logs are found relative to
      // the source and not to the copy.
      LRV_TRY_ASSIGN(subagents, copy_subagents(given, ctx.subagents / session_id, ctx.roots));
      total += subagents.bytes;
    }
    // The copy is summarised, so times and counts describe what was archived even if the live
    // session has grown since.
    SessionFileSummary summary = summarize_archived_session(copy);
    Json row = Json::object();
    row["fileName"] = copied->file_name;
    row["firstMessageTime"] = summary.first_timestamp;
    row["lastMessageTime"] = summary.last_timestamp;
    row["messageCount"] = summary.message_count;
    row["originalFilePath"] = given;
    row["sessionId"] = session_id;
    // The row keeps the two sizes apart while the archive total joins them: a 100-byte session
    // with 40 bytes of sub-agent logs adds 140 to the total.
    row["sizeBytes"] = copied->size;
    row["subagentCount"] = subagents.count;
    row["subagentSizeBytes"] = subagents.bytes;
    row["summary"] = summary.title ? Json(*summary.title) : Json(nullptr);
    sessions.push_back(std::move(row));
  }

  ArchiveEntry entry;
  entry.id = ctx.id;
  entry.name = req.name;
  entry.description = req.description;
  entry.created_at = utils::now_rfc3339();
  entry.source_provider = req.source_provider;
  entry.source_project_path = req.source_project_path;
  entry.source_project_name = req.source_project_name;
  // Any failed copy has returned by now, so the number of requested paths is the number of
  // sessions copied. A path listed twice is copied and counted twice.
  entry.session_count = static_cast<std::uint32_t>(req.session_file_paths.size());
  entry.total_size_bytes = total;
  entry.include_subagents = req.include_subagents;

  Json manifest = Json::object();
  manifest["archiveId"] = entry.id;
  manifest["createdAt"] = entry.created_at;
  manifest["description"] = entry.description ? Json(*entry.description) : Json(nullptr);
  manifest["includeSubagents"] = entry.include_subagents;
  manifest["name"] = entry.name;
  manifest["sessions"] = std::move(sessions);
  manifest["sourceProjectName"] = entry.source_project_name;
  manifest["sourceProjectPath"] = entry.source_project_path;
  manifest["sourceProvider"] = entry.source_provider;
  manifest["version"] = kArchiveManifestVersion;
  std::string bytes;
  // An exception leaving this function would bypass the clean-up in create_archive, so it is
  // turned into an ordinary error.
  try {
    bytes = archive_manifest_text(manifest);
  } catch (const std::exception& e) {
    return Error(fmt::format("Failed to serialize per-archive manifest: {}", e.what()));
  }

  // The lock is taken after the slow copying and held until return. It has to span loading,
  // appending and saving the root manifest, or an entry added by another holder in between would
  // be lost.
  LRV_TRY_ASSIGN(auto lock, StoreLock::acquire(ctx.archives));
  static constexpr utils::TempFileTexts kTexts{"Failed to create manifest temp file: {1}",
                                               "Failed to write manifest temp file: {1}",
                                               "Failed to sync manifest temp file: {1}"};
  // This order means the root manifest does not list an archive before that archive's own manifest
  // is in place.
  LRV_TRY(replace_manifest_file(ctx.folder / kArchiveManifestName, bytes, kTexts));
  LRV_TRY_ASSIGN(auto root, load_archive_manifest(ctx.archives));
  root.archives.push_back(entry);
  LRV_TRY(save_archive_manifest(ctx.archives, root));
  return entry;
}

// A new folder for a new id. The folder is made exclusively: an id already
// taken draws another, so a clean-up after a failure never removes an older
// archive.
Result<std::pair<std::string, fs::path>> make_archive_folder(const fs::path& archives, const std::string& slug) {
  for (int attempt = 0; attempt < kIdAttempts; ++attempt) {
    const std::string uuid = records::new_uuid_v4();
    // The slug "notes" gives an id like "notes_1a2b3c4d", with the first eight digits of the new
    // uuid. If the combined id fails validation, the full uuid is used alone.
    std::string id = slug.empty() ? uuid : fmt::format("{}_{}", slug, uuid.substr(0, 8));
    if (!validate_archive_id(id)) id = uuid;
    fs::path folder = archives / id;
    if (::mkdir(folder.c_str(), 0755) == 0) return std::pair{id, folder};
    // Only a taken name leads to another draw; other errors would repeat and are reported at once.
    if (errno != EEXIST) return Error("Failed to create sessions directory: " + os_error_text(errno));
  }
  return Error("Failed to create sessions directory: " + os_error_text(EEXIST));
}

}  // namespace

Result<ArchiveEntry> create_archive(const fs::path& archives, const CreateArchiveRequest& request,
                                    const std::vector<fs::path>& session_roots) {
  // A name made only of whitespace counts as empty. The test runs first, so a refused request
  // leaves nothing on disk.
  if (utils::trim_unicode_whitespace(request.name).empty()) return Error("Archive name is required");
  LRV_TRY(ensure_archives_dir(archives));
  LRV_TRY_ASSIGN(auto made, make_archive_folder(archives, slugify_archive_name(request.name)));
  ArchiveContext ctx{request, made.first, archives, made.second, made.second / "sessions", made.second / "subagents",
                     session_roots};
  // A placeholder only: both branches below replace it.
  Result<ArchiveEntry> result = Error("");
  if (::mkdir(ctx.sessions.c_str(), 0755) != 0)
    result = Error("Failed to create sessions directory: " + os_error_text(errno));
  else
    result = archive_session_files(ctx);
  // The folder was created by this very call, so removing it cannot touch another archive. The
  // outcome of the removal is ignored so that the original error reaches the caller.
  if (!result) (void)utils::remove_tree(ctx.folder);
  return result;
}

Result<Json> create_archive_cmd(const Args& args, App& app) {
  CreateArchiveRequest request;
  request.name = args.required<std::string>("name");
  request.description = args.optional<std::string>("description");
  request.session_file_paths = args.required<std::vector<std::string>>("sessionFilePaths");
  request.source_provider = args.required<std::string>("sourceProvider");
  request.source_project_path = args.required<std::string>("sourceProjectPath");
  request.source_project_name = args.required<std::string>("sourceProjectName");
  request.include_subagents = args.required<bool>("includeSubagents");
  LRV_TRY_ASSIGN(auto archives, archives_dir());
  // The allowed roots depend on the folders set up in the app, so they are worked out for each
  // request.
  auto roots = providers::quorel::allowed_session_roots(session::custom_quorel_folders(app));
  LRV_TRY_ASSIGN(auto entry, create_archive(archives, request, roots));
  return to_json(entry);
}

}  // namespace lorevane::commands::archive
