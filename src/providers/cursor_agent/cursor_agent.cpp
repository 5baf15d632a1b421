/*
 * Maps chat folder names to titles by walking three directory levels, and hands out one static
 * bundle of the reader's functions, base folder rule and path tests. The reader looks a title up
 * by a transcript's file stem, so the folder name is the join key between the two stores.
 */
#include "providers/cursor_agent/cursor_agent.hpp"

#include "providers/cursor_agent/reader.hpp"
#include "providers/kit/json_files.hpp"
#include "providers/kit/json_members.hpp"
#include "providers/kit/path_shapes.hpp"
#include "utils/text.hpp"

namespace lorevane::providers::cursor_agent {
namespace fs = std::filesystem;

std::unordered_map<std::string, std::string> scan_chat_titles(fs::path chats) {
  std::unordered_map<std::string, std::string> titles;
  for_each_entry(chats, [&](const fs::directory_entry& first) {
    if (!is_real_directory(first.path())) return;
    for_each_entry(first.path(), [&](const fs::directory_entry& chat) {
      if (!is_real_directory(chat.path())) return;
      for_each_entry(chat.path(), [&](const fs::directory_entry& entry) {
        const fs::path& meta = entry.path();
        if (meta.filename() != "meta.json" || kit::is_link_by_own_metadata(meta)) return;
        std::string key = meta.parent_path().filename().string();
        // Transcript ids are checked for UTF-8 as well, so a key in other bytes could not match
        // one.
        if (key.empty() || !utils::is_valid_utf8(key)) return;
        auto doc = kit::read_json_file(meta);
        if (!doc) return;
        const std::string* title = kit::json_string_member(*doc, "title");
        if (!title) return;
        // This view points into doc, so the text is copied into the map before doc goes out of
        // scope.
        std::string_view trimmed = utils::trim_unicode_whitespace(*title);
        if (trimmed.empty()) return;
        titles.insert_or_assign(std::move(key), std::string(trimmed));
      });
    });
  });
  return titles;
}

namespace {
constexpr StatsPathTests kStatsPaths{.session_in_roots = true, .project_in_roots = true};

constexpr ReaderOps kReader{
    .detect = detect,
    .scan_projects = scan_projects,
    .load_sessions = sessions_of_project<load_sessions>,
    .load_messages = load_messages,
    .search = search_unfiltered<search>,
};
}  // namespace

const ProviderParts& parts() {
  // Built on the first call and kept until exit, so callers may hold the reference.
  static const ProviderParts p{.base_folder = kBaseFolder, .reader = &kReader, .stats_paths = &kStatsPaths};
  return p;
}

}  // namespace lorevane::providers::cursor_agent
