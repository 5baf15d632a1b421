#pragma once
// A home with Cline-family extension folders, for the reader's tests.
#include <string>

#include "providers/cline/cline.hpp"
#include "providers/kit/fixture_home.hpp"
#include "utils/json.hpp"

namespace lorevane::providers::cline {

class ClineHome : public kit::fixtures::FixtureHome {
 public:
  // `.config/<editor>/User/globalStorage/<extension>`, below the home.
  static std::string ext_rel(const std::string& editor = "Code", std::string_view extension = kClineExtensionId) {
    return ".config/" + editor + "/User/globalStorage/" + std::string(extension);
  }
  std::filesystem::path ext(const std::string& editor = "Code", std::string_view extension = kClineExtensionId) const {
    return at(ext_rel(editor, extension));
  }
  void history(const Json& items, const std::string& editor = "Code",
               std::string_view extension = kClineExtensionId) const {
    write_json(ext_rel(editor, extension) + "/state/taskHistory.json", items);
  }
  void task(const std::string& id, const Json& entries, const std::string& editor = "Code",
            std::string_view extension = kClineExtensionId) const {
    write_json(ext_rel(editor, extension) + "/tasks/" + id + "/ui_messages.json", entries);
  }
  // The virtual path of a workspace or task of an extension folder.
  std::string path_of(const std::string& rest, const std::string& editor = "Code",
                      std::string_view extension = kClineExtensionId) const {
    return "cline://" + ext(editor, extension).string() + ":" + rest;
  }
};

}  // namespace lorevane::providers::cline
