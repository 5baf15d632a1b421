/*
 * Orders search hits by rank, then by time. best_search_hits lowers the query once and works out
 * one key per hit before sorting, so text search and timestamp parsing are not repeated for each
 * comparison. compare_search_hits expects a lowered query and builds both keys on each call.
 */
#include "records/search_order.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "utils/text.hpp"
#include "utils/time_format.hpp"

namespace lorevane::records {
namespace {

// What the order looks at, worked out once per hit.
struct OrderKey {
  int rank;
  utils::NewestFirst time;
};

OrderKey order_key(const QuorelMessage& m, std::string_view lowered_query) {
  return {search_rank(m, lowered_query), {utils::parse_rfc3339(m.timestamp), m.timestamp}};
}

bool goes_before(const OrderKey& a, const OrderKey& b) {
  // Rank decides first, so an old user hit still goes before a new assistant hit.
  if (a.rank != b.rank) return a.rank < b.rank;
  return a.time < b.time;
}

}  // namespace

int search_rank(const QuorelMessage& m, std::string_view lowered_query) {
  if (!message_text_contains(m, lowered_query)) return 3;
  if (m.type == "user") return 0;
  if (m.type == "assistant") return 1;
  return 2;
}

bool compare_search_hits(const QuorelMessage& a, const QuorelMessage& b, std::string_view lowered_query) {
  return goes_before(order_key(a, lowered_query), order_key(b, lowered_query));
}

std::vector<QuorelMessage> best_search_hits(std::vector<QuorelMessage> hits, std::string_view query,
                                            std::uint64_t limit) {
  const std::string lowered = utils::to_lower_unicode(query);
  std::vector<std::pair<OrderKey, std::size_t>> keys;
  keys.reserve(hits.size());
  for (std::size_t i = 0; i < hits.size(); ++i) keys.emplace_back(order_key(hits[i], lowered), i);
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return goes_before(a.first, b.first); });
  // The minimum is taken in 64 bits before narrowing: a limit of 50 with 3 hits keeps 3, and a
  // limit of 0 keeps none.
  const std::size_t keep = static_cast<std::size_t>(std::min<std::uint64_t>(limit, keys.size()));
  std::vector<QuorelMessage> best;
  best.reserve(keep);
  // Only the keys were sorted, so their indexes still fit `hits`; each index occurs once, so no
  // message is moved twice.
  for (std::size_t i = 0; i < keep; ++i) best.push_back(std::move(hits[keys[i].second]));
  return best;
}

}  // namespace lorevane::records
