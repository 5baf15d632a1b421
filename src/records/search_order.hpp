#pragma once
// The order of search hits across every source: user text, assistant text,
// other text, the rest, each newest first. A source that merges several
// folders of its own keeps its best hits by the same order, so that what it
// leaves out could never have made the cut.
#include <cstdint>
#include <string_view>
#include <vector>

#include "records/message.hpp"

namespace lorevane::records {

// 0: the text holds the query and the type is "user"; 1: the same for
// "assistant"; 2: the text holds it, other types; 3: it is elsewhere.
// `lowered_query` is lower-cased with full Unicode lower-casing.
int search_rank(const QuorelMessage& m, std::string_view lowered_query);

// Whether `a` goes before `b`: lower rank, then the later readable
// timestamp, readable before unreadable, then the greater raw text.
bool compare_search_hits(const QuorelMessage& a, const QuorelMessage& b, std::string_view lowered_query);

// The first `limit` hits in that order; equal hits keep their order.
std::vector<QuorelMessage> best_search_hits(std::vector<QuorelMessage> hits, std::string_view query,
                                            std::uint64_t limit);

}  // namespace lorevane::records
