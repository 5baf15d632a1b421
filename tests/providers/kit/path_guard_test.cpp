/*
 * Checks guard_store_path against a small tree of real files, links and a FIFO: which step refuses
 * a path, and what is returned when none does. The first test covers the default order of steps,
 * the second moves the link test behind containment, and the third covers failure details and the
 * overload that turns steps into caller-supplied wording. Refusals are compared by GuardStep, so a
 * path refused for the wrong reason fails too. Accepted paths are compared in canonical form.
 */
#include "providers/kit/path_guard.hpp"

#include <gtest/gtest.h>

#include "providers/kit/fixture_home.hpp"

namespace lorevane::providers::kit {
namespace {
namespace fs = std::filesystem;

class PathGuard : public testing::Test {
 protected:
  // Link targets are relative to the folder that holds the link: from store/sessions,
  // "../../elsewhere" climbs past store and lands in elsewhere, outside the root, while "s1" stays
  // within it.
  void SetUp() override {
    home_.write("store/sessions/s1/log.jsonl", "{}\n");
    // The sibling's name begins with the root's whole name, so a containment test that compared
    // plain text prefixes would accept it.
    home_.write("store/sessions2/x.jsonl", "{}\n");
    home_.write("elsewhere/secret.jsonl", "{}\n");
    home_.link("store/sessions/planted.jsonl", "../../elsewhere/secret.jsonl");
    home_.link("store/sessions/out", "../../elsewhere");
    home_.link("store/sessions/alias", "s1");
    // The FIFO lies inside the root and resolves, so only the kind test is left to refuse it.
    home_.fifo("store/sessions/pipe");
  }
  fs::path root() const { return home_.at("store/sessions"); }
  std::string text(const char* rel) const { return home_.at(rel).string(); }

  fixtures::FixtureHome home_;
};

TEST_F(PathGuard, StepThatRefusesEachPath) {
  struct Case {
    std::string path;
    EntryKind kind;
    std::optional<GuardStep> refused;  // none: accepted
    const char* what;
  };
  // A link is refused as such only when it is the last component: alias/log.jsonl passes through a
  // link and is accepted, planted.jsonl is one and is refused. planted.jsonl also leads outside,
  // so its Link result shows that the link test comes first by default.
  const Case cases[] = {
      {text("store/sessions/s1/log.jsonl"), EntryKind::File, std::nullopt, "a file in the store"},
      {text("store/sessions"), EntryKind::Directory, std::nullopt, "the root itself"},
      {text("store/sessions/alias/log.jsonl"), EntryKind::File, std::nullopt, "a linked folder that stays inside"},
      {text("store/sessions/s1/../s1/log.jsonl"), EntryKind::File, std::nullopt, "a parent step that stays inside"},
      {"store/sessions/s1/log.jsonl", EntryKind::File, GuardStep::NotAbsolute, "a relative text"},
      {"", EntryKind::Any, GuardStep::NotAbsolute, "the empty text"},
      {text("store/sessions/planted.jsonl"), EntryKind::File, GuardStep::Link, "a planted link"},
      {text("store/sessions/out/secret.jsonl"), EntryKind::File, GuardStep::Outside, "a linked folder leading out"},
      {text("store/sessions2/x.jsonl"), EntryKind::File, GuardStep::Outside, "the sibling sessions2"},
      {text("store/sessions/../sessions2/x.jsonl"), EntryKind::File, GuardStep::Outside, "a parent step leading out"},
      {text("store/sessions/missing.jsonl"), EntryKind::File, GuardStep::PathUnresolved, "a missing file"},
      {text("store/sessions/pipe"), EntryKind::File, GuardStep::WrongKind, "a FIFO"},
      {text("store/sessions/s1"), EntryKind::File, GuardStep::WrongKind, "a folder where a file is wanted"},
      {text("store/sessions/s1/log.jsonl"), EntryKind::Directory, GuardStep::WrongKind, "a file where a folder is wanted"},
  };
  for (const auto& c : cases) {
    auto got = guard_store_path(c.path, root(), c.kind);
    if (!c.refused) {
      // The assertion ends the test on a refusal, because the next lines dereference the result.
      ASSERT_TRUE(got) << c.what;
      EXPECT_EQ(got->root, fs::canonical(root())) << c.what;
      // The result is the resolved path, not the text given: alias/log.jsonl comes back as
      // s1/log.jsonl.
      EXPECT_EQ(got->path, fs::canonical(c.path)) << c.what;
    } else {
      ASSERT_FALSE(got) << c.what;
      EXPECT_EQ(got.failure().step, *c.refused) << c.what;
    }
  }
}

// With the link test after containment, a link is judged by where it leads first.
TEST_F(PathGuard, LinkTestAfterContainment) {
  // This link stays inside the root, so containment lets it through and the later link test still
  // has to refuse it.
  home_.link("store/sessions/inside.jsonl", "s1/log.jsonl");
  struct Case {
    const char* rel;
    GuardStep before;
    GuardStep after;
  };
  // Only planted.jsonl changes its step between the orders. Each row is refused in both, so
  // failure() is read directly.
  for (const auto& c : std::vector<Case>{
           {"store/sessions/planted.jsonl", GuardStep::Link, GuardStep::Outside},
           {"store/sessions/inside.jsonl", GuardStep::Link, GuardStep::Link},
           {"store/sessions/missing.jsonl", GuardStep::PathUnresolved, GuardStep::PathUnresolved},
       }) {
    EXPECT_EQ(guard_store_path(text(c.rel), root(), EntryKind::File).failure().step, c.before) << c.rel;
    EXPECT_EQ(guard_store_path(text(c.rel), root(), EntryKind::File, LinkTest::AfterContainment).failure().step,
              c.after)
        << c.rel;
  }
}

TEST_F(PathGuard, ResolutionFailuresCarryTheSystemTextAndReadersWordThem) {
  auto missing = guard_store_path(text("store/sessions/missing.jsonl"), root(), EntryKind::File);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.failure().system_error, "No such file or directory (os error 2)");

  // The file exists here and only the root is gone, which must be reported as the root's failure
  // and not the path's.
  auto no_root = guard_store_path(text("store/sessions/s1/log.jsonl"), home_.at("gone"), EntryKind::File);
  ASSERT_FALSE(no_root);
  EXPECT_EQ(no_root.failure().step, GuardStep::RootUnresolved);

  // The two resolution texts end in a colon and a space because the system's error text is
  // appended to them; "is outside" is returned as it stands.
  const GuardTexts texts{"must be absolute", "is a link", "Failed to resolve root: ", "Failed to resolve path: ",
                         "is outside", "is not a file"};
  auto worded = guard_store_path(text("store/sessions/missing.jsonl"), root(), EntryKind::File, texts);
  ASSERT_FALSE(worded);
  EXPECT_EQ(worded.error(), "Failed to resolve path: No such file or directory (os error 2)");
  EXPECT_EQ(guard_store_path(text("store/sessions2/x.jsonl"), root(), EntryKind::File, texts).error(), "is outside");
  auto fine = guard_store_path(text("store/sessions/alias/log.jsonl"), root(), EntryKind::File, texts);
  ASSERT_TRUE(fine);
  EXPECT_EQ(*fine, fs::canonical(text("store/sessions/s1/log.jsonl")));
}

}  // namespace
}  // namespace lorevane::providers::kit
