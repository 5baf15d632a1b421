#include "providers/forgecode/paths.hpp"

#include <gtest/gtest.h>

#include "providers/registry.hpp"

namespace lorevane::providers::forgecode {
namespace {

// The parser and session management's route test read the same paths:
// every path the parser accepts by a scheme is routed to ForgeCode, and
// what is routed but does not parse is refused there as invalid.
TEST(ForgecodeSessionPath, ParsesTheThreeFormsAndAgreesWithTheRoute) {
  struct Case {
    const char* path;
    std::optional<ConversationRef> want;
    bool routed;
  };
  const ConversationRef ws1_c2{"ws-1", "c_2"};
  const Case cases[] = {
      {"forgecode-db://workspace/ws-1/conversation/c_2", ws1_c2, true},
      {"forgecode://workspace/ws-1/conversation/c_2", ws1_c2, true},
      // The bare form parses, but session management sends only schemes here.
      {"ws-1/conversation/c_2", ws1_c2, false},
      {"forgecode://workspace/ws-1", std::nullopt, true},
      {"forgecode://workspace/ws-1/conversation/", std::nullopt, true},
      {"forgecode-db://workspace//conversation/c_2", std::nullopt, true},
      {"forgecode://workspace/ws.1/conversation/c_2", std::nullopt, true},
      {"forgecode://workspace/ws-1/conversation/c 2", std::nullopt, true},
      {"forgecode://workspace/w\xc3\xa9/conversation/c_2", std::nullopt, true},
      {"forgecode://workspace/ws/1/conversation/c_2", std::nullopt, true},
      {"forgecode-db://workspace/ws-1/conversation/c_2/message/0", std::nullopt, true},
      {"forgecode://workspace/ws-1/conversation/c/conversation/d", std::nullopt, true},
      {"forgecode://elsewhere/ws-1/conversation/c_2", std::nullopt, true},
      {"forgecode-db://workspace/forgecode://workspace/ws-1/conversation/c_2", std::nullopt, true},
      {"ForgeCode://workspace/ws-1/conversation/c_2", std::nullopt, false},
      {"forgecode:/workspace/ws-1/conversation/c_2", std::nullopt, false},
      {"/home/u/.forge/ws-1/conversation/c_2", std::nullopt, false},
      {"", std::nullopt, false},
  };
  auto routed_here = [](std::string_view path) {
    const auto* row = scheme_routed_row(path);
    return row && row->id == "forgecode";
  };
  for (const auto& c : cases) {
    const auto parsed = parse_session_path(c.path);
    EXPECT_EQ(parsed, c.want) << c.path;
    EXPECT_EQ(routed_here(c.path), c.routed) << c.path;
    // No other row takes a path by its scheme.
    if (!c.routed) EXPECT_EQ(scheme_routed_row(c.path), nullptr) << c.path;
    if (parsed && std::string_view(c.path).find("://") != std::string_view::npos) EXPECT_TRUE(routed_here(c.path)) << c.path;
  }
}

TEST(ForgecodeSessionPath, SessionIdFormReadsBack) {
  const std::string id = session_id_path("ws-1", "c_2");
  EXPECT_EQ(id, "forgecode://workspace/ws-1/conversation/c_2");
  EXPECT_EQ(parse_session_path(id), (ConversationRef{"ws-1", "c_2"}));
}

}  // namespace
}  // namespace lorevane::providers::forgecode
