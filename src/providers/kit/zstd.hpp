#pragma once
// zstd decompression of session data (compressed rollouts, database blobs)
// with a cap on the decoded size, so that a small file cannot expand into
// all of memory: going past the cap is a read failure.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "utils/result.hpp"

namespace lorevane::providers::kit {

inline constexpr std::uint64_t kMaxDecodedBytes = 1024ull * 1024 * 1024;

// Every frame of `compressed`, decoded. Errors: the decoder's text,
// "truncated zstd stream" or "decoded data is larger than N bytes".
Result<std::string> zstd_decode(std::string_view compressed, std::uint64_t max_bytes = kMaxDecodedBytes);

// The same over a file, streamed through a buffer; the file's open and read
// errors carry the system's text.
Result<std::string> zstd_decode_file(const std::filesystem::path& path, std::uint64_t max_bytes = kMaxDecodedBytes);

}  // namespace lorevane::providers::kit
