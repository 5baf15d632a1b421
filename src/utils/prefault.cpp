#include "utils/prefault.hpp"

#include <sys/mman.h>
#include <tbb/parallel_for.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

namespace lorevane::utils {
namespace {

constexpr std::size_t kPiece = std::size_t{64} << 10;
constexpr std::size_t kLeast = std::size_t{64} << 10;

}  // namespace

void prefault(void* data, std::size_t bytes) {
  if (bytes < kLeast) return;
  static const std::uintptr_t page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  // The whole pages inside the range, each written once: the pages at its
  // ends hold other memory too, and a page the system has to back is
  // backed on the write that reaches it first, on whichever thread. (The
  // system's own advice to back pages ahead backs them only halfway on
  // some virtual machines: the first write from the program still waits.)
  const auto begin = (reinterpret_cast<std::uintptr_t>(data) + page - 1) & ~(page - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(page - 1);
  if (end <= begin) return;
  const std::size_t pieces = (end - begin + kPiece - 1) / kPiece;
  tbb::parallel_for(std::size_t{0}, pieces, [&](std::size_t k) {
    const std::uintptr_t from = begin + k * kPiece;
    const std::uintptr_t to = std::min<std::uintptr_t>(end, from + kPiece);
    for (std::uintptr_t at = from; at < to; at += page) *reinterpret_cast<volatile char*>(at) = 0;
  });
}

void populate_mapped(const void* data, std::size_t bytes) {
  if (bytes == 0) return;
  static const std::uintptr_t page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto begin = reinterpret_cast<std::uintptr_t>(data) & ~(page - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes + page - 1) & ~(page - 1);
  ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_READ);
}

}  // namespace lorevane::utils
