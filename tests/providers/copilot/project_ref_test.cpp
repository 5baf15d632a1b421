#include "providers/copilot/project_ref.hpp"

#include <gtest/gtest.h>

#include "utils/base64.hpp"

namespace lorevane::providers::copilot {
namespace {

using utils::base64url_encode;

TEST(ProjectRef, WritesCompactJsonAndReadsItBack) {
  // The accented letter is written as it is and not as an escape, while the single backslash in
  // the second path is doubled, as JSON demands.
  ProjectRef ref{"/home/u/repo é", {{SourceKind::Cli, "/x/cli"}, {SourceKind::VsCode, "ws\\1"}}};
  EXPECT_EQ(project_ref_json(ref),
            R"({"actual":"/home/u/repo é","sources":[{"kind":"cli","path":"/x/cli"},{"kind":"vs_code","path":"ws\\1"}]})");
  auto path = encode_project_ref(ref);
  ASSERT_TRUE(path.starts_with("copilot://"));
  EXPECT_EQ(path.find_first_of("+/=", 10), std::string::npos) << path;
  EXPECT_EQ(decode_project_ref(path), ref);

  ProjectRef empty{"/a", {}};
  EXPECT_EQ(project_ref_json(empty), R"({"actual":"/a","sources":[]})");
  auto back = decode_project_ref(encode_project_ref(empty));
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->sources.empty());
}

TEST(ProjectRef, RefusedPaths) {
  auto enc = [](std::string_view json) { return "copilot://" + base64url_encode(json); };
  // The 200 nested brackets are well-formed and stand under an unknown key, so the depth limit
  // also covers values that are only stepped over. The array cases fail on their length: a
  // reference and a source each need exactly two elements.
  const std::string refused[] = {
      "copilot://",
      "Copilot://" + base64url_encode(R"({"actual":"/a","sources":[]})"),
      enc(R"({"actual":"/a","sources":[]})") + "=",
      enc(R"({"actual":"/a","sources":[]})") + "==",
      enc(R"({"actual":"/a","sources":[{"kind":"vscode","path":"p"}]})"),
      enc(R"({"actual":"/a","sources":[{"kind":"VS_CODE","path":"p"}]})"),
      enc(R"({"actual":"/a","sources":[{"kind":"cli","path":null}]})"),
      enc(R"({"actual":"/a","sources":[{"kind":"cli"}]})"),
      enc(R"({"actual":"/a","sources":[]}x)"),
      enc(R"({"actual":"/a","actual":"/b","sources":[]})"),
      enc(R"({"actual":"/a","sources":[], "x":)" + std::string(200, '[') + std::string(200, ']') + "}"),
      enc(R"({"actual":"/a","sources":[{"kind":"cli","path":"p","kind":"cli"}]})"),
      enc(R"(["/a"])"),
      enc(R"(["/a",[],"x"])"),
      enc(R"(["/a",[["cli"]]])"),
      enc(R"(["/a",[["cli","p"]]] x)"),
  };
  for (const auto& p : refused) EXPECT_FALSE(decode_project_ref(p)) << p;
  // Unknown keys are passed over, and white space around the JSON is allowed, unlike the stray "x"
  // after it in the refused cases.
  auto extra = decode_project_ref(enc(" {\"x\":{\"y\":[1]},\"actual\":\"/a\",\"sources\":[]}\n"));
  ASSERT_TRUE(extra);
  EXPECT_EQ(extra->actual, "/a");
}

// Records may also come as arrays of their values in key order, at either
// level; a key repeated inside a value that is only stepped over is no fault.
TEST(ProjectRef, ArrayFormsReadAsTheObjects) {
  auto enc = [](std::string_view json) { return "copilot://" + base64url_encode(json); };
  // All four texts must give this one value. Arrays depend on position, objects do not: "sources"
  // may come before "actual" and "path" before "kind".
  const ProjectRef want{"/a", {{SourceKind::Desktop, "d"}, {SourceKind::VsCode, "v"}}};
  for (const char* json : {
           R"(["/a",[["desktop","d"],["vs_code","v"]]])",
           R"(["/a",[{"kind":"desktop","path":"d"},["vs_code","v"]]])",
           R"({"sources":[["desktop","d"],{"path":"v","kind":"vs_code"}],"actual":"/a"})",
           R"({"actual":"/a","x":{"k":1,"k":2},"sources":[{"kind":"desktop","y":[{"z":1,"z":2}],"path":"d"},["vs_code","v"]]})",
       })
    EXPECT_EQ(decode_project_ref(enc(json)), want) << json;
  auto r = parse_project_ref_json(R"(["/a",[["cli"]]])");
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().starts_with("invalid length 1, expected struct SourceRef with 2 elements")) << r.error();
}

TEST(ProjectRef, ErrorsNameTheField) {
  struct Case {
    std::string json;
    std::string message;
  };
  // A kind can fail in two ways: an unknown string is answered with the list of known ones, a
  // number already fails on its type.
  const Case cases[] = {
      {R"({"actual":"/a"})", "missing field `sources`"},
      {R"({"actual":"/a","sources":[{"kind":"vscode","path":"p"}]})",
       "unknown variant `vscode`, expected one of `cli`, `desktop`, `vs_code`"},
      {R"({"actual":"/a","sources":[{"kind":1,"path":"p"}]})", "invalid type: integer `1`, expected variant identifier"},
      {R"("x")", "invalid type: string \"x\", expected struct ProjectRef"},
      {R"({"actual":"/a","sources":["x"]})", "invalid type: string \"x\", expected struct SourceRef"},
      {R"({"actual":"/a","sources":[],"sources":[]})", "duplicate field `sources`"},
      {R"({"actual":"/a","sources":[{"kind":"cli","path":null}]})", "invalid type: null, expected a string"},
  };
  for (const auto& c : cases) {
    auto r = parse_project_ref_json(c.json);
    ASSERT_FALSE(r.ok()) << c.json;
    // Only the start is compared, so the parser may add more after the message.
    EXPECT_TRUE(r.error().starts_with(c.message)) << r.error();
  }
}

}  // namespace
}  // namespace lorevane::providers::copilot
