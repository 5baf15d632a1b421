#pragma once
// How an answer goes back to whoever asked: called once, at once or later,
// from any thread.
#include <functional>

#include "utils/json.hpp"
#include "utils/result.hpp"

namespace lorevane {
using Responder = std::function<void(Result<Json>)>;
}  // namespace lorevane
