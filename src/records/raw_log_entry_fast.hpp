#pragma once
// The log-line reader on an element the caller has parsed already, for the
// passes that parse each line once into their own reused buffer. Include
// only from .cpp files: it brings in simdjson. Failures throw
// utils::json_read::ReadError with the messages of read_raw_log_entry.
#include "records/raw_log_entry.hpp"
#include "utils/json_fast.hpp"

namespace lorevane::records {

RawLogEntry read_raw_log_entry(utils::json_fast::Element line);

// The same line read where it lies, for passes that look at a few of its
// values: texts are views into the parsed line and the values the record
// keeps whole (message content, tool use and result, snapshots and the
// like) are its parsed elements, built into nothing. It accepts and refuses
// exactly the lines read_raw_log_entry does, with the same errors; all of
// it is valid while the parsed line is.
using MessageContentView = BasicMessageContent<std::string_view, utils::json_fast::Element>;
using RawLogEntryView = BasicRawLogEntry<std::string_view, utils::json_fast::Element>;

RawLogEntryView read_raw_log_entry_view(utils::json_fast::Element line);
// A `usage` object under the strict rules of a line's message.
TokenUsage read_token_usage(utils::json_fast::Element usage);

}  // namespace lorevane::records
