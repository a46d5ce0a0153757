/*
 * Table tests for the allow-list checks; each case pairs an input with its expected answer and
 * prints the input when it fails. ServerAllowed uses its own list, kList, with no tie to the
 * deployment profile, and a last test checks the profile's values themselves.
 */
#include "kestrun/allowlist.h"

#include <gtest/gtest.h>

namespace kestrun::allowlist {
namespace {

// Three addresses, three hosts and one domain, the sizes AllowList's arrays fix.
constexpr AllowList kList{{"10.77.2.1", "10.77.2.2", "10.77.2.3"},
                          {"fr.kestrun.test", "my.kestrun.test", "id.kestrun.test"},
                          "kestrun.test"};

TEST(IsIpv4, Table) {
  // Covers the 255 bound, leading zeros, too few or too many parts, empty parts, a sign, a suffix,
  // a trailing space and an empty string.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"1.2.3.4", true},   {"255.255.255.255", true}, {"0.0.0.0", true},     {"256.1.1.1", false},
      {"01.2.3.4", false}, {"1.2.3", false},          {"1.2.3.4.5", false},  {"1.2.3.4/32", false},
      {"+1.2.3.4", false}, {"1.2.3.", false},         {".1.2.3", false},     {"1..2.3", false},
      {"", false},         {"1.2.3.4 ", false},       {"1234.1.1.1", false}, {"a.b.c.d", false},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(is_ipv4(text), expected) << text;
}

TEST(IsHostName, Table) {
  // The longest label a name may hold; one more 'a' makes 64 and the name is refused.
  const std::string label63(63, 'a');
  const std::vector<std::pair<std::string, bool>> cases = {
      {"example.com", true},
      {"a.b.c.example.com", true},
      {"xn--bcher-kva.example", true},
      {"10.0.0.1", true},
      {"localhost", false},
      {"example.c", false},
      {"example.c0m", false},
      {"example.123", false},
      {"-a.com", false},
      {"a-.com", false},
      {".a.com", false},
      {"a.com.", false},
      {"a..com", false},
      {"a_b.com", false},
      {label63 + ".com", true},
      {label63 + "a.com", false},
      {"", false},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(is_host_name(text), expected) << text;
  // 63 + 1 + 63 + 1 + 63 + 1 + 61 = 253, exactly the limit; one more 'd' gives 254 and is refused
  // though each label is still valid.
  const std::string name253 = label63 + "." + std::string(63, 'b') + "." + std::string(63, 'c') +
                              "." + std::string(61, 'd');
  ASSERT_EQ(name253.size(), 253u);
  EXPECT_TRUE(is_host_name(name253));
  EXPECT_FALSE(is_host_name(name253 + "d"));
}

TEST(ServerAllowed, Table) {
  // Around the suffix rule: "evilkestrun.test" lacks the dot, "kestrun.test.evil.com" only
  // contains the domain, and a 64-letter or malformed label under the domain is refused by the
  // host-name check.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"10.77.2.1", true},
      {"10.77.2.3", true},
      {"10.77.2.4", false},
      {"fr.kestrun.test", true},
      {"FR.Kestrun.TEST", true},
      {"kestrun.test", true},
      {"KESTRUN.TEST", true},
      {"new.edge.kestrun.test", true},
      {"evilkestrun.test", false},
      {"kestrun.test.evil.com", false},
      {std::string(64, 'a') + ".kestrun.test", false},
      {"bad-.kestrun.test", false},
      {"a_b.kestrun.test", false},
      {".kestrun.test", false},
      {"example.com", false},
      {"", false},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(server_allowed(text, kList), expected) << text;
}

// An upper-case host in the profile would fail its own exact match, because server_allowed lowers
// only the input, so these loops catch profile values that break that rule.
TEST(ServerAllowed, DeploymentValuesAreLowerCase) {
  for (auto value : kDeployment.hosts) EXPECT_TRUE(server_allowed(value)) << value;
  for (auto value : kDeployment.addresses) EXPECT_TRUE(is_ipv4(value)) << value;
  for (char c : kDeployment.domain) EXPECT_FALSE(c >= 'A' && c <= 'Z');
}

}  // namespace
}  // namespace kestrun::allowlist
