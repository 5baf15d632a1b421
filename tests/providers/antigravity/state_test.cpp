/*
 * Exercises the reading, merging and loading of monitor state over the folders a MonitorHome
 * holds. The archive and current-file readers are checked on their own, then through load_state,
 * which merges what they yield, turns to a conversation scan when that leaves no session, and
 * after that to the editor folders. A failing scan stops that chain. Some tests delete or add
 * files or change the environment midway, so the order of steps inside them matters.
 */
#include "providers/antigravity/state.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture.hpp"

namespace lorevane::providers::antigravity {
namespace {
namespace fs = std::filesystem;
using testing::keys;
using testing::MonitorHome;

// A missing key gives "(none)" instead of dereferencing the end iterator, so a lost session shows
// up as a readable mismatch.
std::string signature_of(const AntigravityState& s, const std::string& key) {
  auto it = s.sessions.find(key);
  return it == s.sessions.end() ? "(none)" : it->second.signature;
}

TEST(AntigravityState, ArchivesUniteInNameByteOrderAndTheCurrentFileWins) {
  MonitorHome h;
  const fs::path folder = h.at("roots/archives");
  // Read: 10, 9 (the digit 1 sorts first) and x.JSON; not the .bak, the
  // capitalised name, the folder, the link or the archive that fails to read.
  auto archives = read_archived_states(folder);
  // The indexing below needs three entries; an EXPECT here would let the test run on past the end
  // of a shorter list.
  ASSERT_EQ(archives.size(), 3u);
  EXPECT_EQ(keys(archives[0]), (std::vector<std::string>{"shared", "ten"}));
  EXPECT_EQ(keys(archives[1]), (std::vector<std::string>{"nine", "shared"}));
  EXPECT_EQ(keys(archives[2]), (std::vector<std::string>{"upper"}));

  // "shared" is in the first two archives. With no current state to override it, the one later in
  // the list wins, hence "archive-9".
  auto without_current = merge_states(archives, std::nullopt);
  EXPECT_EQ(signature_of(without_current, "shared"), "archive-9");
  EXPECT_FALSE(without_current.last_poll_at) << "an archive's poll time is never used";

  auto loaded = load_state(h.ctx(), folder);
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(keys(*loaded), (std::vector<std::string>{"nine", "now", "shared", "ten", "upper"}));
  EXPECT_EQ(signature_of(*loaded, "shared"), "current");
  EXPECT_EQ(loaded->sessions.at("shared").latest.session_id, "shared") << "the current record whole";
  // Archive poll times are dropped in the merge, so 500 has to come from the current file.
  EXPECT_EQ(loaded->last_poll_at, 500u);
}

TEST(AntigravityState, CurrentFilesThatAreNoStateCountAsAbsent) {
  MonitorHome h;
  struct Case {
    const char* folder;
    bool read;
  };
  for (const auto& c : std::vector<Case>{
           {"roots/second-value", false},
           {"roots/other-text", false},
           {"roots/linked", false},
           {"roots/broken-current", false},
           {"roots/spaces", true},
           {"roots/missing", false},
       }) {
    EXPECT_EQ(read_current_state(h.at(c.folder)).has_value(), c.read) << c.folder;
  }
  // The archives stand in for a current file that does not parse.
  auto broken = load_state(h.ctx(), h.at("roots/broken-current"));
  ASSERT_TRUE(broken) << broken.error();
  EXPECT_EQ(keys(*broken), (std::vector<std::string>{"kept"}));
  // The surviving session came from an archive, and archives contribute no poll time, so this
  // stays empty.
  EXPECT_FALSE(broken->last_poll_at);
}

TEST(AntigravityState, StateFileErrorsNameThePath) {
  MonitorHome h;
  const fs::path missing = h.at("roots/none.json");
  auto r = read_state_file(missing);
  ASSERT_FALSE(r);
  // Compared whole, down to the system's text and number. The parse failure below is matched by
  // prefix instead, because the parser's own wording follows the path.
  EXPECT_EQ(r.error(), "Failed to read " + missing.string() + ": No such file or directory (os error 2)");

  const fs::path trailing = h.at("roots/other-text/monitor-state.json");
  r = read_state_file(trailing);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Failed to parse " + trailing.string() + ": ")) << r.error();

  // 0xE9 opens a multi-byte sequence in UTF-8 but a quote follows, so the bytes are invalid
  // although the JSON around them is well formed. The "Failed to read" wording expected below
  // keeps this apart from a parse error.
  const fs::path latin1 = h.home.write("roots/latin1.json", "{\"sessions\":{},\"x\":\"caf\xE9\"}");
  r = read_state_file(latin1);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Failed to read " + latin1.string() + ": stream did not contain valid UTF-8");
}

TEST(AntigravityState, LoadingFallsBackFromStateToScanToEditors) {
  MonitorHome h;
  // An empty session map: the conversation scan decides.
  auto scanned = load_state(h.ctx(), h.at("roots/empty-sessions"));
  ASSERT_TRUE(scanned) << scanned.error();
  EXPECT_EQ(keys(*scanned), (std::vector<std::string>{"conv-here"}));
  EXPECT_EQ(scanned->sessions.at("conv-here").latest.source, "filesystem");

  // Nothing in the root: the first editor folder with a session.
  auto first_editor = load_state(h.ctx(), h.at("roots/second-value"));
  ASSERT_TRUE(first_editor) << first_editor.error();
  EXPECT_EQ(keys(*first_editor), (std::vector<std::string>{"editor-a"}));
  // The editor's state comes over with its own poll time, not just its sessions.
  EXPECT_EQ(first_editor->last_poll_at, 11u);

  // A root that does not exist goes to the editors straight away.
  fs::remove(h.at(".config/EditorA/User/globalStorage/ext.one/monitor-state.json"));
  // With the first editor's file removed, the search moves on to the next editor, whose two
  // sessions arrive together.
  auto missing_root = load_state(h.ctx(), h.at("roots/missing"));
  ASSERT_TRUE(missing_root) << missing_root.error();
  EXPECT_EQ(keys(*missing_root), (std::vector<std::string>{"editor-b", "editor-b-old"}));

  // Nothing anywhere: an empty state, no error.
  h.home.set_env("XDG_CONFIG_HOME", h.at("roots/project").string());
  // XDG_CONFIG_HOME now points away from .config, so the sessions of the second editor, still on
  // disk, are out of reach.
  auto empty = load_state(h.ctx(), h.at("roots/missing"));
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_TRUE(empty->sessions.empty());
  EXPECT_FALSE(empty->last_poll_at);
}

TEST(AntigravityState, AScanErrorEndsTheLoadBeforeTheEditors) {
  MonitorHome h;
  const fs::path root = h.at("roots/second-value");
  // A brain that exists but is no folder cannot be listed.
  h.home.write("roots/second-value/brain", "not a folder");
  auto r = load_state(h.ctx(), root);
  // The same root falls through to an editor in the test above, so the file named brain makes the
  // difference: a failed listing is reported, not taken as a scan that found nothing.
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Failed to read " + (root / "brain").string() + ": Not a directory (os error 20)");
}

}  // namespace
}  // namespace lorevane::providers::antigravity
