/*
 * Builds a query from lowered text and tells whether a text may hold a match for it.
 */
#include "providers/kit/rollout_query.hpp"

#include <utility>

#include "providers/kit/codex_rollout.hpp"

namespace lorevane::providers::kit::codex_rollout {

Result<RolloutQuery> RolloutQuery::build(std::string lowered) {
  // True when the query is a part of this phrase: "compact" is, "compacted now" is not.
  const bool every_line = std::string_view("conversation compacted").find(lowered) != std::string_view::npos;
  auto screen = TextScreen::build(std::move(lowered), every_line);
  if (!screen) return std::move(screen).take_error();
  return RolloutQuery(std::move(screen).value());
}

bool text_may_hold(const RolloutQuery& query, std::string_view text) {
  // The first test does not look at `text`: when it holds, every text passes.
  return conversion_text_may_hold(query.text()) || query.some_message_may_hold(text);
}

}  // namespace lorevane::providers::kit::codex_rollout
