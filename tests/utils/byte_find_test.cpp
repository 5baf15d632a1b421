/*
 * Holds find_bytes to the results of std::string::find on random text, then to fixed answers at
 * the ends of the buffer. Both tests go through place, which turns the returned pointer into an
 * offset.
 */
#include "utils/byte_find.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace lorevane::utils {
namespace {

// Maps a null result to npos, so that results compare directly with std::string::find.
std::size_t place(std::string_view hay, std::string_view needle) {
  const char* at = find_bytes(hay, needle);
  return at ? static_cast<std::size_t>(at - hay.data()) : std::string_view::npos;
}

TEST(FindBytes, AgreesWithAPlainSearch) {
  // Few letters, so that first and last bytes fit often without a match;
  // needles and their places cross the 16-byte blocks of the scan.
  std::mt19937 rng(7);
  // Picks an index into the three characters backslash, u and quote. The fixed seed repeats the
  // same inputs on every run.
  std::uniform_int_distribution<int> letter(0, 2);
  for (int round = 0; round < 300; ++round) {
    std::string hay(static_cast<std::size_t>(round % 70), ' ');
    for (char& c : hay) c = static_cast<char>("\\u\""[letter(rng)]);
    for (std::size_t len = 0; len <= 6; ++len) {
      std::string needle(len, ' ');
      for (char& c : needle) c = static_cast<char>("\\u\""[letter(rng)]);
      EXPECT_EQ(place(hay, needle), hay.find(needle)) << testing::PrintToString(hay) << " / " << needle;
    }
  }
}

TEST(FindBytes, EdgesOfTheBuffer) {
  struct Case {
    std::string hay, needle;
    std::size_t want;
  };
  const std::string block(40, 'x');
  // Matches lie at the very start and end, and needles are cut off one byte short. In the last row
  // the c at offset 15 is a false start before the match at 17.
  const Case cases[] = {
      {"", "", 0},
      {"", "a", std::string_view::npos},
      {"ab", "abc", std::string_view::npos},
      {block + "\\u", "\\u", 40},
      {"\\u" + block, "\\u", 0},
      {block + "\\", "\\u", std::string_view::npos},
      {block + "compact_boundary" + block, "compact_boundary", 40},
      {block + "compact_boundar", "compact_boundary", std::string_view::npos},
      {std::string(15, 'y') + "cy" + "compact_boundary", "compact_boundary", 17},
  };
  for (const auto& c : cases) EXPECT_EQ(place(c.hay, c.needle), c.want) << c.needle << " in " << c.hay.size();
}

}  // namespace
}  // namespace lorevane::utils
