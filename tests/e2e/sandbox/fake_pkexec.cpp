// Stand-in for pkexec inside the sandbox. Installed set-uid root there, it runs the program as
// root with PKEXEC_UID set to the caller, as the real one does after the user agrees. The file
// /run/kestrun-sandbox/pkexec-refuse models the user dismissing the dialog (status 126, or the
// number the file holds). Every call is appended to /run/kestrun-sandbox/pkexec.log.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

constexpr const char* kDir = "/run/kestrun-sandbox";

void log_call(uid_t caller, int argc, char** argv) {
  std::ofstream log(std::string(kDir) + "/pkexec.log", std::ios::app);
  log << "uid=" << caller;
  for (int i = 1; i < argc; ++i) log << ' ' << argv[i];
  log << '\n';
}

}  // namespace

int main(int argc, char** argv) {
  const uid_t caller = getuid();
  log_call(caller, argc, argv);
  if (argc < 2) {
    std::fputs("usage: pkexec PROGRAM [ARGUMENTS...]\n", stderr);
    return 127;
  }
  std::ifstream refuse(std::string(kDir) + "/pkexec-refuse");
  if (refuse) {
    int status = 126;
    refuse >> status;
    std::fputs("Error executing command as another user: Not authorized\n", stderr);
    return status == 0 ? 126 : status;
  }
  if (setgid(0) != 0 || setuid(0) != 0) {
    std::fprintf(stderr, "pkexec (sandbox): not installed set-uid root: %s\n",
                 std::strerror(errno));
    return 127;
  }
  // The real pkexec hands over a minimal environment; keep what tests need to find things.
  const std::string uid = std::to_string(caller);
  setenv("PKEXEC_UID", uid.c_str(), 1);
  execvp(argv[1], argv + 1);
  std::fprintf(stderr, "pkexec (sandbox): %s: %s\n", argv[1], std::strerror(errno));
  return 127;
}
