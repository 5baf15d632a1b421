/*
 * Keeps the table of commands the program can run and carries each call from its name to its
 * answer. invoke_handler and invoke_text_handler both go through dispatch, which finds the row,
 * packs it with the arguments and the responder into one task, and runs that at once or hands it
 * to App::spawn, as the row's mode says. The task calls run_command or run_command_text, where
 * guarded turns exceptions from the row's function into error results. Table and index are built
 * on first use and then stay unchanged. invoke_and_wait blocks on a promise that the responder
 * fills.
 */
#include "lib.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <future>
#include <thread>
#include <utility>

#include "cli.hpp"
#include "commands/antigravity.hpp"
#include "commands/archive/browse.hpp"
#include "commands/archive/create.hpp"
#include "commands/archive/expiring.hpp"
#include "commands/archive/listing.hpp"
#include "commands/archive/manage.hpp"
#include "commands/feedback.hpp"
#include "commands/mcp_presets.hpp"
#include "commands/metadata.hpp"
#include "commands/multi_provider.hpp"
#include "commands/multi_provider_search.hpp"
#include "commands/project_commands.hpp"
#include "commands/quorel_settings.hpp"
#include "commands/settings.hpp"
#include "commands/stats/global_summary.hpp"
#include "commands/stats/token_commands.hpp"
#include "commands/unified_presets.hpp"
#include "commands/session/list_commands.hpp"
#include "commands/session/delete.hpp"
#include "commands/session/edits/recent.hpp"
#include "commands/session/edits/restore.hpp"
#include "commands/session/load_commands.hpp"
#include "commands/session/rename_commands.hpp"
#include "commands/session/resume.hpp"
#include "commands/session/search_commands.hpp"
#include "commands/session/subagents.hpp"
#include "export/exporter.hpp"
#include "commands/update.hpp"
#include "commands/user_files.hpp"
#include "commands/watcher.hpp"
#include "commands/wsl.hpp"
#include "utils/json_write.hpp"
#include "utils/log.hpp"

namespace lorevane {

// ---------------------------------------------------------------------------
// The command table. One line per command: name, how it runs, what it
// does beyond reading, what its arguments do with data folders, its body.
// Bodies live in the module named by the namespace.
// ---------------------------------------------------------------------------
const std::vector<CommandSpec>& command_table() {
  using M = Mode;
  using E = Effect;
  using F = Folders;
  namespace ar = commands::archive;
  namespace fb = commands::feedback;
  namespace md = commands::metadata;
  namespace mp = commands::multi_provider;
  namespace pj = commands::project;
  namespace qs = commands::quorel_settings;
  namespace uf = commands::user_files;
  namespace sp = commands::settings;
  namespace mcp = commands::mcp_presets;
  namespace un = commands::unified_presets;
  // Failure prefix of the unified preset rows alone. An exception reading "disk full" that escapes
  // one of their bodies, and is not an ArgumentError, is answered as "Task failed: disk full", so
  // a change here changes what callers see.
  constexpr std::string_view kTaskFailed = "Task failed";
  namespace session = commands::session;
  namespace up = commands::update;
  // Fields are positional: a row may stop after its body, but one that names a text writer has to
  // spell out the failure prefix before it, which is why three rows give kTaskJoinError. The
  // static is initialised once even if several threads make the first call. The index and waiting
  // tasks hold pointers into this vector, so it must never grow or be replaced.
  static const std::vector<CommandSpec> table = {
      // Application shell
      {"get_startup_session_hint", M::Sync, E::Reads, F::None, cli::get_startup_session_hint_cmd},
      {"force_quit_and_relaunch", M::Sync, E::Host, F::None, up::force_quit_and_relaunch_cmd},
      {"send_feedback", M::Async, E::Host, F::None, fb::send_feedback_cmd},
      {"open_github_issues", M::Async, E::Host, F::None, fb::open_github_issues_cmd},
      {"get_system_info", M::Async, E::Reads, F::None, fb::get_system_info_cmd},
      {"start_file_watcher", M::Async, E::Reads, F::Named, commands::watcher::start_file_watcher_cmd},
      {"stop_file_watcher", M::Async, E::Reads, F::None, commands::watcher::stop_file_watcher_cmd},
      // Project and session loading
      {"get_quorel_folder_path", M::Async, E::Reads, F::None, pj::get_quorel_folder_path_cmd},
      {"detect_quorel_config_dir", M::Async, E::Reads, F::None, pj::detect_quorel_config_dir_cmd},
      {"validate_quorel_folder", M::Async, E::Reads, F::Probe, pj::validate_quorel_folder_cmd},
      {"validate_custom_quorel_dir", M::Async, E::Reads, F::Probe, pj::validate_custom_quorel_dir_cmd},
      {"scan_projects", M::Blocking, E::Reads, F::Named, pj::scan_projects_cmd},
      {"get_git_log", M::Async, E::Reads, F::None, pj::get_git_log_cmd},
      {"load_project_sessions", M::Blocking, E::Reads, F::None, session::load_project_sessions_cmd},
      {"load_project_sessions_page", M::Blocking, E::Reads, F::None, session::load_project_sessions_page_cmd},
      {"get_session_subagents", M::Async, E::Reads, F::None, session::get_session_subagents_cmd},
      {"load_session_messages", M::Async, E::Reads, F::None, session::load_session_messages_cmd},
      {"load_session_messages_paginated", M::Async, E::Reads, F::None, session::load_session_messages_paginated_cmd,
       kTaskJoinError, session::load_session_messages_paginated_text},
      {"get_session_message_count", M::Async, E::Reads, F::None, session::get_session_message_count_cmd},
      // Providers as one source
      {"detect_providers", M::Async, E::Reads, F::None, mp::detect_providers_cmd},
      {"scan_all_projects", M::Async, E::Reads, F::Named, mp::scan_all_projects_cmd},
      {"load_provider_sessions", M::Blocking, E::Reads, F::None, mp::load_provider_sessions_cmd},
      {"load_provider_sessions_page", M::Blocking, E::Reads, F::None, mp::load_provider_sessions_page_cmd},
      {"load_provider_session_by_path", M::Blocking, E::Reads, F::None, mp::load_provider_session_by_path_cmd},
      {"load_provider_messages", M::Async, E::Reads, F::None, mp::load_provider_messages_cmd, kTaskJoinError,
       mp::load_provider_messages_text},
      {"load_provider_messages_paginated", M::Async, E::Reads, F::None, mp::load_provider_messages_paginated_cmd,
       kTaskJoinError, mp::load_provider_messages_paginated_text},
      {"get_provider_message_offset", M::Async, E::Reads, F::None, mp::get_provider_message_offset_cmd},
      // The Antigravity token monitor's state
      {"load_antigravity_state", M::Blocking, E::Reads, F::None, commands::antigravity::load_antigravity_state_cmd},
      {"get_antigravity_session", M::Blocking, E::Reads, F::None, commands::antigravity::get_antigravity_session_cmd},
      {"get_antigravity_project_summary", M::Blocking, E::Reads, F::None,
       commands::antigravity::get_antigravity_project_summary_cmd},
      {"detect_wsl_distros", M::Async, E::Reads, F::None, commands::wsl::detect_wsl_distros_cmd},
      {"is_wsl_available", M::Async, E::Reads, F::None, commands::wsl::is_wsl_available_cmd},
      // Usage statistics (the counting fans out to the worker pool)
      {"get_session_token_stats", M::Blocking, E::Reads, F::None, commands::stats::get_session_token_stats_cmd},
      {"get_project_token_stats", M::Blocking, E::Reads, F::None, commands::stats::get_project_token_stats_cmd},
      {"get_session_comparison", M::Blocking, E::Reads, F::None, commands::stats::get_session_comparison_cmd},
      {"get_project_stats_summary", M::Blocking, E::Reads, F::None, commands::stats::get_project_stats_summary_cmd},
      {"get_global_stats_summary", M::Blocking, E::Reads, F::Named, commands::stats::get_global_stats_summary_cmd},
      // Search
      {"search_messages", M::Blocking, E::Reads, F::Named, session::search_messages_cmd},
      {"search_all_providers", M::Blocking, E::Reads, F::Named, mp::search_all_providers_cmd},
      // Session management
      {"rename_session_native", M::Async, E::Writes, F::None, session::rename_session_native_cmd},
      {"reset_session_native_name", M::Async, E::Writes, F::None, session::reset_session_native_name_cmd},
      {"rename_opencode_session_title", M::Blocking, E::Writes, F::None, session::rename_opencode_session_title_cmd},
      {"delete_session", M::Async, E::Writes, F::None, session::delete_session_cmd},
      {"open_resume_in_terminal", M::Async, E::Host, F::None, session::open_resume_in_terminal_cmd},
      {"get_recent_edits", M::Blocking, E::Reads, F::None, session::edits::get_recent_edits_cmd},
      {"read_restore_target", M::Blocking, E::Reads, F::None, session::edits::read_restore_target_cmd},
      {"restore_file", M::Blocking, E::Writes, F::None, session::edits::restore_file_cmd},
      // Archives and export
      {"export_session", M::Blocking, E::Writes, F::None, exporter::export_session_cmd},
      {"get_archive_base_path", M::Async, E::Reads, F::None, ar::get_archive_base_path_cmd},
      {"list_archives", M::Blocking, E::Reads, F::None, ar::list_archives_cmd},
      {"create_archive", M::Blocking, E::Writes, F::None, ar::create_archive_cmd},
      {"rename_archive", M::Blocking, E::Writes, F::None, ar::rename_archive_cmd},
      {"delete_archive", M::Blocking, E::Writes, F::None, ar::delete_archive_cmd},
      {"get_archive_sessions", M::Blocking, E::Reads, F::None, ar::get_archive_sessions_cmd},
      {"load_archive_session_messages", M::Async, E::Reads, F::None, ar::load_archive_session_messages_cmd},
      {"get_archive_disk_usage", M::Blocking, E::Reads, F::None, ar::get_archive_disk_usage_cmd},
      {"get_expiring_sessions", M::Blocking, E::Reads, F::None, ar::get_expiring_sessions_cmd},
      // User metadata
      {"load_user_metadata", M::Blocking, E::Reads, F::None, md::load_user_metadata_cmd},
      {"save_user_metadata", M::Blocking, E::Writes, F::None, md::save_user_metadata_cmd},
      {"update_session_metadata", M::Blocking, E::Writes, F::None, md::update_session_metadata_cmd},
      {"update_project_metadata", M::Blocking, E::Writes, F::None, md::update_project_metadata_cmd},
      {"get_session_display_name", M::Async, E::Reads, F::None, md::get_session_display_name_cmd},
      {"get_metadata_folder_path", M::Blocking, E::Reads, F::None, md::get_metadata_folder_path_cmd},
      {"update_user_settings", M::Blocking, E::Writes, F::None, md::update_user_settings_cmd},
      {"is_project_hidden", M::Async, E::Reads, F::None, md::is_project_hidden_cmd},
      // Assistant settings and presets
      {"get_settings_by_scope", M::Blocking, E::Reads, F::None, qs::get_settings_by_scope_cmd},
      {"save_settings", M::Blocking, E::Writes, F::None, qs::save_settings_cmd},
      {"get_all_settings", M::Blocking, E::Reads, F::None, qs::get_all_settings_cmd},
      {"get_mcp_servers", M::Blocking, E::Reads, F::None, qs::get_mcp_servers_cmd},
      {"get_all_mcp_servers", M::Blocking, E::Reads, F::None, qs::get_all_mcp_servers_cmd},
      {"save_mcp_servers", M::Blocking, E::Writes, F::None, qs::save_mcp_servers_cmd},
      {"get_quorel_json_config", M::Blocking, E::Reads, F::None, qs::get_quorel_json_config_cmd},
      {"write_text_file", M::Blocking, E::Writes, F::None, uf::write_text_file_cmd},
      {"read_text_file", M::Blocking, E::Reads, F::None, uf::read_text_file_cmd},
      {"save_screenshot", M::Blocking, E::Writes, F::None, uf::save_screenshot_cmd},
      {"save_preset", M::Blocking, E::Writes, F::None, sp::save_preset_cmd},
      {"load_presets", M::Blocking, E::Reads, F::None, sp::load_presets_cmd},
      {"get_preset", M::Blocking, E::Reads, F::None, sp::get_preset_cmd},
      {"delete_preset", M::Blocking, E::Writes, F::None, sp::delete_preset_cmd},
      {"save_mcp_preset", M::Blocking, E::Writes, F::None, mcp::save_mcp_preset_cmd},
      {"load_mcp_presets", M::Blocking, E::Reads, F::None, mcp::load_mcp_presets_cmd},
      {"get_mcp_preset", M::Blocking, E::Reads, F::None, mcp::get_mcp_preset_cmd},
      {"delete_mcp_preset", M::Blocking, E::Writes, F::None, mcp::delete_mcp_preset_cmd},
      {"save_unified_preset", M::Blocking, E::Writes, F::None, un::save_unified_preset_cmd, kTaskFailed},
      {"load_unified_presets", M::Blocking, E::Reads, F::None, un::load_unified_presets_cmd, kTaskFailed},
      {"get_unified_preset", M::Blocking, E::Reads, F::None, un::get_unified_preset_cmd, kTaskFailed},
      {"delete_unified_preset", M::Blocking, E::Writes, F::None, un::delete_unified_preset_cmd, kTaskFailed},
  };
  return table;
}

namespace {
// Bytes in get_preset, the shortest name in the table. A row with a shorter name would still enter
// the index, but find_command turns its length away first, so this bound has to come down before
// such a row is added.
constexpr std::size_t kShortestName = 10;
// Bytes in load_provider_messages_paginated, the longest name. It also sizes the index: a longer
// name makes by_length.at throw while the index is being built, which breaks the lookup of every
// command and not just of the new one.
constexpr std::size_t kLongestName = 32;
constexpr std::string_view kTarget = "lorevane_lib::dispatch";
// The most room a text answer is given before it is written.
constexpr std::size_t kMaxTextRoom = std::size_t{16} << 20;

// Names bucketed by their length, then compared byte for byte.
struct NameIndex {
  // Slot n holds the rows whose names are n bytes long, in table order. The rows are borrowed from
  // command_table, not copied.
  std::vector<std::vector<const CommandSpec*>> by_length;
  // One slot more than the longest length, so that 32 is itself a valid index. Calling
  // command_table from this constructor means the table is complete before the index is and is
  // destroyed after it.
  NameIndex() : by_length(kLongestName + 1) {
    for (const auto& spec : command_table()) by_length.at(spec.name.size()).push_back(&spec);
  }
};
}  // namespace

// Returns the table's own row, or nullptr when no row has exactly this name; case counts and
// nothing is trimmed. For "get_preset" only slot 10 is walked, so a name is compared just with
// names of its own length. Were two rows to share a name, the earlier would win and the later
// could not be reached.
const CommandSpec* find_command(std::string_view name) {
  static const NameIndex index;
  // Has to come before the indexing below, which does not check its range, while a caller's name
  // can be of any length: one of 40 bytes would read past the 33 slots.
  if (name.size() < kShortestName || name.size() > kLongestName) return nullptr;
  for (const auto* spec : index.by_length[name.size()])
    if (spec->name == name) return spec;
  return nullptr;
}

// Repeats the name as it was asked for: "foo" gives "Command foo not found".
std::string command_not_found(std::string_view name) { return fmt::format("Command {} not found", name); }

// ---------------------------------------------------------------------------
// Dispatch
// ---------------------------------------------------------------------------
namespace {
// Runs `fn` as a command body: an argument fault becomes its error text and
// an escaping exception "<failure prefix>: ...".
template <class T, class Fn>
Result<T> guarded(const CommandSpec& spec, Fn&& fn) {
  try {
    // The body's own Result passes through unchanged, so an error it returns gets no prefix and no
    // log entry; only what it throws is reshaped below.
    return fn();
  } catch (const ArgumentError& e) {
    // Stands ahead of the std::exception handler so that an argument fault keeps its bare text,
    // with no prefix and no log entry.
    return Error{e.what()};
  } catch (const std::exception& e) {
    // A body that ends abnormally answers with the runtime's description.
    utils::log::error(kTarget, "command {} failed: {}", spec.name, e.what());
    return Error{fmt::format("{}: {}", spec.failure_prefix, e.what())};
  } catch (...) {
    // A thrown object that is not a std::exception has no text to read, so the answer uses a fixed
    // one, as in "Task failed: task panicked". Without this handler it would leave the task before
    // the responder is called, and the caller would get no answer.
    utils::log::error(kTarget, "command {} failed", spec.name);
    return Error{fmt::format("{}: task panicked", spec.failure_prefix)};
  }
}

// Finds the row of `name` and runs `run` on it as the row's mode says, the
// answer going through `respond`; false for a name not in the table.
template <class Respond, class Run>
bool dispatch(App& app, std::string_view name, Json args, Respond respond, Run run) {
  // The name is read only here and not kept in the task, so the caller's buffer need not outlive
  // this call.
  const CommandSpec* spec = find_command(name);
  // The arguments and the responder are dropped without being used, so on false the caller has to
  // produce the answer itself.
  if (!spec) return false;
  // The task may run after this function has returned, so args and respond are moved into it and
  // spec points into the static table. app is held by reference alone and has to outlive every
  // spawned task.
  auto task = [spec, args = std::move(args), respond = std::move(respond), run, &app] {
    respond(run(*spec, args, app));
  };
  // A Sync row answers on the calling thread before dispatch returns, so its responder runs inside
  // the caller's own call and must not take a lock the caller already holds.
  if (spec->mode == Mode::Sync)
    task();
  else
    app.spawn(spec->mode, std::move(task));
  // Says that the name was found, not that the command succeeded; failure reaches the responder as
  // an error result.
  return true;
}
}  // namespace

Result<Json> run_command(const CommandSpec& spec, const Json& args, App& app) {
  Args a(spec.name, args);
  // Capturing by reference is enough, because guarded calls the lambda before it returns.
  return guarded<Json>(spec, [&] { return spec.body(a, app); });
}

// A row's text writer takes the place of its body here, while run_command uses the body for the
// same name. The two have to be kept in step, or a command would answer differently depending on
// the way it was called.
Result<std::string> run_command_text(const CommandSpec& spec, const Json& args, App& app) {
  Args a(spec.name, args);
  // The return type is spelled out because the lambda returns a string in some places and an error
  // in others, which type deduction would reject.
  return guarded<std::string>(spec, [&]() -> Result<std::string> {
    std::string out;
    if (spec.text) {
      // Room for as much as the last such answer: a page grown through ever
      // larger blocks has each new one faulted in and the old one unmapped,
      // which costs as much as writing it. Untouched room is never faulted in.
      static std::atomic<std::size_t> last_size{0};
      // One size is shared by all rows with a text writer, and it starts at 0, so the first answer
      // reserves nothing. After an answer of 3 MiB the next starts with room for 3 MiB; after one
      // of 40 MiB it starts with 16 MiB and can still grow past that. Relaxed order will do, since
      // the number is a hint that guards no other data.
      out.reserve(std::min(last_size.load(std::memory_order_relaxed), kMaxTextRoom));
      // On failure, whatever was written so far goes away with out, and last_size keeps its value,
      // so a half-written answer does not set the next reservation.
      if (auto written = spec.text(a, app, out); !written) return std::move(written).take_error();
      last_size.store(out.size(), std::memory_order_relaxed);
      return out;
    }
    // Rows without a text writer build the whole value first and write it out afterwards. No size
    // is recorded on this path, so the hint follows text writers alone.
    LRV_TRY_ASSIGN(auto value, spec.body(a, app));
    append_compact_json(out, value);
    return out;
  });
}

bool invoke_handler(App& app, std::string_view name, Json args, Responder respond) {
  return dispatch(app, name, std::move(args), std::move(respond), run_command);
}

// The same path as invoke_handler, with run_command_text as the function to run. A success is JSON
// text, but an error is still its plain message and has to be encoded by the front door.
bool invoke_text_handler(App& app, std::string_view name, Json args, TextResponder respond) {
  return dispatch(app, name, std::move(args), std::move(respond), run_command_text);
}

// Blocks the calling thread until the answer is there, so it must not be called from a thread that
// the spawned task needs in order to run. For a Sync row the promise is already set when get is
// reached.
std::optional<Result<Json>> invoke_and_wait(App& app, std::string_view name, Json args) {
  // Shared because std::promise cannot be copied, while a callable kept in a std::function has to
  // be.
  auto promise = std::make_shared<std::promise<Result<Json>>>();
  auto future = promise->get_future();
  // The responder has to run exactly once, as a second set_value would throw. For an unknown name
  // it does not run at all, so returning here keeps the wait below from lasting for ever.
  if (!invoke_handler(app, name, std::move(args), [promise](Result<Json> r) { promise->set_value(std::move(r)); }))
    return std::nullopt;
  return future.get();
}

}  // namespace lorevane
