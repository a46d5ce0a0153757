/*
 * Samples the main loop on a 10 ms timer and appends, once per second, the time and the longest
 * gap seen in that second to a file. The Gaps record is allocated once and never freed, because
 * the timer keeps firing for the life of the process.
 */
#include "app/loop_gaps.h"

#include <glib.h>

#include <cstdio>
#include <string>

namespace kestrun::desktop {

namespace {

struct Gaps {
  std::string file;
  gint64 last_tick_us = 0;
  gint64 second_began_us = 0;
  gint64 longest_us = 0;
};

gboolean tick(gpointer data) {
  auto* g = static_cast<Gaps*>(data);
  const gint64 now = g_get_monotonic_time();
  // The first tick has no earlier tick to compare with. Ticks at 0, 10 and 45 ms give a longest
  // gap of 35 ms.
  if (g->last_tick_us != 0 && now - g->last_tick_us > g->longest_us)
    g->longest_us = now - g->last_tick_us;
  g->last_tick_us = now;
  if (now - g->second_began_us >= G_USEC_PER_SEC) {
    if (std::FILE* f = std::fopen(g->file.c_str(), "a")) {
      (void)std::fprintf(f, "%lld %lld\n", static_cast<long long>(now / 1000),
                         static_cast<long long>(g->longest_us / 1000));
      (void)std::fclose(f);
    }
    // The window restarts at each write, and the maximum resets so the next line covers only that
    // next second.
    g->second_began_us = now;
    g->longest_us = 0;
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

void record_main_loop_gaps(const char* file) {
  auto* g = new Gaps{file, 0, g_get_monotonic_time(), 0};  // lives as long as the process
  g_timeout_add(10, tick, g);
}

}  // namespace kestrun::desktop
