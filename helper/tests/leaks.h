#pragma once
// Leak measurement with the real engine in the sandbox's world: a capture on the world's side of
// the link counts every packet that leaves the client's own address for anything but a place's
// tunnel server, while a traffic maker in the client keeps trying TCP, UDP, ICMP and DNS.

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace kestrun::helper::testing {

// tcpdump on the world's end of the link, for packets from the client's address.
class LeakCapture {
 public:
  LeakCapture();
  ~LeakCapture();
  LeakCapture(const LeakCapture&) = delete;
  LeakCapture& operator=(const LeakCapture&) = delete;
  bool started() const { return pid_ > 0; }
  // Ends the capture; the packets that went to no place, one tcpdump line each.
  std::vector<std::string> stop();

 private:
  pid_t pid_ = -1;
  std::string file_;
  std::string err_;
};

// Once a second: a TCP connection to the web host, a UDP datagram and an ICMP echo to it, and a
// DNS query to the tunnel's resolver.
class TrafficMaker {
 public:
  TrafficMaker();
  ~TrafficMaker();
  TrafficMaker(const TrafficMaker&) = delete;
  TrafficMaker& operator=(const TrafficMaker&) = delete;
  int rounds() const { return rounds_; }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<int> rounds_{0};
  std::thread thread_;
};

struct LeakResult {
  bool ran = false;     // the scenario reached its end (the tunnel came back where it should)
  std::string failure;  // why not
  std::vector<std::string> packets;  // outside the tunnel
  int rounds = 0;                    // traffic maker rounds during the capture
};

struct LeakScenario {
  std::string name;
  bool kill_switch;
  bool allow_lan = false;
  // When the event comes after the traffic starts; else KESTRUN_LEAK_EVENT_AT_MS, else 2500.
  int event_at_ms = 0;
  std::string engine = "hysteria2";  // the world's tunnel it runs on
};

// The scenarios of the leak report, in order.
std::vector<LeakScenario> leak_scenarios();
// Runs one scenario with a fresh helper and the real engine at the world's places.
LeakResult run_leak_scenario(const LeakScenario& scenario);
// "12 (tcp 3, udp 6, icmp 3)"
std::string summarize(const std::vector<std::string>& packets);

}  // namespace kestrun::helper::testing
