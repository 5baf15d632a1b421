#include "providers/kit/zstd.hpp"

#include <zstd.h>

#include <gtest/gtest.h>

#include "providers/kit/fixture_home.hpp"

namespace lorevane::providers::kit {
namespace {

using fixtures::FixtureHome;

TEST(Zstd, DecodesFilesAndBuffersWhole) {
  FixtureHome home;
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "{\"type\":\"response_item\",\"n\":" + std::to_string(i) + "}\n";
  auto path = home.zstd("rollout-1.jsonl.zst", text);
  auto decoded = zstd_decode_file(path);
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(*decoded, text);

  // Two frames one after the other are one stream.
  auto two = FixtureHome::compress_zstd("ab") + FixtureHome::compress_zstd("cd");
  EXPECT_EQ(*zstd_decode(two), "abcd");
  EXPECT_EQ(*zstd_decode(""), "");
  // The cap itself is allowed.
  EXPECT_EQ(zstd_decode_file(path, text.size())->size(), text.size());
}

TEST(Zstd, BrokenOrTruncatedStreamsAndMissingFilesFail) {
  FixtureHome home;
  auto frame = FixtureHome::compress_zstd(std::string(100000, 'q'));
  EXPECT_EQ(zstd_decode(frame.substr(0, frame.size() / 2)).error(), "truncated zstd stream");
  EXPECT_FALSE(zstd_decode("plain text, not a frame"));
  EXPECT_EQ(zstd_decode_file(home.at("missing.zst")).error(), "No such file or directory (os error 2)");
  home.fifo("pipe.zst");
  EXPECT_EQ(zstd_decode_file(home.at("pipe.zst")).error(), "not a regular file");
}

TEST(Zstd, BombStopsAtTheCap) {
  FixtureHome home;
  constexpr std::uint64_t kCap = 8 * 1024 * 1024;
  // 64 MiB of zeros streamed into a frame of a few kilobytes, never held whole.
  std::string bomb;
  {
    ZSTD_CCtx* cctx = ZSTD_createCCtx();
    std::string zeros(1 << 20, '\0');
    std::string out(ZSTD_CStreamOutSize(), '\0');
    for (int i = 0; i < 64; ++i) {
      ZSTD_inBuffer in{zeros.data(), zeros.size(), 0};
      ZSTD_EndDirective mode = i == 63 ? ZSTD_e_end : ZSTD_e_continue;
      std::size_t left = 0;
      do {
        ZSTD_outBuffer o{out.data(), out.size(), 0};
        left = ZSTD_compressStream2(cctx, &o, &in, mode);
        ASSERT_FALSE(ZSTD_isError(left));
        bomb.append(out.data(), o.pos);
      } while (mode == ZSTD_e_end ? left != 0 : in.pos < in.size);
    }
    ZSTD_freeCCtx(cctx);
  }
  ASSERT_LT(bomb.size(), 64u * 1024);
  auto path = home.write("bomb.jsonl.zst", bomb);

  auto capped = zstd_decode_file(path, kCap);
  ASSERT_FALSE(capped);
  EXPECT_EQ(capped.error(), "decoded data is larger than 8388608 bytes");
  EXPECT_FALSE(zstd_decode(bomb, kCap));
  // Under a cap that holds it, the same stream decodes.
  auto whole = zstd_decode(bomb, 64u * 1024 * 1024);
  ASSERT_TRUE(whole) << whole.error();
  EXPECT_EQ(whole->size(), 64u * 1024 * 1024);
}


// Decoding in stretches hands over the whole text in pieces of whole lines,
// however the stretch falls on the lines, and fails as the whole decoding does.
TEST(Zstd, StretchesOfWholeLines) {
  FixtureHome home;
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "{\"n\":" + std::to_string(i) + ",\"pad\":\"" + std::string(i % 97, 'x') + "\"}\n";
  const std::string one_long_line = std::string(300000, 'y') + "\nshort\nno line feed at the end";
  for (const std::string* source : std::initializer_list<const std::string*>{&text, &one_long_line}) {
    const auto path = home.zstd("rollout-s.jsonl.zst", *source);
    for (std::size_t stretch : {std::size_t{1}, std::size_t{4096}, std::size_t{1} << 20}) {
      std::string joined;
      std::size_t pieces = 0;
      auto done = zstd_decode_file_lines(path, kMaxDecodedBytes, stretch, [&](std::string_view piece) {
        EXPECT_FALSE(piece.empty());
        joined += piece;
        ++pieces;
        // Every piece but the last ends a line.
        if (joined.size() < source->size()) EXPECT_EQ(piece.back(), '\n') << stretch;
        return true;
      });
      ASSERT_TRUE(done) << done.error();
      EXPECT_EQ(joined, *source) << stretch;
      if (stretch == 4096 && source == &text) EXPECT_GT(pieces, 10u);
    }
  }

  // Stopping early, a cap below the text, a cut stream and a missing file.
  const auto path = home.zstd("rollout-t.jsonl.zst", text);
  std::size_t heard = 0;
  EXPECT_TRUE(zstd_decode_file_lines(path, kMaxDecodedBytes, 4096, [&](std::string_view) { return ++heard < 2; }));
  EXPECT_EQ(heard, 2u);
  auto keep = [](std::string_view) { return true; };
  EXPECT_EQ(zstd_decode_file_lines(path, 1000, 4096, keep).error(), "decoded data is larger than 1000 bytes");
  EXPECT_TRUE(zstd_decode_file_lines(path, text.size(), 4096, keep));
  const std::string frame = FixtureHome::compress_zstd(text);
  const auto cut = home.write("rollout-cut.jsonl.zst", frame.substr(0, frame.size() / 2));
  EXPECT_EQ(zstd_decode_file_lines(cut, kMaxDecodedBytes, 4096, keep).error(), "truncated zstd stream");
  EXPECT_EQ(zstd_decode_file_lines(home.at("missing.zst"), kMaxDecodedBytes, 4096, keep).error(),
            "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace lorevane::providers::kit
