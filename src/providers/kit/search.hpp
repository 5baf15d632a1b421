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
// - offer_file_messages, when the walk is a list of files each converted on
//   its own: the files are read and converted on several threads, and a
//   reader whose files mostly cannot hold the query screens their bytes
//   (TextScreen) before converting them.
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
  // Whether `m`'s content holds the query; safe on many threads at once.
  bool matches(const records::QuorelMessage& m) const;
  // How many more hits the list takes.
  std::size_t room() const { return cap_ - std::min(cap_, hits_.size()); }

  std::vector<records::QuorelMessage> take() && { return std::move(hits_); }

 private:
  std::string needle_;
  std::size_t cap_;
  std::vector<records::QuorelMessage> hits_;
};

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

// The threads a search's file walk runs on: the processors, at most 8.
std::size_t search_threads();

// The messages of one file of a walk, in order; none for a file that
// cannot be read, or whose bytes cannot hold the query.
using FileMessagesFn = std::function<std::vector<records::QuorelMessage>(std::size_t file)>;

// The first `limit` of the hits of files 0 to n-1, in file order, where
// `hits_of(i)` gives the hits of file i in order: for a reader that decides
// what a hit is itself. `hits_of` runs on up to `max_threads` threads (1:
// the caller's alone), a round of files at a time, each round twice as many
// files as the one before: a list that fills early stops the walk soon
// after, and a query that is nowhere costs one parallel pass over every
// file. A file whose `hits_of` throws gives no hits.
std::vector<records::QuorelMessage> take_file_hits(std::size_t n, std::size_t limit, const FileMessagesFn& hits_of,
                                                   std::size_t max_threads = search_threads());

// The same walk for hits as SearchHits tells them: the hits among the
// messages of each file join `hits` in file and message order until it is
// full.
void offer_file_messages(SearchHits& hits, std::size_t n, const FileMessagesFn& messages,
                         std::size_t max_threads = search_threads());

// Hits in project, session and message order. With ZeroLimit::NoHit a limit
// of 0 gives nothing without listing anything.
Result<std::vector<records::QuorelMessage>> search_project_rows(const ProjectRowWalk& walk, std::string_view query,
                                                                std::uint64_t limit, ZeroLimit zero,
                                                                std::optional<SkipUnreadable> skip = std::nullopt);

}  // namespace lorevane::providers::kit
