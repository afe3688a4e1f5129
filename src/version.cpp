#include "staircase/version.hpp"

namespace staircase::inline v3 {

const char* version() noexcept { return STAIRCASE_VERSION_STRING; }

}  // namespace staircase::inline v3
