#pragma once
// The embedded front end: every file of the built page, Brotli-compressed,
// with the hashes the content-security policy needs. Both shells (the window
// and lorevane-web) answer page requests through `serve_asset`.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "utils/result.hpp"

namespace lorevane::config {

struct ContentSecurityPolicy;

struct AssetEntry {
  std::string_view key;     // "/index.html", "/assets/index-1a2b3c4d.js"
  std::string_view brotli;  // the file's bytes, Brotli-compressed
};

struct PageHashes {
  std::string_view key;                     // an HTML page's key
  std::span<const std::string_view> hashes;  // its inline scripts and styles
};

class EmbeddedAssets {
 public:
  EmbeddedAssets(std::span<const AssetEntry> entries, std::span<const std::string_view> script_hashes,
                 std::span<const PageHashes> page_hashes);

  // The decompressed bytes of the file under `key`, or nothing.
  std::optional<std::string> get(std::string_view key) const;
  bool contains(std::string_view key) const;
  // The script hash list followed by the page's own hashes.
  std::vector<std::string_view> csp_hashes(std::string_view key) const;
  std::size_t size() const { return entries_.size(); }
  std::span<const std::string_view> script_hashes() const { return script_hashes_; }

 private:
  const AssetEntry* find(std::string_view key) const;
  std::vector<AssetEntry> entries_;  // sorted by key
  std::span<const std::string_view> script_hashes_;
  std::span<const PageHashes> page_hashes_;
};

// The table generated from ui/dist at build time.
const EmbeddedAssets& embedded_assets();

struct AssetResponse {
  std::string key;           // the key that was served
  std::string content_type;  // "text/html", "application/json", ...
  std::string body;
  std::optional<std::string> csp;  // the Content-Security-Policy header, pages only
};

// Answers a page request for `path` (the URL path, still percent-encoded,
// without query): the file itself, then `path`.html, `path`/index.html and
// finally index.html, so the page owns its routes. An HTML page gets the
// policy (when one is given) with fresh nonces and the script hashes.
Result<AssetResponse> serve_asset(const EmbeddedAssets& assets, std::string_view path,
                                  const ContentSecurityPolicy* policy);

// Exposed for tests: the content type from the key's extension and bytes.
std::string content_type_for(std::string_view key, std::string_view bytes);
// Exposed for tests: decodes %XX sequences; malformed ones stay as written.
std::string percent_decode(std::string_view text);

}  // namespace lorevane::config
