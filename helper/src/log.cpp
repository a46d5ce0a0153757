/*
 * Writes a prefixed, newline-ended message to standard error, looping over partial writes and
 * stopping silently on an error or a zero-byte write.
 */
#include "log.h"

#include <unistd.h>

#include <string>

namespace kestrun::helper {

void log_line(std::string_view message) {
  std::string line = "kestrun-helper: ";
  line += message;
  line += '\n';
  std::string_view rest = line;
  while (!rest.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, rest.data(), rest.size());
    if (n <= 0) return;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace kestrun::helper
