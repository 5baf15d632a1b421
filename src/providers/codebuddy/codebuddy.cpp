#include "providers/codebuddy/codebuddy.hpp"

namespace lorevane::providers::codebuddy {

const ProviderParts& parts() {
  static const ProviderParts p{.base_folder = kBaseFolder};
  return p;
}

}  // namespace lorevane::providers::codebuddy
