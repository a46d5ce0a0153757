/*
 * Returns kHelperVersion as a string view.
 */
#include "kestrun/version.h"

namespace kestrun {

std::string_view helper_version() { return kHelperVersion; }

}  // namespace kestrun
