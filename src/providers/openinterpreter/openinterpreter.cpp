#include "providers/openinterpreter/openinterpreter.hpp"

namespace lorevane::providers::openinterpreter {

const ProviderParts& parts() {
  static const ProviderParts p{.base_folder = kBaseFolder};
  return p;
}

}  // namespace lorevane::providers::openinterpreter
