#include "providers/forgecode/search.hpp"

#include <fmt/format.h>

#include "providers/forgecode/convert.hpp"
#include "providers/forgecode/paths.hpp"
#include "providers/forgecode/store.hpp"
#include "providers/forgecode/workspaces.hpp"
#include "providers/kit/search.hpp"
#include "providers/kit/text_screen.hpp"
#include "utils/text.hpp"

namespace lorevane::providers::forgecode {
using records::QuorelMessage;

namespace {

// Whether the lowered query could lie in a text the conversion writes
// itself, whatever a context holds: block kinds ("tool", the name of a tool
// without one, lies in them), and the "tool-" that begins the id of a call
// without one, before its name.
bool conversion_text_may_hold(std::string_view lowered) {
  constexpr std::string_view kOwnTexts[] = {"text", "tool_result", "tool_use", "image"};
  constexpr std::string_view kJoined[] = {"tool-"};
  return lowered.empty() || kit::some_text_holds(kOwnTexts, lowered) || kit::some_text_meets(kJoined, lowered);
}

// Whether a conversation could give a hit. Its context is parsed once
// (arguments of calls twice) and numbers in ids and names become texts; a
// tool's result without an id of its own is given the message's, made of
// the row's workspace and conversation ids and the message's place.
bool row_may_hold(const kit::TextScreen& screen, std::string_view workspace_id, std::string_view conversation_id,
                  std::string_view context) {
  if (screen.some_message_may_hold_written_back(context)) return true;
  const std::string own_id = utils::to_lower_unicode(session_id_path(workspace_id, conversation_id) + "/message/");
  const std::string_view ids[] = {own_id};
  return kit::some_text_meets(ids, screen.text());
}

}  // namespace

Result<std::vector<QuorelMessage>> search(const ReaderContext& ctx, std::string_view query, std::uint64_t limit) {
  auto base = get_base_path(ctx);
  if (!base) return Error("ForgeCode not found");
  // No shortcut for an empty query or a zero limit: the store is read all the same.
  kit::SearchHits hits(query, limit, kit::ZeroLimit::NoHit);
  auto db = open_db(*base);
  if (!db) return std::move(hits).take();
  auto columns = probe_schema(*db);
  if (!columns) return std::move(hits).take();
  const std::string workspace = quote_ident(columns->workspace_column);
  const std::string context = quote_ident(columns->context_column);

  // Without the screen (a query the literal engine refuses) every
  // conversation is converted, and every one passes it for a query the
  // conversion's own texts could hold.
  const std::string lowered = utils::to_lower_unicode(query);
  const auto screen = kit::TextScreen::build(lowered, conversion_text_may_hold(lowered));
  const kit::TextScreen* screening = screen && !screen->passes_every_line() ? &*screen : nullptr;
  if (screening) {
    // One pass in the table's own order, no sort, finds whether any row can
    // give a hit: a word that is nowhere costs one read of the contexts.
    bool any = false;
    const std::string sql = fmt::format("SELECT {}, {}, {} FROM conversations WHERE {} IS NOT NULL AND {} IS NOT NULL",
                                        text_expr(columns->workspace_column), text_expr(columns->id_column),
                                        text_expr(columns->context_column), workspace, context);
    auto ran = db->query(sql, {}, [&](const kit::SqlRow& row) {
      const auto workspace_id = row.text(0);
      const auto conversation_id = row.text(1);
      const auto text = row.text(2);
      any = !workspace_id || !conversation_id || !text ||
            row_may_hold(*screening, *workspace_id, *conversation_id, *text);
      return !any;
    });
    if (ran && !any) return std::move(hits).take();
  }

  const std::string sql = fmt::format(
      "SELECT {}\n         FROM conversations\n         WHERE {} IS NOT NULL AND {} IS NOT NULL\n         ORDER BY {} "
      "DESC, {} DESC",
      conversation_select_list(*columns), workspace, context, order_term(columns->updated_column),
      order_term(columns->created_column));
  // Rows are taken as they come; a step that fails ends them, keeping the
  // hits found so far.
  (void)db->query(sql, {}, [&](const kit::SqlRow& sql_row) {
    auto row = read_conversation_row(sql_row);
    if (!row) return true;
    if (screening && !row_may_hold(*screening, row->workspace_id, row->conversation_id, row->context)) return true;
    const auto messages = context_messages(row->context);
    for (auto& m : convert_conversation(row->workspace_id, row->conversation_id, messages,
                                        normalize_time(row->created_at), conversation_time(*row), row->metrics))
      if (hits.offer(std::move(m))) return false;
    return true;
  });
  return std::move(hits).take();
}

}  // namespace lorevane::providers::forgecode
