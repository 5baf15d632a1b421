#pragma once
// What the statistics ask of one provider, as its own hooks receive it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/message.hpp"
#include "records/session.hpp"

#include "stats/rules.hpp"

namespace lorevane::stats {

// One project's figures of a provider other than the primary one.
struct ProviderProjectRequest {
  std::string_view provider;
  std::string_view project_path;
  StatsMode mode = StatsMode::billing_total;
  std::optional<std::string> start_date;
  std::optional<std::string> end_date;
  // The name the statistics give the project, set before a row's hook is asked.
  std::string project_name;
};

// What one provider adds to the global summary.
struct ProviderGlobalRequest {
  std::string_view provider;
  StatsMode mode = StatsMode::billing_total;
  DateWindow window;
  // The provider's statistics number, and whether its row leaves out its
  // user messages without usage.
  std::uint8_t number = 0;
  bool bare_user = false;
};

// One session's figures of a provider other than the primary one.
struct ProviderSessionRequest {
  std::string_view provider;
  std::string_view session_path;
  StatsMode mode = StatsMode::billing_total;
  DateWindow window;
};

// One session row of a project and the messages the statistics count of it.
struct SessionMessages {
  records::QuorelSession session;
  std::vector<records::QuorelMessage> messages;
};

}  // namespace lorevane::stats
