#pragma once
// Floating-point numbers as JSON text in the shortest form that reads back
// as the same value of their own width. The dynamic JSON library writes
// every float through a double (a 32-bit 33.333336 becomes
// 33.33333587646484), so records with 32-bit fields write them here.
// Decimal notation for 1e-5 <= |x| < 1e16, with ".0" after an integral
// value; otherwise "1e-6" / "1.5e16" (no plus sign, no padded exponent).
#include <string>

namespace lorevane::utils {

// Both append "null" for a value that is not finite.
void append_shortest_f32(std::string& out, float value);
void append_shortest_f64(std::string& out, double value);

}  // namespace lorevane::utils
