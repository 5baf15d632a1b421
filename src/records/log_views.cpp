#include "records/log_views.hpp"

#include "records/view_reader.hpp"

namespace lorevane::records {
namespace {

using view::Field;
using view::Kind;
using view::Spec;
using view::Values;

constexpr Field text(std::string_view key, bool required = false) { return {key, Kind::text, required}; }
constexpr Field flag(std::string_view key) { return {key, Kind::flag}; }
constexpr Field dynamic(std::string_view key) { return {key, Kind::dynamic}; }

constexpr Field kQuickFields[] = {text("type", true), text("sessionId"),   text("timestamp"),  flag("isSidechain"),
                                  flag("isMeta"),     text("entrypoint"), text("customTitle"), text("aiTitle")};
constexpr Spec kQuick{"struct QuickLineClassifier", kQuickFields};

constexpr Field kMetaMessageFields[] = {dynamic("content")};
constexpr Spec kMetaMessage{"struct SessionMetadataMessage", kMetaMessageFields};

constexpr Field kMetaFields[] = {
    text("type", true), text("sessionId"),   text("timestamp"),  flag("isSidechain"),     flag("isMeta"),
    text("summary"),    text("subtype"),     dynamic("content"), dynamic("toolUse"),      dynamic("toolUseResult"),
    text("entrypoint"), text("cwd"),         {"message", Kind::nested, false, &kMetaMessage},
    text("customTitle"), text("aiTitle")};
constexpr Spec kMeta{"struct SessionMetadataEntry", kMetaFields};

constexpr Field kBoundaryFields[] = {text("type", true), text("subtype"), text("uuid"), text("logicalParentUuid"),
                                     flag("isSidechain")};
constexpr Spec kBoundary{"struct BoundaryClassifier", kBoundaryFields};

constexpr Field kCwdFields[] = {text("cwd")};
constexpr Spec kCwd{"struct CwdEntry", kCwdFields};

constexpr Field kMinimalMessageFields[] = {text("role"), dynamic("content")};
constexpr Spec kMinimalMessage{"struct MinimalMessage", kMinimalMessageFields};

constexpr Field kMinimalFields[] = {text("timestamp"), text("type"),
                                    {"message", Kind::nested, false, &kMinimalMessage}};
constexpr Spec kMinimal{"struct MinimalEntry", kMinimalFields};

constexpr Field kSubagentMetaFields[] = {text("toolUseId")};
constexpr Spec kSubagentMeta{"struct SubagentMeta", kSubagentMetaFields};

constexpr Field kLineFields[] = {text("type", true), text("subtype"), flag("isSidechain"), flag("isMeta")};
constexpr Spec kLine{"struct LineClassifier", kLineFields};

constexpr Field kLineUuidFields[] = {text("type", true), text("subtype"), flag("isSidechain"), flag("isMeta"),
                                     text("uuid")};
constexpr Spec kLineUuid{"struct LineUuidClassifier", kLineUuidFields};

constexpr Field kStatsMessageFields[] = {text("role", true), text("id"), text("model"), {"usage", Kind::record},
                                        {"costUSD", Kind::number}, dynamic("content")};
constexpr Spec kStatsMessage{"struct GlobalStatsMessageContent", kStatsMessageFields};
constexpr Field kStatsToolUseFields[] = {text("name")};
constexpr Spec kStatsToolUse{"struct GlobalStatsToolUse", kStatsToolUseFields};
constexpr Field kStatsToolResultFields[] = {flag("is_error"), dynamic("usage"), {"totalTokens", Kind::unsigned_int}};
constexpr Spec kStatsToolResult{"struct GlobalStatsToolUseResult", kStatsToolResultFields};
constexpr Field kStatsFields[] = {text("type", true),
                                  text("uuid"),
                                  text("timestamp"),
                                  flag("isSidechain"),
                                  {"costUSD", Kind::number},
                                  {"message", Kind::nested, false, &kStatsMessage},
                                  {"toolUse", Kind::nested, false, &kStatsToolUse},
                                  {"toolUseResult", Kind::nested, false, &kStatsToolResult}};
constexpr Spec kStats{"struct GlobalStatsLogEntry", kStatsFields};

// Token usage through the log line's own reader, so that its key forms and
// its rule against one count given in two forms hold here too.
Result<TokenUsage> read_token_usage(const Json& usage) {
  Json line{{"type", "usage"}, {"message", {{"role", "usage"}, {"content", nullptr}, {"usage", usage}}}};
  auto entry = read_raw_log_entry(line.dump(-1, ' ', false, Json::error_handler_t::replace));
  if (!entry) return std::move(entry).take_error();
  return entry->message->usage.value_or(TokenUsage{});
}

// Builds a view from the values read under `spec`, or passes on the error.
template <class T, class Fill>
Result<T> build(Result<Values> read, Fill fill) {
  if (!read) return std::move(read).take_error();
  T out;
  fill(*read, out);
  return out;
}

}  // namespace

Result<QuickLineClassifier> parse_quick_line_classifier(std::string_view line) {
  return build<QuickLineClassifier>(view::read_text(line, kQuick), [](const Values& v, QuickLineClassifier& o) {
    o.type = *v.text(0);
    o.session_id = v.text(1);
    o.timestamp = v.text(2);
    o.is_sidechain = v.flag(3);
    o.is_meta = v.flag(4);
    o.entrypoint = v.text(5);
    o.custom_title = v.text(6);
    o.ai_title = v.text(7);
  });
}

Result<SessionMetadataEntry> parse_session_metadata_entry(std::string_view line) {
  return build<SessionMetadataEntry>(view::read_text(line, kMeta), [](const Values& v, SessionMetadataEntry& o) {
    o.type = *v.text(0);
    o.session_id = v.text(1);
    o.timestamp = v.text(2);
    o.is_sidechain = v.flag(3);
    o.is_meta = v.flag(4);
    o.summary = v.text(5);
    o.subtype = v.text(6);
    o.content = v.json(7);
    o.tool_use = v.json(8);
    o.tool_use_result = v.json(9);
    o.entrypoint = v.text(10);
    o.cwd = v.text(11);
    if (const Values* m = v.nested(12)) o.message = SessionMetadataMessage{m->json(0)};
    o.custom_title = v.text(13);
    o.ai_title = v.text(14);
  });
}

Result<BoundaryClassifier> parse_boundary_classifier(std::string_view line) {
  return build<BoundaryClassifier>(view::read_text(line, kBoundary), [](const Values& v, BoundaryClassifier& o) {
    o.type = *v.text(0);
    o.subtype = v.text(1);
    o.uuid = v.text(2);
    o.logical_parent_uuid = v.text(3);
    o.is_sidechain = v.flag(4);
  });
}

Result<CwdEntry> parse_cwd_entry(std::string_view line) {
  return build<CwdEntry>(view::read_text(line, kCwd), [](const Values& v, CwdEntry& o) { o.cwd = v.text(0); });
}

Result<MinimalEntry> parse_minimal_entry(std::string_view line) {
  return build<MinimalEntry>(view::read_text(line, kMinimal), [](const Values& v, MinimalEntry& o) {
    o.timestamp = v.text(0);
    o.type = v.text(1);
    if (const Values* m = v.nested(2)) o.message = MinimalMessage{m->text(0), m->json(1)};
  });
}

Result<SubagentMeta> parse_subagent_meta(std::string_view text) {
  return build<SubagentMeta>(view::read_text(text, kSubagentMeta),
                             [](const Values& v, SubagentMeta& o) { o.tool_use_id = v.text(0); });
}

Result<LineClassifier> read_line_classifier(std::string_view line) {
  return build<LineClassifier>(view::read_fast(line, kLine), [](const Values& v, LineClassifier& o) {
    o.type = *v.text(0);
    o.subtype = v.text(1);
    o.is_sidechain = v.flag(2);
    o.is_meta = v.flag(3);
  });
}

Result<LineUuidClassifier> read_line_uuid_classifier(std::string_view line) {
  return build<LineUuidClassifier>(view::read_fast(line, kLineUuid), [](const Values& v, LineUuidClassifier& o) {
    o.type = *v.text(0);
    o.subtype = v.text(1);
    o.is_sidechain = v.flag(2);
    o.is_meta = v.flag(3);
    o.uuid = v.text(4);
  });
}

}  // namespace lorevane::records

namespace lorevane::records {

Result<GlobalStatsLogEntry> read_global_stats_log_entry(std::string_view line) {
  auto read = view::read_fast(line, kStats);
  if (!read) return std::move(read).take_error();
  const Values& v = *read;
  GlobalStatsLogEntry o;
  o.type = *v.text(0);
  o.uuid = v.text(1);
  o.timestamp = v.text(2);
  o.is_sidechain = v.flag(3);
  o.cost_usd = v.number(4);
  if (const Values* m = v.nested(5)) {
    GlobalStatsMessageContent msg;
    msg.role = *m->text(0);
    msg.id = m->text(1);
    msg.model = m->text(2);
    if (auto usage = m->json(3)) {
      auto u = read_token_usage(*usage);
      if (!u) return std::move(u).take_error();
      msg.usage = std::move(u).value();
    }
    msg.cost_usd = m->number(4);
    msg.content = m->json(5);
    o.message = std::move(msg);
  }
  if (const Values* t = v.nested(6)) o.tool_use = GlobalStatsToolUse{t->text(0)};
  if (const Values* r = v.nested(7)) o.tool_use_result = GlobalStatsToolUseResult{r->flag(0), r->json(1), r->unsigned_int(2)};
  return o;
}

}  // namespace lorevane::records
