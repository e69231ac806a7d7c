/*
 * Counts socket library start-ups atomically; each cleanup takes one back, but never below zero.
 */
#include "platform/socket_library.h"

#include <atomic>

namespace platform {
namespace {

std::atomic<int> references{0};

}  // namespace

int WSAStartup() {
  ++references;
  return 0;
}

int WSACleanup() {
  int held = references.load();
  while (held > 0) {
    // A failed exchange reloads held, so a call that raced another retries with the fresh count.
    if (references.compare_exchange_weak(held, held - 1)) {
      return 0;
    }
  }
  return -1;
}

int SocketLibraryReferences() {
  return references.load();
}

const char* SocketSystemStatus() {
  return "Running";
}

}  // namespace platform
