#include "providers/kit/zstd.hpp"

#include <unistd.h>
#include <zstd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "utils/fs.hpp"

namespace lorevane::providers::kit {
namespace {

struct DCtxFree {
  void operator()(ZSTD_DCtx* c) const { ZSTD_freeDCtx(c); }
};

// One stream: feed input pieces, collect output up to the cap.
class Decoder {
 public:
  explicit Decoder(std::uint64_t max_bytes) : ctx_(ZSTD_createDCtx()), max_(max_bytes) {}

  Result<void> feed(std::string_view piece) {
    if (!ctx_) return Error("cannot allocate a zstd decoder");
    if (piece.empty()) return ok();
    ZSTD_inBuffer in{piece.data(), piece.size(), 0};
    char buf[1 << 16];
    // The decoder copies input into a buffer of its own, so input used up
    // is not the end: call until the frames are done and the input gone,
    // or until a call makes no progress (it waits for more input).
    for (;;) {
      ZSTD_outBuffer out{buf, sizeof buf, 0};
      const std::size_t used_before = in.pos;
      std::size_t rc = ZSTD_decompressStream(ctx_.get(), &out, &in);
      if (ZSTD_isError(rc)) return Error(ZSTD_getErrorName(rc));
      LRV_TRY(take(buf, out.pos));
      pending_ = rc != 0;
      if (!pending_ && in.pos == in.size) break;
      if (out.pos == 0 && in.pos == used_before) break;
    }
    return ok();
  }

  Result<std::string> finish() {
    if (pending_) return Error("truncated zstd stream");
    return std::move(data_);
  }

 private:
  Result<void> take(const char* bytes, std::size_t n) {
    if (data_.size() + n > max_) return Error("decoded data is larger than " + std::to_string(max_) + " bytes");
    data_.append(bytes, n);
    return ok();
  }

  std::unique_ptr<ZSTD_DCtx, DCtxFree> ctx_;
  std::uint64_t max_;
  std::string data_;
  bool pending_ = false;
};

}  // namespace

Result<std::string> zstd_decode(std::string_view compressed, std::uint64_t max_bytes) {
  Decoder d(max_bytes);
  LRV_TRY(d.feed(compressed));
  return d.finish();
}

Result<std::string> zstd_decode_file(const std::filesystem::path& path, std::uint64_t max_bytes) {
  auto fd = utils::open_regular_file(path);
  if (!fd) return Error(fd.message());
  Decoder d(max_bytes);
  std::string buf(ZSTD_DStreamInSize(), '\0');
  for (;;) {
    ssize_t n = ::read(fd->get(), buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error(utils::io_error(errno).message);
    }
    if (n == 0) break;
    LRV_TRY(d.feed(std::string_view(buf.data(), static_cast<std::size_t>(n))));
  }
  return d.finish();
}

Result<void> zstd_decode_file_lines(const std::filesystem::path& path, std::uint64_t max_bytes, std::size_t stretch,
                                    const std::function<bool(std::string_view)>& on_text) {
  auto fd = utils::open_regular_file(path);
  if (!fd) return Error(fd.message());
  std::unique_ptr<ZSTD_DCtx, DCtxFree> ctx(ZSTD_createDCtx());
  if (!ctx) return Error("cannot allocate a zstd decoder");
  std::string in_buf(ZSTD_DStreamInSize(), '\0');
  std::string out_buf(ZSTD_DStreamOutSize(), '\0');
  // Decoded bytes not yet heard: whole lines are handed over once there
  // are `stretch` of them, the rest moves to the front.
  std::string text;
  std::uint64_t decoded = 0;
  bool pending = false;
  bool stopped = false;
  auto hand_over = [&](bool at_end) {
    if (text.empty() || (!at_end && text.size() < stretch)) return;
    std::size_t cut = text.size();
    if (!at_end) {
      const void* nl = ::memrchr(text.data(), '\n', text.size());
      if (!nl) return;  // one line longer than the stretch: wait for its end
      cut = static_cast<std::size_t>(static_cast<const char*>(nl) - text.data()) + 1;
    }
    if (!on_text(std::string_view(text.data(), cut))) stopped = true;
    text.erase(0, cut);
  };
  for (;;) {
    ssize_t n = ::read(fd->get(), in_buf.data(), in_buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error(utils::io_error(errno).message);
    }
    if (n == 0) break;
    ZSTD_inBuffer in{in_buf.data(), static_cast<std::size_t>(n), 0};
    // As in Decoder::feed: until the input is used up and no more output
    // comes, or a call makes no progress.
    for (;;) {
      ZSTD_outBuffer out{out_buf.data(), out_buf.size(), 0};
      const std::size_t used_before = in.pos;
      const std::size_t rc = ZSTD_decompressStream(ctx.get(), &out, &in);
      if (ZSTD_isError(rc)) return Error(ZSTD_getErrorName(rc));
      decoded += out.pos;
      if (decoded > max_bytes) return Error("decoded data is larger than " + std::to_string(max_bytes) + " bytes");
      text.append(out_buf.data(), out.pos);
      pending = rc != 0;
      hand_over(false);
      if (stopped) return ok();
      if (!pending && in.pos == in.size) break;
      if (out.pos == 0 && in.pos == used_before) break;
    }
  }
  if (pending) return Error("truncated zstd stream");
  hand_over(true);
  return ok();
}

}  // namespace lorevane::providers::kit
