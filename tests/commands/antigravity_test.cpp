/*
 * Checks how a project's stored sessions are added up into one summary. A helper builds sessions
 * whose token fields follow from a single total, the test puts them in the state under chosen
 * keys, and the summary's counts, sums and row order are compared with numbers worked out by hand.
 */
#include "commands/antigravity.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lorevane::commands::antigravity {
namespace {
namespace ag = providers::antigravity;

// Input tokens are half the total and the other kinds are fixed, so sums over several sessions can
// be told apart: totals 30, 10 and 30 give 15 + 5 + 15 = 35 input and 3 * 4 = 12 reasoning tokens.
ag::PersistedSessionState session(std::string inner_id, std::uint64_t total, bool archived = false,
                                  std::size_t snapshots = 0) {
  ag::PersistedSessionState s;
  s.latest.session_id = std::move(inner_id);
  s.latest.label = "label";
  s.latest.input_tokens = total / 2;
  s.latest.output_tokens = 1;
  s.latest.cache_read_tokens = 2;
  s.latest.cache_write_tokens = 3;
  s.latest.reasoning_tokens = 4;
  s.latest.total_tokens = total;
  s.lifecycle.status = archived ? ag::SessionLifecycleStatus::archived : ag::SessionLifecycleStatus::active;
  s.lifecycle.last_seen_at = 7;
  s.snapshots.resize(snapshots);
  return s;
}

TEST(AntigravityProjectSummary, TotalsCountArchivedSessionsAndRowsGoByTokens) {
  ag::AntigravityState state;
  // Two sessions tie at 30 tokens and go in as b before a, so the expected order a, b shows that
  // ties do not follow insertion.
  state.sessions.emplace("b", session("b", 30));
  state.sessions.emplace("small", session("other-id", 10));
  state.sessions.emplace("a", session("a", 30, true, 3));
  const auto s = summarize_project(state);
  EXPECT_EQ(s.session_count, 3u);
  EXPECT_EQ(s.active_sessions, 2u);
  EXPECT_EQ(s.archived_sessions, 1u);
  EXPECT_EQ(s.snapshots_count, 3u);
  EXPECT_EQ(s.total_tokens, 70u);
  EXPECT_EQ(s.total_input_tokens, 35u);
  EXPECT_EQ(s.total_reasoning_tokens, 12u) << "the archived session counts in every total";
  ASSERT_EQ(s.sessions.size(), 3u);
  std::vector<std::string> ids;
  for (const auto& row : s.sessions) ids.push_back(row.session_id);
  EXPECT_EQ(ids, (std::vector<std::string>{"a", "b", "small"})) << "the map key, not the stored id";
  EXPECT_EQ(s.sessions[0].lifecycle, ag::SessionLifecycleStatus::archived);
  EXPECT_EQ(s.sessions[0].snapshots_count, 3u);
  EXPECT_EQ(s.sessions[2].total_tokens, 10u);
  EXPECT_EQ(summarize_project({}).session_count, 0u);
}

}  // namespace
}  // namespace lorevane::commands::antigravity
