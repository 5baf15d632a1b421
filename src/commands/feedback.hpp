#pragma once
// Feedback mail, the new-issue page and the system information.
#include <optional>
#include <string>

#include "app.hpp"

namespace lorevane::commands::feedback {

struct FeedbackData {
  std::string subject;
  std::string body;
  bool include_system_info = false;
  std::string feedback_type;
};

struct SystemInfo {
  std::string app_version;
  std::string os_type;
  std::string os_version;
  std::string arch;
};

SystemInfo system_info();
Json to_json(const SystemInfo& info);

// The links the commands hand to the opener.
std::string feedback_mail_link(const FeedbackData& data, const std::string& address);
// Error "Input too long" when the subject or body is over its limit.
Result<std::string> new_issue_link(const std::optional<FeedbackData>& data);

// The feedback address: FEEDBACK_EMAIL when set (even empty), else the setting.
std::string feedback_address();

Result<Json> send_feedback_cmd(const Args& args, App& app);
Result<Json> open_github_issues_cmd(const Args& args, App& app);
Result<Json> get_system_info_cmd(const Args& args, App& app);

}  // namespace lorevane::commands::feedback

namespace lorevane::utils::json_read {
template <>
struct Reader<commands::feedback::FeedbackData> {
  static constexpr std::string_view expected = "struct FeedbackData";
  static commands::feedback::FeedbackData read(const Json& v);
};
}  // namespace lorevane::utils::json_read
