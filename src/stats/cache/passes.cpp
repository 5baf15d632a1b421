#include "stats/cache/passes.hpp"

#include <tbb/parallel_pipeline.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

#include "stats/cache/builders.hpp"
#include "stats/light_view.hpp"
#include "records/raw_log_entry_fast.hpp"
#include "utils/fs.hpp"
#include "utils/line_stretches.hpp"
#include "utils/lines.hpp"

namespace lorevane::stats::cache {
namespace {

constexpr std::int64_t kSpanGapSeconds = 7260;

// A line's message key and its hash.
struct MessageKey {
  std::string_view text;
  std::uint64_t hash;
};

// The key of a line in `buffer`: none when it has neither message id nor uuid.
std::optional<MessageKey> make_message_key(std::string& buffer, std::string_view scope,
                                           std::optional<std::string_view> message_id, std::string_view uuid) {
  if (!message_key(buffer, scope, message_id, uuid)) return std::nullopt;
  return MessageKey{buffer, std::hash<std::string_view>{}(buffer)};
}

// What one counted entry brings to a pass, from either kind of line.
struct EntryFacts {
  std::optional<MessageKey> key;
  std::optional<utils::Instant> instant;
  std::string_view timestamp_text;
  std::optional<double> cost;
  std::optional<std::string_view> model;
  std::optional<std::string_view> session_id;  // given by the full pass only
  const UsageCounters* counters;
};

// Texts copied into blocks that are kept when the store is emptied, so a
// store used again allocates nothing.
class TextStore {
 public:
  std::string_view keep(std::string_view text) {
    if (text.empty()) return {};
    if (text.size() > room_) next_block(text.size());
    char* at = blocks_[block_].get() + used_;
    std::memcpy(at, text.data(), text.size());
    used_ += text.size();
    room_ -= text.size();
    return {at, text.size()};
  }
  std::optional<std::string_view> keep(const std::optional<std::string_view>& text) {
    if (!text) return std::nullopt;
    return keep(*text);
  }
  void clear() {
    block_ = 0;
    used_ = 0;
    room_ = blocks_.empty() ? 0 : sizes_[0];
  }

 private:
  static constexpr std::size_t kBlock = 256 << 10;
  void next_block(std::size_t need) {
    std::size_t b = blocks_.empty() ? 0 : block_ + 1;
    while (b < blocks_.size() && sizes_[b] < need) ++b;
    if (b == blocks_.size()) {
      sizes_.push_back(std::max(kBlock, need));
      blocks_.push_back(std::make_unique_for_overwrite<char[]>(sizes_.back()));
    }
    block_ = b;
    used_ = 0;
    room_ = sizes_[b];
  }
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::vector<std::size_t> sizes_;
  std::size_t block_ = 0;
  std::size_t used_ = 0;
  std::size_t room_ = 0;
};

// Day rows of one file being filled. The texts of message keys live in one
// arena for the pass, so a new key costs no allocation of its own.
class FilePass {
 public:
  explicit FilePass(FileStats& out) : out_(out) {}
  // Room for one message key per line, so the table never grows mid-pass.
  void expect_lines(std::size_t lines) { reserve_keys(lines); }

  // Starts loading the table slot of a message key ahead of its line's
  // count: on a large file that slot is the count's one cache miss.
  void prefetch_key(const std::optional<MessageKey>& key) const {
    if (key && !slots_.empty()) __builtin_prefetch(&slots_[key->hash & (slots_.size() - 1)]);
  }

  FileStatsRow& count(const EntryFacts& e) {
    // Days are told apart by their number since the epoch; the text key is
    // written only when a line's day differs from the line before.
    const std::int64_t day = e.instant ? day_number(e.instant->seconds) : kNoDay;
    Seen* seen = e.key ? &seen_entry(*e.key, day) : nullptr;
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
      const auto earlier = [](const ActivitySpan& a, const ActivitySpan& b) { return a.start < b.start; };
      // Lines mostly come in time order. Times that tie are equal spans,
      // so their order is of no account.
      if (!std::is_sorted(times.begin(), times.end(), earlier)) std::sort(times.begin(), times.end(), earlier);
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

  Seen& seen_entry(const MessageKey& key, std::int64_t day) {
    // A streamed reply repeats its key on consecutive lines: the entry of
    // the line before serves without a lookup.
    if (last_ != kNone && key.text == entries_[last_].key) return entries_[last_].seen;
    if (2 * (entries_.size() + 1) > slots_.size()) reserve_keys(2 * entries_.size() + 16);
    // Open addressing: a new key costs one probe of the slots and an entry
    // appended, no node of its own.
    const std::uint64_t hash = key.hash;
    const auto tag = static_cast<std::uint32_t>(hash >> 32);
    for (std::size_t i = hash & (slots_.size() - 1);; i = (i + 1) & (slots_.size() - 1)) {
      Slot& slot = slots_[i];
      if (slot.entry == kNone) {
        slot = Slot{tag, static_cast<std::uint32_t>(entries_.size())};
        entries_.push_back(Entry{keys_.keep(key.text), Seen{day, {}}});
        last_ = slot.entry;
        return entries_.back().seen;
      }
      if (slot.tag == tag && entries_[slot.entry].key == key.text) {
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
  TextStore keys_;  // the texts of the entries' keys
  std::vector<Slot> slots_;
  std::vector<Entry> entries_;
  std::uint32_t last_ = kNone;  // the entry of the last key met
  std::uint64_t counter_ = 0;
  std::int64_t last_day_ = kNoDay;
  FileStatsRow* last_row_ = nullptr;
};

std::optional<utils::Instant> instant_of(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  return utils::parse_rfc3339(*text);
}

// Parses each line of `bytes` (a stretch of the mapped log `file`) and
// hands over the lines that parse. A line followed by the parser's padding
// inside the file is parsed where it lies, the others through the parser's
// padded copy.
template <class OnLine>
void for_each_parsed_line(std::string_view file, std::string_view bytes, const std::vector<utils::LineRange>& lines,
                          OnLine&& on_line) {
  const auto room_after = static_cast<std::size_t>(file.data() + file.size() - bytes.data());
  utils::json_fast::LineParser parser;
  for (const utils::LineRange& r : lines) {
    const std::string_view text = utils::line_text(bytes, r);
    utils::json_fast::Element root;
    const bool padded = room_after - r.end >= simdjson::SIMDJSON_PADDING;
    if ((padded ? parser.parse_in_place(text, root) : parser.parse(text, root)) != simdjson::SUCCESS) continue;
    on_line(root);
  }
}

// What one log line brings to the full pass, read from its view: the title
// it names and what it is counted with. Texts are views of the parsed line,
// or of a stretch's own copies.
struct LineFacts {
  bool titled = false;  // a "summary" or "ai-title" line
  bool counted = false;
  std::string_view type;
  std::optional<std::string_view> summary;
  std::optional<std::string_view> ai_title;
  std::optional<MessageKey> key;
  std::optional<std::string_view> timestamp;
  std::optional<utils::Instant> instant;  // of the timestamp
  std::optional<double> cost;
  std::optional<std::string_view> model;
  std::string_view session_id;
  UsageCounters counters;
  std::uint32_t uses_begin = 0;  // its notes in the list they were read into
  std::uint32_t uses_end = 0;
};

// The line's message key in `buffer`, as the message it converts into has
// it: a line without a session id has the stand-in one; without a uuid, a
// fresh random one, which no other line shares, so it counts as no key.
std::optional<MessageKey> line_message_key(const records::RawLogEntryView& e, std::string& buffer) {
  std::optional<std::string_view> message_id = e.message_id;
  if (e.message && e.message->id) message_id = e.message->id;
  return make_message_key(buffer, e.session_id.value_or("unknown-session"), message_id, e.uuid.value_or(""));
}

LineFacts read_line_facts(const records::RawLogEntryView& e, std::optional<MessageKey> key, StatsMode mode,
                          std::vector<UseNote>& notes) {
  LineFacts f;
  f.type = e.type;
  if (e.type == "summary" || e.type == "ai-title") {
    f.titled = true;
    f.summary = e.summary;
    f.ai_title = e.ai_title;
  }
  // What the conversion refuses.
  if (e.type == "summary" || (!e.session_id && !e.timestamp)) return f;
  f.counters = extract_entry_token_usage(e);
  if (!should_count_entry(e.type, e.is_sidechain.value_or(false), f.counters.any(), mode)) return f;
  f.counted = true;
  f.key = key;
  f.timestamp = e.timestamp;
  f.instant = instant_of(e.timestamp);
  f.cost = e.cost_usd;
  if (e.message) f.model = e.message->model;
  f.session_id = e.session_id.value_or("unknown-session");
  f.uses_begin = static_cast<std::uint32_t>(notes.size());
  note_entry_uses(e, notes);
  f.uses_end = static_cast<std::uint32_t>(notes.size());
  return f;
}

void add_use_notes(FileStatsRow& row, std::span<const UseNote> notes) {
  for (const UseNote& n : notes) {
    ToolCountMap& counts = n.counter == UseCounter::tools    ? row.tool_counts
                           : n.counter == UseCounter::skills ? row.skill_counts
                                                             : row.subagent_counts;
    ToolCount& c = utils::text_map_entry(counts, n.name);
    c.uses += n.count.uses;
    c.successes += n.count.successes;
  }
}

// Counts the lines' facts in file order.
class FullPass {
 public:
  explicit FullPass(FileStats& out) : pass_(out) {}
  FilePass& pass() { return pass_; }

  void add(const LineFacts& f, std::span<const UseNote> notes) {
    if (f.titled) capture_session_title(f.type, f.summary, f.ai_title, titles_);
    if (!f.counted) return;
    FileStatsRow& row = pass_.count(EntryFacts{f.key, f.instant, f.timestamp.value_or(""), f.cost,
                                               f.model, f.session_id, &f.counters});
    add_use_notes(row, notes.subspan(f.uses_begin, f.uses_end - f.uses_begin));
  }

  std::optional<std::string> title() && { return std::move(titles_).session_title(); }

 private:
  FilePass pass_;
  TitleSlots titles_;
};

// A log of 16 MiB or more is read in stretches of about 1 MiB on several
// threads and counted in file order by one of them; a smaller one on the
// calling thread. The counting keeps up with about five readers: more
// threads would only wait.
constexpr StretchSplit kStretchSplit{16 << 20, 1 << 20};
constexpr int kStretchThreads = 6;

// The facts of one stretch's lines, their texts copied out of the parser.
struct StretchFacts {
  std::vector<LineFacts> lines;
  std::vector<UseNote> notes;
  TextStore texts;

  void clear() {
    lines.clear();
    notes.clear();
    texts.clear();
  }
  void own_texts(LineFacts& f) {
    f.type = texts.keep(f.type);
    f.summary = texts.keep(f.summary);
    f.ai_title = texts.keep(f.ai_title);
    if (f.key) f.key->text = texts.keep(f.key->text);
    f.timestamp = texts.keep(f.timestamp);
    f.model = texts.keep(f.model);
    f.session_id = texts.keep(f.session_id);
    f.counters.service_tier = texts.keep(f.counters.service_tier);
  }
};

// The stretches' facts not in use, kept for the next stretch.
class SpareFacts {
 public:
  std::unique_ptr<StretchFacts> take() {
    {
      std::lock_guard lock(mutex_);
      if (!spare_.empty()) {
        std::unique_ptr<StretchFacts> f = std::move(spare_.back());
        spare_.pop_back();
        return f;
      }
    }
    return std::make_unique<StretchFacts>();
  }
  void give(std::unique_ptr<StretchFacts> f) {
    f->clear();
    std::lock_guard lock(mutex_);
    spare_.push_back(std::move(f));
  }

 private:
  std::mutex mutex_;
  std::vector<std::unique_ptr<StretchFacts>> spare_;
};

// Reads a parsed line's facts, its uses appended to `notes` (`key` holds
// its message key's text), and hands them to `on_facts` while the line's
// record, which some of their texts view, still lives; a line that does not
// read as a log line is passed over. `ahead`, when given, starts loading
// the key's table slot first.
template <class OnFacts>
void read_facts(utils::json_fast::Element root, StatsMode mode, std::string& key, std::vector<UseNote>& notes,
                const FilePass* ahead, OnFacts&& on_facts) {
  try {
    const records::RawLogEntryView e = records::read_raw_log_entry_view(root);
    const std::optional<MessageKey> k = line_message_key(e, key);
    if (ahead) ahead->prefetch_key(k);
    on_facts(read_line_facts(e, k, mode, notes));
  } catch (const utils::json_read::ReadError&) {
    // A line that does not read is passed over.
  }
}

void read_stretch(std::string_view file, std::string_view bytes, StatsMode mode, StretchFacts& out) {
  std::string key;
  for_each_parsed_line(file, bytes, utils::split_jsonl_lines(bytes), [&](utils::json_fast::Element root) {
    const std::size_t first_note = out.notes.size();
    read_facts(root, mode, key, out.notes, nullptr, [&](LineFacts f) {
      if (!f.titled && !f.counted) return;
      out.own_texts(f);
      for (std::size_t n = first_note; n < out.notes.size(); ++n) out.notes[n].name = out.texts.keep(out.notes[n].name);
      out.lines.push_back(f);
    });
  });
}

// Stretches of `stretch_bytes`, each with the lines that start in it, read
// on several threads and counted in order.
void count_in_stretches(std::string_view bytes, std::size_t stretch_bytes, StatsMode mode, FullPass& full) {
  const utils::LineStretches cuts(bytes.size(), stretch_bytes);
  std::size_t next = 0;
  auto cut = [&](tbb::flow_control& fc) -> std::string_view {
    // Stretches inside a long line own nothing and are passed over.
    for (; next < cuts.count(); ++next) {
      const utils::ByteSpan owned = cuts.owned(next, bytes);
      if (owned.empty()) continue;
      ++next;
      return bytes.substr(static_cast<std::size_t>(owned.start), static_cast<std::size_t>(owned.size()));
    }
    fc.stop();
    return {};
  };
  SpareFacts spare;
  auto read = [&](std::string_view stretch) {
    std::unique_ptr<StretchFacts> facts = spare.take();
    read_stretch(bytes, stretch, mode, *facts);
    return facts;
  };
  bool first = true;
  auto count = [&](std::unique_ptr<StretchFacts> facts) {
    const std::vector<LineFacts>& lines = facts->lines;
    if (std::exchange(first, false)) full.pass().expect_lines(lines.size() * (bytes.size() / stretch_bytes + 1));
    // The table slots of keys a few lines ahead are loaded while these count.
    constexpr std::size_t kAhead = 16;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (i + kAhead < lines.size()) full.pass().prefetch_key(lines[i + kAhead].key);
      full.add(lines[i], facts->notes);
    }
    spare.give(std::move(facts));
  };
  // An arena of its own: a thread waiting here takes no task of its
  // caller's, whose state it might hold.
  const int threads = std::min(kStretchThreads, tbb::this_task_arena::max_concurrency());
  tbb::task_arena arena(threads);
  arena.execute([&] {
    tbb::parallel_pipeline(static_cast<std::size_t>(2 * threads),
                           tbb::make_filter<void, std::string_view>(tbb::filter_mode::serial_in_order, cut) &
                               tbb::make_filter<std::string_view, std::unique_ptr<StretchFacts>>(
                                   tbb::filter_mode::parallel, read) &
                               tbb::make_filter<std::unique_ptr<StretchFacts>, void>(
                                   tbb::filter_mode::serial_in_order, count));
  });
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
  return scan_session_file_stats(path, mode, kStretchSplit);
}

std::optional<FileStats> scan_session_file_stats(const std::filesystem::path& path, StatsMode mode,
                                                 const StretchSplit& split) {
  auto mapped = utils::MappedFile::open(path);
  if (!mapped) return std::nullopt;
  const std::string_view bytes = mapped->bytes();
  FileStats out = new_file_stats();
  FullPass full(out);
  if (bytes.size() >= split.from_bytes) {
    count_in_stretches(bytes, std::max<std::size_t>(split.stretch_bytes, 1), mode, full);
  } else {
    // Each line read as a view of the whole log line and counted as the
    // message it converts into, without building that message.
    const std::vector<utils::LineRange> lines = utils::split_lines_to_ranges(bytes);
    full.pass().expect_lines(lines.size());
    std::vector<UseNote> notes;
    std::string key;
    for_each_parsed_line(bytes, bytes, lines, [&](utils::json_fast::Element root) {
      notes.clear();
      read_facts(root, mode, key, notes, &full.pass(), [&](const LineFacts& f) { full.add(f, notes); });
    });
  }
  full.pass().finish();
  out.title = std::move(full).title();
  return out;
}

std::optional<FileStats> scan_global_file_rows(const std::filesystem::path& path, StatsMode mode) {
  FileStats out = new_file_stats();
  FilePass pass(out);
  std::string key;
  const bool read = for_each_light_line(path, [&](const LightStatsEntry& e) {
    const UsageCounters counters = extract_global_token_usage(e);
    if (!should_count_entry(e.type, e.is_sidechain.value_or(false), counters.any(), mode)) return;
    const LightMessage* msg = e.message ? &*e.message : nullptr;
    std::optional<double> cost = e.cost_usd;
    if (!cost && msg) cost = msg->cost_usd;
    FileStatsRow& row = pass.count(EntryFacts{make_message_key(key, "", msg ? msg->id : std::nullopt, e.uuid.value_or("")),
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
