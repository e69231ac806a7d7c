#include "temp_home.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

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
