/*
 * Exercises reading JSON from disk and from text: whole documents, JSONL files value by value, and
 * raw files in stretches of whole lines. Fixture files cover links, FIFOs, bad UTF-8, broken
 * syntax and sizes around the cap, and the tests compare the exact wording of failures, which
 * callers supply as prefixes. A whole document fails on any syntax error, while the JSONL readers
 * pass over a broken line and go on. The walking readers hand values or pieces to a callback whose
 * false return ends the walk.
 */
#include "providers/kit/json_files.hpp"

#include <gtest/gtest.h>

#include "providers/kit/fixture_home.hpp"

namespace lorevane::providers::kit {
namespace {

// In order: the whole message for a refused link, the prefix of a read failure and the prefix of a
// parse failure.
const JsonFileTexts kTexts{"Refusing to read symlinked JSON file", "Failed to read JSON file: ",
                           "Failed to parse JSON file: "};

TEST(ReadJsonFile, ValueWithSortedKeysOrTheWordedFailure) {
  fixtures::FixtureHome home;
  home.write("ok.json", R"({"b": 1, "a": {"d": 2, "c": 3}, "b": 4})");
  home.link("link.json", "ok.json");
  home.write("broken.json", "{\"a\": ");
  home.write("two.json", "{} {}");
  // E9 opens a three-byte sequence in UTF-8, but a quote follows it, so the file fails as
  // unreadable before any parsing.
  home.write("latin1.json", "\"caf\xE9\"");
  // An ordinary blocking open of a FIFO without a writer waits for one, so the refusal has to come
  // without such a wait or the test would hang.
  home.fifo("pipe.json");

  auto ok = read_json_file(home.at("ok.json"), kTexts);
  ASSERT_TRUE(ok) << ok.error();
  // Keys in byte order, the last of a repeated key kept.
  EXPECT_EQ(ok->dump(), R"({"a":{"c":3,"d":2},"b":4})");

  struct Case {
    const char* file;
    std::string error_prefix;
  };
  const Case cases[] = {
      {"link.json", "Refusing to read symlinked JSON file"},
      {"missing.json", "Failed to read JSON file: No such file or directory (os error 2)"},
      {"pipe.json", "Failed to read JSON file: not a regular file"},
      {"latin1.json", "Failed to read JSON file: stream did not contain valid UTF-8"},
      {"broken.json", "Failed to parse JSON file: "},
      {"two.json", "Failed to parse JSON file: "},
  };
  for (const auto& c : cases) {
    auto r = read_json_file(home.at(c.file), kTexts);
    ASSERT_FALSE(r) << c.file;
    // Only the start is compared, since a parse failure goes on with the parser's own description.
    EXPECT_EQ(r.error().substr(0, c.error_prefix.size()), c.error_prefix) << c.file << ": " << r.error();
  }
  // The parser's own words follow the prefix.
  EXPECT_NE(read_json_file(home.at("broken.json"), kTexts).error().find("line 1 column"), std::string::npos);

  // Without a link text a link is followed.
  EXPECT_TRUE(read_json_file(home.at("link.json"), {}));
}

TEST(ReadJsonFile, DocumentsOverTheCapAreUnreadable) {
  fixtures::FixtureHome home;
  // Padding after a value keeps the document valid at any size.
  const std::string value = "{\"a\":1}";
  constexpr std::uint64_t kCap = 4096;
  // The value is 7 bytes, so 4089 spaces bring the file to exactly 4096.
  home.write("at_cap.json", value + std::string(kCap - value.size(), ' '));
  // Refused by its size before a byte is read, so a sparse file will do.
  std::filesystem::resize_file(home.write("over_cap.json", value), kMaxJsonFileBytes + 1);

  // A document of exactly the cap is read.
  auto at_cap = read_json_file(home.at("at_cap.json"), kTexts, kCap);
  ASSERT_TRUE(at_cap) << at_cap.error();
  EXPECT_EQ(at_cap->dump(), value);
  // One byte less of cap refuses the same file, and the message names the cap, 4095, not the
  // file's size.
  EXPECT_EQ(read_json_file(home.at("at_cap.json"), kTexts, kCap - 1).error(),
            "Failed to read JSON file: file is larger than 4095 bytes");
  // With no cap given the default applies: 64 * 1024 * 1024 = 67108864 bytes.
  auto over = read_json_file(home.at("over_cap.json"), kTexts);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), "Failed to read JSON file: file is larger than 67108864 bytes");

  auto small = read_file_capped(home.at("at_cap.json"), 6);
  ASSERT_FALSE(small);
  // A file over the cap is marked as invalid input in the error itself, so a caller need not
  // compare message texts.
  EXPECT_TRUE(small.error().invalid_input);
}

TEST(ParseJsonText, OneValueThenOnlyWhiteSpace) {
  struct Case {
    const char* text;
    bool single;
  };
  const Case cases[] = {
      {"{\"a\": 1}", true}, {"  [1, 2]\r\n\t ", true}, {"5", true},       {"\"x\"", true},
      {"{} {}", false},     {"1 2", false},            {"{\"a\":", false}, {"", false},
      {"{} x", false},      {"nul", false},
  };
  // The check and the parser must agree on every text, including the empty one, which holds no
  // value.
  for (const auto& c : cases) {
    EXPECT_EQ(is_single_json_value(c.text), c.single) << c.text;
    EXPECT_EQ(parse_json_text(c.text).ok(), c.single) << c.text;
  }
  EXPECT_EQ(parse_json_text("{\"z\":1,\"y\":[true]}")->dump(), R"({"y":[true],"z":1})");
}

TEST(ReadJsonl, ParsedLinesInFileOrderBrokenOnesPassedOver) {
  fixtures::FixtureHome home;
  // C2 A0 is a no-break space, which JSON does not count as white space. The line with 3 therefore
  // parses only when Unicode space is trimmed first; the carriage return after the first record
  // does no harm either way.
  home.write("log.jsonl",
             "{\"n\":1}\r\n"
             "\n"
             "   \n"
             "not json\n"
             "{\"n\":2,\"b\":true}\n"
             "\xC2\xA0{\"n\":3}\n"
             "{\"n\":4");  // a last line still being written, cut off: passed over
  home.write("tail.jsonl", "{\"n\":1}\n{\"n\":2}");
  home.link("link.jsonl", "log.jsonl");
  home.write("latin1.jsonl", "{\"n\":1}\n\"caf\xE9\"\n");

  auto numbers = [](const std::vector<Json>& values) {
    std::vector<int> out;
    for (const auto& v : values) out.push_back(v.at("n").get<int>());
    return out;
  };
  auto plain = read_jsonl_values(home.at("log.jsonl"));
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_EQ(numbers(*plain), (std::vector<int>{1, 2}));
  EXPECT_EQ((*plain)[1].dump(), R"({"b":true,"n":2})");

  auto trimmed = read_jsonl_values(home.at("log.jsonl"), {}, {.trim_unicode_space = true});
  ASSERT_TRUE(trimmed);
  EXPECT_EQ(numbers(*trimmed), (std::vector<int>{1, 2, 3}));

  EXPECT_EQ(numbers(*read_jsonl_values(home.at("tail.jsonl"))), (std::vector<int>{1, 2}));
  // The same lines of a text already read.
  EXPECT_EQ(numbers(json_values("{\"n\":1}\n\xC2\xA0{\"n\":3}\nnot json\n{\"n\":4")), std::vector<int>{1});
  EXPECT_EQ(numbers(json_values("{\"n\":1}\n\xC2\xA0{\"n\":3}\n", {.trim_unicode_space = true})),
            (std::vector<int>{1, 3}));

  const JsonlTexts texts{"Refusing to read symlinked JSONL file", "Failed to read JSONL file: "};
  EXPECT_EQ(read_jsonl_values(home.at("link.jsonl"), texts).error(), "Refusing to read symlinked JSONL file");
  EXPECT_EQ(read_jsonl_values(home.at("missing.jsonl"), texts).error(),
            "Failed to read JSONL file: No such file or directory (os error 2)");
  EXPECT_EQ(read_jsonl_values(home.at("latin1.jsonl"), texts).error(),
            "Failed to read JSONL file: stream did not contain valid UTF-8");
  // Without the UTF-8 demand the file is read, and the line with the stray byte is passed over
  // like any other broken line, leaving the first record.
  auto lenient = read_jsonl_values(home.at("latin1.jsonl"), texts, {.require_utf8 = false});
  ASSERT_TRUE(lenient);
  EXPECT_EQ(numbers(*lenient), (std::vector<int>{1}));

  // The walk stops when asked, and the values may be parsed again inside it.
  std::vector<Json> seen;
  // Ending the walk early is still a success: the result is true although the file holds a second
  // good record that was not visited.
  ASSERT_TRUE(for_each_jsonl_value(home.at("log.jsonl"), {}, [&](Json&& v) {
    seen.push_back(parse_json_text(v.dump()).value());
    return false;
  }));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].at("n"), 1);
}

// A file heard in stretches: whole lines, however a stretch falls on them
// (a line longer than a stretch comes whole), the whole file in order, and
// a stop when asked.
TEST(ReadFileLines, StretchesOfWholeLines) {
  fixtures::FixtureHome home;
  std::string lines;
  // Line lengths vary with i % 53, so the ends of stretches fall at shifting places within lines.
  // The longest line is 57 bytes, as for 1059: four digits, 52 letters and the line feed.
  for (int i = 0; i < 3000; ++i) lines += std::to_string(i) + std::string(static_cast<std::size_t>(i % 53), 'z') + "\n";
  // The second text opens with a line longer than three of the four stretches and ends without a
  // line feed. The last two hold nothing, and nothing but line feeds.
  const std::vector<std::string> sources = {lines, std::string(70000, 'q') + "\nab\n\nend without a line feed", "",
                                            "\n\n"};
  // Length of the longest line with its line feed. A last line without one is counted a byte too
  // long, which only loosens the upper bound it is used for.
  auto longest = [](std::string_view text) {
    std::size_t most = 0;
    for (std::size_t from = 0; from < text.size();) {
      const std::size_t nl = std::min(text.find('\n', from), text.size());
      most = std::max(most, nl + 1 - from);
      from = nl + 1;
    }
    return most;
  };
  // One buffer serves all the reads, so bytes left from an earlier, longer file must not show up
  // in a later one.
  ReadBuffer buffer;
  for (const std::string& source : sources) {
    const auto path = home.write("s.jsonl", source);
    for (std::size_t stretch : {std::size_t{1}, std::size_t{100}, std::size_t{8192}, std::size_t{1} << 20}) {
      std::vector<std::string> pieces;
      auto read = read_file_lines(path, stretch, buffer, [&](std::string_view piece) {
        pieces.emplace_back(piece);
        return true;
      });
      ASSERT_TRUE(read) << read.message();
      std::string joined;
      for (std::size_t k = 0; k < pieces.size(); ++k) {
        EXPECT_FALSE(pieces[k].empty());
        // Only the last piece may lack a line feed, and then only because the file itself ends
        // without one.
        if (k + 1 < pieces.size()) EXPECT_EQ(pieces[k].back(), '\n') << stretch;
        // Past the stretch only by a line it had to finish.
        EXPECT_LE(pieces[k].size(), stretch + longest(source)) << stretch;
        joined += pieces[k];
      }
      EXPECT_EQ(joined, source) << stretch;
      // The text is 91554 bytes and a piece is at most 100 + 57, so there must be at least 584
      // pieces. Handing over the whole file at once would pass the checks above but not this one.
      if (stretch == 100 && source == lines) EXPECT_GT(pieces.size(), 100u);
    }
  }
  const auto path = home.write("s.jsonl", lines);
  int heard = 0;
  auto stopped = read_file_lines(path, 100, buffer, [&](std::string_view) { return ++heard < 3; });
  ASSERT_TRUE(stopped);
  // The result has two levels: the read succeeded, and the value false says that the callback
  // ended it before the end of the file.
  EXPECT_FALSE(*stopped);
  EXPECT_EQ(heard, 3);
  EXPECT_EQ(read_file_lines(home.at("missing.jsonl"), 100, buffer, [](std::string_view) { return true; }).message(),
            "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace lorevane::providers::kit
