#include "temp_home.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "loopback.h"

namespace testing_support {

namespace {

std::string Save(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

void Restore(const char* name, const std::string& value) {
  if (value.empty()) {
    unsetenv(name);
  } else {
    setenv(name, value.c_str(), 1);
  }
}

// Ends the processes still running with `home` as their HOME: the tools an agent started and did
// not outlive (certutil on a database about to be removed would spin for the rest of the run).
void EndProcessesWithHome(const std::string& home) {
  const std::string wanted = "HOME=" + home;
  try {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      const std::string name = entry.path().filename();
      if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos ||
          std::stoi(name) == getpid()) {
        continue;
      }
      std::ifstream environment(entry.path() / "environ", std::ios::binary);
      for (std::string variable; std::getline(environment, variable, '\0');) {
        if (variable == wanted) {
          kill(std::stoi(name), SIGKILL);
          break;
        }
      }
    }
  } catch (const std::exception&) {
    // A process that ended while /proc was read; the others were dealt with.
  }
}

}  // namespace

TempHome::TempHome()
    : savedHome_(Save("HOME")), savedTmp_(Save("TMPDIR")), savedRuntime_(Save("XDG_RUNTIME_DIR")) {
  char pattern[] = "/tmp/ostrabel-test-XXXXXX";
  path_ = mkdtemp(pattern);
  mkdir((path_ + "/tmp").c_str(), 0700);
  mkdir((path_ + "/run").c_str(), 0700);
  setenv("HOME", path_.c_str(), 1);
  setenv("TMPDIR", tmp().c_str(), 1);
  setenv("XDG_RUNTIME_DIR", runtime().c_str(), 1);
}

TempHome::~TempHome() {
  Restore("HOME", savedHome_);
  Restore("TMPDIR", savedTmp_);
  Restore("XDG_RUNTIME_DIR", savedRuntime_);
  EndProcessesWithHome(path_);
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

int FindFreePortRun() {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = LoopbackAddress(0);
    socklen_t size = sizeof address;
    const bool bound = bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                       getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) == 0;
    close(s);
    if (!bound) {
      continue;
    }
    const int port = ntohs(address.sin_port);
    if (port < 65000 && PortIsFree(port) && PortIsFree(port + 1) && PortIsFree(port + 2)) {
      return port;
    }
  }
  return 0;
}

}  // namespace testing_support
