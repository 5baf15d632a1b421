#include "providers/quorel/load.hpp"

#include <sys/stat.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_reduce.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "providers/quorel/projects.hpp"
#include "providers/quorel/chain.hpp"
#include "providers/quorel/page_index.hpp"
#include "providers/quorel/session_caches.hpp"
#include "providers/context.hpp"
#include "providers/quorel/folders.hpp"
#include "records/log_line.hpp"
#include "records/log_views.hpp"
#include "utils/fs.hpp"
#include "utils/lines.hpp"
#include "utils/log.hpp"
#include "utils/paths.hpp"
#include "utils/prefault.hpp"
#include "utils/text.hpp"

namespace lorevane::providers::quorel {
namespace fs = std::filesystem;
using records::QuorelMessage;

namespace {

constexpr std::string_view kTarget = "lorevane_lib::commands::session::load";

bool visible(const records::LineUuidClassifier& v, bool exclude_sidechain) {
  return visible_kind(message_kind(v.type, v.subtype, v.is_meta, v.is_sidechain), exclude_sidechain);
}

// The whole-file loader keeps these kinds out; the conversion itself already
// drops meta and summary lines.
bool dropped_kind(std::string_view type, const std::optional<std::string_view>& subtype) {
  if (type == "system") return !subtype || *subtype == "turn_duration" || *subtype == "stop_hook_summary";
  static constexpr std::string_view kDropped[] = {"pr-link",     "progress",        "ai-title",
                                                  "agent-name",  "last-prompt",     "queue-operation",
                                                  "file-history-snapshot"};
  for (auto d : kDropped)
    if (type == d) return true;
  return false;
}

// Session paths are checked to be no links before they get here; a link
// put in a checked file's place meanwhile is not opened.
Result<utils::MappedFile> open_and_map(const fs::path& path) {
  auto fd = utils::open_regular_file(path, utils::FinalLink::refuse);
  if (!fd) return Error("Failed to open session file: " + fd.message());
  auto mapped = utils::MappedFile::map(fd.value());
  if (!mapped) return Error("Failed to memory-map session file: " + mapped.message());
  return std::move(mapped).value();
}

struct MappedSession {
  utils::MappedFile mapped;
  struct ::stat st{};
};

// The same opening with the file's status, for the page index's check.
Result<MappedSession> open_and_map_with_status(const fs::path& path) {
  auto fd = utils::open_regular_file(path);
  if (!fd) return Error("Failed to open session file: " + fd.message());
  MappedSession out;
  if (::fstat(fd.value().get(), &out.st) != 0)
    return Error("Failed to memory-map session file: " + utils::io_error(errno).message);
  auto mapped = utils::MappedFile::map(fd.value());
  if (!mapped) return Error("Failed to memory-map session file: " + mapped.message());
  out.mapped = std::move(mapped).value();
  return out;
}

// The chain of a session whose files are paged or counted: each file's
// boundary is read from the marks of its page index, so the one pass that
// indexes a file for its pages also finds where it continues another.
std::vector<fs::path> resolve_paged_chain(SessionCaches& caches, const fs::path& session_path) {
  return resolve_session_chain(session_path, caches.chains, [&caches](const fs::path& file) {
    auto opened = open_and_map_with_status(file);
    if (!opened) return find_boundary_parent_uuid(file);
    const std::string_view bytes = opened->mapped.bytes();
    const PageLines lines = caches.page_index.lines(file, opened->st, bytes);
    return indexed_boundary_parent_uuid(file, lines.index(), bytes);
  });
}

// Lines a task converts at the least. A page of a few hundred lines is
// converted by the thread that asks: waking idle workers for it cost more
// than the page itself (twice as long on a quiet machine).
constexpr std::size_t kLinesPerTask = 256;

// Converts the lines in parallel and keeps the results in the order given.
// Each message is written once into its place of the answer; lines that
// give none, or a kind that `dropped` names, are closed up after.
template <class LineAt>
std::vector<QuorelMessage> convert_in_order(std::size_t count, LineAt line_at, records::LineKindTest dropped) {
  std::vector<QuorelMessage> out(count);
  std::vector<std::uint8_t> kept(count, 0);
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count, kLinesPerTask), [&](const auto& r) {
    for (std::size_t i = r.begin(); i != r.end(); ++i) {
      auto [text, number] = line_at(i);
      if (text.empty()) continue;
      if (auto m = records::convert_log_line(text, number, dropped)) {
        out[i] = std::move(*m);
        kept[i] = 1;
      }
    }
  });
  std::size_t n = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (!kept[i]) continue;
    if (n != i) out[n] = std::move(out[i]);
    ++n;
  }
  out.erase(out.begin() + static_cast<std::ptrdiff_t>(n), out.end());
  return out;
}

}  // namespace

bool is_visible_message_line(std::string_view line, bool exclude_sidechain) {
  return visible_kind(classify_message_line(line), exclude_sidechain);
}

Json to_json(const MessagePage& page) { return to_json(MessagePage(page)); }

Json to_json(MessagePage&& page) {
  Json j = Json::object();
  // Room for every key first: the map's growth would copy the messages.
  j.get_ref<Json::object_t&>().reserve(4);
  j["messages"] = records::to_json(std::move(page.messages));
  j["total_count"] = page.total_count;
  j["has_more"] = page.has_more;
  j["next_offset"] = page.next_offset;
  return j;
}

Result<std::optional<std::uint64_t>> find_message_offset(const fs::path& session_path, std::string_view message_uuid,
                                                         bool exclude_sidechain) {
  LRV_TRY_ASSIGN(auto mapped, open_and_map(session_path));
  const std::string_view bytes = mapped.bytes();
  std::uint64_t counter = 0;
  // From the end, a line at a time: search hits are usually among the
  // newest messages, found without reading the rest of the file. The
  // bytes are read in ahead of the scan in steps, each in file order: the
  // disk reads nothing ahead of a scan that runs backwards.
  constexpr std::size_t kStep = std::size_t{4} << 20;
  std::size_t read_from = bytes.size();
  for (std::size_t end = bytes.size(); end > 0;) {
    if (end <= read_from) {
      read_from = end > kStep ? end - kStep : 0;
      utils::populate_mapped(bytes.data() + read_from, end - read_from);
    }
    const void* nl = ::memrchr(bytes.data(), '\n', end);
    const std::size_t start = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - bytes.data()) + 1 : 0;
    const std::string_view text = bytes.substr(start, end - start);
    end = start > 0 ? start - 1 : 0;
    if (utils::is_blank_line(text)) continue;
    auto view = records::read_line_uuid_classifier(text);
    if (!view || !visible(*view, exclude_sidechain)) continue;
    if (view->uuid == message_uuid) return std::optional<std::uint64_t>(counter);
    ++counter;
  }
  return std::optional<std::uint64_t>();
}

Result<FileMessagePage> load_file_message_page(SessionCaches& caches, const fs::path& session_path,
                                               std::uint64_t offset, std::uint64_t limit, bool exclude_sidechain) {
  LRV_TRY_ASSIGN(auto file, open_and_map_with_status(session_path));
  std::string_view bytes = file.mapped.bytes();
  const PageLines lines = caches.page_index.lines(session_path, file.st, bytes);

  FileMessagePage page;
  page.total_count = lines.size(exclude_sidechain);
  if (offset >= page.total_count) {
    page.reached_start = true;
    return page;
  }
  const std::uint64_t remaining = page.total_count - offset;
  const std::uint64_t count = std::min(limit, remaining);
  const std::size_t first = static_cast<std::size_t>(remaining - count);
  page.messages = convert_in_order(static_cast<std::size_t>(count), [&](std::size_t i) {
    const IndexedLine& line = lines.at(first + i, exclude_sidechain);
    return std::pair{bytes.substr(static_cast<std::size_t>(line.offset), static_cast<std::size_t>(line.length)),
                     line.number};
  }, nullptr);
  page.covered = count;
  page.reached_start = remaining <= limit;
  return page;
}

Result<std::vector<QuorelMessage>> load_session_file_messages(const fs::path& session_path) {
  LRV_TRY_ASSIGN(auto mapped, open_and_map(session_path));
  std::string_view bytes = mapped.bytes();
  const std::size_t len = bytes.size();

  // Every line counts for the numbering, empty ones included.
  std::vector<std::uint64_t> starts;
  starts.reserve(len / 500 + 1);
  starts.push_back(0);
  for (const char* p = bytes.data(); len > 0;) {
    const void* nl = std::memchr(p, '\n', static_cast<std::size_t>(bytes.data() + len - p));
    if (!nl) break;
    std::size_t next = static_cast<std::size_t>(static_cast<const char*>(nl) - bytes.data()) + 1;
    if (next >= len) break;
    starts.push_back(next);
    p = bytes.data() + next;
  }
  if (len == 0) return std::vector<QuorelMessage>{};

  auto messages = convert_in_order(starts.size(), [&](std::size_t i) {
    std::size_t begin = static_cast<std::size_t>(starts[i]);
    std::size_t end = i + 1 < starts.size() ? static_cast<std::size_t>(starts[i + 1]) - 1 : len;
    if (end > begin && i + 1 == starts.size() && bytes[end - 1] == '\n') --end;
    return std::pair{bytes.substr(begin, end > begin ? end - begin : 0), static_cast<std::uint64_t>(i)};
  }, dropped_kind);
  return messages;
}

Result<std::uint64_t> count_session_file_messages(SessionCaches& caches, const fs::path& session_path,
                                                  bool exclude_sidechain) {
  LRV_TRY_ASSIGN(auto file, open_and_map_with_status(session_path));
  return static_cast<std::uint64_t>(
      caches.page_index.lines(session_path, file.st, file.mapped.bytes()).size(exclude_sidechain));
}

Result<std::vector<QuorelMessage>> load_session_chain_messages(SessionCaches& caches, const fs::path& session_path) {
  return load_chain_messages(resolve_session_chain(session_path, caches.chains));
}

Result<std::vector<QuorelMessage>> load_chain_messages(const std::vector<fs::path>& chain) {
  // Most sessions are one file: its messages are the answer as they stand.
  if (chain.size() == 1) return load_session_file_messages(chain.front());
  std::vector<QuorelMessage> all;
  for (std::size_t i = 0; i < chain.size(); ++i) {
    auto part = load_session_file_messages(chain[i]);
    if (!part) {
      if (i + 1 == chain.size()) return std::move(part).take_error();
      utils::log::warn(kTarget, "Skipping unreadable predecessor in session chain {}: {}", utils::path_to_string(chain[i]),
                part.error());
      continue;
    }
    std::move(part->begin(), part->end(), std::back_inserter(all));
  }
  return all;
}

Result<MessagePage> load_session_chain_page(SessionCaches& caches, const fs::path& session_path, std::uint64_t offset,
                                            std::uint64_t limit, bool exclude_sidechain) {
  return load_chain_page(caches, resolve_paged_chain(caches, session_path), offset, limit, exclude_sidechain);
}

Result<MessagePage> load_chain_page(SessionCaches& caches, const std::vector<fs::path>& chain, std::uint64_t offset,
                                    std::uint64_t limit, bool exclude_sidechain) {
  MessagePage page;
  std::uint64_t covered = 0;
  if (chain.size() == 1) {
    LRV_TRY_ASSIGN(auto file, load_file_message_page(caches, chain.front(), offset, limit, exclude_sidechain));
    page.messages = std::move(file.messages);
    page.total_count = file.total_count;
    covered = file.covered;
  } else {
    std::uint64_t offset_left = offset;
    std::uint64_t limit_left = limit;
    std::vector<std::vector<QuorelMessage>> pieces;
    for (std::size_t k = chain.size(); k-- > 0;) {
      auto file = load_file_message_page(caches, chain[k], limit_left > 0 ? offset_left : 0, limit_left, exclude_sidechain);
      if (!file) {
        if (k + 1 == chain.size()) return std::move(file).take_error();
        utils::log::warn(kTarget, "Skipping unreadable predecessor in paginated session chain {}: {}",
                  utils::path_to_string(chain[k]), file.error());
        continue;
      }
      page.total_count += file->total_count;
      if (limit_left == 0) continue;
      if (offset_left < file->total_count) {
        // The page's budget is spent by the visible lines it covers, not by
        // the messages they gave, so pages stay adjacent.
        covered += file->covered;
        limit_left -= file->covered;
        offset_left = 0;
        pieces.push_back(std::move(file->messages));
      } else {
        offset_left -= file->total_count;
      }
    }
    for (auto it = pieces.rbegin(); it != pieces.rend(); ++it)
      std::move(it->begin(), it->end(), std::back_inserter(page.messages));
  }
  page.next_offset = offset + covered;
  page.has_more = page.next_offset < page.total_count;
  return page;
}

Result<std::uint64_t> count_session_chain_messages(SessionCaches& caches, const fs::path& session_path,
                                                   bool exclude_sidechain) {
  return count_chain_messages(caches, resolve_paged_chain(caches, session_path), exclude_sidechain);
}

Result<std::uint64_t> count_chain_messages(SessionCaches& caches, const std::vector<fs::path>& chain,
                                           bool exclude_sidechain) {
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < chain.size(); ++i) {
    auto n = count_session_file_messages(caches, chain[i], exclude_sidechain);
    if (!n) {
      if (i + 1 == chain.size()) return std::move(n).take_error();
      utils::log::warn(kTarget, "Skipping unreadable predecessor in session count chain {}: {}",
                utils::path_to_string(chain[i]), n.error());
      continue;
    }
    sum += *n;
  }
  return sum;
}

std::vector<fs::path> allowed_session_roots(const std::vector<std::string>& custom_folders) {
  return providers::quorel::session_roots(providers::ReaderContext::process(custom_folders));
}

namespace {

bool has_parent_step(const fs::path& path) {
  return std::any_of(path.begin(), path.end(), [](const fs::path& part) { return part == ".."; });
}

bool inside_a_root(const fs::path& path, const std::vector<fs::path>& roots) {
  return utils::path_is_within_any(path, roots);
}

}  // namespace

Result<fs::path> check_session_path(std::string_view session_path, const std::vector<fs::path>& roots) {
  if (auto nul = utils::nul_refusal(session_path, "session_path")) return Error(std::move(*nul));
  const fs::path path(session_path);
  if (!path.is_absolute() || path.extension() != ".jsonl" || path.stem().empty())
    return Error("session_path must be an absolute .jsonl path");
  if (has_parent_step(path)) return Error("session_path must not contain '..'");

  const fs::path normal = path.lexically_normal();
  if (!inside_a_root(normal, roots)) return Error("session_path is outside the allowed folders");

  struct ::stat st {};
  if (::lstat(normal.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return normal;  // the loader reports it as it opens
    return Error("Failed to read session file: " + utils::io_error(errno).message);
  }
  if (S_ISLNK(st.st_mode)) return Error("Session file cannot be a symlink");
  if (!S_ISREG(st.st_mode)) return Error("Session file is not a regular file");
  // A linked folder on the way must not lead outside.
  auto resolved = utils::real_path(normal);
  if (!resolved || !inside_a_root(*resolved, roots)) return Error("session_path is outside the allowed folders");
  return normal;
}

Result<fs::path> check_project_path(std::string_view project_path, const std::vector<fs::path>& roots) {
  if (auto nul = utils::nul_refusal(project_path, "project_path")) return Error(std::move(*nul));
  const fs::path path{std::string(project_path)};
  if (!path.is_absolute()) return Error("project_path must be an absolute path");
  if (has_parent_step(path)) return Error("project_path must not contain '..'");
  fs::path normal = path.lexically_normal();
  // Without its trailing slash, so that lstat looks at a link itself.
  if (normal.filename().empty() && normal.has_relative_path()) normal = normal.parent_path();
  if (!inside_a_root(normal, roots)) return Error("project_path is outside the allowed folders");

  struct ::stat st {};
  if (::lstat(normal.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return Error("Project folder cannot be a symlink");
  auto resolved = utils::real_path(normal);
  if (!resolved) return Error("Failed to resolve project_path: " + utils::io_error(errno).message);
  // A linked folder on the way must not lead outside.
  if (!inside_a_root(*resolved, roots)) return Error("project_path is outside the allowed folders");
  return *resolved;
}

}  // namespace lorevane::providers::quorel
