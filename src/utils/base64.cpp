#include "utils/base64.hpp"

#include <fmt/format.h>

#include <variant>

namespace lorevane::utils {
namespace {

constexpr char kStdAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrlAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// The value of one character, -1 outside the alphabet; `c62` and `c63` are
// the alphabet's last two characters.
int sextet(char c, char c62, char c63) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == c62) return 62;
  if (c == c63) return 63;
  return -1;
}

struct Fault {
  enum Kind { symbol, last_symbol, length, padding } kind;
  std::size_t offset = 0;
  unsigned char byte = 0;
};

// Decodes the unpadded body; `padded` tells whether a full last group was
// cut short by padding, so that the length rule can be judged per alphabet.
std::variant<std::string, Fault> decode_body(std::string_view body, char c62, char c63) {
  if (body.size() % 4 == 1) return Fault{Fault::length};
  std::string out;
  out.reserve(body.size() * 3 / 4);
  unsigned acc = 0;
  int bits = 0;
  for (std::size_t i = 0; i < body.size(); ++i) {
    int v = sextet(body[i], c62, c63);
    if (v < 0) return Fault{Fault::symbol, i, static_cast<unsigned char>(body[i])};
    acc = (acc << 6) | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  // Leftover bits must be zero, so that each text has one reading.
  if (bits > 0 && (acc & ((1u << bits) - 1)) != 0)
    return Fault{Fault::last_symbol, body.size() - 1, static_cast<unsigned char>(body.back())};
  return out;
}

}  // namespace

std::string base64url_encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() * 4 + 2) / 3);
  std::size_t i = 0;
  auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  for (; i + 3 <= bytes.size(); i += 3) {
    unsigned v = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
    for (int s = 18; s >= 0; s -= 6) out += kUrlAlphabet[(v >> s) & 63];
  }
  std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    unsigned v = at(i) << 16;
    out += kUrlAlphabet[(v >> 18) & 63];
    out += kUrlAlphabet[(v >> 12) & 63];
  } else if (rest == 2) {
    unsigned v = (at(i) << 16) | (at(i + 1) << 8);
    out += kUrlAlphabet[(v >> 18) & 63];
    out += kUrlAlphabet[(v >> 12) & 63];
    out += kUrlAlphabet[(v >> 6) & 63];
  }
  return out;
}

std::optional<std::string> base64url_decode(std::string_view text) {
  auto r = decode_body(text, '-', '_');
  if (auto* bytes = std::get_if<std::string>(&r)) return std::move(*bytes);
  return std::nullopt;
}

Result<std::string> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) {
    // A character outside the alphabet is the better report than the length.
    for (std::size_t i = 0; i < text.size(); ++i)
      if (text[i] != '=' && sextet(text[i], '+', '/') < 0)
        return Error(fmt::format("Invalid symbol {}, offset {}.", static_cast<unsigned char>(text[i]), i));
    return Error("Invalid input length");
  }
  // Padding fills the last group only: at most two `=`, nothing after them.
  std::size_t body_len = text.size();
  while (body_len > 0 && text.size() - body_len < 2 && text[body_len - 1] == '=') --body_len;
  auto r = decode_body(text.substr(0, body_len), '+', '/');
  if (auto* bytes = std::get_if<std::string>(&r)) return std::move(*bytes);
  const Fault& f = std::get<Fault>(r);
  switch (f.kind) {
    case Fault::symbol:
      if (f.byte == '=') return Error("Invalid padding");
      return Error(fmt::format("Invalid symbol {}, offset {}.", f.byte, f.offset));
    case Fault::last_symbol:
      return Error(fmt::format("Invalid last symbol {}, offset {}.", f.byte, f.offset));
    default:
      // Three `=` in a group, or a group of one character.
      return Error("Invalid padding");
  }
}

std::string base64_encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  auto at = [&](std::size_t k) { return static_cast<unsigned>(static_cast<unsigned char>(bytes[k])); };
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    unsigned v = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
    for (int s = 18; s >= 0; s -= 6) out += kStdAlphabet[(v >> s) & 63];
  }
  std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    unsigned v = at(i) << 16;
    if (rest == 2) v |= at(i + 1) << 8;
    out += kStdAlphabet[(v >> 18) & 63];
    out += kStdAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kStdAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

}  // namespace lorevane::utils
