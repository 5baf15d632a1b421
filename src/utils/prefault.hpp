#pragma once
// Memory backed before one thread writes it. A page is backed on its first
// write, one fault at a time on the writing thread; a large table written
// by one thread (a listing joined at the end of a parallel walk, say) waits
// for thousands of faults in a row. Backed ahead over the pool, in large
// pieces, the same pages cost a fraction of that and the writes find them
// ready.
#include <cstddef>
#include <vector>

namespace lorevane::utils {

// Backs the pages wholly inside [data, data + bytes), spread over the
// pool, by writing a zero byte to each: for memory that holds no objects
// yet (a container's room past its elements). Nothing below a few pages.
void prefault(void* data, std::size_t bytes);

// Reads the pages of a read-only file mapping behind [data, data + bytes)
// into memory and maps them, before returning: read by one thread in file
// order, a file comes from the disk at its quickest, and whoever reads the
// bytes next finds them mapped. Where the system cannot, the pages are left
// to be faulted in as they are read.
void populate_mapped(const void* data, std::size_t bytes);

// The same for the room of `v` past its elements, once reserved.
template <class T, class A>
void prefault_room(std::vector<T, A>& v) {
  prefault(v.data() + v.size(), (v.capacity() - v.size()) * sizeof(T));
}

}  // namespace lorevane::utils
