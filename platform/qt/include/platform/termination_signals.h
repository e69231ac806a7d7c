// A request to end (SIGTERM from a session's end or `kill`, SIGINT, SIGHUP when the terminal
// goes) taken like the user's own Exit: the event loop hears of it and the program shuts down in
// order, so its listener closes, its lock is released and the tools it started end with it.
#pragma once

#include <functional>
#include <memory>

class QSocketNotifier;

namespace platform {

class TerminationSignals {
 public:
  // `onRequest` runs on the event loop, once, for the first of the signals. A second signal
  // while shutting down ends the program at once, as it would have without this object. Needs a
  // running application; one object at a time. Without a pipe the signals keep their actions.
  explicit TerminationSignals(std::function<void()> onRequest);
  ~TerminationSignals();
  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;

 private:
  std::function<void()> onRequest_;
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace platform
