// Table tests of the shell's small pure rules.
#include <gtest/gtest.h>

#include "app/csp.h"
#include "app/window_size.h"
#include "bridge/bridge.h"
#include "kestrun/deployment.h"
#include "net/device_name.h"
#include "net/open_url.h"
#include "net/ping.h"
#include "secrets/secrets.h"
#include "tray/tray_labels.h"

namespace kestrun::desktop {
namespace {

// The cases fit the monitor height minus 120, capped at 820 and with a floor at 560. So 939 gives
// 819, 768 gives 648, and 600 gives 560 rather than 480. An unknown monitor gives the full 820.
TEST(WindowSize, FollowsThePrimaryMonitor) {
  EXPECT_EQ(window_height(1080), 820);
  EXPECT_EQ(window_height(768), 648);
  EXPECT_EQ(window_height(600), 560);
  EXPECT_EQ(window_height(940), 820);
  EXPECT_EQ(window_height(939), 819);
  EXPECT_EQ(window_height(std::nullopt), 820);
}

// Builds n copies of unit, used to make labels just under, at and over the cut.
std::string repeat(std::string_view unit, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += unit;
  return s;
}

// The cut counts code points, not bytes. Sixty two-byte characters pass whole, and the 61st of a
// four-byte run is dropped whole rather than split inside its sequence. Leading and trailing
// spaces are kept, not trimmed.
TEST(TrayLabels, CutAtSixtyScalarValues) {
  EXPECT_EQ(first_scalars(repeat("a", 61)), repeat("a", 60));
  EXPECT_EQ(first_scalars(repeat("ж", 60)), repeat("ж", 60));
  EXPECT_EQ(first_scalars(repeat("ж", 61)), repeat("ж", 60));
  EXPECT_EQ(first_scalars(repeat("😀", 61)), repeat("😀", 60));  // four bytes each
  EXPECT_EQ(first_scalars(""), "");
  EXPECT_EQ(first_scalars("  Quit  "), "  Quit  ");
}

TEST(OpenUrl, Rules) {
  struct Case {
    std::string url;
    bool allowed;
  };
  // The only mail address accepted; it is built from the deployment constant so the cases follow
  // it.
  const std::string support = "mailto:" + std::string(deployment::kSupportEmail);
  const std::vector<Case> cases = {
      {"https://www.kestrun.test/compte", true},
      {"HTTPS://www.kestrun.test", false},
      {"http://www.kestrun.test", false},
      {"javascript:alert(1)", false},
      {"https:/x", false},
      {"https://x/\n", false},
      {"https://x/\x7f", false},
      {"https://x/\xc2\x85", false},  // U+0085, a C1 control
      {"https://x/\xc2\xa0", true},
      {"https://" + std::string(2040, 'a'), true},  // 2048 bytes
      {"https://" + std::string(2041, 'a'), false},
      // Mail goes to support only, with what the page's support form writes.
      {support, true},
      {support + "?subject=Kestrun%20%E2%80%94%20Billing&body=Hello%0A---%0Aup", true},
      {support + "?Subject=Hi", true},
      {support + "?body=" + std::string(2000, 'a'), true},
      {"mailto:", false},
      {"mailto:someone@example.test", false},
      {"MAILTO:" + std::string(deployment::kSupportEmail), false},
      {support + ",someone@example.test", false},
      {"mailto:?to=" + std::string(deployment::kSupportEmail), false},
      {support + "?subject=Hi&attach=/home/user/.ssh/id_ed25519", false},
      {support + "?attachment=file:///etc/passwd", false},
      {support + "?subject=Hi&cc=someone@example.test", false},
      {support + "?bcc=someone@example.test", false},
      {support + "?to=someone@example.test", false},
      {support + "?%73ubject=Hi", false},  // a header name left encoded
      {support + "?subject", false},
      {support + "?subject=Hi&", false},
  };
  // The first 60 characters tag a failing case, enough to tell cases apart without printing the
  // 2000-byte ones.
  for (const auto& c : cases) EXPECT_EQ(url_allowed(c.url), c.allowed) << c.url.substr(0, 60);
  // open_url returns the text "url" for a URL the rules refuse, whether the scheme's case is wrong
  // or a mail header is not allowed.
  EXPECT_EQ(open_url("HTTPS://x"), std::optional<std::string>("url"));
  EXPECT_EQ(open_url(support + "?attach=/etc/passwd"), std::optional<std::string>("url"));
}

// White space is trimmed at both ends, including non-ASCII spaces, while inner spaces stay. Each
// invalid UTF-8 sequence becomes one U+FFFD.
TEST(DeviceName, CleansTheNodeName) {
  EXPECT_EQ(clean_node_name("  laptop\n"), "laptop");
  EXPECT_EQ(clean_node_name("\xe2\x80\x83"
                            "box"
                            "\xc2\xa0"),
            "box");  // em space, no-break space
  EXPECT_EQ(clean_node_name("a\xff"
                            "b"),
            "a\xef\xbf\xbd"
            "b");
  // One U+FFFD per invalid sequence: a cut-off three-byte form is one, two stray bytes are two.
  EXPECT_EQ(clean_node_name("a\xe2\x82"
                            "b"),
            "a\xef\xbf\xbd"
            "b");
  // A four-byte form cut after three bytes at the end of the string is also a single replacement.
  EXPECT_EQ(clean_node_name("a\xf0\x9f\x98"), "a\xef\xbf\xbd");
  EXPECT_EQ(clean_node_name("a\x80\x80"), "a\xef\xbf\xbd\xef\xbf\xbd");
  EXPECT_EQ(clean_node_name("a\xed\xa0\x80"),  // a surrogate: no valid prefix, three bytes
            "a\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd");
  // A name that is only white space comes out empty.
  EXPECT_EQ(clean_node_name(" \t "), "");
  EXPECT_EQ(clean_node_name("my host"), "my host");
}

// Each directive is matched with its terminating semicolon, so a directive with extra sources
// fails the check. connect-src must begin with 'self' followed by the API origin.
TEST(Csp, DirectivesAndDeploymentOrigins) {
  const std::string csp = content_security_policy();
  EXPECT_NE(csp.find("default-src 'self';"), std::string::npos);
  EXPECT_NE(csp.find("script-src 'self';"), std::string::npos);
  EXPECT_NE(csp.find("style-src 'self' 'unsafe-inline';"), std::string::npos);
  EXPECT_NE(csp.find("img-src 'self' data: blob:;"), std::string::npos);
  EXPECT_NE(csp.find("font-src 'self' data:;"), std::string::npos);
  EXPECT_NE(csp.find("base-uri 'none';"), std::string::npos);
  EXPECT_NE(csp.find("form-action 'none';"), std::string::npos);
  EXPECT_NE(csp.find("connect-src 'self' " + origin_of(deployment::kApiBase)), std::string::npos);
  EXPECT_NE(csp.find(origin_of(deployment::kSite)), std::string::npos);
  EXPECT_NE(csp.find(origin_of(deployment::kPublicIpUrl)), std::string::npos);
  EXPECT_EQ(csp.find("unsafe-eval"), std::string::npos);
}

// origin_of keeps scheme, host and port and drops the path or query. A string with no scheme, or
// one with user info, gives an empty origin.
TEST(Csp, OriginOf) {
  EXPECT_EQ(origin_of("https://api.kestrun.test/v1"), "https://api.kestrun.test");
  EXPECT_EQ(origin_of("https://10.77.3.2/cdn-cgi/trace"), "https://10.77.3.2");
  EXPECT_EQ(origin_of("https://h:8443?q"), "https://h:8443");
  EXPECT_EQ(origin_of("nothing"), "");
  EXPECT_EQ(origin_of("https://user@h/"), "");
}

// The host must be exactly "app": a host that merely starts with it, such as "apple", is refused.
TEST(Navigation, OnlyTheAppItself) {
  EXPECT_TRUE(is_app_uri("kestrun://app/index.html"));
  EXPECT_TRUE(is_app_uri("kestrun://app"));
  EXPECT_TRUE(is_app_uri("kestrun://app/#/account"));
  EXPECT_FALSE(is_app_uri("kestrun://apple/index.html"));
  EXPECT_FALSE(is_app_uri("https://www.kestrun.test/"));
  EXPECT_FALSE(is_app_uri("about:blank"));
}

// 64 characters is the longest valid name. "." and ".." are refused although their characters are
// allowed, and non-ASCII letters fail.
TEST(SecretNames, Rules) {
  EXPECT_TRUE(secret_name_valid(std::string(64, 'a')));
  EXPECT_FALSE(secret_name_valid(std::string(65, 'a')));
  for (const char* good : {"deviceId", "wgPrivateKey", "a.b_c-d", "0"})
    EXPECT_TRUE(secret_name_valid(good)) << good;
  for (const char* bad : {"", "a/b", "a b", "..\\x", "ключ", ".", ".."})
    EXPECT_FALSE(secret_name_valid(bad)) << bad;
}

// Both bounds are inclusive: 0 and 99 rise to 100, 4000 passes as it is, and 60000 falls to 10000.
TEST(Ping, TimeoutClamps) {
  EXPECT_EQ(clamp_probe_timeout(0).count(), 100);
  EXPECT_EQ(clamp_probe_timeout(99).count(), 100);
  EXPECT_EQ(clamp_probe_timeout(4000).count(), 4000);
  EXPECT_EQ(clamp_probe_timeout(60000).count(), 10000);
}

// The event name is quoted, with its own quote escaped, while the payload is inserted as given.
// The && guard makes the call do nothing until the page defines the dispatcher.
TEST(Bridge, DispatchCallQuotesTheEventName) {
  EXPECT_EQ(dispatch_call("tunnel-state", "\"up\""),
            "window.__kestrunDispatch && window.__kestrunDispatch(\"tunnel-state\", \"up\");");
  EXPECT_EQ(dispatch_call("a\"b", "null"),
            "window.__kestrunDispatch && window.__kestrunDispatch(\"a\\\"b\", null);");
}

}  // namespace
}  // namespace kestrun::desktop
