/*
 * Turns user feedback into a mail link or a prefilled new-issue link and hands it to the
 * platform's opener. The link builders are separate from the commands, so a link can be made
 * without opening anything. Both builders take their prefixes from one table and can append the
 * same system information to the body. The reader at the end converts the JSON argument into the
 * FeedbackData that the commands work on.
 */
#include "commands/feedback.hpp"

#include <sys/utsname.h>

#include <cstdlib>

#include "platform/opener.hpp"
#include "utils/text.hpp"

namespace lorevane::commands::feedback {
using utils::percent_encode;
namespace {

constexpr std::string_view kDefaultAddress = "feedback@lorevane.app";
constexpr std::string_view kNewIssuePage = "https://github.com/lorevane/lorevane/issues/new";
// Both limits count bytes of the raw input, before the prefix, the system information and the
// percent-encoding lengthen it. A letter such as "é" takes two bytes in UTF-8.
constexpr std::size_t kMaxSubjectBytes = 200;
constexpr std::size_t kMaxBodyBytes = 2000;

struct TypeLabels {
  std::string_view mail_prefix;
  std::string_view title_prefix;  // empty: the subject alone
  std::string_view label;         // empty: no label
};

// An unknown type is not an error: it falls through to the general feedback labels. The views
// point at string literals, so they stay valid after the return.
TypeLabels labels_for(std::string_view type) {
  if (type == "bug") return {"[Bug Report] ", "[Bug Report] ", "bug"};
  if (type == "feature") return {"[Feature Request] ", "[Feature Request] ", "enhancement"};
  if (type == "improvement") return {"[Improvement] ", "[Improvement] ", "enhancement"};
  return {"[Feedback] ", "", ""};
}

}  // namespace

SystemInfo system_info() {
  SystemInfo info{LOREVANE_VERSION, "linux", "Unknown", "x86_64"};
  struct utsname u {};
  // The preset "x86_64" stays when uname fails or reports an empty machine name.
  if (::uname(&u) == 0 && u.machine[0] != '\0') info.arch = u.machine;
  return info;
}

Json to_json(const SystemInfo& info) {
  Json j = Json::object();
  j["app_version"] = info.app_version;
  j["os_type"] = info.os_type;
  j["os_version"] = info.os_version;
  j["arch"] = info.arch;
  return j;
}

std::string feedback_address() {
  if (const char* env = std::getenv("FEEDBACK_EMAIL")) return env;
  return std::string(kDefaultAddress);
}

std::string feedback_mail_link(const FeedbackData& data, const std::string& address) {
  std::string body = data.body;
  if (data.include_system_info) {
    SystemInfo info = system_info();
    // The blank line and the dashes set the system information apart from the user's own text.
    body += "\n\n---\n";
    body += "System Information:\n";
    body += "App Version: " + info.app_version + "\n";
    body += "OS: " + info.os_type + " " + info.os_version + "\n";
    body += "Architecture: " + info.arch + "\n";
  }
  // With type "bug" and subject "Crash" this gives "[Bug Report] Crash".
  std::string subject = std::string(labels_for(data.feedback_type).mail_prefix) + data.subject;
  // The address comes from the environment: encoded, it cannot add query keys.
  return "mailto:" + percent_encode(address) + "?subject=" + percent_encode(subject) + "&body=" + percent_encode(body);
}

Result<std::string> new_issue_link(const std::optional<FeedbackData>& data) {
  if (!data) return std::string(kNewIssuePage);
  // Exactly 200 subject bytes pass and 201 are refused. The check comes before any text is built,
  // so the added system information cannot push a body over the limit.
  if (data->subject.size() > kMaxSubjectBytes || data->body.size() > kMaxBodyBytes) return Error{"Input too long"};
  TypeLabels labels = labels_for(data->feedback_type);
  std::string title = std::string(labels.title_prefix) + data->subject;
  std::string body = data->body;
  if (data->include_system_info) {
    SystemInfo info = system_info();
    body += "\n\n---\n**System Information**\n";
    body += "- App Version: " + info.app_version + "\n";
    body += "- OS: " + info.os_type + " " + info.os_version + "\n";
    body += "- Architecture: " + info.arch + "\n";
  }
  // Title and body are encoded separately, so "&" or "#" in the user's text stays part of the
  // value instead of ending it.
  std::string link = std::string(kNewIssuePage) + "?title=" + percent_encode(title) + "&body=" + percent_encode(body);
  // General feedback has no label, and the parameter is then left out rather than sent empty.
  if (!labels.label.empty()) link += "&labels=" + percent_encode(labels.label);
  return link;
}

Result<Json> send_feedback_cmd(const Args& args, App&) {
  auto data = args.required<FeedbackData>("feedback");
  auto opened = platform::open_uri(feedback_mail_link(data, feedback_address()));
  if (!opened) return Error{"Failed to open email client: " + opened.error()};
  return Json(nullptr);
}

Result<Json> open_github_issues_cmd(const Args& args, App&) {
  // The argument may be absent here, unlike in the mail command; the plain new-issue page is then
  // opened.
  auto data = args.optional<FeedbackData>("feedback");
  auto link = new_issue_link(data);
  // The length error goes back to the caller unchanged, and nothing is opened.
  if (!link) return std::move(link).take_error();
  auto opened = platform::open_uri(*link);
  if (!opened) return Error{"Failed to open GitHub: " + opened.error()};
  return Json(nullptr);
}

Result<Json> get_system_info_cmd(const Args&, App&) { return to_json(system_info()); }

}  // namespace lorevane::commands::feedback

namespace lorevane::utils::json_read {

// Accepts an object with named fields or an array of exactly four values. The array is read by
// position, so the order subject, body, include_system_info, feedback_type is part of the format.
commands::feedback::FeedbackData Reader<commands::feedback::FeedbackData>::read(const Json& v) {
  commands::feedback::FeedbackData d;
  if (v.is_array()) {
    if (v.size() != 4) throw ReadError(invalid_length(v.size(), "struct FeedbackData with 4 elements"));
    d.subject = utils::json_read::read<std::string>(v[0]);
    d.body = utils::json_read::read<std::string>(v[1]);
    d.include_system_info = utils::json_read::read<bool>(v[2]);
    d.feedback_type = utils::json_read::read<std::string>(v[3]);
    return d;
  }
  // Arrays have returned by now, so this turns away only values that are neither array nor object.
  if (!v.is_object()) throw ReadError(invalid_type(v, expected));
  d.subject = field<std::string>(v, "subject");
  d.body = field<std::string>(v, "body");
  d.include_system_info = field<bool>(v, "include_system_info");
  d.feedback_type = field<std::string>(v, "feedback_type");
  return d;
}

}  // namespace lorevane::utils::json_read
