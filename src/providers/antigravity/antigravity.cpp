#include "providers/antigravity/antigravity.hpp"

namespace lorevane::providers::antigravity {

const ProviderParts& parts() {
  static const ProviderParts p{.base_folder = kBaseFolder};
  return p;
}

}  // namespace lorevane::providers::antigravity
