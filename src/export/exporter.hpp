#pragma once
// Export of one session log without the window: the command-line road
// (`--export`, `--format`, `--output`) and the `export_session` command that
// hands the page a session file as a JSON array.
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "app.hpp"
#include "utils/json.hpp"

namespace lorevane::exporter {

// Exit codes: 0 written, 1 failed after the options were accepted, 2 no
// `--export` value or an unsupported format. Start-up calls this before it
// builds anything else when any argument is an export switch.
int run_cli_export(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int run_export_cli(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

// An absolute `.jsonl` path as it stands, or a session id (or unambiguous
// id prefix) looked up below `<home>/.quorel/projects`.
Result<std::filesystem::path> resolve_export_session(std::string_view value,
                                                     const std::optional<std::filesystem::path>& home);

// The lines that parse as one JSON value each, in file order; blank and
// unparsable lines are passed over, a line that is not UTF-8 fails the read.
Result<std::vector<SortedJson>> read_export_messages(const std::filesystem::path& path);

// The newest AI title, else the first summary, else the file stem.
std::string export_title(const std::vector<SortedJson>& lines, const std::filesystem::path& session_file);

// `report.html` -> `report.tmp.<uuid>`, `out` -> `out.tmp.<uuid>`.
std::filesystem::path export_temp_path(const std::filesystem::path& output, std::string_view uuid);

// The session file's line values as a pretty JSON array ("[]" for none).
Result<std::string> session_file_to_json_array(const std::filesystem::path& path);

struct ExportResult {
  std::string content;
  std::string format;
  std::string session_id;
};
Json to_json(const ExportResult& r);
Json to_json(ExportResult&& r);

// The page's export: only a `.jsonl` log inside `roots` (the folders session
// paths from the page may lie in) is read.
Result<ExportResult> export_session(std::string_view session_file_path, std::string_view format,
                                    const std::vector<std::filesystem::path>& roots);

Result<Json> export_session_cmd(const Args& args, App& app);

}  // namespace lorevane::exporter
