#pragma once
// The text screen of a search over rollouts read by this kit's rollout
// reader.
#include <string>
#include <string_view>

#include "providers/kit/text_screen.hpp"
#include "utils/result.hpp"

namespace lorevane::providers::kit::codex_rollout {

// A "compacted" line converts into "Conversation compacted" whatever its
// bytes hold, so a query that text holds passes every line.
class RolloutQuery : public TextScreen {
 public:
  static Result<RolloutQuery> build(std::string lowered);

 private:
  explicit RolloutQuery(TextScreen screen) : TextScreen(std::move(screen)) {}
};

// Whether a rollout's text could give a message whose content holds the
// query: some line may hold it, or the conversion's own texts could
// (conversion_text_may_hold).
bool text_may_hold(const RolloutQuery& query, std::string_view text);

}  // namespace lorevane::providers::kit::codex_rollout
