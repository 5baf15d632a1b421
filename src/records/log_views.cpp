/*
 * Binds the JSON keys of a session log line to the members of narrow structs through constant
 * tables, and hands each table to one of two shared readers. The public parse_ functions go
 * through view::read_text_into and the public read_ functions through view::read_fast_into; the
 * table passed decides which keys are bound and which struct comes back. Tables for inner objects
 * are template arguments of the outer table, so they must be declared before it. Token usage alone
 * has its own binding code, which sends the object through the full log line reader.
 */
#include "records/log_views.hpp"

#include "records/view_reader.hpp"

namespace lorevane::records {
namespace {

using view::bind;
using view::Binding;
using view::Field;
using view::Kind;
using view::nested;
using view::Record;
using view::Values;


// Token usage through the log line's own reader, so that its key forms and
// its rule against one count given in two forms hold here too.
Result<TokenUsage> read_token_usage(const Json& usage) {
  // The usage object is set inside the smallest line the reader is given here, so {"a":1} travels
  // as {"type":"usage","message":{"role":"usage","content":null,"usage":{"a":1}}}. Each inner
  // brace list is a key and value pair, which is what makes the library build objects and not
  // arrays.
  Json line{{"type", "usage"}, {"message", {{"role", "usage"}, {"content", nullptr}, {"usage", usage}}}};
  // With the replace handler, bytes that are not valid UTF-8 become the replacement character; the
  // default handler would throw from dump.
  auto entry = read_raw_log_entry(line.dump(-1, ' ', false, Json::error_handler_t::replace));
  if (!entry) return std::move(entry).take_error();
  // message is dereferenced without a test because the text built above always carries a message
  // object. If the reader left usage unset, a default TokenUsage is returned, so the caller's
  // member is filled either way.
  return entry->message->usage.value_or(TokenUsage{});
}

using Q = QuickLineClassifier;
// The second template argument is the number of bindings that follow the struct's name, here 8, so
// adding a key means changing both.
constexpr Record<Q, 8> kQuick{"struct QuickLineClassifier", bind<&Q::type>("type"),
                              bind<&Q::session_id>("sessionId"), bind<&Q::timestamp>("timestamp"),
                              bind<&Q::is_sidechain>("isSidechain"), bind<&Q::is_meta>("isMeta"),
                              bind<&Q::entrypoint>("entrypoint"), bind<&Q::custom_title>("customTitle"),
                              bind<&Q::ai_title>("aiTitle")};

// Declared ahead of kMeta, which names it as a template argument.
constexpr Record<SessionMetadataMessage, 1> kMetaMessage{"struct SessionMetadataMessage",
                                                         bind<&SessionMetadataMessage::content>("content")};
using M = SessionMetadataEntry;
// Holds every key of kQuick and adds the ones that can carry large values. The key content is
// bound at two levels, the line's own and the one inside message, and the two land in separate
// members.
constexpr Record<M, 15> kMeta{"struct SessionMetadataEntry",
                              bind<&M::type>("type"),
                              bind<&M::session_id>("sessionId"),
                              bind<&M::timestamp>("timestamp"),
                              bind<&M::is_sidechain>("isSidechain"),
                              bind<&M::is_meta>("isMeta"),
                              bind<&M::summary>("summary"),
                              bind<&M::subtype>("subtype"),
                              bind<&M::content>("content"),
                              bind<&M::tool_use>("toolUse"),
                              bind<&M::tool_use_result>("toolUseResult"),
                              bind<&M::entrypoint>("entrypoint"),
                              bind<&M::cwd>("cwd"),
                              nested<&M::message, kMetaMessage>("message"),
                              bind<&M::custom_title>("customTitle"),
                              bind<&M::ai_title>("aiTitle")};

using B = BoundaryClassifier;
// The one table here that binds logicalParentUuid.
constexpr Record<B, 5> kBoundary{"struct BoundaryClassifier", bind<&B::type>("type"), bind<&B::subtype>("subtype"),
                                 bind<&B::uuid>("uuid"), bind<&B::logical_parent_uuid>("logicalParentUuid"),
                                 bind<&B::is_sidechain>("isSidechain")};

// A line such as {"cwd":"/a","type":"user"} gives cwd "/a"; type is not declared here and so is
// stepped over.
constexpr Record<CwdEntry, 1> kCwd{"struct CwdEntry", bind<&CwdEntry::cwd>("cwd")};

constexpr Record<MinimalMessage, 2> kMinimalMessage{"struct MinimalMessage", bind<&MinimalMessage::role>("role"),
                                                    bind<&MinimalMessage::content>("content")};
// type is an optional in this struct, unlike the plain string of the classifier views, so callers
// have to test it before use.
constexpr Record<MinimalEntry, 3> kMinimal{"struct MinimalEntry", bind<&MinimalEntry::timestamp>("timestamp"),
                                           bind<&MinimalEntry::type>("type"),
                                           nested<&MinimalEntry::message, kMinimalMessage>("message")};

// Applied to the text of a whole file and not to one line of a log.
constexpr Record<SubagentMeta, 1> kSubagentMeta{"struct SubagentMeta", bind<&SubagentMeta::tool_use_id>("toolUseId")};

using L = LineClassifier;
// Shared by the plain and the padded line classifier, so a key changed here changes both.
constexpr Record<L, 4> kLine{"struct LineClassifier", bind<&L::type>("type"), bind<&L::subtype>("subtype"),
                             bind<&L::is_sidechain>("isSidechain"), bind<&L::is_meta>("isMeta")};

using U = LineUuidClassifier;
// The keys of kLine and uuid besides; kept as its own table so that passes with no use for the
// uuid do not have that string built.
constexpr Record<U, 5> kLineUuid{"struct LineUuidClassifier", bind<&U::type>("type"), bind<&U::subtype>("subtype"),
                                 bind<&U::is_sidechain>("isSidechain"), bind<&U::is_meta>("isMeta"),
                                 bind<&U::uuid>("uuid")};

using SM = GlobalStatsMessageContent;
// The usage object is kept whole and read by the log line's own usage reader.
constexpr Binding<SM> kStatsUsage{{"usage", Kind::record}, [](Values& v, std::size_t i, SM& out) -> Result<void> {
                                    // The slot is a variant, and get_if gives null when it holds
                                    // something other than a Json. The usage member then stays
                                    // absent and the line is still accepted.
                                    auto* usage = std::get_if<Json>(&v.slots[i]);
                                    if (!usage) return ok();
                                    // Usage that the log line's reader refuses fails the whole
                                    // statistics line, not just this member.
                                    LRV_TRY_ASSIGN(out.usage, read_token_usage(*usage));
                                    return ok();
                                  }};
// costUSD is bound here and again in kStats, since either level may carry one; the two are kept
// apart and nothing here chooses between them.
constexpr Record<SM, 6> kStatsMessage{"struct GlobalStatsMessageContent", bind<&SM::role>("role"),
                                      bind<&SM::id>("id"),     bind<&SM::model>("model"),
                                      kStatsUsage,             bind<&SM::cost_usd>("costUSD"),
                                      bind<&SM::content>("content")};
constexpr Record<GlobalStatsToolUse, 1> kStatsToolUse{"struct GlobalStatsToolUse",
                                                      bind<&GlobalStatsToolUse::name>("name")};
using SR = GlobalStatsToolUseResult;
// Unlike the message's usage, this one stays raw Json and does not pass through read_token_usage,
// so the rules of that reader are not applied to it here.
constexpr Record<SR, 3> kStatsToolResult{"struct GlobalStatsToolUseResult", bind<&SR::is_error>("is_error"),
                                         bind<&SR::usage>("usage"), bind<&SR::total_tokens>("totalTokens")};
using S = GlobalStatsLogEntry;
constexpr Record<S, 8> kStats{"struct GlobalStatsLogEntry",
                              bind<&S::type>("type"),
                              bind<&S::uuid>("uuid"),
                              bind<&S::timestamp>("timestamp"),
                              bind<&S::is_sidechain>("isSidechain"),
                              bind<&S::cost_usd>("costUSD"),
                              nested<&S::message, kStatsMessage>("message"),
                              nested<&S::tool_use, kStatsToolUse>("toolUse"),
                              nested<&S::tool_use_result, kStatsToolResult>("toolUseResult")};

}  // namespace

Result<QuickLineClassifier> parse_quick_line_classifier(std::string_view line) {
  return view::read_text_into(line, kQuick);
}
Result<SessionMetadataEntry> parse_session_metadata_entry(std::string_view line) {
  return view::read_text_into(line, kMeta);
}
Result<BoundaryClassifier> parse_boundary_classifier(std::string_view line) {
  return view::read_text_into(line, kBoundary);
}
Result<CwdEntry> parse_cwd_entry(std::string_view line) { return view::read_text_into(line, kCwd); }
Result<MinimalEntry> parse_minimal_entry(std::string_view line) { return view::read_text_into(line, kMinimal); }
Result<SubagentMeta> parse_subagent_meta(std::string_view text) { return view::read_text_into(text, kSubagentMeta); }
Result<LineClassifier> read_line_classifier(std::string_view line) { return view::read_fast_into(line, kLine); }
// Differs from read_line_classifier only in the padded option. The caller must guarantee
// kLinePadding readable bytes past the end of the view: a line of 100 bytes needs 164 readable
// bytes from its start.
Result<LineClassifier> read_padded_line_classifier(std::string_view line) {
  return view::read_fast_into(line, kLine, view::Options{.padded = true});
}
Result<LineUuidClassifier> read_line_uuid_classifier(std::string_view line) {
  return view::read_fast_into(line, kLineUuid);
}
Result<GlobalStatsLogEntry> read_global_stats_log_entry(std::string_view line) {
  return view::read_fast_into(line, kStats);
}

}  // namespace lorevane::records
