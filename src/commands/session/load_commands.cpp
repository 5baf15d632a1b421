/*
 * Answers the commands that load, page and count a session's messages, and supplies the folders
 * and caches they share. Each command gathers the custom folders, widens them to the readable
 * roots and has check_session_path judge the requested path. Just the path that check returns goes
 * on to the chain loaders, together with the app's session caches, so the check has to come first.
 */
#include "commands/session/load_commands.hpp"

#include "commands/archive/store.hpp"
#include "commands/metadata.hpp"
#include "providers/context.hpp"
#include "providers/quorel/load.hpp"
#include "providers/quorel/session_caches.hpp"
#include "utils/log.hpp"
#include "utils/paths.hpp"

namespace lorevane::commands::session {
namespace fs = std::filesystem;
using namespace providers::quorel;

std::vector<std::string> custom_quorel_folders(App& app) {
  namespace md = commands::metadata;
  std::optional<records::UserMetadata> data;
  // Both levels must hold a value: the cache may have nothing to give, or give an empty entry. In
  // either case the metadata file is read instead.
  if (auto cached = app.managed<md::MetadataState>().cache.get(); cached && *cached) {
    data = std::move(**cached);
  } else if (auto folder = md::metadata_folder()) {
    // A file that can't be read is no error here; the list simply comes out empty.
    if (auto read = md::read_metadata_file(md::metadata_file_in(*folder))) data = std::move(*read);
  }
  std::vector<std::string> out;
  if (data)
    for (const auto& c : data->settings.custom_quorel_paths) {
      // One stored path with a NUL is logged and left out, and the other folders still count.
      if (auto nul = utils::nul_refusal(c.path, "Custom path")) {
        utils::log::warn("lorevane_lib::commands::session::load", "Skipping a stored data folder: {}", *nul);
        continue;
      }
      out.push_back(c.path);
    }
  return out;
}

providers::quorel::SessionCaches& session_caches(App& app) {
  return app.managed<providers::ProcessCaches>().get<providers::quorel::SessionCaches>();
}

std::vector<fs::path> readable_session_roots(const std::vector<std::string>& custom_folders) {
  auto roots = allowed_session_roots(custom_folders);
  if (auto archives = archive::archives_dir()) {
    roots.push_back(archives->lexically_normal());
    // The archives folder may be reached through a link, so its resolved form is added as well. If
    // both forms are equal it is listed once, and if resolving fails the plain form stays alone.
    if (auto c = utils::real_path(*archives); c && *c != roots.back()) roots.push_back(*c);
  }
  return roots;
}

Result<Json> load_session_messages_cmd(const Args& args, App& app) {
  auto text = args.required<std::string>("sessionPath");
  LRV_TRY_ASSIGN(auto path, check_session_path(text, readable_session_roots(custom_quorel_folders(app))));
  LRV_TRY_ASSIGN(auto messages, load_session_chain_messages(session_caches(app), path));
  return records::to_json(std::move(messages));
}

namespace {
// Shared by the JSON and the text command, so that both check the path and cut the page in the
// same way.
Result<MessagePage> paginated_page(const Args& args, App& app) {
  auto text = args.required<std::string>("sessionPath");
  auto offset = args.required<std::uint64_t>("offset");
  auto limit = args.required<std::uint64_t>("limit");
  bool exclude = args.optional<bool>("excludeSidechain").value_or(false);
  LRV_TRY_ASSIGN(auto path, check_session_path(text, readable_session_roots(custom_quorel_folders(app))));
  return load_session_chain_page(session_caches(app), path, offset, limit, exclude);
}
}  // namespace

Result<Json> load_session_messages_paginated_cmd(const Args& args, App& app) {
  LRV_TRY_ASSIGN(auto page, paginated_page(args, app));
  return to_json(std::move(page));
}

Result<void> load_session_messages_paginated_text(const Args& args, App& app, std::string& out) {
  LRV_TRY_ASSIGN(auto page, paginated_page(args, app));
  // Appends the page to the caller's buffer without building a Json value first. An error returns
  // above, before out is touched.
  records::append_json(out, page);
  return ok();
}

Result<Json> get_session_message_count_cmd(const Args& args, App& app) {
  auto text = args.required<std::string>("sessionPath");
  bool exclude = args.optional<bool>("excludeSidechain").value_or(false);
  LRV_TRY_ASSIGN(auto path, check_session_path(text, readable_session_roots(custom_quorel_folders(app))));
  LRV_TRY_ASSIGN(auto n, count_session_chain_messages(session_caches(app), path, exclude));
  return Json(n);
}

}  // namespace lorevane::commands::session
