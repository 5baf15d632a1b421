/*
 * Routes project scans, session lists and message reads to the reader of the named provider, and
 * evens out what the readers return. Scans run as separate tasks whose results are gathered in
 * table order, joined by the WSL scans, stripped of empty projects and sorted. For pages, a
 * reader's own paging is preferred; otherwise the whole list is loaded and cut here. Tool results
 * are folded into the calls they answer, and for providers paged here that happens before the cut,
 * so pages and message offsets count the same list. The command handlers at the end unpack
 * arguments, build the reader context and turn results into JSON.
 */
#include "commands/multi_provider.hpp"

#include <algorithm>
#include <exception>
#include <memory>
#include <utility>

#include "commands/session/load_commands.hpp"
#include "records/list_json.hpp"
#include "utils/log.hpp"
#include "utils/numbers.hpp"
#include "utils/time_format.hpp"

namespace lorevane::commands::multi_provider {
using records::QuorelMessage;
using records::QuorelProject;
using records::QuorelSession;

namespace {

// ---------------------------------------------------------------------------
// Ordering by time texts
// ---------------------------------------------------------------------------

using utils::NewestFirst;

// Builds each row's key once and sorts the keys with their row indexes, so time texts are not
// parsed again at each comparison and the rows do not move during the sort. If the sorted keys
// carry indexes 2, 0, 1, the result takes rows[2], rows[0] and rows[1]. Rows with equal keys keep
// their earlier order.
template <class Row, class KeyOf>
void stable_sort_newest_first(std::vector<Row>& rows, KeyOf key_of) {
  std::vector<std::pair<NewestFirst, std::size_t>> keys;
  keys.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) keys.emplace_back(key_of(rows[i]), i);
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<Row> sorted;
  sorted.reserve(rows.size());
  // An index occurs once among the keys, so no row is moved from twice.
  for (const auto& k : keys) sorted.push_back(std::move(rows[k.second]));
  rows = std::move(sorted);
}

// A missing limit becomes the fallback, 0 becomes 1, and a value above max becomes max. max must
// be at least 1, as std::clamp requires ordered bounds.
std::uint64_t clamp_limit(std::optional<std::uint64_t> limit, std::uint64_t fallback, std::uint64_t max) {
  return std::clamp<std::uint64_t>(limit.value_or(fallback), 1, max);
}

// ---------------------------------------------------------------------------
// Project sources
// ---------------------------------------------------------------------------

using providers::lists_provider;

void append(std::vector<QuorelProject>& to, std::vector<QuorelProject> rows) {
  to.insert(to.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
}

// Waits for the tasks in table order, not in order of completion, so rows with equal sort keys
// come out in the same order from run to run. A provider that fails costs its own rows and a
// warning; the others are still collected.
void collect_provider_scans(std::vector<ScanTask> tasks, std::vector<QuorelProject>& out) {
  for (auto& task : tasks) {
    try {
      // Blocks until the scan has finished and rethrows an exception stored by the worker, which
      // is why the catch blocks sit here.
      auto rows = task.result.get();
      if (!rows) {
        utils::log::warn(kTarget, "{} scan failed: {}", task.id, rows.error());
        continue;
      }
      append(out, std::move(*rows));
    } catch (const std::exception& e) {
      utils::log::warn(kTarget, "Provider scan task failed to join: task {} panicked: {}", task.id, e.what());
    } catch (...) {
      utils::log::warn(kTarget, "Provider scan task failed to join: task {} panicked", task.id);
    }
  }
}

// After every provider's own store: the WSL homes, for the active entries
// that read there, resolved only when one does.
void scan_wsl_homes(const providers::ReaderContext& ctx, const ScanAllRequest& request,
                    const std::vector<std::string>& active, std::span<const providers::ScanEntry> table,
                    std::vector<QuorelProject>& out) {
  if (!request.wsl_enabled) return;
  // Pointers into the caller's table, which stays alive throughout this call.
  std::vector<const providers::ScanEntry*> readers;
  for (const auto& entry : table)
    if (entry.scan_wsl_homes && lists_provider(active, entry.id)) readers.push_back(&entry);
  if (readers.empty()) return;
  // A copy, so the WSL homes set on it do not show up in the caller's context.
  providers::ReaderContext in_wsl = ctx;
  in_wsl.roots.wsl_homes = request.find_wsl_homes(request.wsl_excluded_distros);
  for (const auto* entry : readers) {
    // Runs one reader after another on the calling thread, unlike the scans handed to the runner.
    auto rows = entry->scan_wsl_homes(in_wsl);
    if (rows)
      append(out, std::move(*rows));
    else
      utils::log::warn(kTarget, "{} WSL scan failed: {}", entry->id, rows.error());
  }
}

// ---------------------------------------------------------------------------
// Messages
// ---------------------------------------------------------------------------

bool string_member_is(const Json& block, const char* key, std::string_view want) {
  // A non-object, a missing key or a value that is not a string gives false, so blocks of
  // unexpected shape are passed over without an exception.
  if (!block.is_object()) return false;
  auto it = block.find(key);
  return it != block.end() && it->is_string() && it->get_ref<const std::string&>() == want;
}

// The latest earlier assistant message with a tool_use block of that id.
QuorelMessage* find_tool_call(std::vector<QuorelMessage>& out, const std::string& tool_use_id) {
  // Searches backwards, so if an id was used twice the later call gets the result. The returned
  // pointer goes into out and is valid just until out reallocates, so callers should use it at
  // once.
  for (auto it = out.rbegin(); it != out.rend(); ++it) {
    if (it->type != "assistant" || !it->content || !it->content->is_array() || it->content->empty()) continue;
    for (const auto& block : *it->content)
      if (string_member_is(block, "type", "tool_use") && string_member_is(block, "id", tool_use_id)) return &*it;
  }
  return nullptr;
}

// Every message of a non-primary session, merged and without sidechains
// when asked: what its pages and offsets count.
Result<std::vector<QuorelMessage>> shown_provider_messages(const providers::ReaderContext& ctx, std::string_view provider,
                                                           std::string_view session_path, bool exclude_sidechain,
                                                           std::span<const providers::ProviderRow> rows) {
  LRV_TRY_ASSIGN(auto messages, load_messages_for_provider(ctx, provider, session_path, rows));
  // Merging comes first, while the sidechain messages are still present, so their results can find
  // their calls. A message without a sidechain flag counts as shown.
  messages = merge_tool_results(std::move(messages));
  if (exclude_sidechain) std::erase_if(messages, [](const QuorelMessage& m) { return m.is_sidechain.value_or(false); });
  return messages;
}

}  // namespace

// ---------------------------------------------------------------------------
// Projects
// ---------------------------------------------------------------------------

std::vector<ScanTask> spawn_provider_scan_tasks(const providers::ReaderContext& ctx,
                                                const std::vector<std::string>& active_ids,
                                                std::span<const providers::ScanEntry> table,
                                                const BlockingRunner& run) {
  std::vector<ScanTask> tasks;
  for (const auto& entry : table) {
    if (!lists_provider(active_ids, entry.id)) continue;
    // Shared because the work may be held in a std::function, which needs a copyable callable,
    // while a promise can only be moved.
    auto promise = std::make_shared<std::promise<Result<std::vector<QuorelProject>>>>();
    // The future is taken before the work is handed over, since the runner may finish it straight
    // away.
    tasks.push_back({entry.id, promise->get_future()});
    // The scan function and the context are captured by value, so the work does not depend on the
    // caller's context or table staying alive. If a runner drops the work unrun, destroying the
    // promise makes the waiting get throw, and collect_provider_scans logs that like a failed
    // scan.
    run([promise, scan = entry.scan, ctx] {
      try {
        promise->set_value(scan(ctx));
      } catch (...) {
        // Carries the exception over to the thread that collects the results; otherwise it would
        // escape into the runner.
        promise->set_exception(std::current_exception());
      }
    });
  }
  return tasks;
}

void sort_projects_newest_first(std::vector<QuorelProject>& rows) {
  stable_sort_newest_first(rows, [](const QuorelProject& p) {
    return NewestFirst{utils::parse_rfc3339(p.last_modified), p.last_modified};
  });
}

std::vector<QuorelProject> scan_all_projects(const providers::ReaderContext& ctx, const ScanAllRequest& request,
                                             std::span<const providers::ScanEntry> table, const BlockingRunner& run) {
  const std::vector<std::string> active = providers::active_or_default(request.active_providers);
  // The request's folders go into a copy, and both the provider scans and the WSL scans read from
  // it.
  const providers::ReaderContext request_ctx = with_request_roots(ctx, request.quorel_path, request.custom_paths);
  std::vector<QuorelProject> rows;
  // Returns after the last task has been waited for, so the WSL rows are appended behind those of
  // the providers' own stores.
  collect_provider_scans(spawn_provider_scan_tasks(request_ctx, active, table, run), rows);
  scan_wsl_homes(request_ctx, request, active, table, rows);
  // Projects without sessions are dropped here for all providers, before the sort spends work on
  // them.
  std::erase_if(rows, [](const QuorelProject& p) { return p.session_count == 0; });
  sort_projects_newest_first(rows);
  return rows;
}

// ---------------------------------------------------------------------------
// Sessions
// ---------------------------------------------------------------------------

Result<std::vector<QuorelSession>> load_sessions_for_provider(const providers::ReaderContext& ctx,
                                                              std::string_view provider, std::string_view project_path,
                                                              bool exclude_sidechain,
                                                              std::span<const providers::ProviderRow> rows) {
  // An unknown provider and one that cannot list sessions end in the same error path. The rows are
  // passed on as the reader gave them.
  const auto* reader = providers::find_reader(provider, rows);
  if (!reader || !reader->load_sessions) return Error(providers::unroutable_provider_error(provider, rows));
  return reader->load_sessions(ctx, project_path, exclude_sidechain);
}

// Unlike the paged variant, this neither fills in a missing provider nor sorts.
Result<std::vector<QuorelSession>> load_provider_sessions(const providers::ReaderContext& ctx, std::string_view provider,
                                                          std::string_view project_path, bool exclude_sidechain,
                                                          std::span<const providers::ProviderRow> rows) {
  return load_sessions_for_provider(ctx, provider, project_path, exclude_sidechain, rows);
}

// The parsed time comes from the last message, while the text beside it is the modification time;
// for projects both come from one field.
void sort_sessions_newest_first(std::vector<QuorelSession>& rows) {
  stable_sort_newest_first(rows, [](const QuorelSession& s) {
    return NewestFirst{utils::parse_rfc3339(s.last_message_time), s.last_modified};
  });
}

// Cuts a page from the front of a sorted list. With 45 rows, offset 40 and limit 20, it takes 5
// rows, the next offset is 45 and has_more is false.
records::SessionPage page_sessions(std::vector<QuorelSession> rows, std::uint64_t offset, std::uint64_t limit) {
  records::SessionPage page;
  page.total = rows.size();
  page.offset = offset;
  page.limit = limit;
  // Clamped so that the iterators stay inside the list. An offset of 60 into 45 rows gives an
  // empty page whose next offset stays 60, with has_more false.
  const std::uint64_t start = std::min<std::uint64_t>(offset, rows.size());
  const std::uint64_t take = std::min<std::uint64_t>(limit, rows.size() - start);
  page.sessions.assign(std::make_move_iterator(rows.begin() + static_cast<std::ptrdiff_t>(start)),
                       std::make_move_iterator(rows.begin() + static_cast<std::ptrdiff_t>(start + take)));
  page.next_offset = utils::saturating_add(offset, take);
  page.has_more = page.next_offset < page.total;
  return page;
}

Result<records::SessionPage> load_provider_sessions_page(const providers::ReaderContext& ctx,
                                                         std::string_view provider, std::string_view project_path,
                                                         bool exclude_sidechain, std::optional<std::uint64_t> offset,
                                                         std::optional<std::uint64_t> limit,
                                                         std::span<const providers::ProviderRow> rows) {
  const std::uint64_t from = offset.value_or(0);
  // Clamped before the choice below, so a reader with its own paging is also never asked for zero
  // rows or for more than the maximum.
  const std::uint64_t size = clamp_limit(limit, providers::quorel::kDefaultSessionPageSize, providers::quorel::kMaxSessionPageSize);
  const auto* reader = providers::find_reader(provider, rows);
  // Such a reader can avoid loading the whole list, and its page is returned as it is. Without
  // one, each page request loads and sorts the full list again.
  if (reader && reader->load_sessions_page) return reader->load_sessions_page(ctx, project_path, exclude_sidechain, from, size);
  LRV_TRY_ASSIGN(auto list, load_sessions_for_provider(ctx, provider, project_path, exclude_sidechain, rows));
  fill_missing_provider(list, provider);
  // Must come before the cut, as consecutive pages fit together only when they are slices of one
  // ordering.
  sort_sessions_newest_first(list);
  return page_sessions(std::move(list), from, size);
}

Result<std::optional<QuorelSession>> load_provider_session_by_path(const providers::ReaderContext& ctx,
                                                                   std::string_view provider,
                                                                   std::string_view project_path,
                                                                   std::string_view file_path, bool exclude_sidechain,
                                                                   std::span<const providers::ProviderRow> rows) {
  const auto* reader = providers::find_reader(provider, rows);
  // There is no fallback to the full list: an unknown provider and one without this lookup both
  // get the error.
  if (!reader || !reader->session_by_path)
    return Error("Single-session lookup is not supported for provider: " + std::string(provider));
  return reader->session_by_path(ctx, project_path, file_path, exclude_sidechain);
}

// ---------------------------------------------------------------------------
// Messages
// ---------------------------------------------------------------------------

Result<std::vector<QuorelMessage>> load_messages_for_provider(const providers::ReaderContext& ctx,
                                                              std::string_view provider, std::string_view session_path,
                                                              std::span<const providers::ProviderRow> rows) {
  const auto* reader = providers::find_reader(provider, rows);
  if (!reader || !reader->load_messages) return Error(providers::unroutable_provider_error(provider, rows));
  return reader->load_messages(ctx, session_path);
}

// Moves tool_result blocks out of user messages into the assistant message that made the call. An
// assistant message with tool_use "t1" followed by a user message holding just the result for "t1"
// becomes one assistant message with both blocks. Had the user message also held text, it would
// stay with the text alone. Messages of other types, and those whose content is not an array, pass
// through unchanged.
std::vector<QuorelMessage> merge_tool_results(std::vector<QuorelMessage> messages) {
  std::vector<QuorelMessage> out;
  // No more messages go out than came in, so this reserve means out does not reallocate while it
  // is filled.
  out.reserve(messages.size());
  for (auto& message : messages) {
    if (message.type != "user" || !message.content || !message.content->is_array()) {
      out.push_back(std::move(message));
      continue;
    }
    bool had_result = false;
    Json kept = Json::array();
    for (auto& block : *message.content) {
      if (!string_member_is(block, "type", "tool_result")) {
        kept.push_back(std::move(block));
        continue;
      }
      had_result = true;
      // block is known to be an object here, because string_member_is has just found a member in
      // it.
      auto id = block.find("tool_use_id");
      // Only messages already in out are searched, so a result that precedes its call, or has no
      // usable id, stays in its own message.
      QuorelMessage* call =
          id != block.end() && id->is_string() ? find_tool_call(out, id->get<std::string>()) : nullptr;
      if (call)
        call->content->push_back(std::move(block));
      else
        kept.push_back(std::move(block));
    }
    // The blocks were moved into `kept`, so it is the content to write back
    // even when no result was folded away: it then holds every block.
    if (had_result && kept.empty()) continue;
    message.content = std::move(kept);
    out.push_back(std::move(message));
  }
  return out;
}

// Offsets count back from the newest message, while the page keeps the list's order. With 100
// messages, offset 20 and limit 30, end is 80, the page holds indexes 50 to 79, and the next
// offset is 50.
records::MessagePage page_messages_from_end(std::vector<QuorelMessage> messages, std::uint64_t offset,
                                            std::uint64_t limit) {
  const std::uint64_t n = messages.size();
  // The comparison keeps the unsigned subtraction from wrapping: an offset past the start gives
  // end 0 and an empty page.
  const std::uint64_t end = offset <= n ? n - offset : 0;
  const std::uint64_t take = std::min(end, limit);
  records::MessagePage page;
  page.messages.assign(std::make_move_iterator(messages.begin() + static_cast<std::ptrdiff_t>(end - take)),
                       std::make_move_iterator(messages.begin() + static_cast<std::ptrdiff_t>(end)));
  page.total_count = n;
  // True when messages remain before this page. With end 30 and limit 30 the page reaches index 0,
  // so it is false.
  page.has_more = end > limit;
  page.next_offset = utils::saturating_add(offset, take);
  return page;
}

// Returns the whole session including sidechains, so positions in it can differ from those in
// pages that exclude them.
Result<std::vector<QuorelMessage>> load_provider_messages(const providers::ReaderContext& ctx, std::string_view provider,
                                                          std::string_view session_path,
                                                          std::span<const providers::ProviderRow> rows) {
  LRV_TRY_ASSIGN(auto messages, load_messages_for_provider(ctx, provider, session_path, rows));
  return merge_tool_results(std::move(messages));
}

Result<records::MessagePage> load_provider_messages_paginated(const providers::ReaderContext& ctx,
                                                              std::string_view provider, std::string_view session_path,
                                                              std::optional<std::uint64_t> offset,
                                                              std::optional<std::uint64_t> limit,
                                                              bool exclude_sidechain,
                                                              std::span<const providers::ProviderRow> rows) {
  const std::uint64_t from = offset.value_or(0);
  const std::uint64_t size = clamp_limit(limit, kDefaultMessagePageSize, kMaxMessagePageSize);
  const auto* reader = providers::find_reader(provider, rows);
  if (reader && reader->load_messages_page) {
    // The merge may leave fewer messages than were asked for, while the count and next offset stay
    // as the reader set them. Callers should go on from next_offset and not from the number of
    // messages received.
    LRV_TRY_ASSIGN(auto page, reader->load_messages_page(ctx, session_path, from, size, exclude_sidechain));
    // Only within the page: a call on an older page keeps its result apart.
    page.messages = merge_tool_results(std::move(page.messages));
    return page;
  }
  // Here the merge covers the whole session before the cut, so a result joins its call even when
  // they would have fallen on different pages.
  LRV_TRY_ASSIGN(auto messages, shown_provider_messages(ctx, provider, session_path, exclude_sidechain, rows));
  return page_messages_from_end(std::move(messages), from, size);
}

Result<std::optional<std::uint64_t>> get_provider_message_offset(const providers::ReaderContext& ctx,
                                                                 std::string_view provider,
                                                                 std::string_view session_path,
                                                                 std::string_view message_uuid, bool exclude_sidechain,
                                                                 std::span<const providers::ProviderRow> rows) {
  const auto* reader = providers::find_reader(provider, rows);
  if (reader && reader->message_offset) return reader->message_offset(ctx, session_path, message_uuid, exclude_sidechain);
  // The same list that the paged load cuts up, provided the same sidechain choice is passed; with
  // a different choice the offset would point at another message.
  LRV_TRY_ASSIGN(auto messages, shown_provider_messages(ctx, provider, session_path, exclude_sidechain, rows));
  // Counts the messages newer than the match, so the last message gives 0. In a list of 10 a match
  // at index 7 gives 2, and a page cut here at offset 2 ends with that message. If an id occurs
  // twice, the newer one wins.
  for (std::size_t newer = 0; newer < messages.size(); ++newer)
    if (messages[messages.size() - 1 - newer].uuid == message_uuid) return std::optional<std::uint64_t>(newer);
  // Also the outcome for a user message that the merge folded away completely.
  return std::optional<std::uint64_t>{};
}

// ---------------------------------------------------------------------------
// Commands
// ---------------------------------------------------------------------------

namespace {
Json optional_row(const std::optional<QuorelSession>& row) { return row ? records::to_json(*row) : Json(nullptr); }
}  // namespace

// Overwrites both roots even when the request left them out: the data folder is then unset and the
// extra folders are empty, whatever the context held before.
providers::ReaderContext with_request_roots(providers::ReaderContext ctx, std::optional<std::string> data_folder,
                                            std::vector<records::CustomQuorelPathParam> extra_folders) {
  ctx.roots.data_folder = std::move(data_folder);
  ctx.roots.extra_folders = std::move(extra_folders);
  return ctx;
}

// Commands that build their context here share the caches managed by the app, along with the
// custom folders configured there.
providers::ReaderContext reader_context(App& app) {
  return providers::ReaderContext::process(app.managed<providers::ProcessCaches>(),
                                           session::custom_quorel_folders(app));
}

Result<Json> detect_providers_cmd(const Args&, App&) { return records::to_json(providers::detect_providers(providers::ReaderContext::process())); }

Result<Json> scan_all_projects_cmd(const Args& args, App& app) {
  ScanAllRequest request;
  request.quorel_path = args.optional<std::string>("quorelPath");
  request.active_providers = args.optional<std::vector<std::string>>("activeProviders");
  request.custom_paths = args.optional<std::vector<records::CustomQuorelPathParam>>("customQuorelPaths")
                             .value_or(std::vector<records::CustomQuorelPathParam>{});
  // WSL homes are scanned just when the caller asks for it.
  request.wsl_enabled = args.optional<bool>("wslEnabled").value_or(false);
  request.wsl_excluded_distros =
      args.optional<std::vector<std::string>>("wslExcludedDistros").value_or(std::vector<std::string>{});
  const auto table = providers::provider_scan_table();
  // The runner puts each scan on the app's blocking workers, while this command waits for the
  // results.
  auto rows = scan_all_projects(reader_context(app), request, table,
                                [&app](std::function<void()> work) { app.spawn(Mode::Blocking, std::move(work)); });
  return records::to_json(rows);
}

Result<Json> load_provider_sessions_cmd(const Args& args, App& app) {
  auto provider = args.required<std::string>("provider");
  auto project = args.required<std::string>("projectPath");
  bool exclude = args.optional<bool>("excludeSidechain").value_or(false);
  LRV_TRY_ASSIGN(auto rows, load_provider_sessions(reader_context(app), provider, project, exclude));
  return records::to_json(rows);
}

Result<Json> load_provider_sessions_page_cmd(const Args& args, App& app) {
  auto provider = args.required<std::string>("provider");
  auto project = args.required<std::string>("projectPath");
  bool exclude = args.optional<bool>("excludeSidechain").value_or(false);
  auto offset = args.optional<std::uint64_t>("offset");
  auto limit = args.optional<std::uint64_t>("limit");
  // Offset and limit are handed on unset if absent, which leaves the defaults and the clamping to
  // one place.
  LRV_TRY_ASSIGN(auto page, load_provider_sessions_page(reader_context(app), provider, project, exclude, offset, limit));
  return providers::quorel::to_json(page);
}

Result<Json> load_provider_session_by_path_cmd(const Args& args, App& app) {
  auto provider = args.required<std::string>("provider");
  auto project = args.required<std::string>("projectPath");
  auto file = args.required<std::string>("filePath");
  bool exclude = args.optional<bool>("excludeSidechain").value_or(false);
  LRV_TRY_ASSIGN(auto row, load_provider_session_by_path(reader_context(app), provider, project, file, exclude));
  // A lookup that succeeds without finding a session becomes a JSON null, not an error.
  return optional_row(row);
}

Result<Json> load_provider_messages_cmd(const Args& args, App& app) {
  auto provider = args.required<std::string>("provider");
  auto path = args.required<std::string>("sessionPath");
  LRV_TRY_ASSIGN(auto messages, load_provider_messages(reader_context(app), provider, path));
  return records::to_json(std::move(messages));
}

namespace {
// Shared by the JSON and the text command, so both read the same arguments and return the same
// page.
Result<records::MessagePage> provider_page(const Args& args, App& app) {
  auto provider = args.required<std::string>("provider");
  auto path = args.required<std::string>("sessionPath");
  auto offset = args.optional<std::uint64_t>("offset");
  auto limit = args.optional<std::uint64_t>("limit");
  bool exclude = args.optional<bool>("excludeSidechain").value_or(false);
  return load_provider_messages_paginated(reader_context(app), provider, path, offset, limit, exclude);
}
}  // namespace

Result<Json> load_provider_messages_paginated_cmd(const Args& args, App& app) {
  LRV_TRY_ASSIGN(auto page, provider_page(args, app));
  return providers::quorel::to_json(std::move(page));
}

Result<void> load_provider_messages_paginated_text(const Args& args, App& app, std::string& out) {
  LRV_TRY_ASSIGN(auto page, provider_page(args, app));
  // Writes the page straight into the caller's text without building a Json value first. A failed
  // load has returned by then, so out is untouched on that path.
  records::append_json(out, page);
  return ok();
}

Result<Json> get_provider_message_offset_cmd(const Args& args, App& app) {
  auto provider = args.required<std::string>("provider");
  auto path = args.required<std::string>("sessionPath");
  auto uuid = args.required<std::string>("messageUuid");
  bool exclude = args.optional<bool>("excludeSidechain").value_or(false);
  LRV_TRY_ASSIGN(auto offset, get_provider_message_offset(reader_context(app), provider, path, uuid, exclude));
  // Null tells the caller that the message is not in the shown list; 0 is a real offset, that of
  // the newest message.
  return offset ? Json(*offset) : Json(nullptr);
}

}  // namespace lorevane::commands::multi_provider
