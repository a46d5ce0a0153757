/*
 * Reads and writes a list of user IDs with one decimal number per line. parse_users trims spaces,
 * tabs and CR, skips blank or invalid lines and collects the rest in a set, so duplicates merge
 * and the order is ascending. render_users writes each ID followed by a newline, and parse_users
 * reads that text back.
 */
#include "kestrun/users.h"

#include <cstdint>
#include <limits>

namespace kestrun::users {

bool parse_uid(std::string_view text, uid_t* uid) {
  // At most 10 digits keeps the value below 10^10, far inside uint64. A sign, a space or an empty
  // text is refused.
  if (text.empty() || text.size() > 10) return false;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  // Where uid_t is 32 bits, 4294967295 is refused and 4294967294 is the largest accepted.
  if (value >= std::numeric_limits<uid_t>::max()) return false;  // (uid_t)-1 is "no user"
  *uid = static_cast<uid_t>(value);
  return true;
}

std::set<uid_t> parse_users(std::string_view content) {
  std::set<uid_t> found;
  while (!content.empty()) {
    const auto nl = content.find('\n');
    std::string_view line = content.substr(0, nl);
    // A last line without a newline is still read.
    content = nl == std::string_view::npos ? std::string_view{} : content.substr(nl + 1);
    const auto first = line.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) continue;
    // Trims both ends. Trace: " 1000 \r" becomes "1000".
    line = line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
    uid_t uid = 0;
    if (parse_uid(line, &uid)) found.insert(uid);
  }
  return found;
}

std::string render_users(const std::set<uid_t>& users) {
  std::string out;
  for (const uid_t uid : users) out += std::to_string(uid) + "\n";
  return out;
}

}  // namespace kestrun::users
