// The provider operations of OpenCode and Kilo Code: the errors without a
// store, the Kilo path translation and relabelling on the way in and out,
// and the child sessions of one session.
#include <gtest/gtest.h>

#include <functional>

#include "fixture_store.hpp"
#include "providers/kit/fixture_home.hpp"
#include "providers/opencode/kilo.hpp"
#include "providers/opencode/listing.hpp"
#include "providers/opencode/opencode.hpp"

namespace lorevane::providers::opencode {
namespace {
namespace fs = std::filesystem;
using kit::fixtures::FixtureHome;
using fixture::kFixtureBase;
using fixture::kKiloFixtureHome;
using fixture::kSchema;

// Turns a success into a fixed text, so a call that should have failed shows up as a plain
// mismatch and error() is not asked of a result that has none.
template <class T>
std::string error_of(const Result<T>& r) {
  return r ? std::string("(no error)") : r.error();
}

TEST(OpenCodeOperations, WithoutABaseFolderEachFailsWithItsText) {
  FixtureHome h;  // ~/.local/share holds neither store
  const auto ctx = h.context();
  struct Case {
    // The call is kept as a function and runs only in the loop below. The lambdas hold ctx by
    // reference, which works because ctx outlives the table.
    const char* what;
    std::function<std::string()> run;
    const char* want;
  };
  const Case cases[] = {
      {"OpenCode scan", [&] { return error_of(scan_projects(ctx)); }, "OpenCode base path not found"},
      {"OpenCode sessions", [&] { return error_of(load_sessions(ctx, "opencode://p", false)); }, "OpenCode not found"},
      {"OpenCode messages", [&] { return error_of(load_messages(ctx, "opencode://p/s")); }, "OpenCode not found"},
      {"OpenCode search", [&] { return error_of(search(ctx, "x", 10)); }, "OpenCode not found"},
      {"Kilo scan", [&] { return error_of(kilo::scan_projects(ctx)); }, "Kilo base path not found"},
      {"Kilo sessions", [&] { return error_of(kilo::load_sessions(ctx, "kilo://p", false)); }, "Kilo not found"},
      {"Kilo messages", [&] { return error_of(kilo::load_messages(ctx, "kilo://a")); }, "Kilo not found"},
      {"Kilo search", [&] { return error_of(kilo::search(ctx, "x", 10)); }, "Kilo not found"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.run(), c.want) << c.what;
  // The child session calls return a plain list with no place for an error, so a missing store
  // looks the same as a session without children.
  EXPECT_TRUE(subagent_sessions(ctx, "proj_1", "ses_1").empty());
  EXPECT_TRUE(kilo::subagent_sessions(ctx, "proj_k", "ses_k1").empty());
}

TEST(KiloPaths, TranslationAndErrorTexts) {
  const std::pair<const char*, const char*> to_opencode[] = {
      {"kilo://p1/s1", "opencode://p1/s1"}, {"kilo:/x", "kilo:/x"}, {"s1", "s1"},
      {"KILO://p1", "KILO://p1"},          {"x kilo://p1", "x kilo://p1"}, {"kilo://", "opencode://"},
  };
  for (const auto& [in, want] : to_opencode) EXPECT_EQ(kilo::to_opencode_path(in), want) << in;
  // The way back follows the same rule, so a real folder such as /w/kite passes through unchanged.
  const std::pair<const char*, const char*> to_kilo[] = {
      {"opencode://p1", "kilo://p1"}, {"/w/kite", "/w/kite"}, {"opencode:/p1", "opencode:/p1"}};
  for (const auto& [in, want] : to_kilo) EXPECT_EQ(kilo::to_kilo_path(in), want) << in;

  // Unlike the path functions, this one replaces anywhere in the text, both the name and the
  // scheme, because an error quotes the path behind its own words.
  EXPECT_EQ(kilo::rewrite_error("Invalid OpenCode session path: opencode://a"),
            "Invalid Kilo Code session path: kilo://a");
  // Every occurrence, and the scheme after the name.
  EXPECT_EQ(kilo::rewrite_error("OpenCode, OpenCode: opencode://a opencode://b"),
            "Kilo Code, Kilo Code: kilo://a kilo://b");
}

TEST(KiloRelabelling, ChangesOnlyTheProviderAndThePaths) {
  records::QuorelProject plain;
  plain.path = "/w/kite";
  // Given the scheme on purpose: actual_path must stay untouched even when it looks like something
  // to translate.
  plain.actual_path = "opencode://kept";
  plain.provider = "opencode";
  auto project = kilo::relabel_project(plain);
  EXPECT_EQ(project.path, "/w/kite");
  EXPECT_EQ(project.actual_path, "opencode://kept");
  EXPECT_EQ(project.provider, "kilo");

  records::QuorelSession session;
  // session_id and file_path both carry the scheme and are translated. actual_session_id is the
  // bare id and must stay equal to the stored one.
  session.session_id = "opencode://ses_1";
  session.file_path = "opencode://p/ses_1";
  session.actual_session_id = "ses_1";
  session.provider = "opencode";
  auto relabelled = kilo::relabel_session(session);
  EXPECT_EQ(relabelled.session_id, "kilo://ses_1");
  EXPECT_EQ(relabelled.file_path, "kilo://p/ses_1");
  EXPECT_EQ(relabelled.actual_session_id, "ses_1");
  EXPECT_EQ(relabelled.provider, "kilo");

  std::vector<records::QuorelMessage> messages(2);
  // The second message gets no provider here and must still come out as kilo, so the label is set
  // whatever was there before.
  messages[0].provider = "opencode";
  messages[1].session_id = "opencode://s";
  auto out = kilo::relabel_messages(messages);
  ASSERT_EQ(out.size(), 2u);
  for (const auto& m : out) EXPECT_EQ(m.provider, "kilo");
  // A message's session_id is not translated, in contrast to a session's. Whoever changes one of
  // the two functions should not copy the rule to the other.
  EXPECT_EQ(out[1].session_id, "opencode://s");
}

TEST(KiloOperations, ReadTheKiloStoreAndAnswerInKiloTerms) {
  const auto ctx = fixture_context(kKiloFixtureHome);
  auto projects = kilo::scan_projects(ctx);
  ASSERT_TRUE(projects) << projects.error();
  ASSERT_EQ(projects->size(), 1u);
  // path is the key to pass back into load_sessions, made of scheme and project id, while
  // actual_path is the project's folder on disk.
  EXPECT_EQ((*projects)[0].path, "kilo://proj_k");
  EXPECT_EQ((*projects)[0].actual_path, "/w/kite");
  EXPECT_EQ((*projects)[0].provider, "kilo");

  // With and without the scheme, and in OpenCode's form, which the reader takes too.
  for (const char* key : {"kilo://proj_k", "proj_k", "opencode://proj_k"}) {
    auto sessions = kilo::load_sessions(ctx, key, true);
    ASSERT_TRUE(sessions) << key << ": " << sessions.error();
    std::vector<std::string> paths;
    for (const auto& s : *sessions) {
      // Ties the two ids together: the public one is the stored one with Kilo's scheme in front,
      // whichever form of key was asked for.
      EXPECT_EQ(s.session_id, "kilo://" + s.actual_session_id);
      EXPECT_EQ(s.provider, "kilo");
      paths.push_back(s.file_path);
    }
    // The comparison includes the order, so all three keys must give the same four sessions in the
    // same sequence.
    EXPECT_EQ(paths, (std::vector<std::string>{"kilo://proj_k/ses_k3", "kilo://proj_k/ses_k2", "kilo://proj_k/ses_k1",
                                               "kilo://proj_k/ses_ks"}))
        << key;
  }

  auto messages = kilo::load_messages(ctx, "kilo://proj_k/ses_k1");
  ASSERT_TRUE(messages) << messages.error();
  ASSERT_EQ(messages->size(), 2u);
  for (const auto& m : *messages) {
    EXPECT_EQ(m.provider, "kilo");
    EXPECT_EQ(m.session_id, "ses_k1");
  }
  // A text that names an OpenCode path keeps it.
  EXPECT_EQ((*messages)[0].content->at(0).at("text"), "Is opencode://proj_k/ses_k1 the kite session?");
  auto stored = kilo::load_messages(ctx, "kilo://proj_k/ses_ks");
  ASSERT_TRUE(stored) << stored.error();
  ASSERT_EQ(stored->size(), 1u);
  EXPECT_EQ((*stored)[0].provider, "kilo");

  // The query runs over the whole Kilo store, so the hits need not belong to one session; each
  // must have been relabelled.
  auto hits = kilo::search(ctx, "kite", 10);
  ASSERT_TRUE(hits) << hits.error();
  EXPECT_EQ(hits->size(), 3u);
  for (const auto& m : *hits) EXPECT_EQ(m.provider, "kilo");

  // The reader's errors come back in Kilo's words and scheme.
  EXPECT_EQ(error_of(kilo::load_messages(ctx, "kilo://a")), "Invalid Kilo Code session path: kilo://a");
  EXPECT_EQ(error_of(kilo::load_sessions(ctx, "kilo://a/b", false)), "Invalid Kilo Code project path: kilo://a/b");
  // Kilo's store alone: OpenCode's operations find nothing there.
  EXPECT_EQ(error_of(scan_projects(ctx)), "OpenCode base path not found");
}

TEST(KiloOperations, DetectionWantsItsDatabase) {
  // Goes through the reader in parts() instead of the free functions used above, so it also checks
  // that the reader is set there.
  const auto info = kilo::parts().reader->detect(fixture_context(kKiloFixtureHome));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->id, "kilo");
  EXPECT_EQ(info->display_name, "Kilo Code");
  EXPECT_TRUE(info->is_available);
}

// Keeps the order of the children, which the tests below compare as well.
std::vector<std::string> ids(const std::vector<OpenCodeChildSession>& children) {
  std::vector<std::string> out;
  for (const auto& c : children) out.push_back(c.id);
  return out;
}

TEST(OpenCodeChildSessions, ChildrenOfOneSessionNewestFirst) {
  auto children = load_child_sessions(kFixtureBase, "opencode.db", "proj_1", "ses_1");
  ASSERT_EQ(children.size(), 2u);
  // The fields are id, title, creation time, update time and message count. A title of blanks is
  // kept as stored, and a session with no messages is still listed. This one was created 200 ms
  // after ses_child_a and so comes first.
  EXPECT_EQ(children[0], (OpenCodeChildSession{"ses_child_b", "   ", "2024-05-01T10:20:30.423+00:00",
                                               "2024-05-01T10:20:30.523+00:00", 0}));
  EXPECT_EQ(children[1], (OpenCodeChildSession{"ses_child_a", "Check the burrow tests",
                                               "2024-05-01T10:20:30.223+00:00", "2024-05-01T10:20:30.323+00:00", 2}));
  // The entries of both variants read their own base folder and database.
  FixtureHome h;
  // create_directory_symlink does not create parent folders, so .local/share has to exist first.
  // The link then puts the fixture store where the OpenCode entry looks for it.
  fs::create_directories(h.at(".local/share"));
  fs::create_directory_symlink(kFixtureBase, h.at(".local/share/opencode"));
  EXPECT_EQ(ids(subagent_sessions(h.context(), "proj_1", "ses_1")), (std::vector<std::string>{"ses_child_b", "ses_child_a"}));
  // The same home has no Kilo store, so the same ids give nothing here: the Kilo entry does not
  // fall back to OpenCode's folder.
  EXPECT_TRUE(kilo::subagent_sessions(h.context(), "proj_1", "ses_1").empty());
  EXPECT_EQ(ids(kilo::subagent_sessions(fixture_context(kKiloFixtureHome), "proj_k", "ses_k1")),
            (std::vector<std::string>{"ses_k3", "ses_k2"}));
}

TEST(OpenCodeChildSessions, WhatIsNotAChildOrCannotBeReadIsLeftOut) {
  FixtureHome h;
  // c_old is the ordinary child, and the other rows each depart from it in what decides their
  // fate: a NULL title, a time out of range, another project or another parent. The row parent has
  // no parent itself and must not be listed as its own child.
  h.sqlite("oc/opencode.db", std::string(kSchema) + R"(
    INSERT INTO session VALUES
      ('c_old', 'p1', 'parent', 'old', '/w', 1000, 2000),
      ('c_null', 'p1', 'parent', NULL, '/w', 3000, 3000),
      ('c_far', 'p1', 'parent', 'far', '/w', 8210298412800000, 5000),
      ('c_neg', 'p1', 'parent', 'negative', '/w', -1, 5000),
      ('c_other', 'p2', 'parent', 'other project', '/w', 4000, 4000),
      ('c_grand', 'p1', 'c_old', 'grandchild', '/w', 6000, 6000),
      ('parent', 'p1', NULL, 'parent', '/w', 0, 0);
    INSERT INTO message VALUES ('m1', 'c_old', 1000, '{}'), ('m2', 'c_old', 1500, '{}');)");
  const fs::path base = h.at("oc");
  auto children = load_child_sessions(base, "opencode.db", "p1", "parent");
  // Past the calendar keeps its row with an empty time; NULL titles and
  // negative times drop theirs; another project's and grandchildren are not listed.
  EXPECT_EQ(ids(children), (std::vector<std::string>{"c_far", "c_old"}));
  ASSERT_EQ(children.size(), 2u);
  EXPECT_EQ(children[0].time_created, "");
  // m1 and m2 both name c_old as their session, and the count is made per child.
  EXPECT_EQ(children[1].message_count, 2u);
  EXPECT_TRUE(load_child_sessions(base, "opencode.db", "p1", "c_far").empty());
  // c_old does have a child, c_grand, but in p1. Project and parent must both match, so asking
  // under p2 finds nothing.
  EXPECT_TRUE(load_child_sessions(base, "opencode.db", "p2", "c_old").empty());
  EXPECT_TRUE(load_child_sessions(base, "kilo.db", "p1", "parent").empty());
  // A missing database, a file that is no database and a database without the expected tables all
  // end in an empty list, not in an exception.
  h.write("broken/opencode.db", "not a database");
  EXPECT_TRUE(load_child_sessions(h.at("broken"), "opencode.db", "p1", "parent").empty());
  h.sqlite("tables/opencode.db", "CREATE TABLE other (x);");
  EXPECT_TRUE(load_child_sessions(h.at("tables"), "opencode.db", "p1", "parent").empty());
}

}  // namespace
}  // namespace lorevane::providers::opencode
