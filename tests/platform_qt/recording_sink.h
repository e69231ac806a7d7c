// A socket event sink that records what it is told, for the socket notification tests.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <ostream>
#include <vector>

#include "platform/socket_events.h"

namespace platform_test {

// operator< orders by socket, then event; Sorted uses it so that tests can compare events from
// several sockets whatever order they were delivered in.
struct Event {
  int socket;
  int event;
  bool operator==(const Event&) const = default;
  bool operator<(const Event& o) const {
    return socket != o.socket ? socket < o.socket : event < o.event;
  }
};

// Any value other than the four single flags, a combined mask included, prints as "?".
inline void PrintTo(const Event& e, std::ostream* os) {
  const char* name = e.event == platform::FD_READ     ? "FD_READ"
                     : e.event == platform::FD_WRITE  ? "FD_WRITE"
                     : e.event == platform::FD_ACCEPT ? "FD_ACCEPT"
                     : e.event == platform::FD_CLOSE  ? "FD_CLOSE"
                                                      : "?";
  *os << "{" << e.socket << ", " << name << "}";
}

using Events = std::vector<Event>;

// Records every event in order; `react`, when set, runs inside the delivery.
class RecordingSink : public platform::SocketEventSink {
 public:
  // The event is recorded before react runs, so react already sees it in events.
  void OnSocketEvent(int socket, int event) override {
    events.push_back({socket, event});
    if (react) {
      react(socket, event);
    }
  }
  int Count(int socket, int event) const {
    return static_cast<int>(std::count(events.begin(), events.end(), Event{socket, event}));
  }
  // first must not exceed events.size(); tests pass a size taken earlier.
  Events Since(size_t first) const {
    return Events(events.begin() + static_cast<std::ptrdiff_t>(first), events.end());
  }
  Events Sorted() const {
    Events sorted = events;
    std::sort(sorted.begin(), sorted.end());
    return sorted;
  }

  Events events;
  std::function<void(int socket, int event)> react;
};

}  // namespace platform_test
