#include "providers/cursor_agent/cursor_agent.hpp"

namespace lorevane::providers::cursor_agent {

const ProviderParts& parts() {
  static const ProviderParts p{.base_folder = kBaseFolder};
  return p;
}

}  // namespace lorevane::providers::cursor_agent
