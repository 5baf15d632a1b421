#pragma once
// A stand-in store for the grok provider's row: session rows and messages
// per session path that a test sets, one project found by the scan, and a
// project whose session list cannot be read ("grok:///broken").
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "../../providers/reader_fixture.hpp"
#include "providers/registry.hpp"
#include "records/message.hpp"
#include "records/project.hpp"
#include "records/session.hpp"

namespace lorevane::commands::stats::fakes {

struct FakeGrok {
  static inline std::vector<records::QuorelSession> rows;
  static inline std::map<std::string, std::vector<records::QuorelMessage>, std::less<>> messages;
  // Found by the scan after "app".
  static inline std::vector<records::QuorelProject> more_projects;
  // How many times the scan ran.
  static inline int scans = 0;

  static Result<std::vector<records::QuorelSession>> sessions(const providers::ReaderContext&,
                                                              std::string_view project, bool) {
    if (project == "grok:///broken") return Error("Grok base path not found");
    return rows;
  }
  static Result<std::vector<records::QuorelMessage>> load(const providers::ReaderContext&, std::string_view path) {
    auto it = messages.find(path);
    if (it == messages.end()) return Error("Grok session not found");
    return it->second;
  }
  // "grok:///w/app", named "app from scan", then `more_projects`.
  static Result<std::vector<records::QuorelProject>> projects(const providers::ReaderContext&) {
    ++scans;
    records::QuorelProject p;
    p.name = "app from scan";
    p.path = "grok:///w/app";
    std::vector<records::QuorelProject> out{p};
    out.insert(out.end(), more_projects.begin(), more_projects.end());
    return out;
  }
  static void fake_reader(providers::ProviderParts& p) {
    static const providers::ReaderOps reader{.scan_projects = projects, .load_sessions = sessions, .load_messages = load};
    p.reader = &reader;
    p.stats = nullptr;
  }
  static constexpr std::string_view kId = "grok";
  // The grok row's own parts, its facts kept, with this reader.
  static const providers::ProviderParts& parts() { return providers::edited_parts<&kId, fake_reader>(); }
};

// A reply of the counting tests: model "quorel-summit-4-8", message id
// "m-<uuid>", output tokens only.
inline records::QuorelMessage reply(std::string session, std::string uuid, std::string timestamp,
                                    std::uint32_t output, std::string type = "assistant",
                                    Json content = Json::array()) {
  records::QuorelMessage m = records::new_quorel_message("grok", uuid, std::move(session), std::move(timestamp),
                                                         std::move(type), std::nullopt, std::move(content),
                                                         std::nullopt);
  m.model = "quorel-summit-4-8";
  m.message_id = "m-" + uuid;
  m.usage = records::TokenUsage{.input_tokens = 0u, .output_tokens = output};
  return m;
}

inline records::QuorelSession session_row(std::string file) {
  records::QuorelSession s;
  s.file_path = std::move(file);
  return s;
}

}  // namespace lorevane::commands::stats::fakes
