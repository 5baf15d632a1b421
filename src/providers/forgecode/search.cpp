#include "providers/forgecode/search.hpp"

#include <fmt/format.h>

#include "providers/forgecode/convert.hpp"
#include "providers/forgecode/store.hpp"
#include "providers/forgecode/workspaces.hpp"
#include "providers/kit/search.hpp"

namespace lorevane::providers::forgecode {
using records::QuorelMessage;

Result<std::vector<QuorelMessage>> search(const ReaderContext& ctx, std::string_view query, std::uint64_t limit) {
  auto base = get_base_path(ctx);
  if (!base) return Error("ForgeCode not found");
  // No shortcut for an empty query or a zero limit: the store is read all the same.
  kit::SearchHits hits(query, limit, kit::ZeroLimit::NoHit);
  auto db = open_db(*base);
  if (!db) return std::move(hits).take();
  auto columns = probe_schema(*db);
  if (!columns) return std::move(hits).take();
  const std::string sql = fmt::format(
      "SELECT {}\n         FROM conversations\n         WHERE {} IS NOT NULL AND {} IS NOT NULL\n         ORDER BY {} "
      "DESC, {} DESC",
      conversation_select_list(*columns), quote_ident(columns->workspace_column), quote_ident(columns->context_column),
      order_term(columns->updated_column), order_term(columns->created_column));
  auto rows = read_conversation_rows(*db, sql, {});
  if (!rows) return std::move(hits).take();

  for (const auto& row : *rows) {
    if (hits.full()) break;
    const auto messages = context_messages(row.context);
    for (auto& m : convert_conversation(row.workspace_id, row.conversation_id, messages,
                                        normalize_time(row.created_at), conversation_time(row), row.metrics))
      if (hits.offer(std::move(m))) break;
  }
  return std::move(hits).take();
}

}  // namespace lorevane::providers::forgecode
