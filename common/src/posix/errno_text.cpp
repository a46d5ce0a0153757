/*
 * Turns an errno value into the C library's strerror text.
 */
#include "kestrun/posix/errno_text.h"

#include <cstring>

namespace kestrun::posix {

std::string errno_text(int error) { return std::strerror(error); }

}  // namespace kestrun::posix
