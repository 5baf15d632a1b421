/*
 * Collects the messages whose content holds a query, up to a cap, by one of two walks. One goes
 * through projects, sessions and messages in sequence on the caller's thread, offering each
 * message to a SearchHits. The other reads numbered files in parallel rounds and merges each round
 * on the caller's thread in file order, so thread timing does not change which hits are kept. Both
 * stop reading once the cap is reached.
 */
#include "providers/kit/search.hpp"

#include <algorithm>
#include <numeric>
#include <thread>

#include "providers/kit/parallel.hpp"

#include "utils/log.hpp"
#include "utils/text.hpp"
#include "utils/value_search.hpp"

namespace lorevane::providers::kit {
using records::QuorelMessage;

// The query is lowered once here, not per message. A limit of 0 becomes a cap of 1 with FirstHit;
// with NoHit it stays 0, so the list is full from the start.
SearchHits::SearchHits(std::string_view query, std::uint64_t limit, ZeroLimit zero)
    : needle_(utils::to_lower_unicode(query)),
      cap_(static_cast<std::size_t>(zero == ZeroLimit::FirstHit ? std::max<std::uint64_t>(limit, 1) : limit)) {}

bool SearchHits::matches(const QuorelMessage& m) const {
  return m.content && utils::json_value_contains(*m.content, needle_);
}

bool SearchHits::offer(QuorelMessage&& m) {
  if (!full() && matches(m)) hits_.push_back(std::move(m));
  return full();
}

bool SearchHits::offer(QuorelMessage&& m, std::string_view project_name) {
  if (!full() && matches(m)) {
    m.project_name = std::string(project_name);
    hits_.push_back(std::move(m));
  }
  return full();
}

std::size_t search_threads() {
  constexpr std::size_t kMost = 8;
  const std::size_t cores = std::thread::hardware_concurrency();
  // hardware_concurrency may answer 0 when the count is unknown; that runs as one thread.
  return cores < 2 ? 1 : std::min(cores, kMost);
}

std::vector<QuorelMessage> take_file_hits(std::size_t n, std::size_t limit, const FileMessagesFn& hits_of,
                                          std::size_t max_threads) {
  std::vector<QuorelMessage> out;
  max_threads = std::max<std::size_t>(max_threads, 1);
  // Enough files for every thread to take a few in the first round.
  std::size_t round = std::max<std::size_t>(4 * max_threads, 8);
  // `from` advances by the finished round before the size doubles, so no file is skipped or read
  // twice: 100 files on 8 threads go as 0-31, 32-95, 96-99.
  for (std::size_t from = 0; from < n && out.size() < limit; from += round, round *= 2) {
    std::vector<std::size_t> files(std::min(n - from, round));
    std::iota(files.begin(), files.end(), from);
    // No file gives back more than the list takes.
    const std::size_t room = limit - out.size();
    auto found = parallel_map(
        files,
        [&](std::size_t file) {
          auto file_hits = hits_of(file);
          // Hits past `room` could never be merged, so they are dropped before the round's results
          // pile up.
          if (file_hits.size() > room) file_hits.erase(file_hits.begin() + static_cast<std::ptrdiff_t>(room), file_hits.end());
          return file_hits;
        },
        max_threads);
    for (auto& file_hits : found) {
      if (!file_hits) continue;
      for (auto& m : *file_hits) {
        // Files of one round may together exceed the limit: with 10 wanted and two files of 7
        // hits, the second gives 3.
        if (out.size() >= limit) return out;
        out.push_back(std::move(m));
      }
    }
  }
  return out;
}

void offer_file_messages(SearchHits& hits, std::size_t n, const FileMessagesFn& messages, std::size_t max_threads) {
  auto found = take_file_hits(
      n, hits.room(),
      [&](std::size_t file) {
        auto all = messages(file);
        // Filtering must come before the cut in take_file_hits, or non-matching messages would use
        // up the room.
        std::erase_if(all, [&](const QuorelMessage& m) { return !hits.matches(m); });
        return all;
      },
      max_threads);
  for (auto& m : found)
    if (hits.offer(std::move(m))) return;
}

Result<std::vector<QuorelMessage>> search_project_rows(const ProjectRowWalk& walk, std::string_view query,
                                                       std::uint64_t limit, ZeroLimit zero,
                                                       std::optional<SkipUnreadable> skip) {
  // Whether a list that failed is passed over, logged.
  auto passed_over = [&](std::string_view what, const std::string& path, const std::string& error) {
    if (!skip) return false;
    utils::log::warn(skip->log_target, "Skipping unreadable {} {} during search {}: {}", skip->display_name, what, path,
                     error);
    return true;
  };
  SearchHits hits(query, limit, zero);
  if (hits.full()) return std::move(hits).take();
  LRV_TRY_ASSIGN(auto projects, walk.projects());
  for (const auto& project : projects) {
    auto sessions = walk.sessions(project);
    if (!sessions) {
      if (passed_over("project", project.path, sessions.error())) continue;
      return std::move(sessions).take_error();
    }
    for (const auto& session : *sessions) {
      auto messages = walk.messages(session);
      if (!messages) {
        if (passed_over("session", session.file_path, messages.error())) continue;
        // The hits gathered so far are dropped with the error.
        return std::move(messages).take_error();
      }
      for (auto& m : *messages)
        if (hits.offer(std::move(m), project.name)) return std::move(hits).take();
    }
  }
  return std::move(hits).take();
}

}  // namespace lorevane::providers::kit
