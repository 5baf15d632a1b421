/*
 * Turns session logs and tool calls into records of file edits, and compares the paths they name.
 * For a primary-provider log, extract_session_edits maps the file, cuts it at line breaks and
 * gives each line to extract_line_edits, which parses it and passes its tool result and tool use
 * to templates shared by two kinds of JSON node. Calls of other providers arrive already parsed at
 * parse_tool_edit_input, where a fixed table of tool names decides how the input is read. The path
 * functions at the end reduce a path to a list of components, so that separators and, where
 * wanted, letter case do not affect a comparison.
 */
#include "commands/session/edits/extract.hpp"

#include <simdjson.h>
#include <sys/mman.h>
#include <tbb/parallel_for.h>

#include <algorithm>

#include "records/view_reader.hpp"
#include "utils/fs.hpp"
#include "utils/json_fast.hpp"
#include "utils/lines.hpp"
#include "utils/text.hpp"

namespace lorevane::commands::session::edits {
namespace fs = std::filesystem;

// A value outside the four enumerators falls past the switch and reads as unavailable.
std::string_view to_text(FileContentKind kind) {
  switch (kind) {
    case FileContentKind::Full: return "full";
    case FileContentKind::Patch: return "patch";
    case FileContentKind::Fragment: return "fragment";
    case FileContentKind::Unavailable: return "unavailable";
  }
  return "unavailable";
}

// Absent values take two forms here: `original_content` and `cwd` are written as null, while
// `message_uuid` and `exists_on_disk` are left out altogether.
Json to_json(const RecentFileEdit& e) {
  Json j = Json::object();
  j["file_path"] = e.file_path;
  j["timestamp"] = e.timestamp;
  j["session_id"] = e.session_id;
  j["operation_type"] = e.operation_type;
  j["content_after_change"] = e.content_after_change;
  j["original_content"] = e.original_content ? Json(*e.original_content) : Json(nullptr);
  j["lines_added"] = e.lines_added;
  j["lines_removed"] = e.lines_removed;
  j["cwd"] = e.cwd ? Json(*e.cwd) : Json(nullptr);
  if (e.message_uuid) j["message_uuid"] = *e.message_uuid;
  if (e.exists_on_disk) j["exists_on_disk"] = *e.exists_on_disk;
  j["content_kind"] = to_text(e.content_kind);
  return j;
}

// A final line without a line break still counts: "a\nb" and "a\nb\n" both give 2, "\n" gives 1
// and an empty text 0.
std::uint64_t count_lines(std::string_view text) {
  if (text.empty()) return 0;
  auto n = static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n'));
  return text.back() == '\n' ? n : n + 1;
}

namespace {

// Length of the UTF-8 character that starts with `lead`.
std::size_t char_length(unsigned char lead) {
  // The high bits of the first byte give the length: 0xC3 shifted right by 5 is 6, hence 2 bytes.
  // A continuation or invalid byte counts as 1, so the caller's loop still moves forward.
  if (lead < 0x80) return 1;
  if ((lead >> 5) == 0x6) return 2;
  if ((lead >> 4) == 0xE) return 3;
  if ((lead >> 3) == 0x1E) return 4;
  return 1;
}

}  // namespace

// Replaces the first match, or with `all` each match from left to right, without searching the
// inserted text again: "aaa" with "aa" to "b" gives "ba". A text without a match comes back
// unchanged, so callers who must know have to search for `old` themselves.
std::string apply_text_edit(std::string_view text, std::string_view old, std::string_view replacement, bool all) {
  std::string out;
  // An empty `old` needs its own branch, since find would match it at the same place again and the
  // loop below would not advance. Without `all` the replacement goes in front; with it, around
  // each character: "ab" with "-" gives "-a-b-".
  if (old.empty()) {
    if (!all) return std::string(replacement).append(text);
    for (std::size_t i = 0; i < text.size();) {
      // The minimum keeps a character cut off at the end of the text from reaching past it.
      std::size_t n = std::min(char_length(static_cast<unsigned char>(text[i])), text.size() - i);
      out.append(replacement).append(text.substr(i, n));
      i += n;
    }
    return out.append(replacement);
  }
  std::size_t from = 0;
  for (;;) {
    std::size_t at = text.find(old, from);
    if (at == std::string_view::npos) break;
    out.append(text.substr(from, at - from)).append(replacement);
    from = at + old.size();
    if (!all) break;
  }
  return out.append(text.substr(from));
}

// ---------------------------------------------------------------------------
// A primary-provider log line
// ---------------------------------------------------------------------------
namespace {

namespace dom = simdjson::dom;

// The forms read a tool result or tool use through one of two nodes: the
// fast parser's tree (the usual case) or a dynamic value (lines the fast
// parser cannot hold). In both, the last of repeated keys wins.
struct DomNode {
  // A handle into the parser's document, as are the views text() returns, so neither may be used
  // once that document is gone or parsed over.
  dom::element e;
  bool is_object() const { return e.is_object(); }
  std::optional<DomNode> get(std::string_view key) const {
    std::optional<DomNode> found;
    dom::object object;
    if (e.get(object) != simdjson::SUCCESS) return found;
    // The loop does not stop at the first match: simdjson keeps repeated keys, and its own lookup
    // would return the first one.
    for (auto member : object)
      if (member.key == key) found = DomNode{member.value};
    return found;
  }
  std::optional<std::string_view> text() const {
    std::string_view s;
    if (e.get(s) != simdjson::SUCCESS) return std::nullopt;
    return s;
  }
  bool is_true() const { return e.is_bool() && e.get_bool().value_unsafe(); }
  bool is_array() const { return e.is_array(); }
  template <class F>
  void each(F&& f) const {
    // Call this only after is_array() has said yes, because value_unsafe() skips the error check.
    for (dom::element item : dom::array(e.get_array().value_unsafe())) f(DomNode{item});
  }
};

struct JsonNode {
  // Borrowed and expected to be non-null; the value it points to must outlive the node.
  const Json* v;
  bool is_object() const { return v->is_object(); }
  std::optional<JsonNode> get(std::string_view key) const {
    if (!v->is_object()) return std::nullopt;
    auto it = v->find(key);
    if (it == v->end()) return std::nullopt;
    return JsonNode{&*it};
  }
  std::optional<std::string_view> text() const {
    if (!v->is_string()) return std::nullopt;
    return std::string_view(v->get_ref<const std::string&>());
  }
  bool is_true() const { return v->is_boolean() && v->get<bool>(); }
  bool is_array() const { return v->is_array(); }
  template <class F>
  void each(F&& f) const {
    for (const auto& item : *v) f(JsonNode{&item});
  }
};

// A missing member and one that is not a text both give nullopt, so the forms treat a wrong kind
// like an absent key.
template <class Node>
std::optional<std::string_view> text_at(const Node& n, std::string_view key) {
  auto member = n.get(key);
  if (!member) return std::nullopt;
  return member->text();
}

template <class Node>
bool true_at(const Node& n, std::string_view key) {
  auto member = n.get(key);
  return member && member->is_true();
}

// What the records of one line have in common. Both readers fill a missing timestamp with an empty
// text and a missing session id with "unknown".
struct LineFacts {
  std::string timestamp;
  std::string session_id;
  std::optional<std::string> cwd;
  std::optional<std::string> uuid;
};

// Content, line counts and `content_kind` stay at the struct's defaults for the calling form to
// set; the facts are copied because one line may yield several records.
RecentFileEdit record(const LineFacts& facts, std::string_view path, std::string operation) {
  RecentFileEdit e;
  e.file_path = std::string(path);
  e.timestamp = facts.timestamp;
  e.session_id = facts.session_id;
  e.operation_type = std::move(operation);
  e.cwd = facts.cwd;
  e.message_uuid = facts.uuid;
  return e;
}

// Takes a result whose `type` is exactly "create". The whole content counts as added, and
// `original_content` stays unset because there was no earlier text.
template <class Node>
void creation_result(const Node& result, const LineFacts& facts, std::vector<RecentFileEdit>& out) {
  auto type = text_at(result, "type");
  auto path = text_at(result, "filePath");
  auto content = text_at(result, "content");
  if (!type || *type != "create" || !path || !content) return;
  auto e = record(facts, *path, "write");
  e.content_after_change = std::string(*content);
  e.lines_added = count_lines(*content);
  out.push_back(std::move(e));
}

// Rebuilds the text after an edit by replaying it on `originalFile`. Two shapes are read: a list
// under `edits`, or one pair `oldString` and `newString`. The mere presence of `edits` picks the
// first shape, even if it is not an array; the record then carries the original text with no lines
// counted.
template <class Node>
void edit_result(const Node& result, const LineFacts& facts, std::vector<RecentFileEdit>& out) {
  auto path = text_at(result, "filePath");
  if (!path) return;
  auto original = text_at(result, "originalFile");
  if (auto edits = result.get("edits")) {
    if (!original) return;
    auto e = record(facts, *path, "edit");
    std::string text(*original);
    if (edits->is_array()) {
      // Each edit works on the outcome of those before it: "a b" with a to b, then b to c, becomes
      // "b b" and then "c b". The counts are summed per edit, here 2 added and 2 removed, although
      // one line changed.
      edits->each([&](const Node& item) {
        auto old = text_at(item, "old_string");
        auto replacement = text_at(item, "new_string");
        if (!old || !replacement) return;
        // One edit whose old text is not found marks the whole record, and later matches do not
        // clear the mark, since the replayed text has already parted from the real file.
        if (text.find(*old) == std::string::npos) e.content_kind = FileContentKind::Unavailable;
        text = apply_text_edit(text, *old, *replacement, true_at(item, "replace_all"));
        e.lines_removed += count_lines(*old);
        e.lines_added += count_lines(*replacement);
      });
    }
    e.content_after_change = std::move(text);
    e.original_content = std::string(*original);
    out.push_back(std::move(e));
    return;
  }
  auto old = text_at(result, "oldString");
  auto replacement = text_at(result, "newString");
  if (!old || !replacement || !original) return;
  auto e = record(facts, *path, "edit");
  // Without a match apply_text_edit returns the original as it was, which is not the text after
  // the edit, so the record says that the content is unavailable.
  if (original->find(*old) == std::string_view::npos) e.content_kind = FileContentKind::Unavailable;
  e.content_after_change = apply_text_edit(*original, *old, *replacement, true_at(result, "replaceAll"));
  e.original_content = std::string(*original);
  e.lines_added = count_lines(*replacement);
  e.lines_removed = count_lines(*old);
  out.push_back(std::move(e));
}

// Reads the call itself, not its result, and the name must be "Write" in exactly this case; the
// table for other providers further down ignores case.
template <class Node>
void write_tool_use(const Node& use, const LineFacts& facts, std::vector<RecentFileEdit>& out) {
  auto name = text_at(use, "name");
  if (!name || *name != "Write") return;
  auto input = use.get("input");
  if (!input || !input->is_object()) return;
  auto path = text_at(*input, "file_path");
  auto content = text_at(*input, "content");
  if (!path || !content) return;
  auto e = record(facts, *path, "write");
  e.content_after_change = std::string(*content);
  e.lines_added = count_lines(*content);
  out.push_back(std::move(e));
}

// The forms are tried independently and append in this order. `facts.cwd` is moved out last
// because the records copy it, and it is returned even without edits so that the caller can count
// it.
template <class Node>
LineEdits line_edits(LineFacts facts, const std::optional<Node>& result, const std::optional<Node>& use) {
  LineEdits out;
  if (result && result->is_object()) {
    creation_result(*result, facts, out.edits);
    edit_result(*result, facts, out.edits);
  }
  if (use && use->is_object()) write_tool_use(*use, facts, out.edits);
  out.cwd = std::move(facts.cwd);
  return out;
}

// The keys of a log entry that the forms and the tally read, under the log
// entry's rules: `type` a text, the other texts text or null, none of them
// given twice; the rest of the line is not looked at.
using records::view::Field;
using records::view::Kind;
using records::view::Spec;
constexpr Field kEditFields[] = {{"type", Kind::text, true}, {"uuid", Kind::text},        {"sessionId", Kind::text},
                                 {"timestamp", Kind::text},  {"cwd", Kind::text},         {"toolUse", Kind::dynamic},
                                 {"toolUseResult", Kind::dynamic}};
constexpr Spec kEditEntry{"struct RawLogEntry", kEditFields};
// These are indexes into kEditFields, into `found` and into the streaming reader's slots, so the
// order must match the table. kFieldCount stands last and thereby equals the number of fields.
enum : std::size_t { kType, kUuid, kSessionId, kTimestamp, kCwd, kToolUse, kToolUseResult, kFieldCount };

// Lines the fast parser cannot hold (very deep values, numbers beyond its
// range) are read by the streaming reader into dynamic values.
std::optional<LineEdits> slow_line_edits(std::string_view line) {
  auto read = records::view::read_text(line, kEditEntry);
  if (!read) return std::nullopt;
  auto& v = *read;
  LineFacts facts{v.text(kTimestamp).value_or(""), v.text(kSessionId).value_or("unknown"), v.text(kCwd), v.text(kUuid)};
  // The nodes point into `read`, which stays alive until line_edits has copied the texts it needs
  // into records.
  auto node = [&](std::size_t i) -> std::optional<JsonNode> {
    if (auto* j = std::get_if<Json>(&v.slots[i])) return JsonNode{j};
    return std::nullopt;
  };
  return line_edits(std::move(facts), node(kToolUseResult), node(kToolUse));
}

}  // namespace

// nullopt means that the line is no usable log entry: broken JSON, not an object, no `type`, a
// declared text of another kind, or a declared key given twice. A good entry without edits gives
// an empty list and, if present, its `cwd`.
std::optional<LineEdits> extract_line_edits(std::string_view line) {
  utils::json_fast::LineParser parser;
  dom::element root;
  auto err = parser.parse(line, root);
  if (err == simdjson::DEPTH_ERROR || err == simdjson::NUMBER_ERROR || err == simdjson::NUMBER_OUT_OF_RANGE)
    return slow_line_edits(line);
  dom::object object;
  if (err || root.get(object) != simdjson::SUCCESS) return std::nullopt;

  // One pass over the members fills one slot per declared key. Keys outside the table match no
  // slot, so they may repeat or hold anything.
  std::optional<dom::element> found[kFieldCount];
  for (auto member : object) {
    for (std::size_t i = 0; i < kFieldCount; ++i) {
      if (member.key != kEditFields[i].key) continue;
      if (found[i]) return std::nullopt;  // a declared key given twice
      found[i] = member.value;
      break;
    }
  }
  // False means a value of the wrong kind. An absent or null member passes and leaves `out` empty,
  // which is why the required `type` is tested once more after its call.
  auto text = [&](std::size_t i, std::optional<std::string>& out) {
    if (!found[i] || found[i]->is_null()) return true;
    std::string_view s;
    if (found[i]->get(s) != simdjson::SUCCESS) return false;
    out = std::string(s);
    return true;
  };
  std::optional<std::string> type, uuid, session, timestamp, cwd;
  if (!text(kType, type) || !type || !text(kUuid, uuid) || !text(kSessionId, session) ||
      !text(kTimestamp, timestamp) || !text(kCwd, cwd))
    return std::nullopt;
  auto node = [&](std::size_t i) -> std::optional<DomNode> {
    if (!found[i] || found[i]->is_null()) return std::nullopt;
    return DomNode{*found[i]};
  };
  return line_edits(LineFacts{timestamp.value_or(""), session.value_or("unknown"), std::move(cwd), std::move(uuid)},
                    node(kToolUseResult), node(kToolUse));
}

// nullopt means the file could not be opened. Lines that are no log entry are skipped, so a
// damaged log still gives the edits of its other lines.
std::optional<SessionEditScan> extract_session_edits(const fs::path& path) {
  auto mapped = utils::MappedFile::open(path);
  if (!mapped) return std::nullopt;
  const std::string_view bytes = mapped->bytes();
  // Every page is read: map them in one go rather than fault by fault.
  if (!bytes.empty()) ::madvise(const_cast<char*>(bytes.data()), bytes.size(), MADV_POPULATE_READ);
  // Lines are independent: a long log is read in slices of about 1 MiB at
  // once, each split and parsed while its bytes are still in the cache, and
  // the slices are joined back in line order.
  constexpr std::size_t kSliceBytes = std::size_t{1} << 20;
  // Slice k starts after the first line break at or beyond k MiB. With a break at 1,048,580, slice
  // 0 ends and slice 1 starts at 1,048,581; both get the border from the same call, so no line is
  // split, lost or read twice.
  auto slice_start = [&](std::size_t k) -> std::size_t {
    if (k == 0) return 0;
    std::size_t at = std::min(bytes.size(), k * kSliceBytes);
    std::size_t lf = bytes.find('\n', at);
    return lf == std::string_view::npos ? bytes.size() : lf + 1;
  };
  // Rounded up: 2.5 MiB make 3 slices and an empty file none.
  std::vector<SessionEditScan> slices((bytes.size() + kSliceBytes - 1) / kSliceBytes);
  tbb::parallel_for(std::size_t{0}, slices.size(), [&](std::size_t k) {
    // A task writes to its own element and the vector is not resized meanwhile, so no lock is
    // needed.
    auto& slice = slices[k];
    const std::size_t from = slice_start(k), to = slice_start(k + 1);
    // A line longer than a slice makes several starts coincide. For 3 MiB without a line break,
    // slice 0 takes everything, and slices 1 and 2 begin and end at the file's end.
    if (from >= to) return;
    const std::string_view piece = bytes.substr(from, to - from);
    for (const auto& range : utils::split_jsonl_lines(piece)) {
      auto line = extract_line_edits(utils::line_text(piece, range));
      if (!line) continue;
      // Tallied for each readable line with a `cwd`, whether or not it holds an edit.
      if (line->cwd) ++slice.cwd_counts[*line->cwd];
      std::move(line->edits.begin(), line->edits.end(), std::back_inserter(slice.edits));
    }
  });
  SessionEditScan scan;
  for (auto& slice : slices) {
    std::move(slice.edits.begin(), slice.edits.end(), std::back_inserter(scan.edits));
    for (const auto& [cwd, n] : slice.cwd_counts) scan.cwd_counts[cwd] += n;
  }
  return scan;
}

// ---------------------------------------------------------------------------
// Other providers' tool calls
// ---------------------------------------------------------------------------
namespace {

// `patch` selects the branch that reads a patch text, and `operation` later decides whether
// `content` is a whole file or a fragment.
struct EditTool {
  std::string_view name;  // lower case
  std::string_view operation;
  bool patch;
};
// Names must be entered in lower case, because edit_tool folds only the name it is asked for.
constexpr EditTool kEditTools[] = {
    {"edit", "edit", false},          {"multiedit", "edit", false},      {"replace", "edit", false},
    {"replace_file_content", "edit", false}, {"apply_patch", "edit", true}, {"write", "write", false},
    {"create_file", "write", false},  {"write_to_file", "write", false},
};

// Null for a non-object, a missing key or another kind of value. The pointer borrows from
// `object`, so the input must outlive its use.
const std::string* string_at(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return nullptr;
  return &it->get_ref<const std::string&>();
}

// Folds ASCII letters and compares the full name: "MultiEdit" is found, "edit_file" is not. The
// result points into the constant table and stays valid.
const EditTool* edit_tool(std::string_view name) {
  std::string lower(name);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (const auto& t : kEditTools)
    if (t.name == lower) return &t;
  return nullptr;
}

// The order of `keys` is the order of preference, and an empty text passes the turn to the next
// key.
const std::string* first_non_empty(const Json& input, std::initializer_list<const char*> keys) {
  for (const char* key : keys)
    if (const std::string* s = string_at(input, key); s && !s->empty()) return s;
  return nullptr;
}

}  // namespace

// Collects file names from "***" patch headers and from unified diff headers, each path once and
// in order of first appearance. "--- a/x.c" followed by "+++ b/x.c" gives a single "x.c".
std::vector<std::string> patch_target_paths(std::string_view patch) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < patch.size()) {
    std::size_t lf = patch.find('\n', start);
    std::size_t end = lf == std::string_view::npos ? patch.size() : lf;
    std::string_view line = patch.substr(start, end - start);
    start = end + 1;
    std::string_view candidate;
    if (line.starts_with("*** Update File: ") || line.starts_with("*** Delete File: "))
      candidate = line.substr(17);
    else if (line.starts_with("*** Add File: "))
      candidate = line.substr(14);
    else if (line.starts_with("+++ ") || line.starts_with("--- "))
      candidate = line.substr(4);
    else
      continue;
    candidate = utils::trim_unicode_whitespace(candidate);
    // Diffs put /dev/null on the missing side of a created or deleted file; the other header names
    // the real path.
    if (candidate.empty() || candidate == "/dev/null") continue;
    if (candidate.starts_with("a/") || candidate.starts_with("b/")) candidate.remove_prefix(2);
    if (std::find(out.begin(), out.end(), candidate) == out.end()) out.emplace_back(candidate);
  }
  return out;
}

// Gives no record for a tool outside the table, a patch tool without patch text, or another tool
// without a target path. A patch gives one record per file it names, any other call a single one.
std::vector<RecentFileEdit> parse_tool_edit_input(std::string_view tool_name, const Json& input,
                                                  std::string_view timestamp, std::string_view session_id,
                                                  std::string_view message_uuid, const std::optional<std::string>& cwd) {
  const EditTool* tool = edit_tool(tool_name);
  if (!tool) return {};
  auto base = [&](std::string path) {
    RecentFileEdit e;
    e.file_path = resolve_edit_path(path, cwd);
    e.timestamp = std::string(timestamp);
    e.session_id = std::string(session_id);
    e.operation_type = std::string(tool->operation);
    e.cwd = cwd;
    e.message_uuid = std::string(message_uuid);
    return e;
  };
  std::vector<RecentFileEdit> out;
  if (tool->patch) {
    const std::string* patch = string_at(input, "patch");
    if (!patch || patch->empty()) return {};
    // Counted over the whole patch, with the file headers left out. Each record below receives
    // these same totals, not the share of its own file.
    std::uint64_t added = 0, removed = 0;
    std::size_t start = 0;
    while (start < patch->size()) {
      std::size_t lf = patch->find('\n', start);
      std::size_t end = lf == std::string::npos ? patch->size() : lf;
      std::string_view line(patch->data() + start, end - start);
      if (line.starts_with('+') && !line.starts_with("+++")) ++added;
      if (line.starts_with('-') && !line.starts_with("---")) ++removed;
      start = end + 1;
    }
    for (auto& path : patch_target_paths(*patch)) {
      auto e = base(std::move(path));
      e.content_after_change = *patch;
      e.lines_added = added;
      e.lines_removed = removed;
      e.content_kind = FileContentKind::Patch;
      out.push_back(std::move(e));
    }
    return out;
  }
  const std::string* target = first_non_empty(input, {"file_path", "path", "filePath", "TargetFile", "target_file"});
  if (!target) return {};
  auto e = base(*target);
  // The first key holding a text wins, and an empty text counts, so writing an empty file is still
  // a full write. Under an edit tool the same `content` key is taken as a fragment.
  if (const std::string* content = string_at(input, "content")) {
    e.content_after_change = *content;
    e.content_kind = tool->operation == "write" ? FileContentKind::Full : FileContentKind::Fragment;
  } else if (const std::string* fresh = string_at(input, "new_string")) {
    e.content_after_change = *fresh;
    e.content_kind = FileContentKind::Fragment;
  } else if (const std::string* camel = string_at(input, "newString")) {
    e.content_after_change = *camel;
    e.content_kind = FileContentKind::Fragment;
  } else if (const std::string* patch = string_at(input, "patch")) {
    e.content_after_change = *patch;
    e.content_kind = FileContentKind::Patch;
  } else {
    // With no known content key the whole input is kept as compact JSON. The `replace` handler
    // swaps invalid UTF-8 for a substitute character, where the default would throw. Line breaks
    // are escaped in the dump, so it counts as 1 added line.
    e.content_after_change = input.dump(-1, ' ', false, Json::error_handler_t::replace);
    e.content_kind = FileContentKind::Unavailable;
  }
  e.lines_added = count_lines(e.content_after_change);
  if (const std::string* old = first_non_empty(input, {"old_string", "oldString"})) e.lines_removed = count_lines(*old);
  out.push_back(std::move(e));
  return out;
}

// ---------------------------------------------------------------------------
// Paths
// ---------------------------------------------------------------------------
namespace {

// Splits at both kinds of slash, drops empty and "." pieces and lets ".." remove the piece before
// it: `/a/./b\..\c` gives a and c. A ".." with nothing before it is ignored, and a leading slash
// leaves no trace, so "/a" and "a" give the same list.
std::vector<std::string> path_components(std::string_view path, bool fold) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view piece = path.substr(start, end - start);
    start = end + 1;
    if (piece.empty() || piece == ".") continue;
    if (piece == "..") {
      if (!out.empty()) out.pop_back();
      continue;
    }
    out.push_back(fold ? utils::to_lower_unicode(piece) : std::string(piece));
  }
  return out;
}

}  // namespace

// Folded for comparing; exact_edit_path keeps the letter case as written.
std::vector<std::string> normalize_edit_path(std::string_view path) { return path_components(path, true); }
std::vector<std::string> exact_edit_path(std::string_view path) { return path_components(path, false); }

// Joins the folded components with "/", so `C:\Src\A.txt` and "c:/src/a.txt" share a key. A path
// without components gives an empty key.
std::string edit_path_key(std::string_view path) {
  std::string key;
  for (const auto& part : normalize_edit_path(path)) {
    if (!key.empty()) key += '/';
    key += part;
  }
  return key;
}

bool same_edit_path(std::string_view a, std::string_view b) { return edit_path_key(a) == edit_path_key(b); }

// `base` must come from normalize_edit_path, as only `path` is folded here. Whole components are
// compared: for the base "/a", "/A/b" is inside, while "/ab" and "/a" itself are not. The size
// test also keeps std::equal within `parts`.
bool is_strictly_inside(std::string_view path, const std::vector<std::string>& base) {
  auto parts = normalize_edit_path(path);
  return parts.size() > base.size() && std::equal(base.begin(), base.end(), parts.begin());
}

// Windows forms are tested by hand because std::filesystem on a POSIX system knows only the
// leading slash. `C:\x` and "C:/x" count as absolute, "C:x" does not.
bool is_absolute_edit_path(std::string_view path) {
  if (path.starts_with('/') || path.starts_with("\\\\")) return true;
  auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  return path.size() >= 3 && letter(path[0]) && path[1] == ':' && (path[2] == '/' || path[2] == '\\');
}

// Joins without resolving "..": "../x" under "/w" becomes "/w/../x", which path_components folds
// when paths are compared. Without a `cwd` a relative path stays relative.
std::string resolve_edit_path(std::string_view path, const std::optional<std::string>& cwd) {
  if (!cwd || is_absolute_edit_path(path)) return std::string(path);
  return (fs::path(*cwd) / fs::path(std::string(path))).string();
}

}  // namespace lorevane::commands::session::edits
