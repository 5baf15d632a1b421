#include "providers/qwen/qwen.hpp"

namespace lorevane::providers::qwen {

const ProviderParts& parts() {
  static const ProviderParts p{.base_folder = kBaseFolder};
  return p;
}

}  // namespace lorevane::providers::qwen
