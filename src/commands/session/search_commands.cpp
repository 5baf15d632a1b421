#include "commands/session/search_commands.hpp"

#include <future>
#include <memory>

#include "commands/session/load_commands.hpp"
#include "providers/quorel/projects.hpp"
#include "providers/quorel/search.hpp"
#include "providers/quorel/search_filters.hpp"
#include "records/list_json.hpp"

namespace lorevane::commands::session {
using namespace providers::quorel;
using records::QuorelMessage;

Result<std::vector<QuorelMessage>> search_quorel_folder(App& app, std::string_view quorel_path, std::string_view query,
                                                        const Json& filters, std::optional<std::uint64_t> limit) {
  using Answer = Result<std::vector<QuorelMessage>>;
  auto promise = std::make_shared<std::promise<Answer>>();
  auto answer = promise->get_future();
  // The caller waits for the answer, so the app state outlives the task.
  SessionCaches* caches = &session_caches(app);
  app.spawn(Mode::Blocking, [promise, caches, folder = std::string(quorel_path), q = std::string(query), filters, limit] {
    try {
      promise->set_value(search_quorel_sessions(*caches, folder, q, filters, limit));
    } catch (const std::exception& e) {
      promise->set_value(Error{std::string("Task join error: ") + e.what()});
    } catch (...) {
      promise->set_value(Error{"Task join error: task panicked"});
    }
  });
  return answer.get();
}

Result<Json> search_messages_cmd(const Args& args, App& app) {
  auto quorel_path = args.required<std::string>("quorelPath");
  auto query = args.required<std::string>("query");
  auto filters = args.required<Json>("filters");
  auto limit = args.optional<std::uint64_t>("limit");
  // A folder from the page is searched only when it is one a scan would
  // accept (absolute, no "..", not itself a link); the date range is
  // still checked first.
  if (!acceptable_scan_folder(quorel_path)) {
    LRV_TRY(validate_date_range_filter(filters));
    return Json::array();
  }
  LRV_TRY_ASSIGN(auto hits, search_quorel_folder(app, quorel_path, query, filters, limit));
  return records::to_json(hits);
}

}  // namespace lorevane::commands::session
