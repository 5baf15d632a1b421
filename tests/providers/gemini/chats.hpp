#pragma once
// Seeded Gemini chats for the tests that hold the reader's quicker ways to
// the full reading: JSON chats (pretty-printed, compact, records over
// several lines), JSONL chats with header, `$set`, `$rewindTo` and rewritten
// message lines, sub-agent chats, and records whose words stand in the bytes
// only as JSON escapes.
#include <string>
#include <vector>

#include "providers/kit/rollout_lines.hpp"
#include "utils/json.hpp"

namespace lorevane::providers::gemini::fixtures {

using kit::fixtures::Dice;

// A record of any kind, tool calls with and without results and displays,
// token counts, a model, now and then a type that does not convert.
inline Json generated_record(Dice& dice, const std::string& id) {
  namespace fx = kit::fixtures;
  static const char* const kTypes[] = {"user", "gemini", "gemini", "info", "warning", "error", "odd"};
  const std::string type = kTypes[dice.below(7)];
  Json r = {{"id", id}, {"type", type}, {"timestamp", fx::time_of(dice)}};
  if (type != "gemini") {
    r["content"] = dice.chance(50) ? Json(fx::words(dice)) : Json::array({{{"text", fx::words(dice)}}});
    return r;
  }
  r["content"] = fx::words(dice);
  r["model"] = "quorel-summit-4-8";
  if (dice.chance(50)) r["thoughts"] = Json::array({{{"subject", "Plan"}, {"description", fx::words(dice)}}});
  if (dice.chance(50)) {
    Json call = {{"id", id + "-c"}, {"name", dice.chance(50) ? "run_command" : "read_file"},
                 {"args", {{"command", fx::words(dice)}, {"n", dice.below(9)}}}};
    if (dice.chance(70))
      call["result"] = Json::array(
          {{{"functionResponse", {{"id", id + "-c"}, {"response", {{"output", fx::words(dice)}}}}}}});
    if (dice.chance(30)) call["resultDisplay"] = fx::words(dice);
    r["toolCalls"] = Json::array({call});
  } else if (dice.chance(20)) {
    r["toolCalls"] = Json::array();
  }
  if (dice.chance(60)) r["tokens"] = {{"input", dice.below(900)}, {"output", dice.below(90)}};
  return r;
}

// Records whose words stand in the bytes only as escapes: a letter as a \u
// escape, once and (inside JSON text in a string) twice, the Kelvin sign and
// "İ" as escapes and as themselves, a Cyrillic word escaped, a line feed
// escape before letters; a hit only in an id, and one in a record of a type
// that does not convert.
inline std::vector<std::string> escaped_records(int index) {
  const std::string n = std::to_string(index);
  const std::vector<std::string> all = {
      R"({"id":"e1-)" + n + R"(","type":"user","content":"ne\u0065dle in the build"})",
      R"({"id":"e2-)" + n + R"(","type":"gemini","content":"\u004e\u0045EDLE","thoughts":[{"subject":"\u212aey","description":"\u0130D given"}]})",
      R"({"id":"e3-)" + n + "\",\"type\":\"info\",\"content\":\"the \xE2\x84\xAA" "ey, \xC4\xB0" "D given\"}",
      R"({"id":"e4-)" + n + R"(","type":"warning","content":[{"text":"\u041e\u0428\u0418\u0411\u041a\u0410 here"}]})",
      R"({"id":"e5-)" + n + R"(","type":"user","content":"line\nbuild and the line\nend"})",
      R"({"id":"e6-)" + n + R"(","type":"gemini","toolCalls":[{"id":"c","name":"shell","args":{"q":"tw\u006ffold"},"result":"{\"found\":\"n\\u0065edle\"}"}]})",
      R"({"id":"needle-id-)" + n + R"(","type":"user","content":"only the id"})",
      R"({"id":"e8-)" + n + R"(","type":"odd","content":"a needle that does not convert"})",
  };
  Dice pick(static_cast<std::uint64_t>(index) + 7);
  std::vector<std::string> some;
  for (const auto& line : all)
    if (pick.chance(60)) some.push_back(line);
  return some;
}

// Chat `index` as text: JSON (pretty, compact or a record over several
// lines) or JSONL, a sub-agent chat now and then, with `extra` raw records
// among the generated ones.
inline std::string generated_chat(Dice& dice, int index, const std::vector<std::string>& extra = {}) {
  namespace fx = kit::fixtures;
  const std::string sid = "s" + std::to_string(index);
  Json header = {{"sessionId", sid}, {"projectHash", "p" + std::to_string(index % 5)}, {"startTime", fx::time_of(dice)}};
  if (dice.chance(70)) header["lastUpdated"] = fx::time_of(dice);
  if (dice.chance(50)) header["summary"] = fx::words(dice);
  if (index % 7 == 3) header["kind"] = "subagent";
  std::vector<std::string> records;
  const int count = 1 + static_cast<int>(dice.below(6));
  for (int k = 0; k < count; ++k) records.push_back(generated_record(dice, sid + "-" + std::to_string(k)).dump());
  records.insert(records.begin() + static_cast<std::ptrdiff_t>(dice.below(records.size() + 1)), extra.begin(),
                 extra.end());
  if (index % 3 != 2) {
    // JSON: the header's keys, then the records, each on lines of its own.
    std::string text = header.dump(index % 3 == 0 ? 2 : -1);
    text.pop_back();
    text += index % 3 == 0 ? ",\n  \"messages\": [\n" : ",\"messages\":[";
    for (std::size_t i = 0; i < records.size(); ++i) {
      if (i) text += ",\n";
      text += index % 3 == 0 && i == 0 ? Json::parse(records[i]).dump(4) : records[i];
    }
    return text + "]}\n";
  }
  std::string text = header.dump() + "\n";
  for (const auto& r : records) {
    Json record = Json::parse(r);
    // A turn written first without its tool calls, or with calls it loses.
    if (dice.chance(40)) {
      Json first = record;
      if (first.contains("toolCalls")) first.erase("toolCalls");
      else first["toolCalls"] = Json::array({{{"id", "early"}}});
      text += first.dump() + "\n";
    }
    text += r + "\n";
    if (dice.chance(10)) text += R"({"$rewindTo":")" + record.value("id", "") + "\"}\n";
    if (dice.chance(20)) text += Json{{"$set", {{"lastUpdated", fx::time_of(dice)}}}}.dump() + "\n";
  }
  return text;
}

}  // namespace lorevane::providers::gemini::fixtures
