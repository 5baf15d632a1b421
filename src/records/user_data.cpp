/*
 * Reads user metadata and settings from JSON text or from a JSON value already in memory, and
 * writes them back as JSON. Text is checked by the JSON parser and then scanned into a Node tree,
 * while from_value builds the same kind of tree from a value. The record readers walk that tree
 * and throw Fault on the first problem; read_text turns it into an Error with a position,
 * read_value into a ReadError without one. On the way out, unset optionals and empty lists are
 * dropped from the records, so an absent key and an empty list are written alike.
 */
#include "records/user_data.hpp"

#include <fmt/format.h>

#include <array>

#include "utils/json_parse.hpp"

namespace lorevane::records {
namespace {

using utils::json_read::duplicate_field;
using utils::json_read::invalid_length;
using utils::json_read::invalid_type;
using utils::json_read::invalid_value;
using utils::json_read::missing_field;

// Both sources, a file's text and a command's dynamic value, are read into
// this one tree so the records have a single reader. The tree keeps what a
// dynamic value loses: repeated keys, and where each value ends in the text.
struct Node {
  // The kind tells which fields count: `scalar` for Scalar, `members` with `key_ends` for Object,
  // `elements` for Array. The others stay empty, so `scalar` is null in a container.
  enum class Kind { Scalar, Object, Array } kind = Kind::Scalar;
  Json scalar;
  std::vector<std::pair<std::string, Node>> members;
  std::vector<std::size_t> key_ends;  // parallel to `members`
  std::vector<Node> elements;
  std::size_t end = 0;  // byte offset just past the value (text only)
};

// A reading fault and the offset at which reading stopped.
struct Fault {
  std::string message;
  // Counts bytes in the text. Faults from a dynamic value carry 0 here, and read_value drops it.
  std::size_t offset;
};

// Deeper nesting is refused rather than risking the stack.
constexpr int kMaxDepth = 128;

[[noreturn]] void fail(std::string message, std::size_t offset) { throw Fault{std::move(message), offset}; }

// The outermost value has depth 0, so depth 128 is still accepted and a value at depth 129 fails
// before its children are visited.
Node from_value(const Json& v, int depth = 0) {
  if (depth > kMaxDepth) fail("recursion limit exceeded", 0);
  Node n;
  if (v.is_object()) {
    n.kind = Node::Kind::Object;
    for (auto it = v.begin(); it != v.end(); ++it) {
      n.members.emplace_back(it.key(), from_value(it.value(), depth + 1));
      // A dynamic value has no text, but read_struct indexes `key_ends` by member, so the two
      // vectors must keep the same length.
      n.key_ends.push_back(0);
    }
  } else if (v.is_array()) {
    n.kind = Node::Kind::Array;
    for (const auto& e : v) n.elements.push_back(from_value(e, depth + 1));
  } else {
    n.scalar = v;
  }
  return n;
}

// Builds the tree from text that the JSON parser has already accepted, so it
// only has to find where each token begins and ends.
class Scanner {
 public:
  // Keeps a view, so the text must outlive the scanner. The nodes it returns hold their own copies
  // of keys and scalars.
  explicit Scanner(std::string_view text) : text_(text) {}

  // Needs text that has passed the parser, since it reads text_[pos_] without checking for the
  // end. It leaves pos_ just past the value, before any trailing space. For {"a":1} the key ends
  // at 4, the number at 6 and the object at 7.
  Node value(int depth = 0) {
    if (depth > kMaxDepth) fail("recursion limit exceeded", pos_);
    skip_ws();
    Node n;
    char c = text_[pos_];
    if (c == '{') {
      n.kind = Node::Kind::Object;
      ++pos_;
      skip_ws();
      if (text_[pos_] == '}') {
        ++pos_;
      } else {
        for (;;) {
          skip_ws();
          std::size_t start = pos_;
          skip_string();
          std::string key = token(start).get<std::string>();
          // Taken before the value is scanned, so a repeated key is reported right after the key
          // itself and not after its value.
          n.key_ends.push_back(pos_);
          skip_ws();
          ++pos_;  // ':'
          n.members.emplace_back(std::move(key), value(depth + 1));
          skip_ws();
          // Steps past the separator in both cases: a closing brace ends the loop, and a comma
          // leads on to the next key.
          if (text_[pos_++] == '}') break;  // else ','
        }
      }
    } else if (c == '[') {
      n.kind = Node::Kind::Array;
      ++pos_;
      skip_ws();
      if (text_[pos_] == ']') {
        ++pos_;
      } else {
        for (;;) {
          n.elements.push_back(value(depth + 1));
          skip_ws();
          if (text_[pos_++] == ']') break;
        }
      }
    } else {
      std::size_t start = pos_;
      if (c == '"') {
        skip_string();
      } else {
        // A number, true, false or null has no end mark of its own, so it runs to the next
        // separator. The size test covers a lone scalar such as 12, which ends with the text.
        while (pos_ < text_.size() && std::string_view(",]} \t\r\n").find(text_[pos_]) == std::string_view::npos)
          ++pos_;
      }
      n.scalar = token(start);
    }
    n.end = pos_;
    return n;
  }

 private:
  // The token from `start` to here, which the whole text's parse accepted.
  Json token(std::size_t start) const {
    Json v;
    (void)utils::json_parse::parse(text_.substr(start, pos_ - start), v);
    return v;
  }
  void skip_ws() {
    while (pos_ < text_.size() && std::string_view(" \t\r\n").find(text_[pos_]) != std::string_view::npos) ++pos_;
  }
  void skip_string() {
    ++pos_;
    while (text_[pos_] != '"') pos_ += text_[pos_] == '\\' ? 2 : 1;
    ++pos_;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

// What an "invalid type" message names the node as.
Json sample(const Node& n) {
  // A container's `scalar` is null, so an empty object or array stands in for it; otherwise the
  // message would call it null.
  switch (n.kind) {
    case Node::Kind::Object:
      return Json::object();
    case Node::Kind::Array:
      return Json::array();
    default:
      return n.scalar;
  }
}

// The kind is tested first because an object or array node also holds a null `scalar`.
bool is_null(const Node& n) { return n.kind == Node::Kind::Scalar && n.scalar.is_null(); }

std::string read_string(const Node& n) {
  if (n.kind != Node::Kind::Scalar || !n.scalar.is_string()) fail(invalid_type(sample(n), "a string"), n.end);
  return n.scalar.get<std::string>();
}

bool read_bool(const Node& n) {
  if (n.kind != Node::Kind::Scalar || !n.scalar.is_boolean()) fail(invalid_type(sample(n), "a boolean"), n.end);
  return n.scalar.get<bool>();
}

// Tells two faults apart: a string or a number held as a float is an invalid type, while -1 or
// 4294967296 is an integer outside the range and so an invalid value.
std::uint32_t read_u32(const Node& n) {
  constexpr std::string_view expected = "u32";
  const Json& v = n.scalar;
  if (n.kind != Node::Kind::Scalar || !(v.is_number_integer() || v.is_number_unsigned()))
    fail(invalid_type(sample(n), expected), n.end);
  if (v.is_number_unsigned()) {
    // Compared at 64 bits before the cast, because 4294967296 would narrow to 0 and pass as a good
    // number.
    if (v.get<std::uint64_t>() > UINT32_MAX) fail(invalid_value(v, expected), n.end);
    return static_cast<std::uint32_t>(v.get<std::uint64_t>());
  }
  auto i = v.get<std::int64_t>();
  if (i < 0 || i > static_cast<std::int64_t>(UINT32_MAX)) fail(invalid_value(v, expected), n.end);
  return static_cast<std::uint32_t>(i);
}

template <class F>
auto read_optional(const Node* n, F&& read) -> std::optional<decltype(read(*n))> {
  // An absent member and an explicit null both come out unset, without calling `read`. Members
  // read without this helper, such as tags, refuse null as a wrong type.
  if (!n || is_null(*n)) return std::nullopt;
  return read(*n);
}

template <class F>
auto read_list(const Node& n, F&& read) {
  if (n.kind != Node::Kind::Array) fail(invalid_type(sample(n), "a sequence"), n.end);
  std::vector<decltype(read(n))> out;
  out.reserve(n.elements.size());
  // The first bad element throws, so a list is returned whole or not at all.
  for (const auto& e : n.elements) out.push_back(read(e));
  return out;
}

std::vector<std::string> read_strings(const Node& n) { return read_list(n, read_string); }

// A key met twice inside a map replaces the earlier entry.
template <class F>
auto read_map(const Node& n, F&& read) {
  if (n.kind != Node::Kind::Object) fail(invalid_type(sample(n), "a map"), n.end);
  std::map<std::string, decltype(read(n))> out;
  // Unlike read_struct, which fails on a repeated key, this keeps the last one. The earlier value
  // is still read first, so a fault in it fails the map even though it would have been replaced.
  for (const auto& [key, value] : n.members) out.insert_or_assign(key, read(value));
  return out;
}

// One entry of a record's member table. Its place in the table is the index handed to `set`, so
// reordering a table means reordering the branches that go with it, and it changes the array form
// too.
struct Member {
  std::string_view key;
  // A positional array may stop before this member; it then takes its default.
  bool positional_default;
};

// Reads a record from an object or a positional array. `set(i, node)` reads
// member i from `node`, or applies its default when `node` is null.
template <std::size_t N, class F>
void read_struct(const Node& n, std::string_view name, std::string_view positional, const std::array<Member, N>& members,
                 F&& set) {
  // Object form: keys may come in any order, and one that matches no member is skipped. Its value
  // has still been through the tree builder, so the nesting limit applies to it.
  if (n.kind == Node::Kind::Object) {
    std::array<bool, N> seen{};
    for (std::size_t j = 0; j < n.members.size(); ++j) {
      const auto& [key, value] = n.members[j];
      for (std::size_t i = 0; i < N; ++i) {
        if (members[i].key != key) continue;
        if (seen[i]) fail(duplicate_field(key), n.key_ends[j]);
        seen[i] = true;
        set(i, &value);
      }
    }
    for (std::size_t i = 0; i < N; ++i)
      if (!seen[i]) set(i, nullptr);
    return;
  }
  if (n.kind == Node::Kind::Array) {
    std::size_t given = std::min(n.elements.size(), N);
    for (std::size_t i = 0; i < given; ++i) set(i, &n.elements[i]);
    for (std::size_t i = given; i < N; ++i) {
      // The fault names the first member that cannot be left out. A two-element session array gets
      // past tags at 2, which has a default, and fails at notes with length 3.
      if (!members[i].positional_default) fail(invalid_length(i, positional), n.end);
      set(i, nullptr);
    }
    // Checked after the first N elements have been read, so a wrong type among those is reported
    // before the surplus.
    if (n.elements.size() > N) fail(invalid_length(n.elements.size(), "fewer elements in array"), n.end);
    return;
  }
  fail(invalid_type(sample(n), name), n.end);
}

// An object must give path, while label may be absent or null. In the array form ["/x"] is enough.
CustomQuorelPath read_custom_path(const Node& n) {
  CustomQuorelPath out;
  static constexpr std::array<Member, 2> members{{{"path", false}, {"label", true}}};
  read_struct(n, "struct CustomQuorelPath", "struct CustomQuorelPath with 2 elements", members,
              [&](std::size_t i, const Node* v) {
                if (i == 0) {
                  // A null `v` can come only from the object form, as read_struct itself rejects
                  // an array too short to hold path. The offset is the end of the whole object.
                  if (!v) fail(missing_field("path"), n.end);
                  out.path = read_string(*v);
                } else {
                  out.label = read_optional(v, read_string);
                }
              });
  return out;
}

WslSettings read_wsl(const Node& n) {
  WslSettings out;
  static constexpr std::array<Member, 2> members{{{"enabled", true}, {"excludedDistros", true}}};
  read_struct(n, "struct WslSettings", "struct WslSettings with 2 elements", members,
              [&](std::size_t i, const Node* v) {
                // An absent member keeps the value WslSettings starts with. An explicit null is
                // not absent: it reaches the reader and fails as a wrong type.
                if (!v) return;
                if (i == 0)
                  out.enabled = read_bool(*v);
                else
                  out.excluded_distros = read_strings(*v);
              });
  return out;
}

// The optional members accept null, but the three lists and the resume map do not. An array form
// must reach wsl at index 5, so it needs at least six elements; the last two may be left off.
UserSettings read_settings(const Node& n) {
  UserSettings out;
  static constexpr std::array<Member, 8> members{{{"hiddenPatterns", true},
                                                  {"worktreeGrouping", false},
                                                  {"worktreeGroupingUserSet", false},
                                                  {"groupingMode", false},
                                                  {"customQuorelPaths", true},
                                                  {"wsl", false},
                                                  {"discoveredProviderIds", true},
                                                  {"resumeCliArgs", true}}};
  read_struct(n, "struct UserSettings", "struct UserSettings with 8 elements", members,
              [&](std::size_t i, const Node* v) {
                switch (i) {
                  case 0:
                    if (v) out.hidden_patterns = read_strings(*v);
                    break;
                  case 1:
                    out.worktree_grouping = read_optional(v, read_bool);
                    break;
                  case 2:
                    out.worktree_grouping_user_set = read_optional(v, read_bool);
                    break;
                  case 3:
                    out.grouping_mode = read_optional(v, read_string);
                    break;
                  case 4:
                    if (v) out.custom_quorel_paths = read_list(*v, read_custom_path);
                    break;
                  case 5:
                    out.wsl = read_optional(v, read_wsl);
                    break;
                  case 6:
                    if (v) out.discovered_provider_ids = read_strings(*v);
                    break;
                  case 7:
                    if (v) out.resume_cli_args = read_map(*v, read_string);
                    break;
                }
              });
  return out;
}

// As an array it needs at least four elements, because notes at index 3 has no default there. As
// an object it may be empty.
SessionMetadata read_session(const Node& n) {
  SessionMetadata out;
  // The rename flag is a later addition and stays optional in the array form.
  static constexpr std::array<Member, 5> members{
      {{"customName", false}, {"starred", false}, {"tags", true}, {"notes", false}, {"hasQuorelCodeName", true}}};
  read_struct(n, "struct SessionMetadata", "struct SessionMetadata with 4 elements", members,
              [&](std::size_t i, const Node* v) {
                switch (i) {
                  case 0:
                    out.custom_name = read_optional(v, read_string);
                    break;
                  case 1:
                    out.starred = read_optional(v, read_bool);
                    break;
                  case 2:
                    if (v) out.tags = read_strings(*v);
                    break;
                  case 3:
                    out.notes = read_optional(v, read_string);
                    break;
                  case 4:
                    out.has_quorel_code_name = read_optional(v, read_bool);
                    break;
                }
              });
  return out;
}

// The object form may leave out any of the three, but the array form must give them all, with null
// for an unset one.
ProjectMetadata read_project(const Node& n) {
  ProjectMetadata out;
  static constexpr std::array<Member, 3> members{{{"hidden", false}, {"alias", false}, {"parentProject", false}}};
  read_struct(n, "struct ProjectMetadata", "struct ProjectMetadata with 3 elements", members,
              [&](std::size_t i, const Node* v) {
                if (i == 0)
                  out.hidden = read_optional(v, read_bool);
                else if (i == 1)
                  out.alias = read_optional(v, read_string);
                else
                  out.parent_project = read_optional(v, read_string);
              });
  return out;
}

// No member is required in either form, so both {} and [] read as a default UserMetadata. A fault
// in a single session or project fails the whole read, with nothing partial returned.
UserMetadata read_user_metadata(const Node& n) {
  UserMetadata out;
  static constexpr std::array<Member, 4> members{
      {{"version", true}, {"sessions", true}, {"projects", true}, {"settings", true}}};
  read_struct(n, "struct UserMetadata", "struct UserMetadata with 4 elements", members,
              [&](std::size_t i, const Node* v) {
                if (!v) return;
                switch (i) {
                  case 0:
                    out.version = read_u32(*v);
                    break;
                  case 1:
                    out.sessions = read_map(*v, read_session);
                    break;
                  case 2:
                    out.projects = read_map(*v, read_project);
                    break;
                  case 3:
                    out.settings = read_settings(*v);
                    break;
                }
              });
  return out;
}

// The order matters: the parser must accept the text before Scanner walks it, since Scanner does
// not check for malformed input.
template <class F>
auto read_text(std::string_view text, F&& read) -> Result<decltype(read(Node{}))> {
  try {
    // The JSON parser would skip a byte-order mark; the file form has none.
    if (text.starts_with("\xEF\xBB\xBF"))
      return Error{"syntax error while parsing value - unexpected byte order mark" +
                   utils::json_read::position_suffix(text, 0)};
    // Syntax and trailing characters; nesting past what any reader takes is
    // this reader's own recursion limit.
    Json parsed;
    if (auto fault = utils::json_parse::parse(text, parsed)) {
      // Excess depth found by the parser gets the same message as the limit in Scanner, so the
      // caller sees one wording whichever notices it first.
      if (fault->too_deep) fail("recursion limit exceeded", fault->offset);
      utils::json_read::parse_text(text);
    }
    return read(Scanner(text).value());
  } catch (const utils::json_read::ReadError& e) {
    return Error{e.what()};
  } catch (const Fault& f) {
    // A Fault holds a bare message and an offset, so the position is added here; a ReadError's
    // text is passed on as it stands.
    return Error{f.message + utils::json_read::position_suffix(text, f.offset)};
  }
}

// Shared by the Reader specialisations at the end. Only the message survives, because offsets mean
// nothing without a text.
template <class F>
auto read_value(const Json& value, F&& read) {
  try {
    return read(from_value(value));
  } catch (const Fault& f) {
    throw utils::json_read::ReadError(f.message);
  }
}

// Gives callers that hold a JSON value the same Result form as the text parsers, by catching the
// ReadError.
template <class T>
Result<T> to_result(const Json& value) {
  try {
    return utils::json_read::read<T>(value);
  } catch (const utils::json_read::ReadError& e) {
    return Error{e.what()};
  }
}

Json string_list(const std::vector<std::string>& list) {
  Json out = Json::array();
  for (const auto& s : list) out.push_back(s);
  return out;
}

template <class T>
void put_if(Json& obj, std::string_view key, const std::optional<T>& v) {
  // Tests whether a value is set, not what it is: starred set to false is written as false, and an
  // unset one leaves no key.
  if (v) obj[std::string(key)] = *v;
}

void put_list(Json& obj, std::string_view key, const std::vector<std::string>& list) {
  if (!list.empty()) obj[std::string(key)] = string_list(list);
}

}  // namespace

// A member set to false or to an empty string still counts as content; tags is the exception,
// where an empty list is the same as none.
bool SessionMetadata::empty() const {
  return !custom_name && !starred && tags.empty() && !notes && !has_quorel_code_name;
}

// Likewise, hidden set to false makes the record non-empty, as it is a stored choice.
bool ProjectMetadata::empty() const { return !hidden && !alias && !parent_project; }

UserMetadata default_user_metadata() { return UserMetadata{}; }

Result<UserMetadata> parse_user_metadata(std::string_view text) { return read_text(text, read_user_metadata); }
Result<UserSettings> parse_user_settings(std::string_view text) { return read_text(text, read_settings); }

Result<UserMetadata> user_metadata_from_value(const Json& value) { return to_result<UserMetadata>(value); }
Result<SessionMetadata> session_metadata_from_value(const Json& value) { return to_result<SessionMetadata>(value); }
Result<ProjectMetadata> project_metadata_from_value(const Json& value) { return to_result<ProjectMetadata>(value); }

Json to_json(const CustomQuorelPath& p) {
  Json out = Json::object();
  // Written even when empty, because read_custom_path fails on an object without it.
  out["path"] = p.path;
  put_if(out, "label", p.label);
  return out;
}

Json to_json(const WslSettings& w) {
  Json out = Json::object();
  // Not optional, so false is written out too.
  out["enabled"] = w.enabled;
  put_list(out, "excludedDistros", w.excluded_distros);
  return out;
}

// Settings with nothing set come out as {}. A wsl record that is set is written even if it holds
// only defaults.
Json to_json(const UserSettings& s) {
  Json out = Json::object();
  put_list(out, "hiddenPatterns", s.hidden_patterns);
  put_if(out, "worktreeGrouping", s.worktree_grouping);
  put_if(out, "worktreeGroupingUserSet", s.worktree_grouping_user_set);
  put_if(out, "groupingMode", s.grouping_mode);
  if (!s.custom_quorel_paths.empty()) {
    Json paths = Json::array();
    for (const auto& p : s.custom_quorel_paths) paths.push_back(to_json(p));
    out["customQuorelPaths"] = std::move(paths);
  }
  if (s.wsl) out["wsl"] = to_json(*s.wsl);
  put_list(out, "discoveredProviderIds", s.discovered_provider_ids);
  if (!s.resume_cli_args.empty()) {
    Json args = Json::object();
    for (const auto& [k, v] : s.resume_cli_args) args[k] = v;
    out["resumeCliArgs"] = std::move(args);
  }
  return out;
}

Json to_json(const SessionMetadata& s) {
  Json out = Json::object();
  put_if(out, "customName", s.custom_name);
  put_if(out, "starred", s.starred);
  put_list(out, "tags", s.tags);
  put_if(out, "notes", s.notes);
  put_if(out, "hasQuorelCodeName", s.has_quorel_code_name);
  return out;
}

Json to_json(const ProjectMetadata& p) {
  Json out = Json::object();
  put_if(out, "hidden", p.hidden);
  put_if(out, "alias", p.alias);
  put_if(out, "parentProject", p.parent_project);
  return out;
}

// The four top-level keys are written every time, with {} for an empty map. A session or project
// whose empty() is true is not filtered out here and appears as {}; a caller that wants it gone
// must erase it first.
Json to_json(const UserMetadata& m) {
  Json out = Json::object();
  out["version"] = m.version;
  Json sessions = Json::object();
  for (const auto& [id, s] : m.sessions) sessions[id] = to_json(s);
  out["sessions"] = std::move(sessions);
  Json projects = Json::object();
  for (const auto& [key, p] : m.projects) projects[key] = to_json(p);
  out["projects"] = std::move(projects);
  out["settings"] = to_json(m.settings);
  return out;
}

// The JSON library's dump already has the layout: two-space indent, ": "
// after keys, "{}"/"[]" for empty containers, minimal escapes with
// lowercase \u00xx, UTF-8 left as it is.
std::string serialize_user_metadata_pretty(const UserMetadata& m) {
  // The replace handler puts a replacement character in place of invalid UTF-8, where the
  // library's default would throw.
  return to_json(m).dump(2, ' ', false, Json::error_handler_t::replace);
}

std::string serialize_user_metadata(const UserMetadata& m) {
  // An indent of -1 puts everything on one line; content and key order match the pretty form, as
  // both start from the same to_json.
  return to_json(m).dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace lorevane::records

namespace lorevane::utils::json_read {
using namespace records;
// These hooks let json_read read the records from a JSON value. They use the same record readers
// as the text path, so both accept the same shapes, except that repeated keys can be noticed only
// in text.
CustomQuorelPath Reader<CustomQuorelPath>::read(const Json& v) { return read_value(v, read_custom_path); }
WslSettings Reader<WslSettings>::read(const Json& v) { return read_value(v, read_wsl); }
UserSettings Reader<UserSettings>::read(const Json& v) { return read_value(v, read_settings); }
SessionMetadata Reader<SessionMetadata>::read(const Json& v) { return read_value(v, read_session); }
ProjectMetadata Reader<ProjectMetadata>::read(const Json& v) { return read_value(v, read_project); }
UserMetadata Reader<UserMetadata>::read(const Json& v) { return read_value(v, read_user_metadata); }
}  // namespace lorevane::utils::json_read
