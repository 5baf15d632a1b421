#include "records/project_ref.hpp"

#include <array>

#include "records/view_reader.hpp"
#include "utils/json.hpp"
#include "utils/json_read.hpp"

namespace lorevane::records {
namespace {

using view::Field;
using view::Kind;

constexpr std::string_view kKindNames[] = {"cli", "desktop", "vs_code"};

constexpr Field kSourceFields[] = {{"kind", Kind::text, true, nullptr, "variant identifier"},
                                   {"path", Kind::text, true}};
constexpr view::Spec kSource{"struct SourceRef", kSourceFields};
constexpr Field kRefFields[] = {{"actual", Kind::text, true}, {"sources", Kind::nested_list, true, &kSource}};
constexpr view::Spec kRef{"struct ProjectRef", kRefFields};

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '-') return 62;
  if (c == '_') return 63;
  return -1;
}

}  // namespace

std::string base64url_encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() * 4 + 2) / 3);
  std::size_t i = 0;
  auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  for (; i + 3 <= bytes.size(); i += 3) {
    unsigned v = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
    for (int s = 18; s >= 0; s -= 6) out += kAlphabet[(v >> s) & 63];
  }
  std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    unsigned v = at(i) << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
  } else if (rest == 2) {
    unsigned v = (at(i) << 16) | (at(i + 1) << 8);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
  }
  return out;
}

std::optional<std::string> base64url_decode(std::string_view text) {
  if (text.size() % 4 == 1) return std::nullopt;
  std::string out;
  out.reserve(text.size() * 3 / 4);
  unsigned acc = 0;
  int bits = 0;
  for (char c : text) {
    int v = sextet(c);
    if (v < 0) return std::nullopt;
    acc = (acc << 6) | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  // Leftover bits must be zero, so that each text has one reading.
  if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) return std::nullopt;
  return out;
}

std::string project_ref_json(const ProjectRef& ref) {
  Json sources = Json::array();
  for (const auto& s : ref.sources)
    sources.push_back(Json{{"kind", kKindNames[static_cast<int>(s.kind)]}, {"path", s.path}});
  Json j{{"actual", ref.actual}, {"sources", std::move(sources)}};
  return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Result<ProjectRef> parse_project_ref_json(std::string_view text) {
  auto read = view::read_text(text, kRef, {.limit_skipped_depth = true});
  if (!read) return std::move(read).take_error();
  ProjectRef ref;
  ref.actual = *read->text(0);
  for (const auto& item : read->list(1)->items) {
    std::string kind = *item.text(0);
    std::size_t k = 0;
    while (k < std::size(kKindNames) && kKindNames[k] != kind) ++k;
    if (k == std::size(kKindNames)) return Error(json_read::unknown_variant(kind, kKindNames));
    ref.sources.push_back(SourceRef{static_cast<SourceKind>(k), *item.text(1)});
  }
  return ref;
}

std::string encode_project_ref(const ProjectRef& ref) {
  return std::string(kCopilotScheme) + base64url_encode(project_ref_json(ref));
}

std::optional<ProjectRef> decode_project_ref(std::string_view path) {
  if (!path.starts_with(kCopilotScheme)) return std::nullopt;
  auto bytes = base64url_decode(path.substr(kCopilotScheme.size()));
  if (!bytes) return std::nullopt;
  auto ref = parse_project_ref_json(*bytes);
  if (!ref) return std::nullopt;
  return std::move(ref).value();
}

}  // namespace lorevane::records
