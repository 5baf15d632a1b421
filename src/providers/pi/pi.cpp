/*
 * Serves two variants of one session format, kPi and kOmpi, with the same functions: a PiVariant
 * passed in supplies the base folder, id and display name, and the Ops template binds each variant
 * to the function tables returned at the end. Project folders lie in the base folder and .jsonl
 * session files in those. Scans and session lists read the files in parallel, reduce each one to a
 * PiSessionSummary and build their rows from that, while message loads and searches go on to
 * parse_entries. Nothing is cached between calls: the root is worked out anew from the
 * ReaderContext. Where a caller passes a project or session path, validate_path runs before the
 * folder is listed or the file read.
 */
#include "providers/pi/pi.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <array>
#include <limits>

#include "providers/kit/json_files.hpp"
#include "providers/kit/listing.hpp"
#include "providers/kit/parallel.hpp"
#include "providers/kit/path_guard.hpp"
#include "providers/kit/path_shapes.hpp"
#include "providers/kit/record_elements.hpp"
#include "providers/kit/project_rows.hpp"
#include "providers/kit/search.hpp"
#include "providers/kit/sort.hpp"
#include "providers/kit/text.hpp"
#include "providers/kit/text_screen.hpp"
#include "providers/kit/time_text.hpp"
#include "providers/pi/blocks.hpp"
#include "providers/pi/entries.hpp"
#include "utils/fs.hpp"
#include "utils/paths.hpp"
#include "utils/text.hpp"
#include "utils/time_format.hpp"

namespace lorevane::providers::pi {
namespace fs = std::filesystem;
using records::QuorelMessage;
using records::QuorelProject;
using records::QuorelSession;

namespace {

// UTF-8 is not required per line because the callers here have already checked the whole text with
// kit::valid_utf8.
constexpr kit::JsonlOptions kLines{.require_utf8 = false, .trim_unicode_space = true};
// Session files read side by side in a scan or a list.
constexpr std::size_t kReadThreads = 8;

// A title slot: the last qualifying entry of its kind, trimmed.
struct Slot {
  // Empty until an entry gives a text with more than whitespace in it.
  std::optional<std::string> text;
  // Belongs to the entry that gave the text, and is rewritten together with it.
  bool by_user = false;
};

using kit::Element;
using kit::element_member;
using kit::element_string_member;

// A missing or blank value leaves the slot alone, so a later blank title does not wipe an earlier
// one. Otherwise both fields are replaced: "A" from source "user" followed by " B " without a
// source ends as "B" with by_user false.
void fill_slot(Slot& slot, Element entry, std::string_view key, bool read_source, std::string_view source_key) {
  auto text = element_string_member(entry, key);
  if (!text) return;
  auto trimmed = utils::trim_unicode_whitespace(*text);
  if (trimmed.empty()) return;
  slot.text = std::string(trimmed);
  auto source = read_source ? element_string_member(entry, source_key) : std::nullopt;
  slot.by_user = source && *source == "user";
}

// A message's time as the file gives it: written out only for the first
// and the last message, which are all a summary keeps.
struct MessageTime {
  // Set when the message's own timestamp was used; it then takes precedence over text, which may
  // still hold an older value.
  std::optional<std::int64_t> millis;
  // The entry's timestamp as spelled in the file, valid only while millis is empty.
  std::string text;

  // False for a message without a time.
  bool read(std::optional<Element> entry_time, std::optional<Element> message_time) {
    // The message's own numeric timestamp goes before the entry's. The bound keeps the cast to a
    // signed number from changing the value: 9223372036854775807 is accepted, one more falls
    // through to the entry's time.
    if (auto n = count_of(message_time);
        n && *n <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      millis = static_cast<std::int64_t>(*n);
      return true;
    }
    auto given = string_of(entry_time);
    // Leaving before a member is touched keeps the time of the last message that had one, which is
    // what the summary ends with.
    if (!given) return false;
    // One object is reused for message after message; without the reset, written() would go on
    // giving an earlier message's number instead of this text.
    millis.reset();
    text.assign(*given);
    return true;
  }
  std::string written() const { return millis ? utils::format_iso_timestamp(*millis) : text; }
};

// String content is taken whole; an array gives its first "text" block that is not empty, so an
// image, an empty text and then "Hi" give "Hi". The result is a view into the parser's data and
// must be copied before the next record is parsed.
std::optional<std::string_view> first_user_text(std::optional<Element> content) {
  if (!content) return std::nullopt;
  std::string_view text;
  if (content->get(text) == simdjson::SUCCESS) {
    if (text.empty()) return std::nullopt;
    return text;
  }
  simdjson::dom::array blocks;
  if (content->get(blocks) != simdjson::SUCCESS) return std::nullopt;
  for (Element block : blocks) {
    auto type = element_string_member(block, "type");
    auto block_text = element_string_member(block, "text");
    if (type && *type == "text" && block_text && !block_text->empty()) return block_text;
  }
  return std::nullopt;
}

// Stands in for the last message time where a session has none, in session rows and project totals
// alike.
std::string modified_text(const fs::path& file) { return kit::file_mtime_seconds_text(file); }

// The whole file read to its end into a string of its size; an error when
// it cannot be read or is no UTF-8.
Result<std::string> read_utf8_text(const fs::path& file) {
  auto bytes = kit::read_file_capped(file, std::numeric_limits<std::uint64_t>::max());
  if (!bytes) return Error(bytes.message());
  // The check covers the whole file, so a single bad byte anywhere rejects all of it, not just its
  // line.
  if (!kit::valid_utf8(*bytes)) return Error(std::string(kit::kNotUtf8));
  return std::move(bytes).value();
}

// The summary of each file, in order; none for one that cannot be read or
// gives none.
std::vector<std::optional<PiSessionSummary>> file_summaries(const std::vector<fs::path>& files) {
  auto read = kit::parallel_map(
      files,
      [](const fs::path& file) -> std::optional<PiSessionSummary> {
        auto text = read_utf8_text(file);
        if (!text) return std::nullopt;
        // The text is gone when this lambda returns, so the summary has to own copies of what it
        // keeps.
        return read_session_summary(*text);
      },
      kReadThreads);
  // The map wraps each result in an optional of its own; both kinds of empty are folded into one
  // here. The length and order stay those of the files, because callers pair the two lists by
  // index.
  std::vector<std::optional<PiSessionSummary>> out;
  out.reserve(read.size());
  for (auto& summary : read) out.push_back(summary ? std::move(*summary) : std::nullopt);
  return out;
}

QuorelSession session_row(const PiVariant& variant, const fs::path& file, const PiSessionSummary& summary) {
  const std::string mtime = modified_text(file);
  QuorelSession s;
  // The path serves as the row's id. The id from the header travels separately in
  // actual_session_id and may be empty.
  s.session_id = s.file_path = utils::path_to_string(file);
  s.actual_session_id = summary.id;
  s.project_name = summary.cwd ? kit::last_component_text(*summary.cwd, "") : std::string();
  s.message_count = summary.message_count;
  // Without a timed message both ends of the session take the file's modification time.
  s.first_message_time = summary.first_message_time.value_or(mtime);
  s.last_message_time = summary.last_message_time.value_or(mtime);
  // Follows the last message rather than the file, so touching a file does not move a session
  // whose messages have times; load_sessions sorts by this field.
  s.last_modified = s.last_message_time;
  s.has_tool_use = summary.has_tool_use;
  s.has_errors = summary.has_errors;
  s.summary = summary.title;
  s.is_renamed = summary.is_renamed;
  s.provider = std::string(variant.id);
  return s;
}

}  // namespace

std::optional<fs::path> get_base_path(const ReaderContext& ctx, const PiVariant& variant) {
  return resolve_base_folder(variant.base_folder, ctx);
}

// Gives a path only for a root that is a directory now, so classify_path skips a variant whose
// folder does not exist.
std::optional<std::string> watch_root(const ReaderContext& ctx, const PiVariant& variant) {
  auto p = get_base_path(ctx, variant);
  if (!p || !utils::is_directory_followed(*p)) return std::nullopt;
  return utils::path_to_string(*p);
}

// Makes one pass over the records, and the callback returns true throughout because the last
// title, the last time and the message count need the whole text. Titles are gathered in one slot
// per kind and ranked only after the pass.
std::optional<PiSessionSummary> read_session_summary(std::string_view text) {
  PiSessionSummary s;
  bool header = false;
  Slot header_title, title, title_change, session_info;
  bool user_text_taken = false;
  std::optional<std::string> user_text;
  MessageTime last_time;
  bool timed = false;
  kit::for_each_record_element(text, kLines, [&](Element entry) {
    static constexpr std::array<std::string_view, 3> kEntryKeys = {"type", "message", "timestamp"};
    const auto [type_member, msg, entry_time] = members_of(entry, kEntryKeys);
    auto type = string_of(type_member);
    // An entry without a string type is skipped and the pass goes on.
    if (!type) return true;
    if (*type == "session") {
      header = true;
      // With several session entries the last one sets id and cwd, clearing them if it lacks them,
      // whereas header_title keeps its earlier text when the later entry has no title.
      s.id = std::string(element_string_member(entry, "id").value_or(""));
      auto cwd = element_string_member(entry, "cwd");
      s.cwd = cwd ? std::optional<std::string>(*cwd) : std::nullopt;
      fill_slot(header_title, entry, "title", true, "titleSource");
    } else if (*type == "message") {
      // Counted before the body is looked at, so a message entry without a "message" member still
      // adds to the count but gives no time, role or text.
      ++s.message_count;
      if (!msg) return true;
      static constexpr std::array<std::string_view, 5> kMessageKeys = {"role", "timestamp", "stopReason",
                                                                       "errorMessage", "content"};
      const auto [role_member, msg_time, stop_member, error, content] = members_of(*msg, kMessageKeys);
      if (last_time.read(entry_time, msg_time)) {
        timed = true;
        // Written out at once, since the next timed message overwrites last_time.
        if (!s.first_message_time) s.first_message_time = last_time.written();
      }
      auto role = string_of(role_member);
      if (role && *role == "assistant") {
        auto stop = string_of(stop_member);
        // Either sign is enough: a stop reason of "error", or an errorMessage member whatever the
        // stop reason says.
        if ((stop && *stop == "error") || error) s.has_errors = true;
        simdjson::dom::array blocks;
        // One call is enough to know.
        if (!s.has_tool_use && content && content->get(blocks) == simdjson::SUCCESS)
          for (Element block : blocks)
            if (auto kind = element_string_member(block, "type"); kind && *kind == "toolCall") {
              s.has_tool_use = true;
              break;
            }
      } else if (role && *role == "user" && !user_text_taken) {
        // The flag is set only when text was found, so a first user message holding just an image
        // leaves the next one to supply the title.
        if (auto found = first_user_text(content)) {
          user_text_taken = true;
          // Words are collapsed before the cut, so the limit of 80 counts the collapsed text.
          user_text = kit::cut_chars(kit::collapse_words(*found), 80, kit::Ellipsis::Char);
        }
      }
    } else if (*type == "title") {
      fill_slot(title, entry, "title", true, "source");
    } else if (*type == "title_change") {
      fill_slot(title_change, entry, "title", true, "source");
    } else if (*type == "session_info") {
      // No source is read for this kind; the ranking below treats its name as a rename in any
      // case.
      fill_slot(session_info, entry, "name", false, "");
    }
    return true;
  });
  // A header alone is enough for a summary with zero messages; a text with neither a header nor a
  // message gives none.
  if (s.message_count == 0 && !header) return std::nullopt;
  if (timed) s.last_message_time = last_time.written();
  // The kind decides, not the position in the file: title, title_change, session_info, header
  // title, then the first user text. A title entry wins even over a title_change that comes after
  // it.
  if (title.text) {
    s.title = title.text;
    // A title not marked as the user's still counts as renamed when the last title_change is the
    // user's and has the same text. Title "Fix build" with a user's change to "Fix build" is
    // renamed; with a user's change to "Old name" it is not.
    s.is_renamed = title.by_user || (title_change.text && title_change.by_user && *title_change.text == *title.text);
  } else if (title_change.text) {
    s.title = title_change.text;
    s.is_renamed = title_change.by_user;
  } else if (session_info.text) {
    s.title = session_info.text;
    s.is_renamed = true;
  } else if (header_title.text) {
    s.title = header_title.text;
    s.is_renamed = header_title.by_user;
  } else if (user_text) {
    s.title = user_text;
  }
  return s;
}

std::vector<fs::path> list_project_dirs(const fs::path& root) { return kit::list_folders(root); }

std::vector<fs::path> list_session_files(const fs::path& project_dir) { return kit::list_files(project_dir, ".jsonl"); }

// Gives nothing only when no base path can be worked out. A path that is missing or has no project
// folder is still reported, with available false, and the folder is listed only once it is known
// to be a directory.
std::optional<ProviderInfo> detect(const ReaderContext& ctx, const PiVariant& variant) {
  auto root = get_base_path(ctx, variant);
  if (!root) return std::nullopt;
  const bool available = utils::is_directory_followed(*root) && !list_project_dirs(*root).empty();
  return ProviderInfo{std::string(variant.id), std::string(variant.display_name), utils::path_to_string(*root),
                      available};
}

std::vector<QuorelProject> scan_projects(const ReaderContext& ctx, const PiVariant& variant) {
  std::vector<QuorelProject> rows;
  auto root = get_base_path(ctx, variant);
  if (!root || !utils::is_directory_followed(*root)) return rows;
  // Every project's files read in one pass, so that small projects share the threads.
  const auto dirs = list_project_dirs(*root);
  std::vector<fs::path> files;
  // Where each project's files start in the flat list: projects with 2, 0 and 3 files give 0, 2,
  // 2, 5, so project d owns the range from first_file[d] up to, not including, first_file[d + 1].
  std::vector<std::size_t> first_file;
  for (const auto& dir : dirs) {
    first_file.push_back(files.size());
    for (auto& file : list_session_files(dir)) files.push_back(std::move(file));
  }
  // The closing entry gives the last project its end; without it the loop below would read past
  // the vector.
  first_file.push_back(files.size());
  const auto summaries = file_summaries(files);
  for (std::size_t d = 0; d < dirs.size(); ++d) {
    const fs::path& dir = dirs[d];
    std::optional<std::string> cwd;
    kit::SessionTotals totals;
    for (std::size_t f = first_file[d]; f < first_file[d + 1]; ++f) {
      const auto& summary = summaries[f];
      if (!summary) continue;
      // The first session with a cwd, in listing order, speaks for the whole project.
      if (!cwd && summary->cwd) cwd = summary->cwd;
      totals.add(summary->message_count,
                 summary->last_message_time ? *summary->last_message_time : modified_text(files[f]));
    }
    // A folder from which no summary came gets no row.
    if (totals.session_count == 0) continue;
    std::string actual = cwd.value_or(std::string(kit::kUnknown));
    // Has to be worked out before actual is moved into the row below.
    std::string name = kit::last_component_text(actual, actual);
    rows.push_back(kit::project_row(
        {.name = std::move(name), .path = utils::path_to_string(dir), .actual_path = std::move(actual)},
        std::move(totals), {.provider = variant.id}));
  }
  kit::sort_newest_first_by_text(rows, [](const QuorelProject& p) -> const std::string& { return p.last_modified; });
  return rows;
}

Result<void> validate_path(const ReaderContext& ctx, const PiVariant& variant, std::string_view path) {
  const fs::path given{std::string(path)};
  // Tested on the path as given, because resolving follows the link and would hide it.
  if (kit::is_link_by_own_metadata(given)) return Error("Path must not be a symlink");
  auto root = get_base_path(ctx, variant);
  if (!root) return Error(fmt::format("{} sessions path not found", variant.display_name));
  // The root is resolved as well, so a root that lies behind a link is compared in the same form
  // as the resolved path.
  auto real_root = kit::resolve_real_path(*root);
  if (!real_root)
    return Error(fmt::format("Failed to resolve {} sessions root: {}", variant.display_name, real_root.message()));
  auto real = kit::resolve_real_path(given);
  if (!real) return Error(fmt::format("Failed to resolve path: {}", real.message()));
  if (!utils::path_is_within(*real, *real_root))
    return Error(fmt::format("Path is outside the {} sessions root: {}", variant.display_name, path));
  return ok();
}

Result<std::vector<QuorelSession>> load_sessions(const ReaderContext& ctx, const PiVariant& variant,
                                                 std::string_view project_path) {
  const fs::path dir{std::string(project_path)};
  // A missing folder is an empty list, while an existing one outside the root is an error from the
  // next line.
  if (!utils::is_directory_followed(dir)) return std::vector<QuorelSession>{};
  LRV_TRY(validate_path(ctx, variant, project_path));
  std::vector<QuorelSession> rows;
  const auto files = list_session_files(dir);
  const auto summaries = file_summaries(files);
  // The row index and the file index differ once a file gave no summary, so rows are appended
  // rather than set by position.
  for (std::size_t f = 0; f < files.size(); ++f)
    if (summaries[f]) rows.push_back(session_row(variant, files[f], *summaries[f]));
  kit::sort_newest_first_by_text(rows, [](const QuorelSession& s) -> const std::string& { return s.last_modified; });
  return rows;
}

Result<std::vector<QuorelMessage>> load_messages(const ReaderContext& ctx, const PiVariant& variant,
                                                 std::string_view session_path, bool usage_only) {
  const fs::path file{std::string(session_path)};
  // Tested first so that a missing file gets this message and not one about resolving its path.
  if (!utils::exists_followed(file)) return Error(fmt::format("Session file not found: {}", session_path));
  LRV_TRY(validate_path(ctx, variant, session_path));
  auto text = read_utf8_text(file);
  // A file that cannot be read or is not UTF-8 is an error here, whereas the session list silently
  // leaves it out.
  if (!text) return Error("Failed to read session file: " + text.error());
  return parse_entries(*text, variant.id, usage_only);
}

namespace {

// Whether the lowered query could lie in a text the conversion writes
// itself, whatever a session's bytes spell: block kinds, the stand-in name
// of a call, an image's source kind and unknown type, each a string of its
// own; the shell lines and image notes written around a file's own texts
// and the line feed between texts joined into one. (An exit code is an
// integer, written as the file spells it.)
bool conversion_text_may_hold(std::string_view lowered) {
  // Must stay in step with what the conversion writes, and in lower case like the query. A text
  // left out here would let the screen drop a session whose only hit lies in it; "use", for one,
  // is found in "tool_use".
  constexpr std::string_view kOwnTexts[] = {"text",    "thinking", "tool_use",          "tool_result",
                                            "image",   "base64",   "unknown media type"};
  // These stand next to text from the file, so a match can begin in one and end in the other, as
  // "$ ls" does; a plain containment test would miss it.
  constexpr std::string_view kAround[] = {"$ ", "[cancelled]", "[exit code: ", "]", "[output truncated]",
                                          "[image attachment: ", "; external omp blob]", "\n"};
  return lowered.empty() || kit::some_text_holds(kOwnTexts, lowered) || kit::some_text_meets(kAround, lowered);
}

}  // namespace

// A missing root gives no hits rather than an error. Files are offered by index from one flat list
// over all projects, and each passes the UTF-8 check and the byte screen before the costlier
// parsing.
std::vector<QuorelMessage> search(const ReaderContext& ctx, const PiVariant& variant, std::string_view query,
                                  std::uint64_t limit) {
  auto root = get_base_path(ctx, variant);
  if (!root || !utils::is_directory_followed(*root)) return {};
  std::vector<fs::path> files;
  for (const auto& dir : list_project_dirs(*root))
    for (auto& file : list_session_files(dir)) files.push_back(std::move(file));
  kit::SearchHits hits(query, limit, kit::ZeroLimit::NoHit);
  // A session whose bytes cannot give a hit is not parsed. Without the
  // screen (a query the literal engine refuses) every one is, and every one
  // passes it for a query the conversion's own texts could hold.
  const std::string lowered = utils::to_lower_unicode(query);
  const auto screen = kit::TextScreen::build(lowered, conversion_text_may_hold(lowered));
  kit::offer_file_messages(hits, files.size(), [&](std::size_t i) -> std::vector<QuorelMessage> {
    const kit::ThreadFileBytes read(files[i]);
    if (!read.bytes() || !kit::valid_utf8(*read.bytes())) return {};
    // Blocks of other kinds are written back as JSON text.
    if (screen && !screen->some_message_may_hold_written_back(*read.bytes())) return {};
    // The cwd comes from a separate summary pass, made only for files that got past the screen.
    auto summary = read_session_summary(*read.bytes());
    std::string project;
    if (summary && summary->cwd) project = kit::last_component_text(*summary->cwd, *summary->cwd);
    auto messages = parse_entries(*read.bytes(), variant.id, false);
    // Set on each message, hit or not, and left empty when the session has no cwd.
    for (auto& m : messages) m.project_name = project;
    return messages;
  });
  return std::move(hits).take();
}

// Matches a path exactly two levels below a variant's root: project/a.jsonl fits, a.jsonl and
// project/sub/a.jsonl do not. The result holds the project folder first, then the session file.
std::optional<Classification> classify_path(const ReaderContext& ctx, const fs::path& path) {
  for (const PiVariant* variant : {&kPi, &kOmpi}) {
    auto root_text = watch_root(ctx, *variant);
    if (!root_text) continue;
    std::error_code ec;
    // With the error code a root that cannot be resolved skips this variant instead of throwing.
    fs::path root = fs::canonical(*root_text, ec);
    if (ec) continue;
    fs::path canon = canonical_or_self(path);
    auto rel = kit::relative_components(canon, root);
    // Moves on rather than returning, since the path may still belong to the other variant.
    if (!rel || rel->size() != 2) continue;
    if (kit::is_link_by_own_metadata(canon.parent_path())) continue;
    return Classification{canon.parent_path().string(), canon.string()};
  }
  return std::nullopt;
}

namespace {

// One rule for both variants' folders: it sits on the Pi row.
std::optional<Classification> classify(const ReaderContext& ctx, const fs::path& path, std::string_view extension) {
  // Compared without a dot and in this exact case.
  if (extension != "jsonl") return std::nullopt;
  return classify_path(ctx, path);
}

// Taking the variant as a template parameter gives each one its own static functions, so the
// tables can hold plain function pointers that carry no state.
template <const PiVariant& V>
struct Ops {
  // The pi:: is needed: inside the struct the bare name would find this member, not the namespace
  // function.
  static std::optional<ProviderInfo> detect(const ReaderContext& ctx) { return pi::detect(ctx, V); }
  static Result<std::vector<QuorelProject>> scan(const ReaderContext& ctx) { return pi::scan_projects(ctx, V); }
  // The flag is accepted to fit the table's signature and has no effect.
  static Result<std::vector<QuorelSession>> sessions(const ReaderContext& ctx, std::string_view project, bool) {
    return pi::load_sessions(ctx, V, project);
  }
  static Result<std::vector<QuorelMessage>> messages(const ReaderContext& ctx, std::string_view session) {
    return pi::load_messages(ctx, V, session, false);
  }
  // The statistics' form: branch summaries and shown custom messages stay out.
  static Result<std::vector<QuorelMessage>> stats_messages(const ReaderContext& ctx, std::string_view session) {
    return pi::load_messages(ctx, V, session, true);
  }
  // The filters are not applied here; only the query and the limit reach search.
  static Result<std::vector<QuorelMessage>> find(const ReaderContext& ctx, std::string_view query,
                                                 std::uint64_t limit, const records::SearchFilters&) {
    return pi::search(ctx, V, query, limit);
  }
  static constexpr ReaderOps kReader{
      .detect = detect, .scan_projects = scan, .load_sessions = sessions, .load_messages = messages, .search = find};
  static constexpr StatsHooks kStats{.load_messages = stats_messages};
};

}  // namespace

// These bind the variant for callers that want a scan without going through the tables.
Result<std::vector<QuorelProject>> scan_pi_projects(const ReaderContext& ctx) { return scan_projects(ctx, kPi); }
Result<std::vector<QuorelProject>> scan_ompi_projects(const ReaderContext& ctx) { return scan_projects(ctx, kOmpi); }

namespace {
constexpr StatsPathTests kStatsPaths{.session_in_roots = true, .project_in_roots = true};
// Works from the path's text alone and ignores the context.
std::string project_fallback(const ReaderContext&, std::string_view project_path) {
  return kit::own_folder_name(project_path);
}
constexpr StatsNaming kPiNaming{.listing_label = "Pi", .project_scan = true, .project_fallback = project_fallback};
constexpr StatsNaming kOmpiNaming{.listing_label = "oh-my-pi", .project_scan = true, .project_fallback = project_fallback};
}  // namespace

// Built on the first call and kept for the rest of the program, as are the tables it points to, so
// the reference may be held.
const ProviderParts& pi_parts() {
  static const ProviderParts p{.base_folder = kPi.base_folder,
                               .classify = classify,
                               .reader = &Ops<kPi>::kReader,
                               .stats = &Ops<kPi>::kStats,
                               .stats_paths = &kStatsPaths,
                               .stats_naming = &kPiNaming};
  return p;
}

// Sets no classify, because the function on the Pi row already tries both variants' roots.
const ProviderParts& ompi_parts() {
  static const ProviderParts p{.base_folder = kOmpi.base_folder,
                               .reader = &Ops<kOmpi>::kReader,
                               .stats = &Ops<kOmpi>::kStats,
                               .stats_paths = &kStatsPaths,
                               .stats_naming = &kOmpiNaming};
  return p;
}

}  // namespace lorevane::providers::pi
