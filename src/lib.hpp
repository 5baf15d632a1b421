#pragma once
// Start-up and the command table. Every front door (the window bridge, the
// browser-mode server, lorevane-invoke and the tests) calls `invoke_handler`
// or `invoke_and_wait` on one `App`, so a command behaves alike everywhere.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app.hpp"

namespace lorevane {

// The whole table, grouped by module. See lib.cpp.
const std::vector<CommandSpec>& command_table();
const CommandSpec* find_command(std::string_view name);

// Dispatches one call. Returns false for a name not in the table (the front
// door answers with its own command-not-found error); otherwise the answer
// goes through `respond`, at once for synchronous commands, later otherwise.
bool invoke_handler(App& app, std::string_view name, Json args, Responder respond);

// Runs one command body on this thread: reads nothing itself, turns an
// argument fault into its error text and an escaping exception into
// "<failure prefix>: ...".
Result<Json> run_command(const CommandSpec& spec, const Json& args, App& app);

// The same as compact JSON text: the command's text writer where its row
// has one, else its body's value written out. The answer goes through
// `respond` as `invoke_handler`'s does.
using TextResponder = std::function<void(Result<std::string>)>;
bool invoke_text_handler(App& app, std::string_view name, Json args, TextResponder respond);
Result<std::string> run_command_text(const CommandSpec& spec, const Json& args, App& app);

// Dispatches and waits for the answer. Empty optional: unknown command.
std::optional<Result<Json>> invoke_and_wait(App& app, std::string_view name, Json args);

// The text front doors answer for an unknown command.
std::string command_not_found(std::string_view name);

}  // namespace lorevane
