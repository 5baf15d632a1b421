/*
 * Builds the JSON source of an image from inline Base64, a data address or a file. A data address
 * is cut into type and data and takes the inline path; a file's bytes are read and encoded here.
 * Both paths end in base64_source, which checks nothing itself, so the tests must come before it.
 */
#include "providers/kit/images.hpp"

#include "providers/kit/base64.hpp"
#include "providers/kit/json_files.hpp"
#include "providers/kit/path_shapes.hpp"

namespace lorevane::providers::kit {
namespace {

Json base64_source(std::string_view media_type, std::string data) {
  Json source = Json::object();
  // Keys in byte order, as the readers' blocks are written.
  source["data"] = std::move(data);
  source["media_type"] = std::string(media_type);
  source["type"] = "base64";
  return source;
}

}  // namespace

bool is_allowed_image_type(std::string_view media_type) {
  return media_type == "image/png" || media_type == "image/jpeg" || media_type == "image/gif" ||
         media_type == "image/webp";
}

std::optional<Json> inline_image_source(std::string_view media_type, std::string_view data) {
  if (!is_allowed_image_type(media_type) || !is_base64_text(data)) return std::nullopt;
  return base64_source(media_type, std::string(data));
}

std::optional<Json> data_url_image_source(std::string_view address) {
  constexpr std::string_view kScheme = "data:";
  constexpr std::string_view kMarker = ";base64,";
  if (!address.starts_with(kScheme)) return std::nullopt;
  address.remove_prefix(kScheme.size());
  // The first marker splits the rest: "image/png;base64,AAAA" gives the type "image/png" and the
  // data "AAAA". A parameter before the marker, as in "image/png;x=1;base64,", stays in the type
  // and fails the exact comparison.
  const auto at = address.find(kMarker);
  if (at == std::string_view::npos) return std::nullopt;
  return inline_image_source(address.substr(0, at), address.substr(at + kMarker.size()));
}

std::optional<std::string> read_image_file(const std::filesystem::path& path, std::uint64_t max_bytes) {
  // Tested on the path itself, because the read below follows links.
  if (is_link_by_own_metadata(path)) return std::nullopt;
  auto bytes = read_file_capped(path, max_bytes);
  if (!bytes) return std::nullopt;
  return std::move(bytes).value();
}

std::optional<Json> file_image_source(std::string_view media_type, const std::filesystem::path& path,
                                      std::uint64_t max_bytes) {
  if (!is_allowed_image_type(media_type)) return std::nullopt;
  auto bytes = read_image_file(path, max_bytes);
  if (!bytes) return std::nullopt;
  return base64_source(media_type, base64_encode(*bytes));
}

}  // namespace lorevane::providers::kit
