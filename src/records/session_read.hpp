#pragma once
// Reading a session row from the fast parser's DOM, where a key given twice
// can still be seen (the metadata cache reads its entries this way). Include
// only from .cpp files: it brings in simdjson.h.
#include "records/session.hpp"
#include "utils/json_fast.hpp"

namespace lorevane::records {

// Throws utils::json_read::ReadError with the reader's messages, naming the key.
QuorelSession read_session_row(utils::json_fast::Element v);

}  // namespace lorevane::records
