#include "staircase/version.hpp"

namespace staircase {
inline namespace v3 {

const char* version() noexcept { return STAIRCASE_VERSION_STRING; }

}  // namespace v3
}  // namespace staircase
