/*
 * Changes the title in one session's JSON file and leaves its other values in place. The session
 * path is reduced to two checked names, the file they lead to is resolved and must lie within the
 * session storage, and its text is parsed into a Node tree by TreeBuilder. The title is edited in
 * that tree, write_node turns it back into text, and replace_if_unchanged swaps the file only if
 * it still matches the state recorded before reading. The rewrite also normalizes the file: no
 * whitespace between tokens, keys in byte order, and one member per key.
 */
#include "providers/opencode/rename.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "providers/opencode/store.hpp"
#include "utils/fs.hpp"
#include "utils/json.hpp"
#include "utils/paths.hpp"
#include "utils/text.hpp"
#include "utils/write_replace.hpp"

namespace lorevane::providers::opencode {
namespace fs = std::filesystem;

namespace {

Error not_found(std::string_view detail) { return Error("Session file not found: " + std::string(detail)); }
Error denied(std::string_view rule) { return Error("Permission denied: " + std::string(rule)); }
Error invalid_json(std::string_view detail) { return Error("Invalid JSON format: " + std::string(detail)); }
Error io(std::string_view detail) { return Error("I/O error: " + std::string(detail)); }

// One name: not "." or "..", no separator of either kind, no drive.
bool plain_component(std::string_view text) {
  // These names are joined into a path below the storage folder, so a separator or ".." in one of
  // them could lead out of it. A backslash is refused too, although POSIX allows it in a file
  // name.
  return text.find_first_of("/\\") == std::string_view::npos && utils::is_single_path_segment(text);
}

// A JSON value as the rewrite keeps it: numbers by their written form, so
// that no integer goes through a double.
struct Node {
  enum class Kind { Null, Bool, Number, String, Array, Object } kind = Kind::Null;
  std::string text;  // the number's form, the string's value, "true" or "false"
  std::vector<Node> items;
  std::vector<std::pair<std::string, Node>> members;  // as read, duplicates too
  // The key whose value is still being read. It is kept in the object itself, so an outer object's
  // key survives while a nested object reads its own.
  std::string pending_key;

  // Of duplicate keys the last counts, as for the JSON reader.
  const Node* member(std::string_view key) const {
    for (auto it = members.rbegin(); it != members.rend(); ++it)
      if (it->first == key) return &it->second;
    return nullptr;
  }
  // Removes every duplicate. If only the last were erased, {"title":"a","title":"b"} would be left
  // with the title "a".
  void erase(std::string_view key) {
    std::erase_if(members, [&](const auto& m) { return m.first == key; });
  }
};

// Builds a Node tree from parser events, with the containers not yet closed on the stack open_,
// innermost last. For {"a":[1]} the object is pushed, "a" becomes its pending key, the array is
// pushed and takes 1, then closing the array adds it to the object under "a", and closing the
// object makes it the root. A handler that returns false stops the parse.
class TreeBuilder : public nlohmann::json_sax<SortedJson> {
 public:
  bool null() override { return add({Node::Kind::Null}); }
  bool boolean(bool v) override { return add({Node::Kind::Bool, v ? "true" : "false"}); }
  bool number_integer(number_integer_t v) override { return add({Node::Kind::Number, std::to_string(v)}); }
  bool number_unsigned(number_unsigned_t v) override { return add({Node::Kind::Number, std::to_string(v)}); }
  bool number_float(number_float_t v, const string_t& written) override {
    // An integer past 64 bits, or a number no double holds, keeps its text.
    const bool integer = written.find_first_of(".eE") == std::string::npos;
    // 18446744073709551616, one past the unsigned 64-bit range, arrives here as a double, but its
    // written form has no '.', 'e' or 'E', so its digits are kept. A true fraction is written in
    // the library's form: 1.50 becomes 1.5.
    return add({Node::Kind::Number, integer || !std::isfinite(v) ? written : SortedJson(v).dump()});
  }
  bool string(string_t& v) override { return add({Node::Kind::String, std::move(v)}); }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override {
    open_.push_back({Node::Kind::Object});
    return true;
  }
  bool key(string_t& k) override {
    open_.back().pending_key = std::move(k);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override {
    open_.push_back({Node::Kind::Array});
    return true;
  }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    error_ = e.what();
    return false;
  }

  Node root;
  const std::string& error() const { return error_; }

 private:
  // Puts a finished value where it belongs: as the root when no container is open, else into the
  // innermost open array, or into the innermost open object under its pending key.
  bool add(Node node) {
    if (open_.empty()) {
      root = std::move(node);
    } else if (open_.back().kind == Node::Kind::Array) {
      open_.back().items.push_back(std::move(node));
    } else {
      Node& object = open_.back();
      object.members.emplace_back(std::move(object.pending_key), std::move(node));
    }
    return true;
  }
  bool close() {
    // The container must leave the stack before add runs, so that add sees its parent as the
    // innermost one and does not put the container into itself.
    Node done = std::move(open_.back());
    open_.pop_back();
    return add(std::move(done));
  }

  std::vector<Node> open_;
  std::string error_;
};

Result<Node> parse_document(std::string_view text) {
  TreeBuilder builder;
  // The parse is strict by default, so text after the first complete value is an error too.
  if (!SortedJson::sax_parse(text.begin(), text.end(), &builder))
    return Error(builder.error().empty() ? std::string("invalid JSON") : builder.error());
  return std::move(builder.root);
}

void write_node(const Node& node, std::string& out) {
  switch (node.kind) {
    case Node::Kind::Null: out += "null"; return;
    case Node::Kind::Bool:
    case Node::Kind::Number: out += node.text; return;
    // Node holds the decoded string, so dump is needed to add the quotes and escapes again.
    case Node::Kind::String: out += SortedJson(node.text).dump(); return;
    case Node::Kind::Array: {
      out += '[';
      for (std::size_t i = 0; i < node.items.size(); ++i) {
        if (i) out += ',';
        write_node(node.items[i], out);
      }
      out += ']';
      return;
    }
    case Node::Kind::Object: {
      // Pointers are sorted, which leaves the const node as it is and copies no subtree.
      std::vector<const std::pair<std::string, Node>*> sorted;
      for (const auto& m : node.members) sorted.push_back(&m);
      // The sort must be stable: equal keys keep the order in which they were read, and the loop
      // below relies on the last of a run being the latest.
      std::stable_sort(sorted.begin(), sorted.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
      out += '{';
      bool first = true;
      for (std::size_t i = 0; i < sorted.size(); ++i) {
        // {"b":1,"a":2,"b":3} sorts to a:2, b:1, b:3, and skipping b:1 gives {"a":2,"b":3}, the
        // same choice that Node::member makes.
        if (i + 1 < sorted.size() && sorted[i + 1]->first == sorted[i]->first) continue;  // a later one wins
        // A flag and not the index decides on the comma, since entry 0 may itself be a skipped
        // duplicate.
        if (!first) out += ',';
        first = false;
        out += SortedJson(sorted[i]->first).dump();
        out += ':';
        write_node(sorted[i]->second, out);
      }
      out += '}';
      return;
    }
  }
}

std::string temp_name(const fs::path& file) {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  // The lower bound of 0 keeps a minus sign out of the name when the clock stands before the
  // epoch. For "s1.json" the result is "s1.json.<nanoseconds>.tmp", which does not end in ".json",
  // and a later attempt normally gets a different name.
  const auto ns = std::max<long long>(0, std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count());
  return file.stem().native() + ".json." + std::to_string(ns) + ".tmp";
}

// Device and inode reveal a file that was replaced by another, while size and modification time,
// down to the nanosecond, reveal one written in place.
bool same_version(const struct ::stat& a, const struct ::stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

}  // namespace

Result<OpenCodeSessionRef> parse_opencode_session_path(std::string_view session_path) {
  auto invalid = [&] { return Error("Invalid session path: " + std::string(session_path)); };
  if (session_path.size() < kScheme.size() || !session_path.starts_with(kScheme)) return invalid();
  std::string_view rest = session_path.substr(kScheme.size());
  const auto slash = rest.find('/');
  if (slash == std::string_view::npos) return invalid();
  const std::string_view project = rest.substr(0, slash);
  std::string_view session = rest.substr(slash + 1);
  session = session.substr(0, session.find('/'));
  if (!plain_component(project) || !plain_component(session)) return invalid();
  return OpenCodeSessionRef{std::string(project), std::string(session)};
}

// Gives the form in which a rename writes a file, so texts that differ only in spacing, key order
// or overridden duplicates come out equal. { "b": 1.50, "a": 2 } becomes {"a":2,"b":1.5}, while 1
// and 1.0 stay different.
Result<std::string> canonical_json(std::string_view text) {
  LRV_TRY_ASSIGN(auto root, parse_document(text));
  std::string out;
  write_node(root, out);
  return out;
}

// `read_at` must describe the file as it was before `bytes` was derived from it; a later state
// would hide a change made in between.
Result<void> replace_if_unchanged(const fs::path& file, const struct ::stat& read_at, std::string_view bytes) {
  auto replacement = utils::Replacement::begin(file, temp_name(file));
  if (!replacement) return io(replacement.error());
  // The whole text is written before the comparison, so that only the commit remains between the
  // check and the swap.
  if (auto w = replacement->write(bytes); !w) return io(w.error());
  // OpenCode may have written the file meanwhile: its version wins.
  struct ::stat now {};
  // A failing stat counts as a change, so a session file deleted meanwhile is not created again.
  if (::stat(file.c_str(), &now) != 0 || !same_version(now, read_at)) {
    replacement->abandon();
    return io("Session file changed while renaming");
  }
  if (auto done = replacement->commit(); !done) return io(done.error());
  return ok();
}

// A title of nothing but whitespace removes the member instead of storing an empty string. The
// previous title is returned as empty both when there was none and when it was not a string.
Result<records::SessionRenameResult> rename_session_title(const ReaderContext& ctx, std::string_view session_path,
                                                          std::string_view new_title) {
  LRV_TRY_ASSIGN(auto ref, parse_opencode_session_path(session_path));
  auto base = get_base_path(ctx, kOpenCode);
  if (!base) return not_found("OpenCode base path not found");
  const fs::path root = *base / "storage" / "session";
  const fs::path file = root / ref.project_id / (ref.session_id + ".json");

  struct ::stat followed {}, own {};
  // stat follows links, so a missing file and a dangling link both end as not found. The lstat
  // after it looks at the entry itself and refuses a link whose target exists.
  if (::stat(file.c_str(), &followed) != 0) return not_found(file.string());
  if (::lstat(file.c_str(), &own) == 0 && S_ISLNK(own.st_mode)) return denied("Session file cannot be a symlink");
  std::error_code ec;
  // The check above covers only the last component; a project folder can be a link as well. Both
  // sides are resolved, because the base folder may itself be reached through a link and would
  // then not match as a plain prefix.
  const fs::path real_file = fs::canonical(file, ec);
  if (ec) return io(utils::os_error_text(ec.value()));
  const fs::path real_root = fs::canonical(root, ec);
  if (ec) return io(utils::os_error_text(ec.value()));
  if (!utils::path_is_within(real_file, real_root)) return denied("Session file path is outside OpenCode storage");

  // What was read is what the replace checks against.
  auto fd = utils::open_regular_file(real_file, utils::FinalLink::refuse);
  if (!fd) return io(fd.message());
  struct ::stat read_at {};
  // Taken from the open descriptor and before the read, so a write that lands during or after the
  // read shows up as a difference in replace_if_unchanged.
  if (::fstat(fd->get(), &read_at) != 0) return io(utils::os_error_text(errno));
  auto text = utils::read_to_end(*fd);
  if (!text) return io(text.message());
  // Checked before parsing, so a file with broken encoding is reported as an I/O error and not as
  // invalid JSON.
  if (!utils::is_valid_utf8(*text)) return io("stream did not contain valid UTF-8");
  auto document = parse_document(*text);
  if (!document) return invalid_json(document.error());

  const Node* old_title = document->member("title");
  std::string previous = old_title && old_title->kind == Node::Kind::String ? old_title->text : std::string();
  const std::string title(utils::trim_unicode_whitespace(new_title));
  // An array or a scalar has no members, so the title lookup above finds nothing there, and the
  // document is refused here before it is edited.
  if (document->kind != Node::Kind::Object) return invalid_json("Session JSON must be an object");
  document->erase("title");
  // Appending is enough, since write_node sorts the keys. The erase before it makes this the only
  // title.
  if (!title.empty()) document->members.emplace_back("title", Node{Node::Kind::String, title});
  std::string bytes;
  write_node(*document, bytes);

  LRV_TRY(replace_if_unchanged(real_file, read_at, bytes));
  return records::SessionRenameResult{true, std::move(previous), title, std::string(session_path)};
}

}  // namespace lorevane::providers::opencode
