#include "providers/kiro/kiro.hpp"

#include "providers/kit/json_files.hpp"
#include "providers/kit/json_members.hpp"
#include "providers/kit/q_conversation.hpp"
#include "providers/kit/search.hpp"

namespace lorevane::providers::kiro {
using records::QuorelMessage;
namespace q = kit::q_conversation;

namespace {

// The pattern only narrows the rows; the content test decides. A query LIKE
// cannot be trusted with gets "%", which every stored text matches.
constexpr std::string_view kSearchSql =
    "SELECT key, conversation_id, value FROM conversations_v2 WHERE value LIKE ?1 ESCAPE '\\'";

}  // namespace

Result<std::vector<QuorelMessage>> search(const ReaderContext& ctx, std::string_view query, std::uint64_t limit) {
  if (query.empty() || limit == 0) return std::vector<QuorelMessage>{};
  LRV_TRY_ASSIGN(auto db, open_db(ctx));
  kit::SearchHits hits(query, limit, kit::ZeroLimit::NoHit);
  const std::string pattern = kit::like_contains_pattern(query).value_or("%");
  // A failing step ends the search with the hits found before it.
  LRV_TRY(kit::read_rows(db, kSearchSql, {pattern}, [&](const kit::SqlRow& row) {
    auto key = row.utf8_text(0);
    auto id = row.utf8_text(1);
    auto value = row.utf8_text(2);
    if (!key || !id || !value) return true;
    auto document = kit::parse_json_text(*value);
    if (!document) return true;
    const Json* history = kit::json_member(*document, "history");
    if (!history || !history->is_array()) return true;
    for (std::size_t i = 0; i < history->size(); ++i) {
      if (hits.full()) return false;
      const Json& entry = (*history)[i];
      if (const Json* user = kit::json_member(entry, "user"))
        if (auto m = q::convert_user_turn(kId, *user, *id, i); m && hits.offer(std::move(*m), kHitProject))
          return false;
      if (const Json* assistant = kit::json_member(entry, "assistant"))
        if (auto m = q::convert_assistant_turn(kId, *assistant, *id, i); m && hits.offer(std::move(*m), kHitProject))
          return false;
    }
    return !hits.full();
  }));
  return std::move(hits).take();
}

}  // namespace lorevane::providers::kiro
