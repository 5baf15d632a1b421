/*
 * Reshapes Kimi Code message parts and tool calls into content blocks, and builds one message from
 * a context record according to its role. Image addresses are resolved through image_source, which
 * looks up blob references only inside the folder it is given. Tool output travels under a private
 * key: tool_output_part wraps it, and build_message takes it out again for a tool record. Parts
 * that cannot be converted are passed on unchanged.
 */
#include "providers/kimi/code/blocks.hpp"

#include "providers/kit/images.hpp"
#include "providers/kit/json_files.hpp"
#include "providers/kit/path_guard.hpp"
#include "providers/kit/tool_calls.hpp"

namespace lorevane::providers::kimi::code {
namespace fs = std::filesystem;
namespace {

// Accepts ASCII letters and digits only, whatever the locale. Dots and slashes fail, so a name
// that passes cannot step out of the blob folder.
bool is_alnum_name(std::string_view name) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  }
  return true;
}

// `rest` is what follows "blobref:", so "image/png;ab12" splits into the type "image/png" and the
// name "ab12". A second semicolon lands in the name and fails its test. Both halves are checked
// before the disk is touched.
std::optional<Json> blob_source(std::string_view rest, const fs::path& blob_dir) {
  auto semi = rest.find(';');
  if (semi == std::string_view::npos) return std::nullopt;
  std::string_view media = rest.substr(0, semi);
  std::string_view name = rest.substr(semi + 1);
  if (!is_alnum_name(name)) return std::nullopt;
  if (!kit::is_allowed_image_type(media)) return std::nullopt;
  // The name is letters and digits only, but the folder itself may have been
  // swapped: the file must resolve inside it, as a regular file.
  auto guarded = kit::guard_store_path((blob_dir / std::string(name)).string(), blob_dir, kit::EntryKind::File);
  // A path equal to the root would be the folder itself, not a file in it.
  if (!guarded || guarded->path == guarded->root) return std::nullopt;
  return kit::file_image_source(media, guarded->path, kMaxBlobBytes);
}

}  // namespace

std::optional<Json> image_source(std::string_view address, const std::optional<fs::path>& blob_dir) {
  // Five is the length of "data:", the shortest prefix tested below.
  if (address.size() < 5) return std::nullopt;
  if (address.starts_with("blobref:")) {
    // Without a blob folder the reference cannot be resolved, and convert_part then keeps the
    // original part.
    if (!blob_dir) return std::nullopt;
    return blob_source(address.substr(8), *blob_dir);
  }
  if (address.starts_with("data:")) return kit::data_url_image_source(address);
  // A web address is only passed on; nothing is fetched.
  if (address.starts_with("http://") || address.starts_with("https://")) {
    Json source = Json::object();
    source["type"] = "url";
    source["url"] = std::string(address);
    return source;
  }
  return std::nullopt;
}

Json image_block(Json source) {
  Json block = Json::object();
  block["source"] = std::move(source);
  block["type"] = "image";
  return block;
}

// Parts that are no object, have no string `type`, or have a type not handled here come back as
// they are, so their content is not lost.
Json convert_part(const Json& part, const std::optional<fs::path>& blob_dir) {
  if (!part.is_object()) return part;
  auto type = part.find("type");
  if (type == part.end() || !type->is_string()) return part;
  if (*type == "think") {
    auto think = part.find("think");
    Json block = Json::object();
    // An encrypted thought keeps its marker: the step that holds it is not blank.
    if (auto enc = part.find("encrypted"); enc != part.end()) block["encrypted"] = *enc;
    // The `thinking` key is written even when the thought is missing or not a string, as an empty
    // string.
    block["thinking"] = think != part.end() && think->is_string() ? think->get<std::string>() : std::string();
    block["type"] = "thinking";
    return block;
  }
  if (*type == "image_url") {
    auto image = part.find("imageUrl");
    if (image == part.end() || !image->is_object()) return part;
    auto url = image->find("url");
    if (url == image->end() || !url->is_string()) return part;
    // When no source can be made, control falls through and the original part is returned.
    if (auto source = image_source(url->get_ref<const std::string&>(), blob_dir)) return image_block(*source);
  }
  return part;
}

// Yields a block for any input: a call that is not an object gives an empty id, the name "tool"
// and an empty input object.
Json convert_tool_call(const Json& call) {
  Json input = Json::object();
  std::string id;
  std::string name = "tool";
  if (call.is_object()) {
    if (auto it = call.find("id"); it != call.end() && it->is_string()) id = it->get<std::string>();
    if (auto it = call.find("name"); it != call.end() && it->is_string()) name = it->get<std::string>();
    if (auto it = call.find("arguments"); it != call.end()) {
      if (it->is_string()) {
        auto parsed = kit::parse_json_text(it->get_ref<const std::string&>());
        if (parsed) {
          input = std::move(parsed).value();
        } else {
          // Text that does not parse is kept under `input`, so "ls -l" becomes {"input": "ls -l"}.
          input = Json::object();
          input["input"] = it->get<std::string>();
        }
      } else {
        input = sort_keys(*it);
      }
    }
  }
  return kit::tool_use_block(std::move(id), std::move(name), std::move(input));
}

Json tool_output_part(Json value) {
  Json part = Json::object();
  part[std::string(kToolOutputKey)] = std::move(value);
  return part;
}

// None is returned for roles other than the four handled. The id joins session and position, as in
// "s1-4", so callers must pass a different position for each record of a session.
std::optional<records::QuorelMessage> build_message(const ContextRecord& record, std::size_t position,
                                                    const std::string& session_id) {
  std::string uuid = session_id + "-" + std::to_string(position);
  // Content comes before the tool calls, each in the record's order.
  auto blocks = [&] {
    Json content = Json::array();
    for (const auto& b : record.content) content.push_back(b);
    for (const auto& b : record.tool_calls) content.push_back(b);
    return content;
  };
  if (record.role == "user" || record.role == "system") {
    return records::new_quorel_message("kimi", uuid, session_id, record.time, "user", "user", blocks(),
                                       std::nullopt);
  }
  if (record.role == "assistant") {
    auto m = records::new_quorel_message("kimi", uuid, session_id, record.time, "assistant", "assistant", blocks(),
                                         record.model);
    m.usage = record.usage;
    return m;
  }
  if (record.role == "tool") {
    // Stays null when no part carries the output key; with several, the first one wins.
    Json output = nullptr;
    for (const auto& part : record.content) {
      if (!part.is_object()) continue;
      if (auto it = part.find(kToolOutputKey); it != part.end()) {
        output = *it;
        break;
      }
    }
    Json block = Json::object();
    block["content"] = std::move(output);
    // The key is written only for a true flag, so its absence covers every other case.
    if (record.is_error == true) block["is_error"] = true;
    block["tool_use_id"] = record.tool_call_id.value_or("");
    block["type"] = "tool_result";
    Json content = Json::array();
    content.push_back(std::move(block));
    return records::new_quorel_message("kimi", uuid, session_id, record.time, "tool", "tool", std::move(content),
                                       std::nullopt);
  }
  return std::nullopt;
}

}  // namespace lorevane::providers::kimi::code
