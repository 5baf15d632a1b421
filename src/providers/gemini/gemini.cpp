#include "providers/gemini/gemini.hpp"

namespace lorevane::providers::gemini {

const ProviderParts& parts() {
  static const ProviderParts p{.base_folder = kBaseFolder};
  return p;
}

}  // namespace lorevane::providers::gemini
