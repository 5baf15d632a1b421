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

// One stream: feed input pieces, collect output up to the cap, or hand it
// to a sink as it comes.
class Decoder {
 public:
  using Sink = std::function<void(std::string_view)>;
  explicit Decoder(std::uint64_t max_bytes, Sink sink = nullptr)
      : ctx_(ZSTD_createDCtx()), max_(max_bytes), sink_(std::move(sink)) {}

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
    if (decoded_ + n > max_) return Error("decoded data is larger than " + std::to_string(max_) + " bytes");
    decoded_ += n;
    if (sink_) {
      if (n > 0) sink_(std::string_view(bytes, n));
    } else {
      data_.append(bytes, n);
    }
    return ok();
  }

  std::unique_ptr<ZSTD_DCtx, DCtxFree> ctx_;
  std::uint64_t max_;
  Sink sink_;
  std::uint64_t decoded_ = 0;
  std::string data_;
  bool pending_ = false;
};

// Feeds the file's bytes to `d` in read-sized pieces while `go_on()` holds.
Result<void> feed_file(const std::filesystem::path& path, Decoder& d, const std::function<bool()>& go_on) {
  auto fd = utils::open_regular_file(path);
  if (!fd) return Error(fd.message());
  std::string buf(ZSTD_DStreamInSize(), '\0');
  while (go_on()) {
    ssize_t n = ::read(fd->get(), buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error(utils::io_error(errno).message);
    }
    if (n == 0) break;
    LRV_TRY(d.feed(std::string_view(buf.data(), static_cast<std::size_t>(n))));
  }
  return ok();
}

}  // namespace

Result<std::string> zstd_decode(std::string_view compressed, std::uint64_t max_bytes) {
  Decoder d(max_bytes);
  LRV_TRY(d.feed(compressed));
  return d.finish();
}

Result<std::string> zstd_decode_file(const std::filesystem::path& path, std::uint64_t max_bytes) {
  Decoder d(max_bytes);
  LRV_TRY(feed_file(path, d, [] { return true; }));
  return d.finish();
}

Result<void> zstd_decode_file_lines(const std::filesystem::path& path, std::uint64_t max_bytes, std::size_t stretch,
                                    const std::function<bool(std::string_view)>& on_text) {
  // Decoded bytes not yet heard: whole lines are handed over once there
  // are `stretch` of them, the rest moves to the front.
  std::string text;
  bool stopped = false;
  auto hand_over = [&](bool at_end) {
    if (stopped || text.empty() || (!at_end && text.size() < stretch)) return;
    std::size_t cut = text.size();
    if (!at_end) {
      const void* nl = ::memrchr(text.data(), '\n', text.size());
      if (!nl) return;  // one line longer than the stretch: wait for its end
      cut = static_cast<std::size_t>(static_cast<const char*>(nl) - text.data()) + 1;
    }
    if (!on_text(std::string_view(text.data(), cut))) stopped = true;
    text.erase(0, cut);
  };
  Decoder d(max_bytes, [&](std::string_view piece) {
    text.append(piece);
    hand_over(false);
  });
  LRV_TRY(feed_file(path, d, [&] { return !stopped; }));
  if (stopped) return ok();
  LRV_TRY(d.finish());
  hand_over(true);
  return ok();
}

}  // namespace lorevane::providers::kit
