#include "staircase/version.hpp"

namespace staircase {

const char* version() noexcept { return STAIRCASE_VERSION_STRING; }

}  // namespace staircase
