#pragma once
// Images that readers embed in messages. The page shows an image source as a
// data address, so only raster types it can show harmlessly pass, and inline
// data must be plain standard Base64. Whatever fails here is an image the
// reader cannot resolve, handled as its format says for a malformed address.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "utils/json.hpp"

namespace lorevane::providers::kit {

// image/png, image/jpeg, image/gif and image/webp, exactly so written.
bool is_allowed_image_type(std::string_view media_type);

// {"type": "base64", "media_type", "data"} of inline Base64 data; none for a
// type outside the list or data that fails `is_base64_text`.
std::optional<Json> inline_image_source(std::string_view media_type, std::string_view data);
// The same for a data address, "data:" then the type, ";base64," and the
// data; none for any other address.
std::optional<Json> data_url_image_source(std::string_view address);

// The bytes of an image file: not a link itself, a regular file, at most
// `max_bytes` (a file of exactly that size is taken), readable. None otherwise.
std::optional<std::string> read_image_file(const std::filesystem::path& path, std::uint64_t max_bytes);

// The source of an image file of an allowed type, its bytes in Base64; none
// when the type is refused or `read_image_file` gives nothing. The file is
// not opened for a refused type.
std::optional<Json> file_image_source(std::string_view media_type, const std::filesystem::path& path,
                                      std::uint64_t max_bytes);

}  // namespace lorevane::providers::kit
