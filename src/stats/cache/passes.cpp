#include "stats/cache/passes.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory_resource>
#include <functional>
#include <utility>
#include <vector>

#include "stats/cache/builders.hpp"
#include "stats/light_view.hpp"
#include "records/raw_log_entry_fast.hpp"
#include "utils/fs.hpp"
#include "utils/lines.hpp"

namespace lorevane::stats::cache {
namespace {

constexpr std::int64_t kSpanGapSeconds = 7260;

// What one counted entry brings to a pass, from either kind of line.
struct EntryFacts {
  std::string_view scope;  // the session id in the full pass, empty in the light one
  std::optional<std::string_view> message_id;
  std::string_view uuid;
  std::optional<utils::Instant> instant;
  std::string_view timestamp_text;
  std::optional<double> cost;
  std::optional<std::string_view> model;
  std::optional<std::string_view> session_id;  // given by the full pass only
  const UsageCounters* counters;
};

// Day rows of one file being filled. The texts of message keys live in one
// arena for the pass, so a new key costs no allocation of its own.
class FilePass {
 public:
  explicit FilePass(FileStats& out) : out_(out) {}
  // Room for one message key per line, so the table never grows mid-pass.
  void expect_lines(std::size_t lines) { reserve_keys(lines); }

  // Starts loading the table slot of a line's message key ahead of the
  // line's count, which then spares the key's hash; a line that turns out
  // not to count leaves nothing behind.
  void prefetch_key(std::string_view scope, std::optional<std::string_view> message_id, std::string_view uuid) {
    prepared_hash_.reset();
    if (slots_.empty() || !message_key(key_, scope, message_id, uuid)) return;
    prepared_hash_ = std::hash<std::string_view>{}(key_);
    __builtin_prefetch(&slots_[*prepared_hash_ & (slots_.size() - 1)]);
  }

  FileStatsRow& count(const EntryFacts& e) {
    // Days are told apart by their number since the epoch; the text key is
    // written only when a line's day differs from the line before.
    const std::int64_t day = e.instant ? day_number(e.instant->seconds) : kNoDay;
    Seen* seen = message_key(key_, e.scope, e.message_id, e.uuid) ? &seen_entry(day) : nullptr;
    const TokenDelta delta = track_usage_delta(seen, day, *e.counters);
    const bool cost_counts = track_cost(seen, day, e.cost);

    FileStatsRow& row = e.instant ? dated_row(day, e.instant->seconds) : out_.undated;
    if (e.instant) row.spans.push_back(ActivitySpan{*e.instant, *e.instant});  // sorted into spans at the end
    ++counter_;
    add_counted_entry(row, delta, e, counter_);
    if (e.model || delta.total != 0 || cost_counts) {
      add_model_usage(row.model_totals, row.context_breakdown, row.model_costs,
                      ModelUsageSample{e.model.value_or("unknown"), e.counters->service_tier, cost_counts,
                                       e.cost.value_or(0), delta, e.counters->context_size()});
    }
    return row;
  }

  // Turns each day's entry times into its activity spans.
  void finish() {
    for (auto& [day, row] : out_.dated) {
      std::vector<ActivitySpan>& times = row.spans;
      std::sort(times.begin(), times.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
      std::size_t open = 0;
      for (std::size_t i = 1; i < times.size(); ++i) {
        if (utils::whole_seconds_between(times[open].end, times[i].start) >= kSpanGapSeconds) {
          times[++open] = times[i];
        } else {
          times[open].end = times[i].start;
        }
      }
      if (!times.empty()) times.resize(open + 1);
    }
  }

 private:
  // What the earlier lines of one message key left: the date key the key
  // was first met under, its largest amounts, and whether (and under which
  // date key) a cost was counted for it. One entry serves both questions,
  // so a line costs one lookup.
  static constexpr std::int64_t kNoDay = std::numeric_limits<std::int64_t>::min();

  static std::int64_t day_number(std::int64_t seconds) { return seconds / 86400 - (seconds % 86400 < 0 ? 1 : 0); }

  struct Seen {
    std::int64_t day;
    HighWater high;
    std::int64_t cost_day = kNoDay;
    bool cost_seen = false;
  };

  Seen& seen_entry(std::int64_t day) {
    // A streamed reply repeats its key on consecutive lines: the entry of
    // the line before serves without a lookup.
    const std::optional<std::uint64_t> prepared = std::exchange(prepared_hash_, std::nullopt);
    if (last_ != kNone && std::string_view(key_) == entries_[last_].key) return entries_[last_].seen;
    if (2 * (entries_.size() + 1) > slots_.size()) reserve_keys(2 * entries_.size() + 16);
    // Open addressing: a new key costs one probe of the slots and an entry
    // appended, no node of its own.
    const std::uint64_t hash = prepared ? *prepared : std::hash<std::string_view>{}(key_);
    const auto tag = static_cast<std::uint32_t>(hash >> 32);
    for (std::size_t i = hash & (slots_.size() - 1);; i = (i + 1) & (slots_.size() - 1)) {
      Slot& slot = slots_[i];
      if (slot.entry == kNone) {
        slot = Slot{tag, static_cast<std::uint32_t>(entries_.size())};
        entries_.push_back(Entry{keep_key(), Seen{day, {}}});
        last_ = slot.entry;
        return entries_.back().seen;
      }
      if (slot.tag == tag && entries_[slot.entry].key == std::string_view(key_)) {
        last_ = slot.entry;
        return entries_[slot.entry].seen;
      }
    }
  }

  // Slots for at least twice `keys`, a power of two; the entries so far are
  // placed again.
  void reserve_keys(std::size_t keys) {
    std::size_t size = 16;
    while (size < 2 * keys) size *= 2;
    if (size <= slots_.size()) return;
    slots_.assign(size, Slot{});
    entries_.reserve(keys);
    for (std::uint32_t n = 0; n < entries_.size(); ++n) {
      const std::uint64_t hash = std::hash<std::string_view>{}(entries_[n].key);
      std::size_t i = hash & (size - 1);
      while (slots_[i].entry != kNone) i = (i + 1) & (size - 1);
      slots_[i] = Slot{static_cast<std::uint32_t>(hash >> 32), n};
    }
  }

  std::string_view keep_key() {
    constexpr std::size_t kBlock = 256 << 10;
    if (key_.size() > key_room_) {
      key_room_ = std::max(kBlock, key_.size());
      key_at_ = static_cast<char*>(arena_.allocate(key_room_, 1));
    }
    std::memcpy(key_at_, key_.data(), key_.size());
    const std::string_view kept(key_at_, key_.size());
    key_at_ += key_.size();
    key_room_ -= key_.size();
    return kept;
  }

  TokenDelta track_usage_delta(Seen* seen, std::int64_t day, const UsageCounters& c) {
    if (!seen) return usage_delta(c);
    if (seen->day != day) out_.date_split = true;
    return raise_high_water(seen->high, c);
  }

  // Kept apart from the usage: a message whose first line has no cost
  // counts the cost of a later one.
  bool track_cost(Seen* seen, std::int64_t day, const std::optional<double>& cost) {
    if (!cost) return false;
    if (!seen) return true;
    if (!seen->cost_seen) {
      seen->cost_seen = true;
      seen->cost_day = day;
      return true;
    }
    if (seen->cost_day != day) out_.date_split = true;
    return false;
  }

  FileStatsRow& dated_row(std::int64_t day, std::int64_t seconds) {
    if (day == last_day_) return *last_row_;
    const utils::DayKey key = utils::utc_day_key(seconds);
    auto it = out_.dated.find(key.view());
    if (it == out_.dated.end()) it = out_.dated.emplace(std::string(key.view()), FileStatsRow{}).first;
    last_day_ = day;
    last_row_ = &it->second;
    return it->second;
  }

  static void add_counted_entry(FileStatsRow& row, const TokenDelta& d, const EntryFacts& e, std::uint64_t counter) {
    if (row.message_count != UINT32_MAX) ++row.message_count;
    add_delta_sums(row, d);
    if (e.session_id && !row.session_id) {
      row.session_id = std::string(*e.session_id);
      row.session_id_index = counter;
    }
    if (!e.instant) return;
    // Equal instants keep the text stored first.
    if (!row.first_time || *e.instant < *row.first_time) {
      row.first_time = e.instant;
      row.first_time_text = e.timestamp_text;
    }
    if (!row.last_time || *e.instant > *row.last_time) {
      row.last_time = e.instant;
      row.last_time_text = e.timestamp_text;
    }
    HourCell& cell = row.hours[utils::utc_hour(e.instant->seconds)];
    ++cell.entries;
    cell.tokens += d.total;
  }

  FileStats& out_;
  static constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
  struct Slot {
    std::uint32_t tag = 0;  // the upper half of the key's hash
    std::uint32_t entry = kNone;
  };
  struct Entry {
    std::string_view key;  // in the arena
    Seen seen;
  };
  std::pmr::monotonic_buffer_resource arena_;
  std::vector<Slot> slots_;
  std::vector<Entry> entries_;
  std::uint32_t last_ = kNone;  // the entry of the last key met
  std::optional<std::uint64_t> prepared_hash_;  // of key_, as prefetch_key left it
  std::string key_;
  char* key_at_ = nullptr;  // where the next key's text goes, in the arena
  std::size_t key_room_ = 0;
  std::uint64_t counter_ = 0;
  std::int64_t last_day_ = kNoDay;
  FileStatsRow* last_row_ = nullptr;
};

std::optional<utils::Instant> instant_of(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  return utils::parse_rfc3339(*text);
}

// Parses each line of a mapped session log and hands over the lines that
// parse. A line followed by the parser's padding inside the file is parsed
// where it lies, the others through the parser's padded copy.
template <class OnCount, class OnLine>
bool for_each_parsed_line(const std::filesystem::path& path, OnCount&& on_count, OnLine&& on_line) {
  auto mapped = utils::MappedFile::open(path);
  if (!mapped) return false;
  const std::string_view bytes = mapped->bytes();
  const std::vector<utils::LineRange> lines = utils::split_lines_to_ranges(bytes);
  on_count(lines.size());
  utils::json_fast::LineParser parser;
  for (const utils::LineRange& r : lines) {
    const std::string_view text = utils::line_text(bytes, r);
    utils::json_fast::Element root;
    const bool padded = bytes.size() - r.end >= simdjson::SIMDJSON_PADDING;
    if ((padded ? parser.parse_in_place(text, root) : parser.parse(text, root)) != simdjson::SUCCESS) continue;
    on_line(root);
  }
  return true;
}

}  // namespace

bool for_each_converted_line(const std::filesystem::path& path, TitleSlots* titles,
                             const std::function<void(const ConvertedLine&)>& on_line,
                             const std::function<void(std::size_t)>& on_lines) {
  utils::json_fast::LineParser parser;
  return utils::for_each_mapped_line(path, on_lines, [&](std::string_view text) {
    utils::json_fast::Element root;
    if (parser.parse(text, root) != simdjson::SUCCESS) return;
    records::RawLogEntry entry;
    try {
      entry = records::read_raw_log_entry(root);
    } catch (const utils::json_read::ReadError&) {
      return;
    }
    if (titles) capture_session_title(entry, *titles);
    // The converter stands in the present for a missing time; the line's
    // own timestamp decides whether it is dated.
    std::optional<utils::Instant> instant = instant_of(entry.timestamp);
    auto message = records::convert_raw_entry(std::move(entry));
    if (!message) return;
    on_line(ConvertedLine{*message, instant});
  });
}

std::optional<FileStats> scan_session_file_stats(const std::filesystem::path& path, StatsMode mode) {
  FileStats out = new_file_stats();
  FilePass pass(out);
  TitleSlots titles;
  auto count_line = [&](const records::RawLogEntryView& e) {
    // The converted message's fields: a line without a session id has the
    // stand-in one; without a uuid, a fresh random one, which no other
    // line shares, so it counts as no key at all.
    const std::string_view session_id = e.session_id.value_or("unknown-session");
    std::optional<std::string_view> message_id = e.message_id;
    std::optional<std::string_view> model;
    if (e.message) {
      if (e.message->id) message_id = e.message->id;
      model = e.message->model;
    }
    pass.prefetch_key(session_id, message_id, e.uuid.value_or(""));
    capture_session_title(e.type, e.summary, e.ai_title, titles);
    // What the conversion refuses.
    if (e.type == "summary" || (!e.session_id && !e.timestamp)) return;
    const UsageCounters counters = extract_entry_token_usage(e);
    if (!should_count_entry(e.type, e.is_sidechain.value_or(false), counters.any(), mode)) return;
    FileStatsRow& row = pass.count(EntryFacts{session_id, message_id, e.uuid.value_or(""), instant_of(e.timestamp),
                                              e.timestamp.value_or(""), e.cost_usd, model, session_id, &counters});
    count_entry_tool_uses(e, row.tool_counts);
    count_entry_skills_and_subagents(e, row.skill_counts, row.subagent_counts);
  };
  // Each line read as a view of the whole log line and counted as the
  // message it converts into, without building that message.
  const bool read = for_each_parsed_line(path, [&](std::size_t lines) { pass.expect_lines(lines); },
                                         [&](utils::json_fast::Element root) {
    // The view goes straight to the count; a line that does not read is passed over.
    try {
      count_line(records::read_raw_log_entry_view(root));
    } catch (const utils::json_read::ReadError&) {
    }
  });
  if (!read) return std::nullopt;
  pass.finish();
  out.title = std::move(titles).session_title();
  return out;
}

std::optional<FileStats> scan_global_file_rows(const std::filesystem::path& path, StatsMode mode) {
  FileStats out = new_file_stats();
  FilePass pass(out);
  const bool read = for_each_light_line(path, [&](const LightStatsEntry& e) {
    const UsageCounters counters = extract_global_token_usage(e);
    if (!should_count_entry(e.type, e.is_sidechain.value_or(false), counters.any(), mode)) return;
    const LightMessage* msg = e.message ? &*e.message : nullptr;
    std::optional<double> cost = e.cost_usd;
    if (!cost && msg) cost = msg->cost_usd;
    FileStatsRow& row = pass.count(EntryFacts{"", msg ? msg->id : std::nullopt, e.uuid.value_or(""),
                                              instant_of(e.timestamp), e.timestamp.value_or(""), cost,
                                              msg ? msg->model : std::nullopt, std::nullopt, &counters});
    count_global_tool_uses(e, row.tool_counts);
    count_light_skills_and_subagents(e, row.skill_counts, row.subagent_counts);
  }, [&](std::size_t lines) { pass.expect_lines(lines); });
  if (!read) return std::nullopt;
  pass.finish();
  return out;
}

}  // namespace lorevane::stats::cache
