/*
 * Builds the session rows of a project, either all at once or one page at a time. Both lists load
 * the project's cache, take rows from fresh entries, classify other files in parallel, drop
 * superseded and, on request, sidechain-only sessions, and save the cache if an entry changed. The
 * full list continues files that grew, while the page reads files only until it is full.
 * EmptySessionFileRegistry keeps, under one mutex, which files gave no row at a given time and
 * size, so the page can pass over them unread.
 */
#include "providers/quorel/list.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <set>

#include "providers/quorel/chain.hpp"
#include "providers/quorel/classify.hpp"
#include "providers/quorel/load.hpp"
#include "records/list_json.hpp"
#include "records/session_cache.hpp"
#include "utils/fs.hpp"
#include "utils/log.hpp"
#include "utils/numbers.hpp"
#include "utils/paths.hpp"
#include "utils/text.hpp"
#include "utils/walk.hpp"

namespace lorevane::providers::quorel {
namespace fs = std::filesystem;
using records::CachedSessionMetadata;
using records::QuorelSession;

namespace {

constexpr std::string_view kTarget = "lorevane_lib::commands::session::list";

// The row as listed: with sidechains left out, its count shrinks by them,
// and a session of sidechains alone is not listed at all.
std::optional<QuorelSession> apply_sidechain_rule(QuorelSession row, std::uint64_t sidechains, bool exclude) {
  if (!exclude) return row;
  // Must come before the subtraction, which is unsigned. A count of 7 with 2 sidechains leaves 5;
  // 5 with 5 drops the row.
  if (row.message_count <= sidechains) return std::nullopt;
  row.message_count -= sidechains;
  return row;
}

bool named_by(const std::set<fs::path>& predecessors, const QuorelSession& row) {
  return !predecessors.empty() && predecessors.contains(fs::path(row.file_path));
}

// Runs the pass for each index of `paths` that is set, in parallel, and gives
// the results in input order.
std::vector<std::optional<SessionFileMetadata>> classify_all(
    const std::vector<const fs::path*>& paths, const std::vector<std::optional<SessionResumeState>>& resumes) {
  // Each task writes just its own slot, so no lock is needed, and a null path leaves its slot
  // empty. resumes is either empty, so that files are read from the start, or as long as paths.
  std::vector<std::optional<SessionFileMetadata>> out(paths.size());
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, paths.size(), 1), [&](const auto& r) {
    for (std::size_t i = r.begin(); i != r.end(); ++i)
      if (paths[i]) out[i] = classify_session_file(*paths[i], resumes.empty() ? std::nullopt : resumes[i]);
  });
  return out;
}

std::uint64_t time_key(const MetadataStamp& s) { return s.seconds.value_or(0); }

}  // namespace

Json to_json(const SessionPage& page) {
  Json j = Json::object();
  j["sessions"] = records::to_json(page.sessions);
  j["total"] = page.total;
  j["offset"] = page.offset;
  j["limit"] = page.limit;
  j["nextOffset"] = page.next_offset;
  j["hasMore"] = page.has_more;
  return j;
}

// A record counts only for the very time and size it was made with, so a file that changed since
// is read again.
bool EmptySessionFileRegistry::holds(const std::string& project, const std::string& file, std::uint64_t seconds,
                                     std::uint64_t size) {
  std::lock_guard lock(mutex_);
  auto p = projects_.find(project);
  if (p == projects_.end()) return false;
  auto f = p->second.find(file);
  return f != p->second.end() && f->second == std::pair{seconds, size};
}

void EmptySessionFileRegistry::record(const std::string& project, const std::string& file, std::uint64_t seconds,
                                      std::uint64_t size) {
  std::lock_guard lock(mutex_);
  projects_[project][file] = {seconds, size};
}

void EmptySessionFileRegistry::forget(const std::string& project, const std::string& file) {
  std::lock_guard lock(mutex_);
  auto p = projects_.find(project);
  if (p == projects_.end()) return;
  p->second.erase(file);
  // Drops the project once its last file is gone, so no empty map stays behind.
  if (p->second.empty()) projects_.erase(p);
}

std::vector<QuorelSession> list_project_sessions(SessionCaches& caches, const std::string& project_path,
                                                 bool exclude_sidechain, const std::vector<fs::path>& roots) {
  // This list has no error of its own: a refused folder lists nothing.
  if (auto checked = check_project_path(project_path, roots); !checked) {
    utils::log::warn(kTarget, "Not listing sessions of {}: {}", project_path, checked.error());
    return {};
  }
  const fs::path project(project_path);
  auto cache = load_project_cache(caches, project);
  const auto files = utils::list_project_session_files(project);

  struct Work {
    std::string key;
    MetadataStamp stamp;
    // Points into cache.entries. The second loop adds entries while later items still use their
    // pointers, so the container must keep its elements in place on insertion.
    const CachedSessionMetadata* reuse = nullptr;
  };
  std::vector<Work> work(files.size());
  std::vector<const fs::path*> to_classify(files.size(), nullptr);
  std::vector<std::optional<SessionResumeState>> resumes(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    auto& w = work[i];
    w.key = utils::path_to_string(files[i]);
    w.stamp = read_file_stamp(files[i]);
    auto it = cache.entries.find(w.key);
    if (it != cache.entries.end() && it->second.session) {
      if (entry_is_fresh(it->second, w.stamp)) {
        w.reuse = &it->second;
        continue;
      }
      // Only a file that grew can be continued. With a stored size of 4000, a file of 4600 may go
      // on from the saved offset, while one of 4000 with a new time may have been rewritten and is
      // read from the start.
      if (w.stamp.size > it->second.file_size) resumes[i] = resume_state_from(it->second);
    }
    to_classify[i] = &files[i];
  }
  auto results = classify_all(to_classify, resumes);

  std::vector<QuorelSession> rows;
  bool changed = false;
  for (std::size_t i = 0; i < files.size(); ++i) {
    auto& w = work[i];
    if (w.reuse) {
      if (auto row = apply_sidechain_rule(*w.reuse->session, w.reuse->sidechain_count, exclude_sidechain))
        rows.push_back(std::move(*row));
      continue;
    }
    // Stored before the sidechain rule and the predecessor filter, so one cache serves either
    // setting of exclude_sidechain.
    cache.entries[w.key] = cache_entry_for(results[i], w.stamp);
    changed = true;
    if (results[i])
      if (auto row = apply_sidechain_rule(results[i]->session, results[i]->sidechain_count, exclude_sidechain))
        rows.push_back(std::move(*row));
  }

  std::stable_sort(rows.begin(), rows.end(), [](const QuorelSession& a, const QuorelSession& b) {
    return a.last_message_time > b.last_message_time;
  });
  const auto predecessors = find_superseded_predecessors(project, caches.superseded);
  if (!predecessors.empty())
    std::erase_if(rows, [&](const QuorelSession& r) { return named_by(predecessors, r); });
  // Works on the rows after the cache took its own copies, so what it changes is not saved.
  share_session_summaries(rows);
  if (changed) {
    cache.version = records::kSessionCacheVersion;
    save_project_cache(caches, project, cache, roots);
  }
  return rows;
}

Result<SessionPage> list_project_sessions_page(SessionCaches& caches, std::string_view project_path,
                                               bool exclude_sidechain, std::optional<std::uint64_t> offset_arg,
                                               std::optional<std::uint64_t> limit_arg,
                                               const std::vector<fs::path>& roots) {
  EmptySessionFileRegistry& registry = caches.empty_files;
  const std::string trimmed(utils::trim_unicode_whitespace(project_path));
  if (trimmed.empty()) return Error("project_path is required");
  const fs::path project(trimmed);
  LRV_TRY_ASSIGN(const auto canonical_project, check_project_path(trimmed, roots));

  const std::uint64_t offset = offset_arg.value_or(0);
  // A limit of 0 is raised to 1, and one that is too large is lowered to the maximum.
  const std::uint64_t limit = std::clamp<std::uint64_t>(limit_arg.value_or(kDefaultSessionPageSize), 1,
                                                        kMaxSessionPageSize);

  auto cache = load_project_cache(caches, project);
  const auto predecessors = find_superseded_predecessors(project, caches.superseded);
  const auto files = utils::list_project_session_files(project);

  enum class Kind { cached, file, skip };
  // A file with its place in the paging order. path and entry point into files and cache.entries,
  // so sorting moves the candidates but not what they refer to. kind tells whether the row is
  // ready, the file must be read, or it is already known to be left out.
  struct Candidate {
    Kind kind = Kind::file;
    std::uint64_t sort_key = 0;
    const fs::path* path = nullptr;
    std::string key;
    MetadataStamp stamp;
    const CachedSessionMetadata* entry = nullptr;
  };
  std::vector<Candidate> candidates;
  candidates.reserve(files.size());
  std::uint64_t skipped_before = 0;
  for (const auto& file : files) {
    // The walk descends real folders only and yields no links, so a file's
    // canonical path is the canonical project folder joined with its path
    // below the walked one; resolving each file again would cost a lookup
    // per path component per file.
    const auto below = file.lexically_relative(project);
    if (below.empty() || *below.begin() == ".." ||
        !utils::path_is_within((canonical_project / below).lexically_normal(), canonical_project))
      continue;
    Candidate c;
    c.path = &file;
    c.key = utils::path_to_string(file);
    c.stamp = read_file_stamp(file);
    // One key per file, known before anything is read: a file keeps its
    // place from one call to the next until the file itself changes.
    c.sort_key = time_key(c.stamp);
    auto it = cache.entries.find(c.key);
    const bool fresh = it != cache.entries.end() && entry_is_fresh(it->second, c.stamp);
    if (fresh && !it->second.session) {
      c.kind = Kind::skip;
    } else if (fresh) {
      const auto& row = *it->second.session;
      const bool dropped = named_by(predecessors, row) ||
                           (exclude_sidechain && row.message_count <= it->second.sidechain_count);
      c.kind = dropped ? Kind::skip : Kind::cached;
      c.entry = &it->second;
    } else if (c.stamp.seconds && registry.holds(trimmed, c.key, *c.stamp.seconds, c.stamp.size)) {
      // An earlier call found no message in the file at this time and size, and the cache has no
      // fresh entry saying so.
      c.kind = Kind::skip;
    }
    // Skipped files stay in the list, because offsets count candidates and not rows. Removing them
    // would shift the positions that earlier pages handed out.
    if (c.kind == Kind::skip) skipped_before = utils::saturating_add(skipped_before, 1);
    candidates.push_back(std::move(c));
  }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.sort_key > b.sort_key; });

  const std::uint64_t n = candidates.size();
  SessionPage page;
  page.offset = offset;
  page.limit = limit;
  page.sessions.reserve(static_cast<std::size_t>(limit));
  std::uint64_t skipped_during = 0;
  bool changed = false;
  std::uint64_t start = std::min(offset, n);
  // Takes no more candidates at a time than rows are missing, so the page cannot overshoot. With a
  // limit of 20, a first batch that gives 17 rows is followed by one of at most 3.
  while (page.sessions.size() < limit && start < n) {
    const std::uint64_t end = std::min(n, start + (limit - page.sessions.size()));
    std::vector<const fs::path*> to_classify;
    to_classify.reserve(end - start);
    for (std::uint64_t i = start; i < end; ++i)
      to_classify.push_back(candidates[i].kind == Kind::file ? candidates[i].path : nullptr);
    auto results = classify_all(to_classify, {});

    for (std::uint64_t i = start; i < end; ++i) {
      auto& c = candidates[i];
      auto& result = results[i - start];
      std::optional<QuorelSession> row;
      // Already in skipped_before; counting it again would lower the total twice.
      if (c.kind == Kind::skip) continue;
      if (c.kind == Kind::cached) {
        if (!named_by(predecessors, *c.entry->session))
          row = apply_sidechain_rule(*c.entry->session, c.entry->sidechain_count, exclude_sidechain);
      } else {
        // The result is cached even if a filter drops the row below, so a later call need not read
        // the unchanged file again.
        cache.entries[c.key] = cache_entry_for(result, c.stamp);
        changed = true;
        if (!result) {
          if (c.stamp.seconds) registry.record(trimmed, c.key, *c.stamp.seconds, c.stamp.size);
        } else {
          registry.forget(trimmed, c.key);
          if (!named_by(predecessors, result->session))
            row = apply_sidechain_rule(std::move(result->session), result->sidechain_count, exclude_sidechain);
        }
      }
      if (row)
        page.sessions.push_back(std::move(*row));
      else
        skipped_during = utils::saturating_add(skipped_during, 1);
    }
    start = end;
  }

  const std::uint64_t skipped = utils::saturating_add(skipped_before, skipped_during);
  // Files beyond the page that were not read yet count as sessions, so the total can shrink as
  // pages are read. With 50 candidates, 4 skipped before and 2 during the loop, it is 44.
  page.total = skipped > n ? 0 : n - skipped;
  page.next_offset = start;
  // A file still unread counts as more, so the next page may turn out empty.
  page.has_more = std::any_of(candidates.begin() + static_cast<std::ptrdiff_t>(std::min(start, n)), candidates.end(),
                              [](const Candidate& c) { return c.kind != Kind::skip; });
  // Orders the rows within the page by message time. Which rows belong to it was settled by file
  // time above, so next_offset stays valid.
  std::stable_sort(page.sessions.begin(), page.sessions.end(), [](const QuorelSession& a, const QuorelSession& b) {
    return session_recency_key(a) > session_recency_key(b);
  });
  share_session_summaries(page.sessions);
  if (changed) {
    cache.version = records::kSessionCacheVersion;
    save_project_cache(caches, project, cache, roots);
  }
  return page;
}

}  // namespace lorevane::providers::quorel
