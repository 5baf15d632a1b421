#pragma once
// ForgeCode's share of the message search. A conversation is one row with
// its messages inside the stored context as JSON text, where LIKE cannot
// see through escapes, so nothing is selected in SQL: every conversation
// is read, those whose text could give a hit are converted as the message
// load converts them, and their messages whose content holds the query are
// kept, newest conversation first, until the limit.
#include <cstdint>
#include <string_view>
#include <vector>

#include "providers/context.hpp"
#include "records/message.hpp"
#include "utils/result.hpp"

namespace lorevane::providers::forgecode {

// "ForgeCode not found" without a base folder; every other failure gives
// the hits found so far. A limit of 0 gives none.
Result<std::vector<records::QuorelMessage>> search(const ReaderContext& ctx, std::string_view query,
                                                   std::uint64_t limit);

}  // namespace lorevane::providers::forgecode
