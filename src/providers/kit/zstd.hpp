#pragma once
// zstd decompression of session data (compressed rollouts, database blobs)
// with a cap on the decoded size, so that a small file cannot expand into
// all of memory: going past the cap is a read failure.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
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

// The same file decoded a stretch at a time, for a pass that needs no
// more than whole lines at once: `on_text` hears the decoded text in order,
// in pieces of about `stretch` bytes or more that end at a line feed (the
// last one where the text ends), and stops the decoding by returning
// false. The cap counts all the decoded bytes; the errors are the ones
// above, and a failure after some pieces were heard is still a failure.
Result<void> zstd_decode_file_lines(const std::filesystem::path& path, std::uint64_t max_bytes, std::size_t stretch,
                                    const std::function<bool(std::string_view)>& on_text);

}  // namespace lorevane::providers::kit
