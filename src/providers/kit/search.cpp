#include "providers/kit/search.hpp"

#include <algorithm>
#include <thread>

#include "providers/kit/parallel.hpp"
#include "utils/log.hpp"
#include "utils/text.hpp"
#include "utils/value_search.hpp"

namespace lorevane::providers::kit {
using records::QuorelMessage;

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

void search_in_rounds(std::size_t files,
                      const std::function<std::vector<QuorelMessage>(std::size_t file, ReadBuffer& buffer)>& hits_of,
                      const std::function<bool(QuorelMessage&& hit)>& take, std::size_t max_threads) {
  if (max_threads == 0) {
    const std::size_t cores = std::thread::hardware_concurrency();
    max_threads = cores < 2 ? 1 : std::min<std::size_t>(cores, 8);
  }
  std::vector<ReadBuffer> buffers(max_threads);
  std::vector<std::vector<QuorelMessage>> found(files);
  for (std::size_t from = 0, round = max_threads; from < files; round *= 2) {
    const std::size_t to = std::min(files, from + round);
    for_each_shared(to - from, max_threads,
                    [&](std::size_t worker, std::size_t i) { found[from + i] = hits_of(from + i, buffers[worker]); });
    for (; from < to; ++from)
      for (auto& m : found[from])
        if (take(std::move(m))) return;
  }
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
        return std::move(messages).take_error();
      }
      for (auto& m : *messages)
        if (hits.offer(std::move(m), project.name)) return std::move(hits).take();
    }
  }
  return std::move(hits).take();
}

}  // namespace lorevane::providers::kit
