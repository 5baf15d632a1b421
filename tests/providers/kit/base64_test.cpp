/*
 * Checks Base64 encoding against fixed pairs, the URL variant by a round trip through its own
 * decoder, and the strict text test with both accepted and refused input.
 */
#include "providers/kit/base64.hpp"

#include <gtest/gtest.h>

namespace lorevane::providers::kit {
namespace {

TEST(Base64, StandardPaddedEncoding) {
  // RFC 4648 test vectors, and bytes that use the last two characters.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xFB\xFF\xBF", "+/+/"},
      {std::string("\0\0", 2), "AAA="},
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(base64_encode(bytes), text) << text;
    EXPECT_TRUE(is_base64_text(text)) << text;
    EXPECT_EQ(base64url_decode(base64url_encode(bytes)), bytes) << text;
  }
}

// Unused bits must be zero: `Zg==` passes, but in `Zh==` the h is 33, whose low four bits are
// 0001, so it is refused.
TEST(Base64, StrictTestRefusesEverythingButThePaddedForm) {
  for (const char* text : {"Zg", "Zg=", "Zm9v\n", "Zm 9v", "Zm9v====", "Z===", "Zh==", "Zm9=", "-_-_",
                           "Zg==Zg==", "=Zg=", "Zm9vYg==\r\n"})
    EXPECT_FALSE(is_base64_text(text)) << text;
}

}  // namespace
}  // namespace lorevane::providers::kit
