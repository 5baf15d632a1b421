#include "providers/antigravity/scan.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture.hpp"
#include "providers/antigravity/roots.hpp"
#include "providers/antigravity/state.hpp"

namespace lorevane::providers::antigravity {
namespace {
namespace fs = std::filesystem;
using testing::keys;
using testing::MonitorHome;

constexpr std::uint64_t kT0 = 1735689600000;  // the fixture's first time, in milliseconds

TEST(AntigravityScan, ConversationsFromTheBrainAndTheCache) {
  MonitorHome h;
  const fs::path root = h.root();
  const fs::path cache = token_monitor_cache_dir(root);
  auto state = scan_conversations(root);
  ASSERT_TRUE(state) << state.error();
  // Names with a space, a dot or a non-ASCII letter, linked folders and a
  // cache folder with only a manifest give nothing.
  EXPECT_EQ(keys(*state),
            (std::vector<std::string>{"conv-both", "conv-files", "conv-gone", "conv-litter", "conv-manifest", "conv-pb"}));
  EXPECT_FALSE(state->last_poll_at);

  struct Want {
    std::string id;
    std::string source;
    fs::path file_path;
    std::string label;
    std::string status;
    std::uint64_t last_modified;
    std::string mode;
    std::uint64_t total;
  };
  for (const auto& w : std::vector<Want>{
           // Counted from the cache, labelled from the brain; the manifest's
           // export is the latest time.
           {"conv-both", "rpc-artifact", cache / "conv-both", "Fix the build", "active", kT0 + 50'000, "reported", 190},
           // The .DS_Store's later time is no evidence; run.log's is, to the millisecond.
           {"conv-files", "filesystem", root / "brain/conv-files", "Plan", "active", kT0 + 300'250, "estimated",
            /* "No heading here\n##Not one either\n", "intro\n  # Plan  \n# Later\n", "log line\n" */ 17},
           {"conv-pb", "filesystem", root / "brain/conv-pb", "conv-pb", "active", kT0 + 400'000, "estimated", 0},
           {"conv-litter", "rpc-artifact", cache / "conv-litter", "conv-litter", "archived", kT0 + 500'000, "reported",
            150},
           // The cache's manifest is not used while the brain folder has no usage or steps.
           {"conv-manifest", "filesystem", root / "brain/conv-manifest", "Walk", "active", kT0 + 600'000, "estimated", 2},
           // A manifest time that is text reads as 0; the export is later than the file.
           {"conv-gone", "rpc-artifact", cache / "conv-gone", "conv-gone", "archived", kT0 + 800'000, "estimated",
            /* two lines of 22 and 39 bytes */ 16},
       }) {
    const auto& s = state->sessions.at(w.id);
    EXPECT_EQ(s.latest.source, w.source) << w.id;
    EXPECT_EQ(s.latest.file_path, w.file_path.string()) << w.id;
    EXPECT_EQ(s.latest.label, w.label) << w.id;
    EXPECT_EQ(status_text(s.lifecycle.status), w.status) << w.id;
    EXPECT_EQ(s.latest.last_modified_ms, w.last_modified) << w.id;
    EXPECT_EQ(s.signature, w.source + ":" + w.id + ":" + std::to_string(w.last_modified)) << w.id;
    EXPECT_EQ(s.latest.mode, w.mode) << w.id;
    EXPECT_EQ(s.latest.total_tokens, w.total) << w.id;
    EXPECT_EQ(s.lifecycle.archived_at.has_value(), w.status == "archived") << w.id;
  }
  const auto& both = state->sessions.at("conv-both").latest;
  EXPECT_EQ(both.input_tokens, 110u);
  EXPECT_EQ(both.output_tokens, 50u);
  EXPECT_EQ(*both.model_totals, (ModelTotals{{"unknown", 150}, {"quorel-summit-4-6-thinking", 40}}));
  EXPECT_EQ(both.message_count, 3u);
  EXPECT_EQ(both.evidence_count, 2u);
  EXPECT_EQ(state->sessions.at("conv-gone").latest.message_count, 1u);
}

TEST(AntigravityScan, ABrainFolderRemovedTurnsItsConversationArchived) {
  MonitorHome h;
  fs::remove_all(h.root() / "brain/conv-both");
  auto state = scan_conversations(h.root());
  ASSERT_TRUE(state) << state.error();
  const auto& s = state->sessions.at("conv-both");
  EXPECT_EQ(s.lifecycle.status, SessionLifecycleStatus::archived);
  EXPECT_EQ(s.latest.label, "conv-both");
  // Without the brain time the files and the manifest decide.
  EXPECT_EQ(s.lifecycle.archived_at, kT0 + 50'000);
}

TEST(AntigravityScan, EvidenceFilesInNameOrderDepthFirst) {
  MonitorHome h;
  const fs::path conv = h.root() / "brain/conv-files";
  std::vector<fs::path> files;
  ASSERT_TRUE(collect_evidence_files(conv, files));
  EXPECT_EQ(files, (std::vector<fs::path>{conv / "image.png", conv / "implementation_plan.md",
                                          conv / "notes/deep/run.log", conv / "task.md"}));
  // A missing folder is a read error naming it.
  files.clear();
  auto missing = collect_evidence_files(conv / "gone", files);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Failed to read " + (conv / "gone").string() + ": No such file or directory (os error 2)");
}

TEST(AntigravityScan, ManifestTimes) {
  MonitorHome h;
  const fs::path cache = token_monitor_cache_dir(h.root());
  struct Case {
    const char* name;
    std::string text;  // empty: no manifest
    std::uint64_t exported, server;
  };
  for (const auto& c : std::vector<Case>{
           {"both", R"({"exportedAt":5,"serverLastModifiedMs":6})", 5, 6},
           {"one missing, one text", R"({"exportedAt":"5"})", 0, 0},
           {"negative and fractional", R"({"exportedAt":-5,"serverLastModifiedMs":6.5})", 0, 0},
           {"not an object", "[1,2]", 0, 0},
           {"does not parse", R"({"exportedAt":5)", 0, 0},
           {"no manifest", "", 0, 0},
       }) {
    const fs::path folder = h.home.dir("manifests/" + std::string(c.name));
    if (!c.text.empty()) h.home.write("manifests/" + std::string(c.name) + "/manifest.json", c.text);
    auto m = read_cache_manifest(folder);
    EXPECT_EQ(m.exported_at, c.exported) << c.name;
    EXPECT_EQ(m.server_last_modified_ms, c.server) << c.name;
  }
  EXPECT_EQ(read_cache_manifest(cache / "conv-both").exported_at, kT0 + 50'000);
}

TEST(AntigravityScan, ConversationIds) {
  for (const char* id : {"abc", "A-b_9", "conv-both", "_"}) EXPECT_TRUE(is_conversation_id(id)) << id;
  for (const char* id : {"", "with space", "dot.name", "caf\u00e9", "a/b", "tab\t"}) EXPECT_FALSE(is_conversation_id(id)) << id;
}

// A folder no listing can open, even for root: its path is longer than the
// system takes (made step by step through descriptors, and removed so too).
class TooLongFolder {
 public:
  explicit TooLongFolder(const fs::path& base) : base_(base) {
    const std::string name(200, 'd');
    int fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i < 24; ++i) {
      ::mkdirat(fd, name.c_str(), 0755);
      int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
      fds_.push_back(fd);
      fd = next;
    }
    fds_.push_back(fd);
  }
  ~TooLongFolder() {
    const std::string name(200, 'd');
    ::close(fds_.back());
    fds_.pop_back();
    while (!fds_.empty()) {
      ::unlinkat(fds_.back(), name.c_str(), AT_REMOVEDIR);
      ::close(fds_.back());
      fds_.pop_back();
    }
  }

 private:
  fs::path base_;
  std::vector<int> fds_;
};

TEST(AntigravityScan, AnUnreadableSubFolderCostsOnlyItsConversation) {
  MonitorHome h;
  const fs::path conv = h.root() / "brain/conv-files";
  TooLongFolder deep(conv / "notes");
  ::testing::internal::CaptureStderr();
  auto loaded = load_state(h.ctx(), h.root());
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(keys(*loaded),
            (std::vector<std::string>{"conv-both", "conv-gone", "conv-litter", "conv-manifest", "conv-pb"}));
  EXPECT_NE(log.find("Skipping unreadable Antigravity conversation conv-files: Failed to read " + conv.string() +
                     "/notes/ddd"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("File name too long (os error 36)"), std::string::npos) << log;
}

TEST(AntigravityScan, AnUnlistableBrainOrCacheFailsTheScan) {
  struct Case {
    const char* name;
    const char* replaced;  // below the root, made a file
  };
  for (const auto& c : std::vector<Case>{{"brain", "brain"}, {"cache", ".token-monitor/rpc-cache/v1"}}) {
    MonitorHome h;
    const fs::path target = h.root() / c.replaced;
    fs::remove_all(target);
    h.home.write(fs::relative(target, h.home.home()), "not a folder");
    auto r = scan_conversations(h.root());
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), "Failed to read " + target.string() + ": Not a directory (os error 20)") << c.name;
    EXPECT_FALSE(load_state(h.ctx(), h.root())) << c.name << ": the editors are not tried";
  }
  // Neither folder at all: nothing, no error.
  MonitorHome h;
  fs::remove_all(h.root() / "brain");
  fs::remove_all(h.root() / ".token-monitor");
  auto none = scan_conversations(h.root());
  ASSERT_TRUE(none) << none.error();
  EXPECT_TRUE(none->sessions.empty());
}

}  // namespace
}  // namespace lorevane::providers::antigravity
