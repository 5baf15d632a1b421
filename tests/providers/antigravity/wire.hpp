/*
 * Builds protobuf-style wire bytes by appending to one string: each field writes a key, which is
 * the field number shifted left by three with the wire type in the low bits, and then its payload.
 * A nested message is a finished Wire whose bytes are copied in behind their length, so the inner
 * one must be complete before it is added. The free functions stack such messages into a store
 * value, and the calls chain because each writer returns the object itself.
 */
#pragma once
// A small writer of the wire format the editor keeps its trajectory
// summaries in, enough to build stored values for tests.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "utils/base64.hpp"

namespace lorevane::providers::antigravity_state_sync::testing_wire {

class Wire {
 public:
  Wire& varint(std::uint32_t field, std::uint64_t value) {
    put(std::uint64_t{field} << 3 | 0);
    put(value);
    return *this;
  }
  Wire& bytes(std::uint32_t field, std::string_view data) {
    put(std::uint64_t{field} << 3 | 2);
    put(data.size());
    out_ += data;
    return *this;
  }
  Wire& message(std::uint32_t field, const Wire& inner) { return bytes(field, inner.str()); }
  Wire& fixed64(std::uint32_t field) {
    put(std::uint64_t{field} << 3 | 1);
    out_ += std::string(8, '\x01');
    return *this;
  }
  Wire& fixed32(std::uint32_t field) {
    put(std::uint64_t{field} << 3 | 5);
    out_ += std::string(4, '\x01');
    return *this;
  }
  Wire& raw(std::string_view data) {
    out_ += data;
    return *this;
  }
  const std::string& str() const { return out_; }

  static std::string encoded(std::uint64_t v) {
    Wire w;
    w.put(v);
    return w.out_;
  }

 private:
  void put(std::uint64_t v) {
    // The loop runs at least once so that zero still writes one byte. 300 becomes AC 02: the low
    // seven bits with the continuation bit set, then the remaining 2.
    do {
      char byte = static_cast<char>(v & 0x7f);
      v >>= 7;
      if (v) byte = static_cast<char>(byte | 0x80);
      out_ += byte;
    } while (v);
  }
  std::string out_;
};

inline Wire time_message(std::uint64_t seconds, std::uint64_t nanos) { return Wire().varint(1, seconds).varint(2, nanos); }

// A step in summary field `field`: its index and one tool call.
inline Wire& step(Wire& summary, std::uint64_t index, std::string_view tool, std::string_view args, std::uint32_t field = 4) {
  const Wire call = Wire().bytes(2, tool).bytes(3, args);
  const Wire info = Wire().varint(1, index).message(5, Wire().message(4, call));
  return summary.message(field, Wire().message(1, info));
}

inline Wire entry(std::string_view id, const Wire& summary) {
  // The summary goes in as base64 text, and the whole value is encoded again later, so a reader
  // has to decode twice.
  return Wire().bytes(1, id).message(2, Wire().bytes(1, utils::base64_encode(summary.str())));
}

inline std::string stored(const std::vector<Wire>& entries) {
  Wire value;
  for (const auto& e : entries) value.message(1, e);
  return utils::base64_encode(value.str());
}

}  // namespace lorevane::providers::antigravity_state_sync::testing_wire
