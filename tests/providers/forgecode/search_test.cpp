#include "providers/forgecode/search.hpp"

#include <gtest/gtest.h>

#include "providers/kit/fixture_home.hpp"

namespace lorevane::providers::forgecode {
namespace {
using kit::fixtures::FixtureHome;
using records::QuorelMessage;

std::vector<std::string> uuids(const std::vector<QuorelMessage>& hits) {
  std::vector<std::string> out;
  for (const auto& m : hits) out.push_back(m.uuid.substr(m.uuid.find("conversation/") + 13));
  return out;
}

// Conversations `new` (three hits), `mid` (one, and one only in its model
// name) and `old` (one), stored out of time order.
const char* kRows =
    "CREATE TABLE conversations (conversation_id TEXT, workspace_id TEXT, context TEXT, created_at TEXT, "
    "updated_at TEXT);"
    "INSERT INTO conversations VALUES ('old', 'ws', '[{\"role\": \"user\", \"content\": \"an otter\"}]', "
    "'2024-01-01T00:00:00Z', NULL);"
    "INSERT INTO conversations VALUES ('new', 'ws', '{\"messages\": [{\"role\": \"user\", \"content\": \"OTTER one\"},"
    " {\"role\": \"assistant\", \"content\": \"no\"}, {\"role\": \"user\", \"content\": \"otter two\"},"
    " {\"role\": \"user\", \"content\": \"Ötter otter three\"}]}', '2024-01-01T00:00:00Z', '2024-03-01T00:00:00Z');"
    "INSERT INTO conversations VALUES ('mid', 'ws', '[{\"role\": \"assistant\", \"content\": \"plain\", "
    "\"model\": \"otter-model\"}, {\"role\": \"user\", \"content\": \"ötter\"}]', '2024-02-01T00:00:00Z', NULL);"
    "INSERT INTO conversations VALUES ('nul', NULL, '[{\"content\": \"otter\"}]', NULL, '2030-01-01T00:00:00Z');"
    "INSERT INTO conversations VALUES ('bad', 'ws', 'otter, not json', NULL, '2030-01-01T00:00:00Z');";

TEST(ForgecodeSearch, NewestConversationFirstUpToTheLimit) {
  FixtureHome h;
  h.sqlite(".forge/.forge.db", kRows);
  struct Case {
    const char* query;
    std::uint64_t limit;
    std::vector<std::string> hits;
  };
  const std::vector<Case> cases = {
      {"otter", 100, {"new/message/0", "new/message/2", "new/message/3", "old/message/0"}},
      // The limit is reached inside the newest conversation.
      {"otter", 2, {"new/message/0", "new/message/2"}},
      {"otter", 0, {}},
      // Both sides in Unicode lower case; a text in the model name only is no hit.
      {"ÖTTER", 100, {"new/message/3", "mid/message/1"}},
      // An empty query is in every text.
      {"", 3, {"new/message/0", "new/message/1", "new/message/2"}},
  };
  for (const auto& c : cases) {
    auto hits = search(h.context(), c.query, c.limit);
    ASSERT_TRUE(hits) << hits.error();
    EXPECT_EQ(uuids(*hits), c.hits) << c.query << " " << c.limit;
  }
  // A hit is the message as the load gives it.
  auto one = search(h.context(), "three", 10);
  ASSERT_TRUE(one) << one.error();
  ASSERT_EQ(one->size(), 1u);
  EXPECT_EQ(one->front().timestamp, "2024-03-01T00:00:00+00:00");
  EXPECT_EQ(one->front().session_id, "new");
}

TEST(ForgecodeSearch, RowIdOrderWithoutAnUpdateColumnAndUnreadableRowsSkipped) {
  FixtureHome h;
  h.sqlite(".forge/.forge.db",
           "CREATE TABLE conversations (conversation_id TEXT, workspace_id TEXT, context BLOB, created_at TEXT);"
           "INSERT INTO conversations VALUES ('a', 'ws', '[{\"content\": \"otter a\"}]', '2030-01-01T00:00:00Z');"
           "INSERT INTO conversations VALUES ('b', 'ws', X'FF', '2020-01-01T00:00:00Z');"
           "INSERT INTO conversations VALUES ('c', 'ws', '[{\"content\": \"otter c\"}]', '2020-01-01T00:00:00Z');");
  auto hits = search(h.context(), "otter", 10);
  ASSERT_TRUE(hits) << hits.error();
  EXPECT_EQ(uuids(*hits), (std::vector<std::string>{"c/message/0", "a/message/0"}));
}

TEST(ForgecodeSearch, OnlyAMissingFolderIsAnError) {
  FixtureHome h;
  EXPECT_EQ(search(h.context(), "otter", 10).error(), "ForgeCode not found");
  h.dir(".forge");
  EXPECT_TRUE(search(h.context(), "otter", 10)->empty());
  h.sqlite(".forge/.forge.db", "CREATE TABLE conversations (conversation_id TEXT, workspace_id TEXT, title TEXT);");
  EXPECT_TRUE(search(h.context(), "otter", 10)->empty());
}

}  // namespace
}  // namespace lorevane::providers::forgecode
