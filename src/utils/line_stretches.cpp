#include "utils/line_stretches.hpp"

#include <algorithm>

namespace lorevane::utils {

ByteSpan LineStretches::window(std::size_t k) const {
  const std::uint64_t nominal = static_cast<std::uint64_t>(k) * stretch_;
  return ByteSpan{k == 0 ? 0 : nominal - 1, std::min<std::uint64_t>(size_, nominal + stretch_)};
}

std::optional<std::size_t> LineStretches::first_line_at(std::size_t k, std::string_view have) const {
  if (k == 0) return 0;
  // A line starts after each line feed; one on the stretch's last byte
  // starts the next stretch's first line.
  const ByteSpan w = window(k);
  const std::size_t look = static_cast<std::size_t>(std::min<std::uint64_t>(have.size(), w.size() - 1));
  const void* nl = look ? std::memchr(have.data(), '\n', look) : nullptr;
  if (!nl) return std::nullopt;
  return static_cast<std::size_t>(static_cast<const char*>(nl) - have.data()) + 1;
}

}  // namespace lorevane::utils
