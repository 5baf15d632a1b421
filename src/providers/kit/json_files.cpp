#include "providers/kit/json_files.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "providers/kit/jsonl_records.hpp"
#include "providers/kit/path_shapes.hpp"
#include "utils/json_fast.hpp"
#include "utils/lines.hpp"
#include "utils/text.hpp"

namespace lorevane::providers::kit {
namespace fs = std::filesystem;

bool valid_utf8(std::string_view bytes) { return simdjson::validate_utf8(bytes.data(), bytes.size()); }

namespace {

utils::IoError too_large(std::uint64_t max_bytes) {
  return utils::IoError{EFBIG, true, "file is larger than " + std::to_string(max_bytes) + " bytes"};
}

// The fast parse, else the parse that holds any number and refuses deep
// nesting (the fast parser refuses numbers it cannot hold, and the value
// built from its nesting must stay shallow); a syntax error reads as the
// typed JSON reader words it, so that a broken file reads alike wherever it
// shows. Keys in byte order, as the fast parse gives them.
Result<Json> parse_one(std::string_view text) {
  try {
    return utils::json_fast::to_json(utils::json_fast::parse(text));
  } catch (const utils::json_fast::ReadError&) {
  }
  try {
    return sort_keys(utils::json_read::parse_text(text));
  } catch (const utils::json_read::ReadError& e) {
    return Error(e.what());
  }
}

}  // namespace

char* ReadBuffer::room(std::size_t size) {
  if (size > capacity_) {
    capacity_ = std::max(size, capacity_ * 2);
    data_ = std::make_unique_for_overwrite<char[]>(capacity_);
  }
  return data_.get();
}

utils::IoResult<std::string_view> read_file_reusing(const fs::path& path, ReadBuffer& buffer) {
  auto fd = utils::open_regular_file(path);
  if (!fd) return fd.error();
  struct stat st {};
  if (::fstat(fd->get(), &st) != 0) return utils::io_error(errno);
  // What the file holds when opened, as a mapping of it would show.
  const auto size = static_cast<std::size_t>(st.st_size);
  char* data = buffer.room(size);
  std::size_t got = 0;
  while (got < size) {
    ssize_t n = ::read(fd->get(), data + got, size - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return utils::io_error(errno);
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return std::string_view(data, got);
}

namespace {

ReadBuffer& thread_buffer() {
  thread_local ReadBuffer buffer;
  return buffer;
}

}  // namespace

ThreadFileBytes::ThreadFileBytes(const fs::path& path) {
  if (auto read = read_file_reusing(path, thread_buffer())) bytes_ = *read;
}

ThreadFileBytes::~ThreadFileBytes() {
  constexpr std::size_t kKeep = std::size_t{16} << 20;
  if (thread_buffer().capacity() > kKeep) thread_buffer().release();
}

utils::IoResult<bool> read_file_lines(const fs::path& path, std::size_t stretch, ReadBuffer& buffer,
                                      const std::function<bool(std::string_view)>& on_text) {
  auto fd = utils::open_regular_file(path);
  if (!fd) return fd.error();
  struct stat st {};
  if (::fstat(fd->get(), &st) != 0) return utils::io_error(errno);
  std::size_t left = static_cast<std::size_t>(st.st_size);
  stretch = std::max<std::size_t>(stretch, 1);
  std::size_t kept = 0;  // the start of a line not yet heard, at the buffer's front
  for (;;) {
    const std::size_t want = std::min(stretch, left);
    if (kept > 0 && buffer.capacity() < kept + want) {
      // Only a line longer than a stretch grows the buffer; room() keeps no bytes.
      std::string start(buffer.room(kept), kept);
      std::memcpy(buffer.room(kept + want), start.data(), kept);
    }
    char* data = buffer.room(kept + want);
    std::size_t got = 0;
    while (got < want) {
      ssize_t n = ::read(fd->get(), data + kept + got, want - got);
      if (n < 0) {
        if (errno == EINTR) continue;
        return utils::io_error(errno);
      }
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    const bool at_end = got == left || got < want;
    left -= got;
    const std::size_t have = kept + got;
    std::size_t cut = have;
    if (!at_end) {
      // Only the bytes just read can hold the last line feed.
      const void* nl = ::memrchr(data + kept, '\n', got);
      if (!nl) {
        kept = have;
        continue;
      }
      cut = static_cast<std::size_t>(static_cast<const char*>(nl) - data) + 1;
    }
    if (cut > 0 && !on_text(std::string_view(data, cut))) return false;
    if (at_end) return true;
    std::memmove(data, data + cut, have - cut);
    kept = have - cut;
  }
}

utils::IoResult<std::string> read_file_capped(const fs::path& path, std::uint64_t max_bytes) {
  auto fd = utils::open_regular_file(path);
  if (!fd) return fd.error();
  struct stat st {};
  if (::fstat(fd->get(), &st) != 0) return utils::io_error(errno);
  if (static_cast<std::uint64_t>(st.st_size) > max_bytes) return too_large(max_bytes);
  std::string out;
  // Room past the end for a fast parse where the text lies (with_json_element).
  out.reserve(static_cast<std::size_t>(st.st_size) + simdjson::SIMDJSON_PADDING);
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd->get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return utils::io_error(errno);
    }
    if (n == 0) break;
    if (out.size() + static_cast<std::size_t>(n) > max_bytes) return too_large(max_bytes);
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

Result<Json> parse_json_text(std::string_view text) { return parse_one(text); }

bool is_single_json_value(std::string_view text) { return parse_one(text).ok(); }

Result<Json> read_json_file(const fs::path& path, const JsonFileTexts& texts, std::uint64_t max_bytes) {
  if (!texts.link.empty() && is_link_by_own_metadata(path)) return Error(texts.link);
  auto bytes = read_file_capped(path, max_bytes);
  if (!bytes) return Error(texts.read_failed + bytes.message());
  if (!valid_utf8(*bytes)) return Error(texts.read_failed + std::string(kNotUtf8));
  auto value = parse_one(*bytes);
  if (!value) return Error(texts.parse_failed + value.error());
  return value;
}

void for_each_line(std::string_view bytes, const JsonLineFn& on_line) {
  for (const auto& range : utils::split_jsonl_lines(bytes))
    if (!on_line(utils::line_text(bytes, range))) return;
}

bool for_each_line_record(std::string_view line, const JsonValueFn& on_value) {
  if (auto value = parse_one(line)) return on_value(std::move(value).value());
  // Rare: only a line that failed as one value is looked at again. Every
  // piece must parse before any is given, so a spoilt line gives nothing.
  std::vector<Json> records;
  for (std::string_view piece : complete_records_on_line(line)) {
    auto record = parse_one(piece);
    if (!record) return true;
    records.push_back(std::move(record).value());
  }
  for (auto& record : records)
    if (!on_value(std::move(record))) return false;
  return true;
}

void for_each_json_value(std::string_view bytes, const JsonValueFn& on_value, const JsonlOptions& options) {
  for_each_line(bytes, [&](std::string_view line) {
    if (options.trim_unicode_space) line = utils::trim_unicode_whitespace(line);
    if (utils::is_blank_line(line)) return true;
    return for_each_line_record(line, on_value);
  });
}

namespace {

JsonValueFn append_to(std::vector<Json>& values) {
  return [&values](Json&& value) {
    values.push_back(std::move(value));
    return true;
  };
}

}  // namespace

std::vector<Json> json_values(std::string_view bytes, const JsonlOptions& options) {
  std::vector<Json> values;
  for_each_json_value(bytes, append_to(values), options);
  return values;
}

Result<utils::MappedFile> map_jsonl_file(const fs::path& path, const JsonlTexts& texts, const JsonlOptions& options) {
  if (!texts.link.empty() && is_link_by_own_metadata(path)) return Error(texts.link);
  auto mapped = utils::MappedFile::open(path);
  if (!mapped) return Error(texts.read_failed + mapped.message());
  if (options.require_utf8 && !valid_utf8(mapped->bytes())) return Error(texts.read_failed + std::string(kNotUtf8));
  return std::move(mapped).value();
}

Result<void> for_each_jsonl_value(const fs::path& path, const JsonlTexts& texts, const JsonValueFn& on_value,
                                  const JsonlOptions& options) {
  LRV_TRY_ASSIGN(const auto mapped, map_jsonl_file(path, texts, options));
  for_each_json_value(mapped.bytes(), on_value, options);
  return ok();
}

Result<std::vector<Json>> read_jsonl_values(const fs::path& path, const JsonlTexts& texts,
                                            const JsonlOptions& options) {
  std::vector<Json> values;
  LRV_TRY(for_each_jsonl_value(path, texts, append_to(values), options));
  return values;
}

}  // namespace lorevane::providers::kit
