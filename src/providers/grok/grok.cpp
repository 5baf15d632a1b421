#include "providers/grok/grok.hpp"

namespace lorevane::providers::grok {

const ProviderParts& parts() {
  static const ProviderParts p{.base_folder = kBaseFolder};
  return p;
}

}  // namespace lorevane::providers::grok
