/*
 * Checks a server text against an allow list. is_ipv4 and is_host_name test syntax by hand with
 * ASCII rules only. server_allowed lowers a copy of the input, matches it against the exact
 * addresses, hosts and domain, and accepts a longer name ending in "." plus the domain only when
 * it is also a well-formed host name. The list's own entries are compared as they are, so they
 * must already be lower case.
 */
#include "kestrun/allowlist.h"

#include <string>

namespace kestrun::allowlist {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool valid_label(std::string_view label) {
  if (label.empty() || label.size() > 63) return false;
  if (label.front() == '-' || label.back() == '-') return false;
  for (char c : label) {
    if (!is_letter(c) && !is_digit(c) && c != '-') return false;
  }
  return true;
}

}  // namespace

bool is_ipv4(std::string_view text) {
  if (text.size() > 15) return false;
  int parts = 0;
  std::size_t i = 0;
  while (true) {
    const std::size_t start = i;
    unsigned value = 0;
    // Three digits at most per part: in "1234.1.1.1" the fourth digit is left unread, is not ".",
    // and the text is refused below.
    while (i < text.size() && is_digit(text[i]) && i - start < 3) {
      value = value * 10 + static_cast<unsigned>(text[i] - '0');
      ++i;
    }
    const std::size_t digits = i - start;
    // A part of one "0" is fine, but "01" has two digits starting with '0' and is refused.
    if (digits == 0 || value > 255 || (digits > 1 && text[start] == '0')) return false;
    ++parts;
    if (i == text.size()) return parts == 4;
    if (text[i] != '.' || parts == 4) return false;
    ++i;
  }
}

bool is_host_name(std::string_view text) {
  if (is_ipv4(text)) return true;
  // Edge dots are refused up front; an empty inner label, as in "a..com", fails in valid_label
  // instead.
  if (text.empty() || text.size() > 253 || text.front() == '.' || text.back() == '.') return false;
  std::size_t labels = 0;
  std::string_view last;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    last = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (!valid_label(last)) return false;
    ++labels;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  // Only the last label is held to letters, so "example.c0m" and "example.123" fail while inner
  // labels may hold digits.
  if (labels < 2 || last.size() < 2) return false;
  for (char c : last) {
    if (!is_letter(c)) return false;
  }
  return true;
}

bool server_allowed(std::string_view server, const AllowList& list) {
  std::string lower(server);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (auto entry : list.addresses) {
    if (lower == entry) return true;
  }
  for (auto entry : list.hosts) {
    if (lower == entry) return true;
  }
  if (lower == list.domain) return true;
  const std::string suffix = "." + std::string(list.domain);
  // The size test needs at least one character before the dot, so ".kestrun.test" (13 bytes, as
  // long as the suffix) is refused, while "new.edge.kestrun.test" passes and is still checked
  // label by label.
  if (lower.size() > suffix.size() && lower.ends_with(suffix)) return is_host_name(lower);
  return false;
}

}  // namespace kestrun::allowlist
