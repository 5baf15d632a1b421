/*
 * Turns a requested URL path into a response taken from the embedded asset table. serve_asset
 * decodes the path, settles on a key that exists in EmbeddedAssets, decompresses its bytes and
 * picks a content type. For an HTML page with a policy it then swaps the nonce placeholders in the
 * body and adds those same nonces, plus the stored hashes, to a copy of the policy, so body and
 * header belong together. Lookups rely on the constructor having sorted the entries.
 */
#include "config/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>

#include "config/app_config.hpp"
#include "utils/random.hpp"
#include "utils/log.hpp"
#include "utils/text.hpp"

namespace lorevane::config {

namespace {
constexpr std::string_view kTarget = "lorevane_lib::config::assets";

std::optional<std::string> brotli_decode(std::string_view in) {
  BrotliDecoderState* st = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!st) return std::nullopt;
  std::string out;
  auto* next_in = reinterpret_cast<const uint8_t*>(in.data());
  size_t avail_in = in.size();
  BrotliDecoderResult r = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  char buf[64 * 1024];
  // The whole input is handed over at once, so a decoder asking for more input has cut-off data;
  // that ends the loop and counts as failure. Each round offers the full buffer and appends only
  // the part written: with 5,536 bytes left free, 60,000 are appended.
  while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    auto* next_out = reinterpret_cast<uint8_t*>(buf);
    size_t avail_out = sizeof buf;
    r = BrotliDecoderDecompressStream(st, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.append(buf, sizeof buf - avail_out);
  }
  BrotliDecoderDestroyInstance(st);
  if (r != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
  return out;
}

bool ends_with(std::string_view s, std::string_view suffix) {
  // The size test comes first because the subtraction would wrap around for a text shorter than
  // the suffix.
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Replaces each placeholder with its own fresh nonce; answers the nonces used.
std::vector<std::string> fill_nonces(std::string& page, std::string_view token) {
  std::vector<std::string> nonces;
  for (std::size_t at = page.find(token); at != std::string::npos; at = page.find(token, at)) {
    std::string nonce = utils::random_base64url(16);
    page.replace(at, token.size(), nonce);
    // The search resumes behind the inserted nonce, and the size has to be read before the nonce
    // is moved away.
    at += nonce.size();
    nonces.push_back(std::move(nonce));
  }
  return nonces;
}

void add_sources(ContentSecurityPolicy& csp, std::string_view directive, const std::vector<std::string>& sources) {
  // Without sources the policy stays untouched: a directive created here would stop the browser
  // from falling back to default-src for that kind of resource.
  if (sources.empty()) return;
  CspDirective* d = csp.find(directive);
  if (!d) {
    csp.directives.push_back({std::string(directive), {}});
    d = &csp.directives.back();
  }
  if (std::find(d->sources.begin(), d->sources.end(), "'self'") == d->sources.end())
    d->sources.insert(d->sources.begin(), "'self'");
  d->sources.insert(d->sources.end(), sources.begin(), sources.end());
}
}  // namespace

// Only the entry list is copied, so that it can be sorted. The keys and bytes it points to, and
// both hash tables, stay outside and must outlive this object.
EmbeddedAssets::EmbeddedAssets(std::span<const AssetEntry> entries, std::span<const std::string_view> script_hashes,
                               std::span<const PageHashes> page_hashes)
    : entries_(entries.begin(), entries.end()), script_hashes_(script_hashes), page_hashes_(page_hashes) {
  std::sort(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
}

const AssetEntry* EmbeddedAssets::find(std::string_view key) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                             [](const AssetEntry& e, std::string_view k) { return e.key < k; });
  // The search stops at the first key not below the wanted one, so equality still has to be
  // checked: with /a.js and /c.js stored, /b.js lands on /c.js.
  return it != entries_.end() && it->key == key ? &*it : nullptr;
}

bool EmbeddedAssets::contains(std::string_view key) const { return find(key) != nullptr; }

// A missing key and undecodable data both come back empty; only the second is logged. Each call
// decompresses anew, so the caller owns the string and may edit it, as serve_asset does.
std::optional<std::string> EmbeddedAssets::get(std::string_view key) const {
  const AssetEntry* e = find(key);
  if (!e) return std::nullopt;
  auto bytes = brotli_decode(e->brotli);
  if (!bytes) utils::log::error(kTarget, "embedded asset {} does not decode", key);
  return bytes;
}

std::vector<std::string_view> EmbeddedAssets::csp_hashes(std::string_view key) const {
  std::vector<std::string_view> out(script_hashes_.begin(), script_hashes_.end());
  for (const auto& page : page_hashes_)
    if (page.key == key) out.insert(out.end(), page.hashes.begin(), page.hashes.end());
  return out;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    int hi, lo;
    // Both digits must lie inside the text, so "a%20b%2" becomes "a b%2". Decoded output is not
    // scanned again: "%2541" gives "%41".
    if (text[i] == '%' && i + 2 < text.size() && (hi = utils::hex_digit_value(text[i + 1])) >= 0 && (lo = utils::hex_digit_value(text[i + 2])) >= 0) {
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::string content_type_for(std::string_view key, std::string_view bytes) {
  // The last dot of the whole key counts, even one in a folder name: /v1.2/readme yields
  // "2/readme", which matches no extension and leaves the choice to the bytes. The comparison is
  // case-sensitive.
  auto dot = key.rfind('.');
  std::string_view ext = dot == std::string_view::npos ? std::string_view{} : key.substr(dot + 1);
  if (ext == "html" || ext == "htm") return "text/html";
  if (ext == "js" || ext == "mjs") return "text/javascript";
  if (ext == "css") return "text/css";
  if (ext == "json" || ext == "webmanifest") return "application/json";
  if (ext == "png") return "image/png";
  if (ext == "svg") return "image/svg+xml";
  if (ext == "woff2") return "font/woff2";
  if (ext == "woff") return "font/woff";
  if (ext == "ttf") return "font/ttf";
  if (ext == "ico") return "image/x-icon";
  // No telling extension: look at the bytes.
  if (bytes.starts_with("\x89PNG\r\n\x1a\n")) return "image/png";
  if (bytes.starts_with("wOF2")) return "font/woff2";
  if (bytes.starts_with("wOFF")) return "font/woff";
  // The explicit length is needed because the literal starts with a zero byte; without it the
  // prefix would be empty and match everything.
  if (bytes.starts_with(std::string_view("\0\1\0\0", 4))) return "font/ttf";
  if (bytes.starts_with("<!doctype html") || bytes.starts_with("<!DOCTYPE html") || bytes.starts_with("<html"))
    return "text/html";
  if (bytes.starts_with("{") || bytes.starts_with("[")) return "application/json";
  return "application/octet-stream";
}

Result<AssetResponse> serve_asset(const EmbeddedAssets& assets, std::string_view path,
                                  const ContentSecurityPolicy* policy) {
  if (path.ends_with('/')) path.remove_suffix(1);
  std::string decoded = percent_decode(path);
  std::string_view rel = decoded;
  if (rel.empty())
    rel = "index.html";
  else if (rel.front() == '/')
    rel.remove_prefix(1);

  std::string key = "/" + std::string(rel);
  if (!assets.contains(key)) {
    // For /docs this tries /docs.html, /docs/index.html and /index.html in turn, so the search
    // fails only when the index page itself is absent.
    const std::string candidates[] = {key + ".html", key + "/index.html", "/index.html"};
    bool found = false;
    for (const auto& c : candidates) {
      utils::log::debug(kTarget, "asset {} not found, trying {}", key, c);
      if (assets.contains(c)) {
        key = c;
        found = true;
        break;
      }
    }
    if (!found) {
      utils::log::error(kTarget, "asset not found: {}", key);
      return Error{"asset not found: " + key};
    }
  }

  auto bytes = assets.get(key);
  // The key is known to exist by now, so an empty result means its data did not decode.
  if (!bytes) return Error{"asset not found: " + key};
  // Braced initializers run left to right, so the content type is worked out before the bytes are
  // moved into the body.
  AssetResponse res{key, content_type_for(key, *bytes), std::move(*bytes), std::nullopt};
  // The served key decides, not the requested path, so a route that fell back to /index.html gets
  // its policy too. With a null policy the placeholders stay in the body.
  if (policy && ends_with(key, ".html")) {
    ContentSecurityPolicy csp = *policy;
    add_sources(csp, "script-src", [&] {
      std::vector<std::string> s;
      for (auto& n : fill_nonces(res.body, kScriptNonceToken)) s.push_back("'nonce-" + n + "'");
      for (auto h : assets.csp_hashes(key)) s.emplace_back(h);
      return s;
    }());
    std::vector<std::string> styles;
    for (auto& n : fill_nonces(res.body, kStyleNonceToken)) styles.push_back("'nonce-" + n + "'");
    add_sources(csp, "style-src", styles);
    res.csp = csp.to_string();
  }
  return res;
}

}  // namespace lorevane::config
