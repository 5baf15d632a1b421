/*
 * Checks that reading JSON through short-lived elements gives the same values as the dynamic
 * reading into Json. The texts go through both, and the results are compared as dumped strings.
 * for_each_record_element walks the records of a multi-line text, with_json_element reads one
 * document, and with_fast_json_element may refuse what the others handle. Elements are converted
 * or inspected inside the callback, and only copies are kept outside it.
 */
#include "providers/kit/record_elements.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lorevane::providers::kit {
namespace {

// Wraps the number 1 in the given count of arrays: nested(2) gives "[[1]]". The object around it
// in the texts adds one more level.
std::string nested(int depth) { return std::string(depth, '[') + "1" + std::string(depth, ']'); }

std::vector<std::string> written(const std::vector<Json>& values) {
  std::vector<std::string> out;
  for (const auto& v : values) out.push_back(v.dump());
  return out;
}

// The elements are the records the dynamic reading gives, line by line,
// whichever way each line goes: the fast parse, or the long way for what
// it refuses (nesting past its depth, numbers it cannot hold, several or
// torn records on a line).
TEST(RecordElements, RecordsAreThoseOfTheDynamicReading) {
  const std::string texts[] = {
      "{\"a\":1}\n\n  \n{\"b\":[true,null]}\r\n",
      "{\"k\":1,\"k\":2}\n{\"s\":\"\\u00e9\\n\"}\n",
      "{\"deep\":" + nested(300) + "}\n{\"after\":1}\n",
      "{\"deep\":" + nested(600) + "}\n{\"after\":2}\n",
      "{\"n\":1e400,\"m\":18446744073709551617,\"x\":\"kept\"}\n",
      "{\"one\":1}{\"two\":2}\n{\"torn\":{\"x\":1}{\"whole\":3}\n",
      "not json\n[1,2]\n\"text\"\n7\n",
      "\xE3\x80\x80{\"padded\":true}\xC2\xA0\n",
      "{\"last\":\"no line feed\"}",
  };
  // The text padded with spaces outside ASCII is the one where trimming can matter; the other
  // texts run both ways to show that the flag does not disturb them.
  for (bool trim : {false, true}) {
    const JsonlOptions options{.require_utf8 = true, .trim_unicode_space = trim};
    for (const auto& text : texts) {
      std::vector<std::string> got;
      // Returning true asks for the next record, and a true result means that the walk reached the
      // end of the text.
      EXPECT_TRUE(for_each_record_element(text, options, [&](Element record) {
        got.push_back(utils::json_fast::to_json(record).dump());
        return true;
      }));
      // What is expected comes from json_values under the same options, so torn or unreadable
      // lines need no list of their own here: both readings have to keep and drop the same
      // records.
      EXPECT_EQ(got, written(json_values(text, options))) << text.substr(0, 60) << " trim " << trim;
    }
  }
}

TEST(RecordElements, AStopEndsTheWalk) {
  int seen = 0;
  // The second call returns false on the record b. Neither c, which follows on the same line, nor
  // d on the next may be seen, so a stop must also hold between records of one line.
  EXPECT_FALSE(for_each_record_element("{\"a\":1}\n{\"b\":2}{\"c\":3}\n{\"d\":4}\n", {}, [&](Element) {
    return ++seen < 2;
  }));
  EXPECT_EQ(seen, 2);
}

TEST(RecordElements, OneDocumentAsTheDynamicParseReadsIt) {
  const std::string texts[] = {
      "{\"k\":1,\"k\":[2]}", " [1, {\"a\":\"b\"}] ", "{\"deep\":" + nested(300) + "}", "{\"n\":1e400}",
      "{\"deep\":" + nested(600) + "}", "{\"a\":1} x", "{\"a\":1}{\"b\":2}", "", "nope",
  };
  for (const auto& text : texts) {
    auto want = parse_json_text(text);
    // As a view, and as a string read whole, with room past its end to be
    // parsed where it lies.
    std::string roomy = text;
    roomy.reserve(text.size() + 256);
    // The type of the argument picks the overload: the string is parsed in place, the view is not.
    // roomy is a copy used for a single in-place parse, so text stays as written for the other
    // readings and for the messages.
    for (bool in_place : {false, true}) {
      std::optional<std::string> got;
      auto on_value = [&](Element v) { got = utils::json_fast::to_json(v).dump(); };
      const bool parsed = in_place ? with_json_element(roomy, on_value) : with_json_element(std::string_view(text), on_value);
      EXPECT_EQ(parsed, want.ok()) << text.substr(0, 60) << " in place " << in_place;
      // A refused text must leave got empty, which means that the callback is not called at all.
      EXPECT_EQ(got, want ? std::optional<std::string>(want->dump()) : std::nullopt) << text.substr(0, 60);
    }
    // The fast parse alone takes only what it holds as the dynamic value.
    std::optional<std::string> fast;
    const bool fast_parsed =
        with_fast_json_element(text, [&](Element v) { fast = utils::json_fast::to_json(v).dump(); });
    // The fast parse may refuse a text that the dynamic one accepts, so its result is not compared
    // with want.ok(). It must only report success exactly when the callback ran, and then agree on
    // the value.
    EXPECT_EQ(fast_parsed, fast.has_value());
    if (fast) EXPECT_EQ(fast, want ? std::optional<std::string>(want->dump()) : std::nullopt) << text.substr(0, 60);
  }
  EXPECT_FALSE(with_fast_json_element("{\"deep\":" + nested(600) + "}", [](Element) {}));
  EXPECT_FALSE(with_fast_json_element("{\"a\":1} x", [](Element) {}));
}

// A text read while another's elements are walked leaves them whole.
TEST(RecordElements, AReadInsideAWalkKeepsTheOuterElements) {
  const std::string lines = R"({"name":"first","inner":"{\"n\":[1,2]}","after":["kept",1]})"
                            "\n"
                            R"({"name":"second","inner":"[{\"deep\":true}]","after":{"k":"v"}})"
                            "\n";
  std::vector<std::string> got;
  EXPECT_TRUE(for_each_record_element(lines, {}, [&](Element record) {
    // Reads the inner text again before each member of the outer record is looked up. If an inner
    // read reused the storage of the walk, the name or the member read afterwards would come out
    // wrong.
    for (std::string_view member : {"inner", "after"}) {
      EXPECT_TRUE(with_json_element(*element_string_member(record, "inner"), [&](Element inner) {
        // A third read while the second is still open; inner is converted only after it, so it has
        // to survive as well.
        EXPECT_TRUE(with_json_element(std::string_view("{\"x\":1}"), [](Element) {}));
        got.push_back(utils::json_fast::to_json(inner).dump());
      }));
      got.push_back(std::string(*element_string_member(record, "name")) + " " +
                    utils::json_fast::to_json(*element_member(record, member)).dump());
    }
    return true;
  }));
  // Each member adds two entries, first the inner document and then the record's name with that
  // member. Two members in two records give eight. The member "inner" is dumped as a string, hence
  // its escaped quotes.
  const std::vector<std::string> want = {
      R"({"n":[1,2]})", R"(first "{\"n\":[1,2]}")", R"({"n":[1,2]})", R"(first ["kept",1])",
      R"([{"deep":true}])", R"(second "[{\"deep\":true}]")", R"([{"deep":true}])", R"(second {"k":"v"})",
  };
  EXPECT_EQ(got, want);
}

TEST(RecordElements, MembersTakeTheLastOfRepeatedKeys) {
  const bool parsed = with_json_element(R"({"k":"first","k":"last","t":true,"f":false,"n":"x","o":{"k":1}})",
                                        [](Element v) {
                                          EXPECT_EQ(element_string_member(v, "k"), "last");
                                          EXPECT_TRUE(element_member_is_true(v, "t"));
                                          EXPECT_FALSE(element_member_is_true(v, "f"));
                                          // Only the JSON value true counts as true; a text does
                                          // not.
                                          EXPECT_FALSE(element_member_is_true(v, "n"));
                                          EXPECT_FALSE(element_member(v, "missing"));
                                          // An object is not turned into text, and looking up a
                                          // key in something that is no object, as on the next
                                          // line, gives nothing.
                                          EXPECT_EQ(element_string_member(v, "o"), std::nullopt);
                                          EXPECT_FALSE(element_member(*element_member(v, "n"), "k"));
                                        });
  // The expectations above run only if the callback is called, so without this check a failed
  // parse would pass unnoticed.
  EXPECT_TRUE(parsed);
}

}  // namespace
}  // namespace lorevane::providers::kit
