/*
 * Cuts the markdown text of a history into sections at its start headers, and turns a section's
 * lines into messages. Both passes split text with the same line splitter, and a section's content
 * keeps its line prefixes because the second pass tells user, tool and assistant lines apart by
 * them. A section's position in the parsed list is its session index, the number after the last
 * "#" of a session path. Nothing is kept between calls, so a changed file can give an index
 * another section.
 */
#include "providers/aider/history.hpp"

#include <charconv>
#include <cstring>

#include "providers/kit/path_guard.hpp"
#include "utils/text.hpp"

namespace lorevane::providers::aider {
using records::QuorelMessage;

namespace {

constexpr std::string_view kHeader = "# aider chat started at ";
constexpr std::string_view kUser = "#### ";
constexpr std::string_view kTool = "> ";

bool is_header(std::string_view line) { return line.starts_with(kHeader); }
bool is_tool_line(std::string_view line) { return line.starts_with(kTool); }

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Puts line feeds between lines only, so "a\r\nb\r\n" split and joined again is "a\nb".
std::string joined(const std::vector<std::string_view>& lines) {
  std::size_t size = lines.empty() ? 0 : lines.size() - 1;
  for (auto line : lines) size += line.size();
  std::string out;
  out.reserve(size);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    out += lines[i];
  }
  return out;
}

}  // namespace

// The views point into `text`, which must outlive them. A closing line feed adds no empty line:
// "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string_view> history_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const void* found = std::memchr(text.data(), '\n', text.size());
    if (!found) {
      lines.push_back(text);
      break;
    }
    const auto end = static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    text.remove_prefix(end + 1);
  }
  return lines;
}

bool is_user_line(std::string_view line) { return line.starts_with(kUser); }

// Cuts by byte position and checks no digits: "2024-05-01 10:20:30" becomes
// "2024-05-01T10:20:30Z". Byte 10 is replaced whatever it is, bytes from 19 on are dropped, and a
// shorter text comes back unchanged.
std::string section_start_time(std::string_view r) {
  if (r.size() < 19) return std::string(r);
  // The cut expects ASCII date and time; one that would split a character
  // keeps the text whole.
  if (is_continuation_byte(r[10]) || is_continuation_byte(r[11]) || (r.size() > 19 && is_continuation_byte(r[19])))
    return std::string(r);
  std::string out;
  out.reserve(20);
  out.append(r.substr(0, 10)).append("T").append(r.substr(11, 8)).append("Z");
  return out;
}

// Lines before the first header form a section without a start time. Blank lines count as lines,
// so a run that left only those still takes an index.
std::vector<HistorySection> parse_history(std::string_view text) {
  std::vector<HistorySection> out;
  std::vector<std::string_view> pending;
  std::optional<std::string> started_at;
  std::optional<std::string> title;
  auto flush = [&] {
    if (!pending.empty()) out.push_back(HistorySection{joined(pending), std::move(started_at), std::move(title)});
    pending.clear();
    // A moved-from optional still holds a value; without these resets the next section would never
    // take its own title.
    started_at.reset();
    title.reset();
  };
  for (std::string_view line : history_lines(text)) {
    if (is_header(line)) {
      // A header right after another (or at the very start) drops the
      // earlier time: that run left no lines.
      flush();
      started_at = section_start_time(line.substr(kHeader.size()));
      continue;
    }
    // Only the first user line gives the title, and it stays in the content to become a message
    // too.
    if (!title && is_user_line(line)) title = std::string(line.substr(kUser.size()));
    pending.push_back(line);
  }
  flush();
  return out;
}

void push_message(BlockKind kind, std::string_view text, const std::string& session_id, const std::string& timestamp,
                  std::uint64_t& counter, std::vector<QuorelMessage>& out) {
  const std::string_view trimmed = utils::trim_unicode_whitespace(text);
  if (trimmed.empty()) return;
  // Counted after the blank test, so dropped blocks leave no gap in the ids.
  ++counter;
  Json part = Json::object();  // keys in ascending order
  part["text"] = std::string(trimmed);
  part["type"] = "text";
  std::string type = kind == BlockKind::User ? "user" : kind == BlockKind::Assistant ? "assistant" : "system";
  std::optional<std::string> role;
  // Copied before `type` is moved away below; tool output is a "system" message without a role.
  if (kind != BlockKind::Tool) role = type;
  auto m = records::new_quorel_message(std::string(kId), "aider-" + std::to_string(counter), session_id, timestamp,
                                       std::move(type), std::move(role), Json::array({std::move(part)}), std::nullopt);
  if (kind == BlockKind::Tool) m.subtype = "tool_output";
  out.push_back(std::move(m));
}

// Grows one open block until a line of another kind closes it. "#### hi", "ok", "> a", "> b" give
// user "hi", assistant "ok" and tool "a\nb". A blank line between tool lines opens an assistant
// block, which is dropped as blank but still splits the output into two messages.
std::vector<QuorelMessage> section_messages(std::string_view content, const std::string& session_id,
                                            const std::string& timestamp) {
  std::vector<QuorelMessage> out;
  std::uint64_t counter = 0;
  std::optional<BlockKind> kind;
  std::string text;
  auto emit = [&] {
    if (kind) push_message(*kind, text, session_id, timestamp, counter, out);
    kind.reset();
    text.clear();
  };
  auto start = [&](BlockKind k, std::string_view first) {
    emit();
    kind = k;
    text.assign(first);
  };
  for (std::string_view line : history_lines(content)) {
    if (is_user_line(line)) {
      // A user block never grows: every user line is a message of its own.
      start(BlockKind::User, line.substr(kUser.size()));
    } else if (is_tool_line(line)) {
      if (kind == BlockKind::Tool)
        text.append("\n").append(line.substr(kTool.size()));
      else
        start(BlockKind::Tool, line.substr(kTool.size()));
    } else if (kind == BlockKind::Assistant) {
      text.append("\n").append(line);
    } else {
      start(BlockKind::Assistant, line);
    }
  }
  emit();
  return out;
}

std::string section_session_id(std::uint64_t index) { return "aider-session-" + std::to_string(index); }

Result<SessionPath> parse_session_path(std::string_view text) {
  std::string_view rest = text;
  if (rest.starts_with(kScheme)) rest.remove_prefix(kScheme.size());
  // The last "#" is the separator, since a folder name may hold one:
  // "/w/a#b/.aider.chat.history.md#2" splits before the 2.
  const auto hash = rest.rfind('#');
  if (hash == std::string_view::npos) return Error("Invalid session path: " + std::string(text));
  const std::string_view file = rest.substr(0, hash);
  const std::string_view index_text = rest.substr(hash + 1);
  std::string_view digits = index_text;
  // One plus sign is accepted, so "+3" reads as 3, while "++3", "-1", "3x" and numbers beyond 64
  // bits are errors. Whether the section exists is left to the caller.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  std::uint64_t index = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
  // Unsigned from_chars takes no sign; the whole part must be read.
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size())
    return Error("Invalid session index: " + std::string(index_text));
  if (!kit::is_absolute_text(file)) return Error("Session path must be absolute");
  return SessionPath{std::string(file), index};
}

}  // namespace lorevane::providers::aider
