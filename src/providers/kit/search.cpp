#include "providers/kit/search.hpp"

#include <algorithm>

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
