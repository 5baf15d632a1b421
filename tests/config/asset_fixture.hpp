/*
 * Builds an `EmbeddedAssets` table from plain files in memory, so tests can compare what is served
 * with the bytes that went in. `AssetFixture` compresses each file, keeps the compressed data and
 * the hash lists beside the table, and registers extra hashes for the start page alone.
 */
#pragma once
// A small asset table compressed at test time, shaped like the real build.
#include <brotli/encode.h>

#include <map>
#include <string>
#include <vector>

#include "config/assets.hpp"

namespace lorevane::config::testing {

inline std::string brotli(const std::string& in) {
  std::string out(BrotliEncoderMaxCompressedSize(in.size()) + 16, '\0');
  // Holds the buffer's capacity on the way in and the number of bytes written on the way out.
  size_t size = out.size();
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, in.size(),
                        reinterpret_cast<const uint8_t*>(in.data()), &size, reinterpret_cast<uint8_t*>(out.data()));
  out.resize(size);
  return out;
}

struct AssetFixture {
  std::map<std::string, std::string> files;  // key -> plain bytes
  std::vector<std::string> packed;
  std::vector<AssetEntry> entries;
  std::vector<std::string_view> script_hashes{"'sha256-AAA='", "'sha256-BBB='"};
  std::vector<std::string_view> index_hashes{"'sha256-INLINE='"};
  std::vector<PageHashes> pages;
  // Declared last because members are initialised in order and `build()` uses the ones above it.
  // Moving it up would let `build()` touch members that do not exist yet.
  EmbeddedAssets assets;

  explicit AssetFixture(std::map<std::string, std::string> f) : files(std::move(f)), assets(build()) {}

 private:
  EmbeddedAssets build() {
    // With the room reserved, adding strings does not move earlier ones, so data already handed to
    // `entries` keeps its address.
    packed.reserve(files.size());
    for (const auto& [key, bytes] : files) {
      packed.push_back(brotli(bytes));
      entries.push_back({key, packed.back()});
    }
    pages.push_back({"/index.html", index_hashes});
    return EmbeddedAssets(entries, script_hashes, pages);
  }
};

inline std::map<std::string, std::string> sample_files() {
  return {
      {"/index.html", "<!doctype html><html><body><div id=\"root\"></div></body></html>"},
      {"/manifest.json", R"({"name":"Lorevane"})"},
      {"/assets/index-1a2b3c4d.js", "console.log(1)"},
      {"/assets/vendor-5e6f7a8b.js", "export {}"},
      {"/assets/my file.css", "body{}"},
      {"/guide.html", "<!doctype html><p>guide</p>"},
      {"/help/index.html", "<!doctype html><p>help</p>"},
      {"/nonce.html", "<script nonce=\"__LOREVANE_SCRIPT_NONCE__\"></script><style nonce=\"__LOREVANE_STYLE_NONCE__\">"
                      "</style><script nonce=\"__LOREVANE_SCRIPT_NONCE__\"></script>"},
  };
}

}  // namespace lorevane::config::testing
