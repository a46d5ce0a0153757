// The page's controls and drawings as WebKitGTK draws them in the real window: the development
// gallery served into the shell (test runs only), and the real start page's splash.
#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

#include "harness.h"

namespace kestrun::e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

fs::path source_dir() {
  const char* dir = std::getenv("KESTRUN_SOURCE_DIR");
  return dir ? fs::path(dir) : fs::path(KESTRUN_SOURCE_ROOT);
}
fs::path screens() { return source_dir() / "out" / "screens" / "gallery"; }

class RealWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("KESTRUN_SANDBOX") == nullptr) GTEST_SKIP() << "runs inside tests/e2e/sandbox";
    desktop_ = std::make_unique<Desktop>("1400x1100x24");
    helper_ = std::make_unique<FakeHelper>();
  }
  std::unique_ptr<Desktop> desktop_;
  std::unique_ptr<FakeHelper> helper_;
};

// Waits until the page has drawn `selector` with every face it asked for loaded.
bool settled(Driver& d, const std::string& selector) {
  return wait_until(
      [&] {
        return d.run(
                   "return document.readyState === 'complete' && document.fonts.status === "
                   "'loaded' && document.querySelector(" +
                   json(selector).dump() + ") !== null;") == true;
      },
      15s);
}

// WebKit answers a screenshot request after the next frame drawn once the request has arrived;
// a page at rest draws none, and a single change made just before is drawn before the request
// gets there. So the page draws an invisible change on every frame until the shot is back.
void shoot(Driver& d, const fs::path& png) {
  d.run(R"(window.__kPaint = true;
    const s = document.documentElement.style;
    (function tick(n) {
      s.outline = window.__kPaint && n % 2 ? '1px solid rgba(0, 0, 0, 0.004)' : '';
      if (window.__kPaint) requestAnimationFrame(() => tick(n + 1));
    })(0);
    return true;)");
  d.screenshot(png);
  d.run("window.__kPaint = false; return true;");
}

TEST_F(RealWindow, GalleryDrawsEverySectionWithTheThemesFacesAndSizes) {
  const fs::path gallery = source_dir() / "ui" / "dist-gallery";
  ASSERT_TRUE(fs::exists(gallery / "gallery.html"))
      << gallery << ": build the gallery first (make gallery)";
  std::cerr << "gallery: starting the shell\n";
  Driver d(bin_dir() / "kestrun-desktop", {"--page-dir=" + gallery.string()});
  std::cerr << "gallery: session up\n";
  d.set_window_size(1180, 900);

  struct Shot {
    std::string section;
    std::vector<std::string> langs;
  };
  const std::vector<Shot> shots = {{"colours", {"en"}},     {"type", {"en", "ru", "zh"}},
                                   {"icons", {"en"}},       {"buttons", {"en", "zh"}},
                                   {"switches", {"en"}},    {"rows", {"en", "ru"}},
                                   {"chips", {"en", "fr"}}, {"notices", {"en"}},
                                   {"fields", {"en"}},      {"fit", {"en"}},
                                   {"frames", {"en"}},      {"arch", {"en"}},
                                   {"places", {"en"}},      {"slots", {"en"}},
                                   {"mascot", {"en"}}};
  // The shots stand still, as the other layouts' do (make screenshots), so all four compare.
  for (const auto& shot : shots) {
    for (const auto& lang : shot.langs) {
      d.navigate("kestrun://app/gallery.html?reduced=1&lang=" + lang + "&section=" + shot.section);
      ASSERT_TRUE(settled(d, "[data-section='" + shot.section + "']")) << shot.section;
      const json height = d.run("return document.querySelector('[data-section]').offsetHeight;");
      EXPECT_GT(height.get<int>(), 40) << shot.section;
      shoot(d, screens() / (shot.section + "-wide-" + lang + ".png"));
      std::cerr << "gallery: " << shot.section << " " << lang << "\n";
    }
  }

  // What WebKitGTK computes must be what the theme gives.
  d.navigate("kestrun://app/gallery.html?reduced=1&section=arch");
  ASSERT_TRUE(settled(d, ".k-arch-press svg"));
  const json facts = d.run(R"(
    const arch = document.querySelector('.k-arch-press svg').getBoundingClientRect();
    const mascot = document.querySelector('.k-arch-press svg svg[data-mood]');
    const faces = [...document.fonts].filter(f => f.status === 'loaded').length;
    return { w: arch.width, h: arch.height, mascot: mascot.width.baseVal.value, faces,
             bg: getComputedStyle(document.body).backgroundColor,
             moving: document.getAnimations().length };)");
  EXPECT_EQ(facts["w"], 230);
  EXPECT_EQ(facts["h"], 258);
  EXPECT_EQ(facts["mascot"], 81);
  EXPECT_EQ(facts["faces"], 7);
  EXPECT_EQ(facts["bg"], "rgb(11, 27, 43)");  // harbour
  EXPECT_EQ(facts["moving"], 0);

  // Without reduced motion the busy wave's four rings loop, and the lit arch's breath steps from
  // timers; both start after the states settle in, so they are waited for.
  d.navigate("kestrun://app/gallery.html?reduced=0&section=arch");
  ASSERT_TRUE(settled(d, ".k-arch-press svg"));
  EXPECT_TRUE(wait_until(
      [&] { return d.run("return document.getAnimations().length;").get<int>() >= 4; }, 5s));
  const std::string breath =
      "return [...document.querySelectorAll('[data-part=\"breath\"]')].map(e => "
      "e.style.transform).join();";
  const json first = d.run(breath);
  EXPECT_TRUE(wait_until([&] { return d.run(breath) != first; }, 3s)) << first;
  // The wave in motion: at any moment at most two neighbouring rings are lit.
  const json rings = d.run(R"(
    return [...document.querySelectorAll('svg[data-state="busy"] [data-part="wave"]')].map(w =>
      [...w.children].map(r => Number(getComputedStyle(r).opacity)));)");
  for (const auto& arch : rings) {
    ASSERT_EQ(arch.size(), 4u);
    EXPECT_FALSE(arch[0].get<double>() > 0.01 && arch[2].get<double>() > 0.01) << arch;
    EXPECT_FALSE(arch[1].get<double>() > 0.01 && arch[3].get<double>() > 0.01) << arch;
  }
  shoot(d, screens() / "arch-motion-wide-en.png");
}

TEST_F(RealWindow, TheAppStartsOnTheSplashInTheDeepColour) {
  Driver d(bin_dir() / "kestrun-desktop");
  struct Layout {
    std::string name;
    int w, h;
  };
  for (const Layout& l : {Layout{"phone", 430, 820}, Layout{"tablet-portrait", 700, 900},
                          Layout{"tablet-landscape", 1100, 760}}) {
    d.set_window_size(l.w, l.h);
    d.navigate("kestrun://app/index.html");
    ASSERT_TRUE(settled(d, "h1"));
    ASSERT_TRUE(wait_until(
        [&] {
          return d.run("return document.querySelector('[data-testid=font-cover]') === null;") ==
                 true;
        },
        3s));
    const json splash = d.run(R"(
      const h = document.querySelector('h1');
      return { name: h.textContent, font: getComputedStyle(h).fontFamily.split(',')[0],
               size: getComputedStyle(h).fontSize,
               bg: getComputedStyle(document.documentElement).backgroundColor,
               arch: document.querySelector('svg[data-state]').getBoundingClientRect().width,
               rules: [...document.styleSheets].filter(s => s.href).map(s => s.cssRules.length),
               layout: getComputedStyle(document.querySelector('.k-screen')).display,
               width: innerWidth };)");
    EXPECT_EQ(splash["name"], "Kestrun");
    EXPECT_EQ(splash["font"], "Fraunces-400");
    EXPECT_EQ(splash["size"], "56px");
    EXPECT_EQ(splash["bg"], "rgb(7, 19, 31)");  // deep
    for (const auto& n : splash["rules"])
      EXPECT_GT(n.get<int>(), 10) << "a style sheet was dropped";
    EXPECT_EQ(splash["layout"], "flex");
    EXPECT_NEAR(splash["arch"].get<double>(), std::min(230.0, 0.58 * splash["width"].get<double>()),
                0.5);
    // The mascot wakes after 800 ms.
    EXPECT_TRUE(wait_until(
        [&] {
          return d.run(
                     "return document.querySelector('svg[data-state] svg[data-mood]:last-of-type')"
                     ".getAttribute('data-mood');") == "awake";
        },
        3s));
    // Then the old mascot fades out over 160 ms and the new one in over 260 ms; the shot waits
    // for that and for the eyes to be open after the first blink.
    EXPECT_TRUE(wait_until(
        [&] {
          return d.run(R"(
            const fading = [...document.querySelectorAll('.k-fade-in, .k-fade-out')];
            const eyes = document.querySelector('svg[data-state] [data-part="eyes"]');
            return !document.querySelector('.k-fade-out') &&
                   fading.every(e => e.getAnimations().every(a => a.playState === 'finished')) &&
                   eyes !== null && !eyes.style.transform;)") == true;
        },
        3s));
    shoot(d, screens() / ("splash-app-" + l.name + "-en.png"));
  }
}

}  // namespace
}  // namespace kestrun::e2e
