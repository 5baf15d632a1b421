// The reference the Gemini rows are measured against: one thread, simdjson's
// DOM parse of every chat file of a store that bench/stores/gemini.py wrote
// (the whole file, else each line), counting the message records of the main
// chats as the reader counts them (a rewritten id once). Prints
// "<files> <main chats> <records>". With FILE arguments instead of a folder
// it parses those files alone.
//
//   g++ -O2 -std=c++20 bench/stores/gemini_ref.cpp -lsimdjson -o /tmp/gemini-ref
//   /tmp/gemini-ref DIR/.gemini/tmp | /tmp/gemini-ref FILE...
#include <simdjson.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace fs = std::filesystem;

struct Counts {
  std::size_t files = 0, main_chats = 0, records = 0;
};

static void count_chat(const fs::path& file, simdjson::dom::parser& parser, Counts& c) {
  simdjson::padded_string text;
  if (simdjson::padded_string::load(file.string()).get(text)) return;
  ++c.files;
  simdjson::dom::element root;
  simdjson::dom::array messages;
  if (!parser.parse(text).get(root) && !root["messages"].get(messages)) {
    std::string_view kind;
    if (!root["kind"].get(kind) && kind == "subagent") return;
    ++c.main_chats;
    c.records += messages.size();
    return;
  }
  std::unordered_set<std::string> ids;
  bool subagent = false;
  std::string_view all(text.data(), text.size());
  while (!all.empty()) {
    const std::size_t end = std::min(all.find('\n'), all.size());
    const std::string_view line = all.substr(0, end);
    all.remove_prefix(std::min(end + 1, all.size()));
    simdjson::dom::element v;
    if (line.empty() || parser.parse(line.data(), line.size()).get(v)) continue;
    simdjson::dom::object set;
    std::string_view s, hash;
    if (!v["$set"].get(set)) {
      if (!set["kind"].get(s)) subagent = s == "subagent";
    } else if (v["$rewindTo"].error() == simdjson::SUCCESS) {
    } else if (!v["sessionId"].get(s) && !v["projectHash"].get(hash)) {
      if (!v["kind"].get(s)) subagent = s == "subagent";
    } else if (!v["id"].get(s)) {
      ids.emplace(s);
    }
  }
  if (subagent) return;
  ++c.main_chats;
  c.records += ids.size();
}

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: gemini-ref TMP_DIR | FILE...\n");
    return 2;
  }
  simdjson::dom::parser parser;
  Counts c;
  std::vector<fs::path> files;
  if (fs::is_directory(argv[1])) {
    for (const auto& project : fs::directory_iterator(argv[1])) {
      std::error_code ec;
      for (const auto& chat : fs::directory_iterator(project.path() / "chats", ec))
        if (chat.path().filename().string().starts_with("session-")) files.push_back(chat.path());
    }
  } else {
    for (int i = 1; i < argc; ++i) files.emplace_back(argv[i]);
  }
  for (const auto& f : files) count_chat(f, parser, c);
  std::printf("%zu %zu %zu\n", c.files, c.main_chats, c.records);
}
