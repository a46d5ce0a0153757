// kestrun-leak-report: one row of the leak table per run, each in a sandbox of its own (see
// tests/e2e/sandbox/leaks.sh). Without an argument it prints how many scenarios there are.
#include <cstdio>
#include <string>

#include "leaks.h"
#include "support.h"

using namespace kestrun::helper::testing;

int main(int argc, char** argv) {
  const auto scenarios = leak_scenarios();
  if (argc < 2) {
    std::printf("%zu\n", scenarios.size());
    return 0;
  }
  const std::size_t index = std::stoul(argv[1]);
  if (index >= scenarios.size() || !in_sandbox() || !real_engine_has()) {
    std::fprintf(stderr,
                 "kestrun-leak-report: needs a scenario below %zu, the sandbox's world "
                 "and the real engine\n",
                 scenarios.size());
    return 2;
  }
  const LeakScenario& s = scenarios[index];
  const LeakResult r = run_leak_scenario(s);
  if (!s.resolver.empty()) {
    // A DNS row counts lookups the LAN resolver saw while the tunnel was up, not packets.
    const std::string name = s.name + ": resolver " + s.resolver + ", place by " +
                             (s.place_by_name ? "name" : "address") + ", allow-LAN " +
                             (s.allow_lan ? "on" : "off");
    std::printf("| %s | %s | %s | %zu lookups beside the tunnel | %d lookups; %s%s%s |\n",
                name.c_str(), s.engine.c_str(), s.kill_switch ? "on" : "off", r.packets.size(),
                r.rounds, r.notes.c_str(), r.ran ? "" : "; did not finish: ", r.failure.c_str());
  } else {
    std::printf("| %s | %s | %s | %s | %d rounds%s%s |\n", s.name.c_str(), s.engine.c_str(),
                s.kill_switch ? "on" : "off", summarize(r.packets).c_str(), r.rounds,
                r.ran ? "" : "; did not finish: ", r.failure.c_str());
  }
  for (const auto& p : r.packets) std::fprintf(stderr, "  %s\n", p.c_str());
  return r.ran ? 0 : 1;
}
