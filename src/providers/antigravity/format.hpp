#pragma once
// The two small texts the provider writes of its own figures: a time in
// milliseconds and a token count.
#include <cstdint>
#include <string>

namespace lorevane::providers::antigravity {

// Whole seconds in UTC with "Z" (milliseconds dropped, never rounded up);
// 0 and times past the calendar's end give "1970-01-01T00:00:00Z".
std::string millis_to_rfc3339(std::uint64_t millis);

// 999, "1.2k", "2.5M": the count divided as a double and written with one
// decimal, nearest first and an exact tie to the even digit; no unit past M.
std::string format_token_count(std::uint64_t count);

}  // namespace lorevane::providers::antigravity
