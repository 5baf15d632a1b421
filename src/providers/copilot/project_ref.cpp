#include "providers/copilot/project_ref.hpp"

#include <array>

#include "records/view_reader.hpp"
#include "utils/base64.hpp"
#include "utils/json.hpp"
#include "utils/json_read.hpp"

namespace lorevane::providers::copilot {
namespace {

namespace jr = utils::json_read;
namespace view = records::view;

constexpr std::string_view kKindNames[] = {"cli", "desktop", "vs_code"};
constexpr std::string_view kRefName = "struct ProjectRef";
constexpr std::string_view kSourceName = "struct SourceRef";

// Builds the value of a reference's text. A key given twice in one of the
// records fails; inside the values of other keys the later one wins, as
// those values are only stepped over. Nesting is held to the records' limit.
class RefBuilder {
 public:
  bool null() { return put(Json()); }
  bool boolean(bool b) { return put(Json(b)); }
  bool number_integer(std::int64_t v) { return put(Json(v)); }
  bool number_unsigned(std::uint64_t v) { return put(Json(v)); }
  bool number_float(double v, const std::string&) { return put(Json(v)); }
  bool string(std::string& s) { return put(Json(std::move(s))); }
  bool binary(Json::binary_t&) { return fail("unexpected binary value"); }
  bool start_object(std::size_t) { return open(Json::object()); }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(std::string& k) {
    Frame& f = frames_.back();
    if (f.role == Role::record && f.node->contains(k)) return fail(jr::duplicate_field(k));
    (*f.node)[k] = nullptr;  // held, so that a repeat is seen
    f.key = std::move(k);
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    std::string what = e.what();
    if (auto bracket = what.find("] "); bracket != std::string::npos) what.erase(0, bracket + 2);
    return fail(std::move(what));
  }

  const std::optional<std::string>& error() const { return error_; }
  Json take() && { return std::move(root_); }

 private:
  // What a container is to the records: one of them, the list of sources
  // (whose items are records), or a value that is only stepped over.
  enum class Role { record, sources, other };
  struct Frame {
    Json* node;
    Role role;
    std::size_t items = 0;
    std::string key = {};
  };

  bool fail(std::string message) {
    if (!error_) error_ = std::move(message);
    return false;
  }

  // The slot the next value goes into, and the role a container there plays.
  std::pair<Json*, Role> slot() {
    if (frames_.empty()) return {&root_, Role::record};
    Frame& f = frames_.back();
    const std::size_t index = f.items++;
    Role role = Role::other;
    if (f.role == Role::sources) role = Role::record;
    if (f.role == Role::record && frames_.size() == 1 &&
        (f.node->is_object() ? f.key == "sources" : index == 1))
      role = Role::sources;
    if (f.node->is_object()) return {&(*f.node)[f.key], role};
    f.node->push_back(nullptr);
    return {&f.node->back(), role};
  }

  bool put(Json v) {
    *slot().first = std::move(v);
    return true;
  }

  bool open(Json container) {
    if (static_cast<int>(frames_.size()) >= view::kMaxDepth) return fail("recursion limit exceeded");
    auto [at, role] = slot();
    *at = std::move(container);
    frames_.push_back({at, role});
    return true;
  }

  bool close() {
    frames_.pop_back();
    return true;
  }

  Json root_;
  std::vector<Frame> frames_;
  std::optional<std::string> error_;
};

// The members of a record by name from an object (other keys skipped;
// repeats were refused while building), or by position from an array of
// exactly as many values.
template <std::size_t N>
std::array<const Json*, N> record_members(const Json& v, std::string_view name,
                                          const std::array<std::string_view, N>& keys) {
  std::array<const Json*, N> out{};
  if (v.is_object()) {
    for (std::size_t i = 0; i < N; ++i) {
      auto it = v.find(keys[i]);
      if (it == v.end()) throw jr::ReadError(jr::missing_field(keys[i]));
      out[i] = &*it;
    }
    return out;
  }
  if (v.is_array()) {
    if (v.size() < N) throw jr::ReadError(jr::invalid_length(v.size(), std::string(name) + " with 2 elements"));
    if (v.size() > N) throw jr::ReadError(jr::invalid_length(v.size(), "fewer elements in array"));
    for (std::size_t i = 0; i < N; ++i) out[i] = &v[i];
    return out;
  }
  throw jr::ReadError(jr::invalid_type(v, name));
}

SourceKind read_kind(const Json& v) {
  if (!v.is_string()) throw jr::ReadError(jr::invalid_type(v, "variant identifier"));
  const auto& name = v.get_ref<const std::string&>();
  for (std::size_t k = 0; k < std::size(kKindNames); ++k)
    if (kKindNames[k] == name) return static_cast<SourceKind>(k);
  throw jr::ReadError(jr::unknown_variant(name, kKindNames));
}

SourceRef read_source(const Json& v) {
  auto [kind, path] = record_members<2>(v, kSourceName, {"kind", "path"});
  return SourceRef{read_kind(*kind), jr::read<std::string>(*path)};
}

ProjectRef read_ref(const Json& v) {
  auto [actual, sources] = record_members<2>(v, kRefName, {"actual", "sources"});
  ProjectRef ref{jr::read<std::string>(*actual), {}};
  if (!sources->is_array()) throw jr::ReadError(jr::invalid_type(*sources, "a sequence"));
  for (const Json& s : *sources) ref.sources.push_back(read_source(s));
  return ref;
}

}  // namespace

std::string project_ref_json(const ProjectRef& ref) {
  Json sources = Json::array();
  for (const auto& s : ref.sources)
    sources.push_back(Json{{"kind", kKindNames[static_cast<int>(s.kind)]}, {"path", s.path}});
  Json j{{"actual", ref.actual}, {"sources", std::move(sources)}};
  return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Result<ProjectRef> parse_project_ref_json(std::string_view text) {
  RefBuilder builder;
  const bool read = Json::sax_parse(text.begin(), text.end(), &builder, Json::input_format_t::json, true, false);
  if (!read) return Error(builder.error().value_or("invalid JSON"));
  try {
    return read_ref(std::move(builder).take());
  } catch (const jr::ReadError& e) {
    return Error(e.what());
  }
}

std::string encode_project_ref(const ProjectRef& ref) {
  return std::string(kCopilotScheme) + utils::base64url_encode(project_ref_json(ref));
}

std::optional<ProjectRef> decode_project_ref(std::string_view path) {
  if (!path.starts_with(kCopilotScheme)) return std::nullopt;
  auto bytes = utils::base64url_decode(path.substr(kCopilotScheme.size()));
  if (!bytes) return std::nullopt;
  auto ref = parse_project_ref_json(*bytes);
  if (!ref) return std::nullopt;
  return std::move(ref).value();
}

}  // namespace lorevane::providers::copilot
