#include "utils/prefault.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

namespace lorevane::utils {
namespace {

// Backing the room past a vector's elements must leave every element as it
// was, whatever page the elements end on and however large the room.
TEST(Prefault, RoomIsBackedWithoutTouchingTheElements) {
  for (const std::size_t size : {std::size_t{1}, std::size_t{4095}, std::size_t{4096}, std::size_t{70001}}) {
    for (const std::size_t room : {std::size_t{100}, std::size_t{65536}, std::size_t{3} << 20}) {
      std::vector<unsigned char> v(size);
      for (std::size_t i = 0; i < size; ++i) v[i] = static_cast<unsigned char>(i * 7 + 1);
      v.reserve(size + room);
      const unsigned char* before = v.data();
      prefault_room(v);
      ASSERT_EQ(v.data(), before);
      ASSERT_EQ(v.size(), size);
      std::size_t changed = 0;
      for (std::size_t i = 0; i < size; ++i) changed += v[i] != static_cast<unsigned char>(i * 7 + 1) ? 1 : 0;
      EXPECT_EQ(changed, 0u) << size << " elements, room for " << room;
      // The room is still room: elements added there are whatever is written.
      v.resize(size + room, 0xAB);
      EXPECT_EQ(v.back(), 0xAB);
    }
  }
}

}  // namespace
}  // namespace lorevane::utils
