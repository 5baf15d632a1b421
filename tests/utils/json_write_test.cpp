#include "utils/json_write.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace lorevane {
namespace {

// The streamed text must be byte for byte what the answer's `dump` gave
// before: compact, key order kept, non-ASCII as is, bad UTF-8 replaced.
TEST(WriteCompactJson, MatchesTheCompactDump) {
  Json ordered = Json::object();
  ordered["z"] = 1;
  ordered["a"] = Json::array({"é", nullptr, 2.5, Json::object({{"k", "line\nfeed \"q\""}})});
  const Json cases[] = {
      ordered,
      Json("bad \xff byte"),
      Json::object({{"content", std::string(100000, 'x') + "\xc3"}}),
      Json::array(),
  };
  for (const auto& v : cases) {
    std::ostringstream out;
    write_compact_json(out, v);
    EXPECT_EQ(out.str(), v.dump(-1, ' ', false, Json::error_handler_t::replace));
  }
  std::ostringstream out;
  write_compact_json(out, ordered);
  EXPECT_EQ(out.str(), R"({"z":1,"a":["é",null,2.5,{"k":"line\nfeed \"q\""}]})");
}

}  // namespace
}  // namespace lorevane
