#pragma once
// One conversation's monitored record built from its evidence files: the
// usage and step records the token monitor exports (JSON Lines), or the
// agent's own conversation files, whose amount of text gives an estimate
// when no usage record reports the tokens.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "providers/antigravity/records.hpp"
#include "utils/json.hpp"

namespace lorevane::providers::antigravity {

// What `source` says a record was built from.
inline constexpr std::string_view kSourceFilesystem = "filesystem";
inline constexpr std::string_view kSourceRpcArtifact = "rpc-artifact";

struct SessionEvidence {
  std::string session_id;
  // Where task.md, implementation_plan.md and walkthrough.md are looked for.
  std::filesystem::path document_folder;
  // What the record reports as its file.
  std::filesystem::path file_path;
  std::string fallback_label;
  std::vector<std::filesystem::path> files;
  // Milliseconds since 1970.
  std::uint64_t last_modified = 0;
  std::string_view source = kSourceFilesystem;
  bool archived = false;
};

// Never fails: whatever cannot be read is left out.
PersistedSessionState build_session_state(const SessionEvidence& evidence);

// Each text of `value` whose trimmed form is not empty, after a line feed,
// as written; arrays in order, objects by their sorted keys.
void append_json_strings(const Json& value, std::string& buffer);

// The agent's model ids and the names they stand for; built once.
const std::unordered_map<std::string_view, std::string_view>& model_id_table();

// Rounded to the nearest integer, halves away from zero, held to 0..2^64-1.
std::uint64_t round_to_u64(double value);

}  // namespace lorevane::providers::antigravity
