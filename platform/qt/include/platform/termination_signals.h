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
  // running application; one object at a time.
  explicit TerminationSignals(std::function<void()> onRequest);
  ~TerminationSignals();
  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;

  // False when the signals could not be taken; they then keep their default action.
  bool Active() const { return notifier_ != nullptr; }

 private:
  std::function<void()> onRequest_;
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace platform
