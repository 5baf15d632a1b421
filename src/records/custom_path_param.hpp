#pragma once
// An extra primary-provider data folder as a command argument: `path` and an
// optional `label`, as an object or as a two-element array.
#include <optional>
#include <string>

#include "utils/json_read.hpp"

namespace lorevane::records {

struct CustomQuorelPathParam {
  std::string path;
  std::optional<std::string> label;
};

}  // namespace lorevane::records

namespace lorevane::utils::json_read {
template <>
struct Reader<records::CustomQuorelPathParam> {
  static constexpr std::string_view expected = "struct CustomQuorelPathParam";
  static records::CustomQuorelPathParam read(const Json& v) {
    records::CustomQuorelPathParam p;
    if (v.is_array()) {
      if (v.size() != 2) throw ReadError(invalid_length(v.size(), "struct CustomQuorelPathParam with 2 elements"));
      p.path = utils::json_read::read<std::string>(v[0]);
      p.label = utils::json_read::read<std::optional<std::string>>(v[1]);
      return p;
    }
    if (!v.is_object()) throw ReadError(invalid_type(v, expected));
    p.path = field<std::string>(v, "path");
    p.label = optional_field<std::string>(v, "label");
    return p;
  }
};
}  // namespace lorevane::utils::json_read
