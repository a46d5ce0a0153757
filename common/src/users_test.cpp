/*
 * Checks that parse_users trims each line and drops trailing letters, signs, (uid_t)-1 and an
 * 11-digit number, and that render_users output parses back to the same set.
 */
#include "kestrun/users.h"

#include <gtest/gtest.h>

namespace kestrun::users {
namespace {

TEST(Users, OneUidALineWithSpaceAndCrTrimmed) {
  EXPECT_EQ(parse_users("1000\n"), (std::set<uid_t>{1000}));
  EXPECT_EQ(parse_users("0\n 1000 \r\n"), (std::set<uid_t>{0, 1000}));
  EXPECT_EQ(parse_users("10000\n"), (std::set<uid_t>{10000}));
  EXPECT_EQ(parse_users("1000x\n+5\n-1\n4294967295\n12345678901\n\n"), std::set<uid_t>{});
  EXPECT_EQ(parse_users(""), std::set<uid_t>{});
  EXPECT_EQ(parse_users(render_users({1001, 1000})), (std::set<uid_t>{1000, 1001}));
}

}  // namespace
}  // namespace kestrun::users
