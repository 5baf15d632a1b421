#pragma once
// The log-line reader on an element the caller has parsed already, for the
// passes that parse each line once into their own reused buffer. Include
// only from .cpp files: it brings in simdjson. Failures throw
// utils::json_read::ReadError with the messages of read_raw_log_entry.
#include "records/raw_log_entry.hpp"
#include "utils/json_fast.hpp"

namespace lorevane::records {

RawLogEntry read_raw_log_entry(utils::json_fast::Element line);
// A `usage` object under the strict rules of a line's message.
TokenUsage read_token_usage(utils::json_fast::Element usage);

}  // namespace lorevane::records
