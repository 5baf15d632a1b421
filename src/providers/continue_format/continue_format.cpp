#include "providers/continue_format/continue_format.hpp"

namespace lorevane::providers::continue_format {

const ProviderParts& continue_parts() {
  static const ProviderParts p{.base_folder = kContinueBaseFolder};
  return p;
}

const ProviderParts& pearai_parts() {
  static const ProviderParts p{.base_folder = kPearaiBaseFolder};
  return p;
}

}  // namespace lorevane::providers::continue_format
