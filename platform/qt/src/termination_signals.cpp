#include "platform/termination_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include <QSocketNotifier>

namespace platform {
namespace {

constexpr std::array kSignals = {SIGTERM, SIGINT, SIGHUP};

// The pipe the handler writes to; -1 while no object is alive.
volatile sig_atomic_t signalWriteEnd = -1;
int signalReadEnd = -1;
// What each signal did before, and whether this object took it: one ignored from the start
// (nohup's SIGHUP) stays ignored.
std::array<struct sigaction, kSignals.size()> previousActions{};
std::array<bool, kSignals.size()> taken{};

void RestorePreviousActions() {
  for (size_t i = 0; i < kSignals.size(); ++i) {
    if (taken[i]) {
      sigaction(kSignals[i], &previousActions[i], nullptr);
    }
  }
}

// Async-signal-safe only: a byte for the event loop, and the former action back for whatever
// comes next, so that a shutdown that hangs can still be ended by a second signal.
extern "C" void OnTerminationSignal(int signal) {
  const int savedErrno = errno;
  const int writeEnd = signalWriteEnd;
  if (writeEnd >= 0) {
    const char byte = static_cast<char>(signal);
    [[maybe_unused]] const ssize_t written = write(writeEnd, &byte, 1);
  }
  RestorePreviousActions();
  errno = savedErrno;
}

}  // namespace

TerminationSignals::TerminationSignals(std::function<void()> onRequest)
    : onRequest_(std::move(onRequest)) {
  int ends[2];
  if (signalReadEnd >= 0 || pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
    return;
  }
  signalReadEnd = ends[0];
  signalWriteEnd = ends[1];
  notifier_ = std::make_unique<QSocketNotifier>(signalReadEnd, QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] {
    char bytes[16];
    while (read(signalReadEnd, bytes, sizeof bytes) > 0) {
    }
    notifier_->setEnabled(false);
    if (onRequest_) {
      onRequest_();
    }
  });
  struct sigaction request {};
  request.sa_handler = OnTerminationSignal;
  sigfillset(&request.sa_mask);  // one handler at a time: the first signal restores the rest
  request.sa_flags = SA_RESTART;
  for (size_t i = 0; i < kSignals.size(); ++i) {
    taken[i] = sigaction(kSignals[i], nullptr, &previousActions[i]) == 0 &&
               previousActions[i].sa_handler != SIG_IGN &&
               sigaction(kSignals[i], &request, nullptr) == 0;
  }
}

TerminationSignals::~TerminationSignals() {
  if (!notifier_) {
    return;
  }
  RestorePreviousActions();
  taken.fill(false);
  notifier_.reset();
  close(signalWriteEnd);
  signalWriteEnd = -1;
  close(signalReadEnd);
  signalReadEnd = -1;
}

}  // namespace platform
