/*
 * Checks that inline base64 data, data URLs and files all lead to the same kind of JSON image
 * source, and that unfit input gives an empty result. The file cases build a fixture home holding
 * a file at the cap, one a byte over it and several entries that are not plain files, then read
 * each with a cap of 16 bytes.
 */
#include "providers/kit/images.hpp"

#include <gtest/gtest.h>

#include "providers/kit/fixture_home.hpp"

namespace lorevane::providers::kit {
namespace {

TEST(ImageGuard, InlineDataOfAnAllowedTypeOnly) {
  auto png = inline_image_source("image/png", "AAAA");
  ASSERT_TRUE(png);
  EXPECT_EQ(png->dump(), R"({"data":"AAAA","media_type":"image/png","type":"base64"})");
  for (const char* type : {"image/jpeg", "image/gif", "image/webp"}) EXPECT_TRUE(inline_image_source(type, "AAAA"));

  struct Case {
    const char* type;
    const char* data;
  };
  // The type must match exactly, so upper case or a trailing parameter is refused. The data must
  // be well-formed base64: "AAA" fails because its length is not a multiple of four.
  const Case refused[] = {
      {"image/svg+xml", "AAAA"}, {"text/html", "AAAA"}, {"", "AAAA"},         {"IMAGE/PNG", "AAAA"},
      {"image/png", "AA\"A"},    {"image/png", "AAA"},  {"image/png", "A A="}, {"image/png;x", "AAAA"},
  };
  for (const auto& c : refused) EXPECT_FALSE(inline_image_source(c.type, c.data)) << c.type << " " << c.data;
}

TEST(ImageGuard, DataAddresses) {
  auto png = data_url_image_source("data:image/png;base64,AAAA");
  ASSERT_TRUE(png);
  EXPECT_EQ(png->dump(), R"({"data":"AAAA","media_type":"image/png","type":"base64"})");
  for (const char* refused : {"data:image/svg+xml;base64,AAAA", "data:image/png,AAAA", "data:image/png;base64,AA A",
                              "image/png;base64,AAAA", "https://x/a.png", "data:", ""})
    EXPECT_FALSE(data_url_image_source(refused)) << refused;
}

TEST(ImageGuard, FilesUpToTheCapNotLinksNotOtherKinds) {
  fixtures::FixtureHome home;
  home.write("exact.png", std::string(16, 'x'));
  home.write("over.png", std::string(17, 'x'));
  home.link("link.png", "exact.png");
  home.fifo("pipe.png");
  home.dir("folder.png");

  auto exact = file_image_source("image/png", home.at("exact.png"), 16);
  ASSERT_TRUE(exact);
  // Sixteen bytes make five groups of three and one byte over: 5 * 4 characters, then "eA==", 24
  // in all.
  EXPECT_EQ(exact->at("data"), "eHh4eHh4eHh4eHh4eHh4eA==");
  for (const char* refused : {"over.png", "link.png", "pipe.png", "folder.png", "missing.png"})
    EXPECT_FALSE(file_image_source("image/png", home.at(refused), 16)) << refused;
  EXPECT_FALSE(file_image_source("image/svg+xml", home.at("exact.png"), 16));
  EXPECT_EQ(read_image_file(home.at("exact.png"), 16), std::string(16, 'x'));
}

}  // namespace
}  // namespace lorevane::providers::kit
