// install / uninstall end to end in the sandbox, with its stand-in systemctl.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "support.h"

namespace kestrun::helper::testing {
namespace {

namespace fs = std::filesystem;

const std::string kSandbox = "/run/kestrun-sandbox";
const std::string kUnitPath = "/etc/systemd/system/kestrun-helper.service";
const std::string kUnit =
    "[Unit]\nDescription=Kestrun VPN helper\nAfter=network.target\n\n[Service]\n"
    "ExecStart=/opt/kestrun-helper/kestrun-helper service\nRestart=on-failure\nRestartSec=2\n"
    "CapabilityBoundingSet=CAP_NET_ADMIN CAP_NET_RAW CAP_NET_BIND_SERVICE CAP_SETGID CAP_SETPCAP\n"
    "NoNewPrivileges=yes\n"
    "ProtectSystem=strict\nStateDirectory=kestrun-helper\nStateDirectoryMode=0700\n"
    "ReadWritePaths=/run\n"
    "ProtectHome=yes\nPrivateTmp=yes\nPrivateMounts=yes\n"
    "ProtectKernelModules=yes\nProtectKernelTunables=yes\nProtectKernelLogs=yes\n"
    "ProtectControlGroups=yes\nProtectClock=yes\nProtectHostname=yes\nProtectProc=invisible\n"
    "DevicePolicy=closed\nDeviceAllow=/dev/net/tun rw\n"
    "RestrictAddressFamilies=AF_UNIX AF_INET AF_INET6 AF_NETLINK\n"
    "RestrictNamespaces=yes\nRestrictRealtime=yes\nRestrictSUIDSGID=yes\nLockPersonality=yes\n"
    "MemoryDenyWriteExecute=yes\nSystemCallArchitectures=native\n"
    "SystemCallFilter=@system-service\nSystemCallErrorNumber=EPERM\nUMask=0077\n\n"
    "[Install]\nWantedBy=multi-user.target\n";

class Install : public ::testing::Test {
 protected:
  void SetUp() override {
    KESTRUN_REQUIRE_SANDBOX();
    // What the desktop ships: the helper with the engine beside it.
    fs::create_directories(stage_);
    fs::copy_file(bin_path("kestrun-helper"), stage_ + "/kestrun-helper",
                  fs::copy_options::overwrite_existing);
    fs::copy_file(bin_path("kestrun-engine-double"), stage_ + "/kestrun-sing-box",
                  fs::copy_options::overwrite_existing);
    ::chmod(stage_.c_str(), 0755);
  }
  void TearDown() override {
    if (in_sandbox()) run({stage_ + "/kestrun-helper", "uninstall"});
  }
  ::kestrun::helper::testing::Run install(const std::map<std::string, std::string>& env = {}) {
    return run({stage_ + "/kestrun-helper", "install"}, env);
  }
  static std::string systemctl_log() { return read_file(kSandbox + "/systemctl.log"); }

  const std::string stage_ = "/tmp/stage";
};

// What a folder holds: a temporary file left beside an installed one shows here.
std::set<std::string> names_in(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

void expect_root_owned(const std::string& path, unsigned mode) {
  struct stat st {};
  ASSERT_EQ(::lstat(path.c_str(), &st), 0) << path;
  EXPECT_FALSE(S_ISLNK(st.st_mode)) << path;
  EXPECT_EQ(st.st_uid, 0u) << path;
  EXPECT_EQ(st.st_gid, 0u) << path;
  EXPECT_EQ(st.st_mode & 07777, mode) << path;
}

TEST_F(Install, InstallsStartsAndUninstalls) {
  const auto r = install({{"PKEXEC_UID", "1000"}});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "");
  expect_root_owned("/opt/kestrun-helper", 0755);
  expect_root_owned("/opt/kestrun-helper/kestrun-helper", 0755);
  expect_root_owned("/opt/kestrun-helper/sing-box", 0755);
  expect_root_owned("/opt/kestrun-helper/users", 0644);
  EXPECT_EQ(read_file("/opt/kestrun-helper/users"), "1000\n");
  EXPECT_EQ(read_file("/opt/kestrun-helper/sing-box"), read_file(stage_ + "/kestrun-sing-box"));
  EXPECT_EQ(names_in("/opt/kestrun-helper"),
            (std::set<std::string>{"kestrun-helper", "sing-box", "users"}));
  EXPECT_EQ(read_file(kUnitPath), kUnit);
  EXPECT_EQ(systemctl_log(),
            "systemctl stop kestrun-helper.service\n"
            "systemctl daemon-reload\n"
            "systemctl enable kestrun-helper.service\n"
            "systemctl restart kestrun-helper.service\n");
  Client c;
  EXPECT_NE(c.request(R"({"cmd":"hello"})").find(R"("version":"0.1.0")"), std::string::npos);

  // A second install (another user, through sudo) keeps the first user.
  const auto again = install({{"SUDO_UID", "1001"}});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(read_file("/opt/kestrun-helper/users"), "1000\n1001\n");

  const auto un = run({stage_ + "/kestrun-helper", "uninstall"});
  EXPECT_EQ(un.status, 0);
  EXPECT_FALSE(fs::exists("/opt/kestrun-helper"));
  EXPECT_FALSE(fs::exists("/etc/systemd/system/kestrun-helper.service"));
  EXPECT_FALSE(fs::exists("/var/run/kestrun-helper.sock"));
  EXPECT_NE(systemctl_log().find(
                "systemctl disable --now kestrun-helper.service\nsystemctl daemon-reload\n"),
            std::string::npos);
  EXPECT_FALSE(Client(2s).connected());
}

// Whatever the caller's umask and an older unit file's bits, the unit systemd runs as root is
// writable by root alone.
TEST_F(Install, UnitFileIsRootsAloneUnderAnOpenUmask) {
  const std::string& unit = kUnitPath;
  write_file(unit, "[Service]\nExecStart=/bin/false\n", 0666);
  ::chmod(unit.c_str(), 0666);
  const mode_t old = ::umask(0);
  const auto r = install();
  ::umask(old);
  ASSERT_EQ(r.status, 0) << r.err;
  expect_root_owned(unit, 0644);
  EXPECT_EQ(read_file(unit), kUnit);
}

// systemd's own reading of the unit as installed: every line understood, and an exposure it
// rates below 3.0 of 10 ("OK"; the unit without its sandboxing rates 9.6, "UNSAFE").
TEST_F(Install, SystemdUnderstandsTheUnitAndRatesItsExposureLow) {
  ASSERT_EQ(install().status, 0);
  const auto r =
      run({"/usr/bin/systemd-analyze", "security", "--offline=true", "--threshold=30", kUnitPath});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");  // an unknown key or a value systemd cannot parse is reported here
}

// The unit's value of `key` in [Service].
std::string unit_value(const std::string& key) {
  std::istringstream lines(read_file(kUnitPath));
  for (std::string line; std::getline(lines, line);)
    if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
  return "";
}

// What the kernel shows of a process's capabilities and no_new_privs flag (/proc/<pid>/status).
std::string status_field(pid_t pid, const std::string& field) {
  std::istringstream lines(read_file("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(lines, line);)
    if (line.rfind(field + ":", 0) == 0)
      return line.substr(line.find_first_not_of(" \t", field.size() + 1));
  return "";
}

// The service started as systemd starts it from the unit, as far as capabilities go: the bounding
// set the unit names and no_new_privs. Its whole work still runs: the kill switch's tables, the
// engine started in its own group with its own smaller set, its control port checked and asked.
TEST_F(Install, ServiceWorksWithinTheUnitsCapabilities) {
  ASSERT_EQ(install().status, 0);
  ASSERT_EQ(run({"/bin/sh", "-c", "systemctl stop kestrun-helper.service"}).status, 0);
  EXPECT_EQ(unit_value("NoNewPrivileges"), "yes");
  const std::map<std::string, int> known = {{"CAP_SETGID", CAP_SETGID},
                                            {"CAP_SETPCAP", CAP_SETPCAP},
                                            {"CAP_NET_BIND_SERVICE", CAP_NET_BIND_SERVICE},
                                            {"CAP_NET_ADMIN", CAP_NET_ADMIN},
                                            {"CAP_NET_RAW", CAP_NET_RAW}};
  std::string bounding = "-all";
  unsigned long long mask = 0;
  std::istringstream names(unit_value("CapabilityBoundingSet"));
  for (std::string name; names >> name;) {
    ASSERT_TRUE(known.count(name)) << name;
    bounding += ",+" + name.substr(4);
    mask |= 1ULL << known.at(name);
  }
  ASSERT_NE(mask, 0u) << "the unit names no capability bounding set";

  const pid_t service = ::fork();
  if (service == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 2);
    ::execl("/usr/bin/setpriv", "setpriv", "--no-new-privs", "--inh-caps=-all",
            ("--bounding-set=" + bounding).c_str(), "/opt/kestrun-helper/kestrun-helper", "service",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ASSERT_TRUE(eventually([] {
    return Client(2s).request(R"({"cmd":"hello"})").find(R"("ok":true)") != std::string::npos;
  }));
  char mask_text[32];
  std::snprintf(mask_text, sizeof mask_text, "%016llx", mask);
  EXPECT_EQ(status_field(service, "CapBnd"), mask_text);
  EXPECT_EQ(status_field(service, "CapEff"), mask_text);
  EXPECT_EQ(status_field(service, "NoNewPrivs"), "1");

  Client c;
  const std::string up = c.request(hysteria2_connect());  // with the kill switch
  EXPECT_EQ(status_state(up), "up") << up;
  EXPECT_EQ(run({"/usr/sbin/nft", "list", "table", "inet", "kestrun_helper"}).status, 0);
  EXPECT_EQ(status_state(c.request(R"({"cmd":"disconnect"})")), "down");
  ::kill(service, SIGTERM);
  int status = 0;
  ::waitpid(service, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(Install, RunByRootDirectlyRecordsNoUser) {
  ASSERT_EQ(install().status, 0);
  EXPECT_FALSE(fs::exists("/opt/kestrun-helper/users"));
}

TEST_F(Install, RefusesNonRoot) {
  const auto r = run({stage_ + "/kestrun-helper", "install"}, {}, 1000);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kestrun-helper: run as root\n");
  EXPECT_FALSE(fs::exists("/opt/kestrun-helper"));
  EXPECT_EQ(systemctl_log(), "");
  const auto un = run({stage_ + "/kestrun-helper", "uninstall"}, {}, 1000);
  EXPECT_EQ(un.status, 1);
  EXPECT_EQ(un.err, "kestrun-helper: run as root\n");
}

TEST_F(Install, NeedsSystemd) {
  fs::remove("/run/systemd/system");
  const auto r = install();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kestrun-helper: systemd is required\n");
}

TEST_F(Install, NeedsTheEngineBesideIt) {
  fs::remove(stage_ + "/kestrun-sing-box");
  const auto r = install();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kestrun-helper: sing-box not found next to the helper (" + stage_ +
                       "/kestrun-sing-box)\n");
  EXPECT_FALSE(fs::exists("/opt/kestrun-helper"));
}

TEST_F(Install, ReportsAFailingSystemctlCall) {
  write_file(kSandbox + "/systemctl-fail", "enable   Failed to enable unit: Access denied  \n");
  const auto r = install();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "kestrun-helper: \"systemctl\" \"enable\" \"kestrun-helper.service\": "
            "Failed to enable unit: Access denied\n");
  EXPECT_EQ(read_file("/etc/systemd/system/kestrun-helper.service"), kUnit);  // left written
}

TEST_F(Install, ReportsAServiceThatNeverAnswers) {
  fs::create_directories("/var/run/kestrun-helper.sock");  // the service cannot bind its socket
  const auto begin = std::chrono::steady_clock::now();
  const auto r = install();
  EXPECT_GE(std::chrono::steady_clock::now() - begin, 10s);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kestrun-helper: the helper service did not start\n");
}

TEST_F(Install, RunFromTheInstalledCopy) {
  ASSERT_EQ(install().status, 0);
  // The installed engine is named sing-box, so the installed helper finds no kestrun-sing-box.
  auto r = run({"/opt/kestrun-helper/kestrun-helper", "install"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "kestrun-helper: sing-box not found next to the helper "
            "(/opt/kestrun-helper/kestrun-sing-box)\n");

  // With one beside it, the helper's own file is left untouched: no temporary copy, same inode.
  fs::copy_file(bin_path("kestrun-engine-double"), "/opt/kestrun-helper/kestrun-sing-box");
  struct stat before {};
  ::stat("/opt/kestrun-helper/kestrun-helper", &before);
  r = run({"/opt/kestrun-helper/kestrun-helper", "install"});
  EXPECT_EQ(r.status, 0) << r.err;
  struct stat after {};
  ::stat("/opt/kestrun-helper/kestrun-helper", &after);
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(names_in("/opt/kestrun-helper"),
            (std::set<std::string>{"kestrun-helper", "kestrun-sing-box", "sing-box"}));
}

TEST_F(Install, UninstallWithNothingInstalled) {
  const auto r = run({stage_ + "/kestrun-helper", "uninstall"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace kestrun::helper::testing
