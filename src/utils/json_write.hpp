#pragma once
#include <ostream>

#include "utils/json.hpp"

namespace lorevane {
// `v` compact onto `out`, invalid UTF-8 replaced, without building the whole
// text first: an answer that holds a session's text would otherwise be in
// memory twice.
void write_compact_json(std::ostream& out, const Json& v);
}  // namespace lorevane
