#pragma once
// The search of a reader that keeps no index: a walk over its own messages
// that keeps those whose content holds the query, up to a limit.
//
// When to use which:
// - SearchHits, when the reader walks its files itself (chat files, history
//   sections, event folders): offer each message with its project's name,
//   and stop the walk as soon as `offer` (or `full`) says the list is full.
// - search_project_rows, when the search is "every project the scan lists,
//   every session its session list gives, every message a load gives", in
//   that order: it names each hit's project by the project row's name.
//
// A message is a hit when its content holds the query with both sides in
// Unicode lower case (utils::json_value_contains), as every reader searches.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "providers/kit/json_files.hpp"
#include "records/message.hpp"
#include "records/project.hpp"
#include "records/session.hpp"
#include "utils/result.hpp"

namespace lorevane::providers::kit {

// What a limit of 0 gives. Readers differ here and each keeps its answer:
// a reader that tests the limit after each hit still lets the first one
// through (the registry's cut holds callers to the limit), others give none.
enum class ZeroLimit { FirstHit, NoHit };

// The hits of one search, in the order they were offered.
class SearchHits {
 public:
  SearchHits(std::string_view query, std::uint64_t limit, ZeroLimit zero);

  // Whether the list takes no more hits; a walk stops once this holds.
  bool full() const { return hits_.size() >= cap_; }
  // Keeps `m` when the list is not full and its content holds the query,
  // with `project_name` set when one is given. Answers full() afterwards.
  bool offer(records::QuorelMessage&& m);
  bool offer(records::QuorelMessage&& m, std::string_view project_name);

  std::vector<records::QuorelMessage> take() && { return std::move(hits_); }

 private:
  bool matches(const records::QuorelMessage& m) const;

  std::string needle_;
  std::size_t cap_;
  std::vector<records::QuorelMessage> hits_;
};

// Files searched side by side, a round of them at a time, each round twice
// the last, on up to `max_threads` threads (0: the processors, at most 8):
// `hits_of(file, buffer)` gives one file's hits, read into the worker's
// `buffer`; `take` hears every file's hits in file order and returns true
// once the answer is full, and then no further round is read.
void search_in_rounds(std::size_t files,
                      const std::function<std::vector<records::QuorelMessage>(std::size_t file, ReadBuffer& buffer)>& hits_of,
                      const std::function<bool(records::QuorelMessage&& hit)>& take, std::size_t max_threads = 0);

// The reader's three lists, each as its own operation gives it.
struct ProjectRowWalk {
  std::function<Result<std::vector<records::QuorelProject>>()> projects;
  std::function<Result<std::vector<records::QuorelSession>>(const records::QuorelProject&)> sessions;
  std::function<Result<std::vector<records::QuorelMessage>>(const records::QuorelSession&)> messages;
};

// Set: a project whose sessions, or a session whose messages, cannot be read
// is logged as a warning under `log_target` ("Skipping unreadable
// <display_name> project|session during search <path>: <error>") and passed
// over. Unset: that error is the search's. A failed scan is always the
// search's. Once the list is full nothing more is listed or loaded.
struct SkipUnreadable {
  std::string_view log_target;
  std::string_view display_name;
};

// Hits in project, session and message order. With ZeroLimit::NoHit a limit
// of 0 gives nothing without listing anything.
Result<std::vector<records::QuorelMessage>> search_project_rows(const ProjectRowWalk& walk, std::string_view query,
                                                                std::uint64_t limit, ZeroLimit zero,
                                                                std::optional<SkipUnreadable> skip = std::nullopt);

}  // namespace lorevane::providers::kit
