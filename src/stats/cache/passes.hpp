#pragma once
// The two per-file statistics passes over a primary-provider session log.
// Each reads the file once and groups its counted entries by UTC day, so
// that the result holds for any date window. The full pass reads whole log
// lines and converts them into messages; the light pass reads the light
// statistics view only. An entry is dated by the timestamp its own line
// carries: a line without one counts as undated, never on the day of the
// pass.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>

#include "stats/cache/file_stats.hpp"
#include "stats/records.hpp"
#include "stats/rules.hpp"
#include "records/message.hpp"

namespace lorevane::stats::cache {

// None when the file cannot be opened, sized or mapped.
std::optional<FileStats> scan_session_file_stats(const std::filesystem::path& path, StatsMode mode);

// When the full pass reads a log in stretches on several threads (a log of
// `from_bytes` or more, cut about every `stretch_bytes`) rather than line
// after line on the calling thread; both ways give the same answer.
struct StretchSplit {
  std::size_t from_bytes;
  std::size_t stretch_bytes;
};
std::optional<FileStats> scan_session_file_stats(const std::filesystem::path& path, StatsMode mode,
                                                 const StretchSplit& split);
std::optional<FileStats> scan_global_file_rows(const std::filesystem::path& path, StatsMode mode);

// A converted line of a session log, with the instant of the timestamp its
// own line carries (none when it has none, or one that is no RFC 3339 time;
// the converter's stand-in time for a missing one is not used).
struct ConvertedLine {
  const records::QuorelMessage& message;
  std::optional<utils::Instant> instant;
};

// Walks the lines of a session log in file order: every line that reads as
// a log line goes to `titles` (when given), every one that converts to
// `on_line`. `on_lines`, when given, first hears how many lines there are.
// False when the file cannot be opened, sized or mapped.
bool for_each_converted_line(const std::filesystem::path& path, TitleSlots* titles,
                             const std::function<void(const ConvertedLine&)>& on_line,
                             const std::function<void(std::size_t)>& on_lines = nullptr);

}  // namespace lorevane::stats::cache
