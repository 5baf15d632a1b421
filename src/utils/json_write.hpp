#pragma once
#include <ostream>
#include <string>

#include "utils/json.hpp"

namespace lorevane {
// `v` compact onto `out`, invalid UTF-8 replaced, without building the whole
// text first: an answer that holds a session's text would otherwise be in
// memory twice.
void write_compact_json(std::ostream& out, const Json& v);
// `v` as compact text, invalid UTF-8 replaced. It is written into a buffer
// the calling thread keeps and copied out once at its final size: growing
// the text through ever larger fresh blocks costs more than writing it.
std::string compact_json_text(const Json& v);
}  // namespace lorevane
