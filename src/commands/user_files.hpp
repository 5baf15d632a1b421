#pragma once
// Texts and screenshots saved to, or read from, files the user picked in the
// shell's open and save dialogs: the exports of the page and the import of a
// settings file. Any folder may be used; each path must be one that a
// dialog of this run answered for that use, and every write goes through a
// temporary file that then replaces the target.
#include <string>
#include <string_view>

#include "app.hpp"
#include "platform/dialog_grants.hpp"

namespace lorevane::commands::user_files {

// Absolute, without "..", with a parent folder that exists and is no
// symbolic link; the target itself may be one.
Result<void> validate_user_file_path(std::string_view path);

// The path's checks, then the dialog record: "Path was not chosen in a file
// dialog: {path}" for a path no dialog answered for `use`.
Result<void> check_chosen_path(std::string_view path, platform::DialogGrants::Use use,
                               const platform::DialogGrants& grants);

// The text's UTF-8 bytes exactly as given.
Result<void> write_text_file(std::string_view path, std::string_view content, const platform::DialogGrants& grants);
// The whole file, which must be valid UTF-8; a byte-order mark stays.
Result<std::string> read_text_file(std::string_view path, const platform::DialogGrants& grants);
// `data` is standard padded Base64; the bytes are written as decoded.
Result<void> save_screenshot(std::string_view path, std::string_view data, const platform::DialogGrants& grants);

Result<Json> write_text_file_cmd(const Args& args, App& app);
Result<Json> read_text_file_cmd(const Args& args, App& app);
Result<Json> save_screenshot_cmd(const Args& args, App& app);

}  // namespace lorevane::commands::user_files
