#pragma once
// Codex turns its rollouts into messages with the reader kit.
#include "providers/kit/codex_rollout.hpp"

namespace lorevane::providers::codex {

using kit::codex_rollout::append_tool_result;
using kit::codex_rollout::content_part_text;
using kit::codex_rollout::conversion_text_may_hold;
using kit::codex_rollout::convert_message_content;
using kit::codex_rollout::is_user_message_item;
using kit::codex_rollout::LineFilter;
using kit::codex_rollout::make_codex_message;
using kit::codex_rollout::map_tool_name;
using kit::codex_rollout::normalize_bash_input;
using kit::codex_rollout::normalize_tool_output;
using kit::codex_rollout::parse_response_items;
using kit::codex_rollout::parse_rollout;
using kit::codex_rollout::parse_rollout_text;
using kit::codex_rollout::parse_tool_arguments;
using kit::codex_rollout::service_tier_of;
using kit::codex_rollout::session_id_from_path;
using kit::codex_rollout::user_message_line;
using kit::codex_rollout::UserLine;
using kit::codex_rollout::wrap_custom_tool_input;

}  // namespace lorevane::providers::codex
