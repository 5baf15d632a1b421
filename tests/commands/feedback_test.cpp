/*
 * Pins down, byte for byte, the percent-encoded text of two links built from the same
 * FeedbackData: a mailto link and a new-issue URL. The builders treat an unknown type differently,
 * and the issue builder can refuse its input. System info and the recipient address are tested
 * apart, the address through an environment variable.
 */
#include "commands/feedback.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace lorevane::commands::feedback {
namespace {

struct MailCase {
  std::string type;
  std::string subject_part;
};

TEST(MailLink, SubjectPrefixFollowsTheTypeExactly) {
  // The type is compared with case, so "Bug" falls back to "[Feedback]" just as an empty type
  // does.
  const MailCase cases[] = {{"bug", "%5BBug%20Report%5D%20S"},
                            {"feature", "%5BFeature%20Request%5D%20S"},
                            {"improvement", "%5BImprovement%5D%20S"},
                            {"Bug", "%5BFeedback%5D%20S"},
                            {"", "%5BFeedback%5D%20S"}};
  for (const auto& c : cases) {
    FeedbackData d{"S", "b", false, c.type};
    EXPECT_EQ(feedback_mail_link(d, "a@b"), "mailto:a%40b?subject=" + c.subject_part + "&body=b") << c.type;
  }
}

TEST(MailLink, AddressCannotAddQueryKeys) {
  FeedbackData d{"s", "b", false, ""};
  EXPECT_EQ(feedback_mail_link(d, "x@y?cc=evil@z&"), "mailto:x%40y%3Fcc%3Devil%40z%26?subject=%5BFeedback%5D%20s&body=b");
}

TEST(MailLink, EmptyAddressAndSystemInfo) {
  FeedbackData d{"Hi there", "a&b\n", false, "other"};
  EXPECT_EQ(feedback_mail_link(d, ""), "mailto:?subject=%5BFeedback%5D%20Hi%20there&body=a%26b%0A");
  d.include_system_info = true;
  auto link = feedback_mail_link(d, "");
  // The body's own newline is kept, so with the two put before the rule there are three %0A ahead
  // of ---.
  EXPECT_NE(link.find("a%26b%0A%0A%0A---%0ASystem%20Information%3A%0AApp%20Version%3A%20"), std::string::npos) << link;
  EXPECT_NE(link.find("OS%3A%20linux%20Unknown%0A"), std::string::npos) << link;
}

TEST(IssueLink, LimitsAreInBytesAndInclusive) {
  // Both fields sit exactly on their limits, 200 and 2000; the system info asked for here does not
  // count against the body.
  FeedbackData d{std::string(200, 'x'), std::string(2000, 'y'), true, "bug"};
  EXPECT_TRUE(new_issue_link(d).ok());
  d.subject.push_back('x');
  EXPECT_EQ(new_issue_link(d).error(), "Input too long");
  d.subject.pop_back();
  d.body.push_back('y');
  EXPECT_EQ(new_issue_link(d).error(), "Input too long");
  // Multi-byte characters count by their bytes.
  FeedbackData wide{std::string(67 * 3, 'x'), "", false, ""};
  EXPECT_EQ(new_issue_link(wide).error(), "Input too long");
}

TEST(IssueLink, TitleAndLabel) {
  auto bare = new_issue_link(std::nullopt);
  ASSERT_TRUE(bare.ok());
  EXPECT_EQ(bare->find('?'), std::string::npos);
  EXPECT_TRUE(bare->ends_with("/issues/new"));

  auto bug = new_issue_link(FeedbackData{"t", "b", false, "bug"});
  EXPECT_TRUE(bug->ends_with("/issues/new?title=%5BBug%20Report%5D%20t&body=b&labels=bug")) << *bug;
  // An unknown type gets neither a title prefix nor a labels key here, unlike the mail link with
  // its "[Feedback]".
  auto other = new_issue_link(FeedbackData{"t", "b", false, "Bug"});
  EXPECT_TRUE(other->ends_with("/issues/new?title=t&body=b")) << *other;
  auto feature = new_issue_link(FeedbackData{"t", "b", true, "feature"});
  EXPECT_NE(feature->find("&labels=enhancement"), std::string::npos);
  EXPECT_NE(feature->find("b%0A%0A---%0A%2A%2ASystem%20Information%2A%2A%0A-%20App%20Version"), std::string::npos);
}

TEST(SystemInfoTest, FieldsInOrder) {
  auto j = to_json(system_info());
  std::vector<std::string> keys;
  // Sorted keys would put arch second, so this order holds only while Json iterates in insertion
  // order.
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"app_version", "os_type", "os_version", "arch"}));
  EXPECT_EQ(j["os_type"], "linux");
  EXPECT_EQ(j["app_version"], LOREVANE_VERSION);
}

TEST(FeedbackAddress, EnvironmentOverridesEvenWhenEmpty) {
  // Set but empty counts as set; the built-in address is the answer when the variable is absent.
  setenv("FEEDBACK_EMAIL", "", 1);
  EXPECT_EQ(feedback_address(), "");
  setenv("FEEDBACK_EMAIL", "me@x", 1);
  EXPECT_EQ(feedback_address(), "me@x");
  unsetenv("FEEDBACK_EMAIL");
  EXPECT_FALSE(feedback_address().empty());
}

}  // namespace
}  // namespace lorevane::commands::feedback
