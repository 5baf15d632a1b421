// The statistics of Goose sessions. The session list and the message load
// each read the messages table, and without an index on its session column
// every such read is a pass over the whole table: the statistics of many
// sessions read it once for them all instead.
#include <exception>
#include <unordered_map>

#include <fmt/format.h>

#include "providers/goose/goose.hpp"
#include "providers/goose/rows.hpp"
#include "stats/pool.hpp"
#include "stats/workers.hpp"
#include "utils/log.hpp"

namespace lorevane::providers::goose {
using records::QuorelMessage;

namespace {

// What one batch of sessions holds of the table before their figures are
// counted on the pool, so the pass never holds the whole table.
constexpr std::size_t kBatchBytes = std::size_t{32} << 20;

std::vector<QuorelMessage> messages_of(std::string_view session_id, const std::vector<MessageRow>& rows) {
  std::vector<QuorelMessage> out;
  out.reserve(rows.size());
  for (const MessageRow& row : rows)
    if (auto m = message_of(session_id, row)) out.push_back(std::move(*m));
  return out;
}

std::size_t content_bytes(const std::vector<MessageRow>& rows) {
  std::size_t bytes = 0;
  for (const MessageRow& row : rows) bytes += row.content_json.size();
  return bytes;
}

// The places of each session id in a list of sessions: a store whose ids
// are not unique lists one session twice, and each place gets its rows.
using Places = std::unordered_map<std::string, std::vector<std::size_t>>;

// Hands the rows to every place of their session, the last one taking them.
template <class Give>
void give_rows(const Places& places, const std::string& session_id, std::vector<MessageRow>&& rows, Give give) {
  auto it = places.find(session_id);
  if (it == places.end()) return;
  const auto& at = it->second;
  for (std::size_t k = 0; k + 1 < at.size(); ++k) give(at[k], std::vector<MessageRow>(rows));
  give(at.back(), std::move(rows));
}

}  // namespace

Result<std::vector<stats::SessionMessages>> project_sessions(const ReaderContext& ctx, std::string_view project_path) {
  const std::string key(without_scheme(project_path));
  LRV_TRY_ASSIGN(auto db, open_db(ctx));
  LRV_TRY_ASSIGN(auto sessions, read_sessions(db, key, Counts::With));
  std::vector<stats::SessionMessages> out;
  if (sessions.empty()) return out;
  Places places;
  for (std::size_t i = 0; i < sessions.size(); ++i) places[sessions[i].actual_session_id].push_back(i);
  std::vector<std::vector<MessageRow>> rows(sessions.size());
  LRV_TRY(read_rows_by_session(db, key, [&](std::string id, std::vector<MessageRow> found) {
    give_rows(places, id, std::move(found),
              [&](std::size_t i, std::vector<MessageRow>&& r) { rows[i] = std::move(r); });
  }));
  out.resize(sessions.size());
  stats::run_on_pool(sessions.size(), [&](std::size_t i) {
    out[i].messages = messages_of(sessions[i].actual_session_id, rows[i]);
    std::vector<MessageRow>().swap(rows[i]);
  });
  for (std::size_t i = 0; i < sessions.size(); ++i) out[i].session = std::move(sessions[i]);
  return out;
}

std::vector<stats::cache::GlobalStatsPartial> global_partials(const ReaderContext& ctx,
                                                              const stats::ProviderGlobalRequest& request) {
  std::vector<stats::cache::GlobalStatsPartial> out;
  auto db = open_db(ctx);
  if (!db) return out;
  // Neither list needs its message counts here, so neither reads the messages.
  auto projects = read_projects(*db, Counts::Without);
  if (!projects) return out;
  struct Item {
    std::string label;
    std::string session_id;
  };
  std::vector<Item> items;
  Places places;
  for (const auto& project : *projects) {
    auto sessions = read_sessions(*db, project.actual_path, Counts::Without);
    if (!sessions) continue;  // a project that cannot be listed adds none of its sessions
    const std::string label = fmt::format("{} [{}]", project.name, request.provider);
    for (auto& s : *sessions) {
      places[s.actual_session_id].push_back(items.size());
      items.push_back({label, std::move(s.actual_session_id)});
    }
  }
  if (items.empty()) return out;

  std::vector<std::optional<stats::cache::GlobalStatsPartial>> slots(items.size());
  struct Pending {
    std::size_t item;
    std::vector<MessageRow> rows;
  };
  std::vector<Pending> batch;
  std::size_t batch_bytes = 0;
  auto count_batch = [&] {
    stats::run_on_pool(batch.size(), [&](std::size_t k) {
      const Item& item = items[batch[k].item];
      // One session that cannot be counted costs that session alone.
      try {
        const auto messages = messages_of(item.session_id, batch[k].rows);
        std::vector<MessageRow>().swap(batch[k].rows);
        slots[batch[k].item] = stats::provider_session_partial(request.number, item.label, messages, request.mode,
                                                               request.bare_user, request.window);
      } catch (const std::exception& e) {
        utils::log::warn(kLogTarget, "stats: skipping {} session {}{}: {}", request.provider, kScheme, item.session_id,
                         e.what());
      }
    });
    batch.clear();
    batch_bytes = 0;
  };
  // A table that cannot be read leaves the sessions without messages, and so without figures.
  (void)read_rows_by_session(*db, std::nullopt, [&](std::string id, std::vector<MessageRow> rows) {
    const std::size_t bytes = content_bytes(rows);
    give_rows(places, id, std::move(rows), [&](std::size_t i, std::vector<MessageRow>&& r) {
      batch.push_back({i, std::move(r)});
      batch_bytes += bytes;
    });
    if (batch_bytes >= kBatchBytes) count_batch();
  });
  count_batch();
  for (auto& slot : slots)
    if (slot) out.push_back(std::move(*slot));
  return out;
}

}  // namespace lorevane::providers::goose
