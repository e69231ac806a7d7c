#include "bounded_children.h"

#include <signal.h>

#include <cstdlib>
#include <mutex>
#include <set>

namespace platform::bounded_children {
namespace {

struct Registry {
  std::mutex mutex;
  std::set<pid_t> running;
  bool ending = false;
};

// Never destroyed: the threads that wait for the children may still use it while the program
// exits.
Registry& TheRegistry() {
  static Registry* const registry = [] {
    auto* made = new Registry;
    std::atexit(EndAll);
    return made;
  }();
  return *registry;
}

}  // namespace

bool Start(const std::function<bool(pid_t&)>& spawn, pid_t& pid) {
  Registry& registry = TheRegistry();
  // Held across the spawn, so that the exit's sweep either sees the child or stops the start.
  const std::lock_guard<std::mutex> lock(registry.mutex);
  if (registry.ending || !spawn(pid)) {
    return false;
  }
  registry.running.insert(pid);
  return true;
}

void Forget(pid_t pid) {
  Registry& registry = TheRegistry();
  const std::lock_guard<std::mutex> lock(registry.mutex);
  registry.running.erase(pid);
}

void EndAll() {
  Registry& registry = TheRegistry();
  const std::lock_guard<std::mutex> lock(registry.mutex);
  registry.ending = true;
  // Not yet reaped (Forget comes first), so each pid is still the child it was.
  for (const pid_t pid : registry.running) {
    kill(pid, SIGKILL);
  }
}

}  // namespace platform::bounded_children
