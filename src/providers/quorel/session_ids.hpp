#pragma once
// Names the session-management commands test before they touch a store.
#include <algorithm>
#include <string_view>

namespace lorevane::providers::quorel {

// One or more ASCII letters, digits, "-" and "_": a session file's stem.
inline bool is_plain_session_id(std::string_view id) {
  return !id.empty() && std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

}  // namespace lorevane::providers::quorel
