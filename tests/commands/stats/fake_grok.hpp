#pragma once
// A stand-in store for the grok provider's row: session rows and messages
// per session path that a test sets, one project found by the scan, and a
// project whose session list cannot be read.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "providers/registry.hpp"
#include "records/message.hpp"
#include "records/project.hpp"
#include "records/session.hpp"

namespace lorevane::commands::stats::fakes {

struct FakeGrok {
  static inline std::vector<records::QuorelSession> rows;
  static inline std::map<std::string, std::vector<records::QuorelMessage>, std::less<>> messages;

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
  // One project, "grok:///w/app", named "app from scan".
  static Result<std::vector<records::QuorelProject>> projects(const providers::ReaderContext&) {
    records::QuorelProject p;
    p.name = "app from scan";
    p.path = "grok:///w/app";
    return std::vector<records::QuorelProject>{p};
  }
  static const providers::ProviderParts& parts() {
    static const providers::ReaderOps reader{.scan_projects = projects, .load_sessions = sessions, .load_messages = load};
    static const providers::ProviderParts parts{.reader = &reader};
    return parts;
  }
};

}  // namespace lorevane::commands::stats::fakes
