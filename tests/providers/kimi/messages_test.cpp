#include "providers/kimi/messages.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "providers/kimi/store.hpp"
#include "providers/kit/fixture_home.hpp"

namespace lorevane::providers::kimi {
namespace {
namespace fs = std::filesystem;

const fs::path kFixture = fs::path(LOREVANE_FIXTURES_DIR) / "kimi";

struct Store {
  kit::fixtures::FixtureHome home;
  Store() {
    fs::copy(kFixture / "home", home.home(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    apply_fixture_mtimes(kFixture, home.home());
  }
  fs::path base() const { return fs::canonical(home.at(".kimi")); }
  fs::path session(const std::vector<Json>& records, const char* name = "t1") const {
    home.write_jsonl(fs::path(".kimi/sessions/tp") / name / "context.jsonl", records);
    return base() / "sessions/tp" / name;
  }
};

TEST(KimiMessages, ContentBlocks) {
  struct Case {
    const char* name;
    std::optional<Json> content;
    const char* blocks;
  };
  for (const auto& c : std::vector<Case>{
           {"absent", std::nullopt, "[]"},
           {"null", Json(), "[]"},
           {"a string", Json("hi"), R"([{"text":"hi","type":"text"}])"},
           {"a number", Json(42), R"([{"text":"42","type":"text"}])"},
           {"an object", Json{{"b", 1}, {"a", true}}, R"([{"text":"{\"b\":1,\"a\":true}","type":"text"}])"},
           {"parts: think loses its other keys, others pass unchanged",
            Json::parse(R"([{"type":"think","think":"plan","encrypted":"x"},{"type":"think"},
                            {"type":"text","text":"t","extra":1},"loose"])"),
            R"([{"thinking":"plan","type":"thinking"},{"thinking":"","type":"thinking"},)"
            R"({"type":"text","text":"t","extra":1},"loose"])"},
       }) {
    EXPECT_EQ(content_to_blocks(c.content ? &*c.content : nullptr).dump(), c.blocks) << c.name;
  }
}

TEST(KimiMessages, MessagesOfTheFixtureSession) {
  Store s;
  auto messages = load_cli_messages(s.base(), (s.base() / "sessions/3f9a/s1").string());
  ASSERT_TRUE(messages) << messages.error();
  ASSERT_EQ(messages->size(), 4u);
  std::vector<std::string> uuids, types;
  for (const auto& m : *messages) {
    uuids.push_back(m.uuid);
    types.push_back(m.type + "/" + m.role.value_or(""));
    EXPECT_EQ(m.session_id, "s1");
    EXPECT_EQ(m.timestamp, "2024-05-02T09:59:29.500+00:00");  // the first wire time, on every message
    EXPECT_EQ(m.provider, "kimi");
    EXPECT_FALSE(m.model);
  }
  // Bookkeeping records are not counted.
  EXPECT_EQ(uuids, (std::vector<std::string>{"s1-1", "s1-2", "s1-3", "s1-4"}));
  EXPECT_EQ(types, (std::vector<std::string>{"user/user", "assistant/assistant", "tool/tool", "assistant/assistant"}));
  EXPECT_EQ((*messages)[1].content->dump(),
            R"([{"thinking":"Look it up first.","type":"thinking"},{"text":"Let me read the notes.","type":"text"},)"
            R"({"id":"call-1","input":{"path":"otters.md"},"name":"ReadFile","type":"tool_use"}])");
  EXPECT_EQ((*messages)[2].content->dump(),
            R"([{"content":"Otters sleep in holts.","tool_use_id":"call-1","type":"tool_result"}])");

  // Without a wire log every message carries the context file's time.
  auto dated = load_cli_messages(s.base(), (s.base() / "sessions/3f9a/s2").string());
  ASSERT_TRUE(dated) << dated.error();
  for (const auto& m : *dated) EXPECT_EQ(m.timestamp, "2024-04-30T18:00:00+00:00");
}

TEST(KimiMessages, ToolCallsAndNumbering) {
  Store s;
  // The call shapes themselves are the kit's; here they land after the content.
  const Json assistant{
      {"role", "assistant"},
      {"content", nullptr},
      {"tool_calls",
       Json::array({Json{{"id", "a"}, {"function", {{"name", "Shell"}, {"arguments", "ls -la"}}}},
                    Json{{"name", "Own"}, {"function", {{"name", 5}}}}})}};
  fs::path folder = s.session({
      Json{{"role", "system"}, {"content", "rules"}},
      Json{{"role", "_checkpoint"}},
      assistant,
      Json{{"content", "no role"}},
      Json{{"role", "user"}, {"content", "hi"}, {"id", "u-own"}},
      Json{{"role", "tool"}, {"tool_call_id", 3}},
      Json{{"role", "assistant"}, {"content", "x"}, {"tool_calls", Json::array()}},
  });
  auto messages = load_cli_messages(s.base(), folder.string());
  ASSERT_TRUE(messages) << messages.error();
  ASSERT_EQ(messages->size(), 4u);
  // "system" and a missing role give no message but count; "_" roles do neither.
  EXPECT_EQ((*messages)[0].uuid, "t1-2");
  EXPECT_EQ((*messages)[1].uuid, "u-own");
  EXPECT_EQ((*messages)[2].uuid, "t1-5");
  EXPECT_EQ((*messages)[3].uuid, "t1-6");
  EXPECT_EQ((*messages)[0].content->dump(),
            R"([{"id":"a","input":{"input":"ls -la"},"name":"Shell","type":"tool_use"},)"
            R"({"id":"","input":null,"name":"tool","type":"tool_use"}])");
  EXPECT_EQ((*messages)[2].content->dump(), R"([{"content":null,"tool_use_id":"","type":"tool_result"}])");
  EXPECT_EQ((*messages)[3].content->dump(), R"([{"text":"x","type":"text"}])");
}

TEST(KimiMessages, SessionPathsThatAreRefused) {
  Store s;
  const fs::path b = s.base();
  s.home.write(".kimi/sessions/tp/afile", "x");
  s.home.dir(".kimi/sessions/tp/nocontext");
  s.home.link(".kimi/sessions/tp/inlink", b / "sessions/3f9a/s1");
  s.home.link(".kimi/sessions/tp/outlink", s.home.at("outside/kimi/s9"));
  s.home.dir(".kimi/sessions/tp/ctxlink");
  s.home.link(".kimi/sessions/tp/ctxlink/context.jsonl", b / "sessions/3f9a/s1/context.jsonl");
  struct Case {
    std::string path;
    std::string error;
  };
  for (const auto& c : std::vector<Case>{
           {"sessions/3f9a/s1", "Kimi session path is outside Kimi base path"},
           {s.home.at("outside/kimi/s9").string(), "Kimi session path is outside Kimi base path"},
           {(b / "sessions/tp/outlink").string(), "Kimi session path is outside Kimi base path"},
           {(b / "sessions/tp/inlink").string(), "Kimi session path is not a directory"},
           {(b / "sessions/tp/afile").string(), "Kimi session path is not a directory"},
           {(b / "sessions/tp/missing").string(), "Failed to resolve path: No such file or directory (os error 2)"},
           {(b / "sessions/tp/ctxlink").string(), "Refusing to read symlinked Kimi JSONL file"},
           {(b / "sessions/tp/nocontext").string(),
            "Failed to read JSONL file: No such file or directory (os error 2)"},
       }) {
    auto got = load_cli_messages(b, c.path);
    ASSERT_FALSE(got) << c.path;
    EXPECT_EQ(got.error(), c.error) << c.path;
  }
  EXPECT_EQ(load_cli_messages("rel", (b / "sessions/3f9a/s1").string()).error(),
            "Kimi base path must be a non-empty absolute path");
}

TEST(KimiMessages, SearchStopsAtTheLimit) {
  Store s;
  // The first listed project holds s1 (four hits); the second s5 (two).
  struct Case {
    std::uint64_t limit;
    std::vector<std::string> uuids;
  };
  for (const auto& c : std::vector<Case>{
           {0, {"s1-1"}},
           {3, {"s1-1", "s1-2", "s1-3"}},
           {100, {"s1-1", "s1-2", "s1-3", "s1-4", "s5-1", "s5-2"}},
       }) {
    auto hits = search_cli(s.base(), "OTTER", c.limit);
    ASSERT_TRUE(hits) << hits.error();
    std::vector<std::string> uuids;
    for (const auto& h : *hits) uuids.push_back(h.uuid);
    EXPECT_EQ(uuids, c.uuids) << c.limit;
  }
  auto hits = search_cli(s.base(), "otter", 100);
  EXPECT_EQ(hits->front().project_name, "kimi-app");
  EXPECT_EQ(hits->back().project_name, "legacy");
  EXPECT_EQ(search_cli("", "otter", 1).error(), "Kimi base path must be a non-empty absolute path");
}

}  // namespace
}  // namespace lorevane::providers::kimi
