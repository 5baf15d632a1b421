#include "utils/base64.hpp"

#include <gtest/gtest.h>

namespace lorevane::utils {
namespace {

TEST(Base64Url, RoundTripsEveryTailLength) {
  for (std::string s : {std::string(), std::string("a"), std::string("ab"), std::string("abc"), std::string("abcd"),
                        std::string("\xff\xfe\xfd\x00\x01", 5)}) {
    auto enc = base64url_encode(s);
    EXPECT_EQ(enc.find('='), std::string::npos);
    EXPECT_EQ(base64url_decode(enc), s) << enc;
  }
  EXPECT_EQ(base64url_encode("\xfb\xff"), "-_8");
  EXPECT_FALSE(base64url_decode("YQ=="));  // padding
  EXPECT_FALSE(base64url_decode("YQ="));
  EXPECT_FALSE(base64url_decode("Y+Q"));    // standard alphabet
  EXPECT_FALSE(base64url_decode("YWJjZ"));  // impossible length
  EXPECT_FALSE(base64url_decode("YR"));     // stray low bits
}

TEST(Base64, DecodesCanonicalPaddedTextOnly) {
  struct Case {
    const char* text;
    std::optional<std::string> bytes;  // none: refused
  };
  const Case cases[] = {
      {"", std::string()},
      {"YQ==", std::string("a")},
      {"YWI=", std::string("ab")},
      {"YWJj", std::string("abc")},
      {"+/8=", std::string("\xfb\xff")},
      {"AAAA", std::string("\0\0\0", 3)},
      {"YQ", std::nullopt},          // padding left out
      {"YQ=", std::nullopt},         // padding cut short
      {"YWI==", std::nullopt},       // one `=` too many
      {"Y===", std::nullopt},        // a group of one character
      {"YQ==YQ==", std::nullopt},    // padding inside the text
      {"YR==", std::nullopt},        // stray low bits
      {"YWJ=", std::nullopt},        // stray low bits before one `=`
      {"-_8=", std::nullopt},        // URL-safe alphabet
      {"YW Jj", std::nullopt},       // white space
      {"YWJj\n", std::nullopt},      // line break
      {"data:image/png;base64,YQ==", std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = base64_decode(c.text);
    if (c.bytes) {
      ASSERT_TRUE(r) << c.text << ": " << r.error();
      EXPECT_EQ(*r, *c.bytes) << c.text;
    } else {
      EXPECT_FALSE(r) << c.text;
    }
  }
}

TEST(Base64, ErrorsNameTheFault) {
  EXPECT_EQ(base64_decode("YW-j").error(), "Invalid symbol 45, offset 2.");
  EXPECT_EQ(base64_decode("YR==").error(), "Invalid last symbol 82, offset 1.");
  EXPECT_EQ(base64_decode("YQ=").error(), "Invalid input length");
  EXPECT_EQ(base64_decode("YQ=a").error(), "Invalid padding");
}

}  // namespace
}  // namespace lorevane::utils
