#include "platform/socket_notifications.h"

#include <sys/epoll.h>
#include <unistd.h>

#include <optional>

#include <QSocketNotifier>
#include <QTimer>

#include "platform/socket_event_rules.h"
#include "platform/socket_probe.h"

namespace platform {
namespace {

// Ready sockets taken per wake-up; more stay ready and come with the next one.
constexpr int kBatch = 64;

constexpr std::uint32_t kReadMask = EPOLLIN | EPOLLRDHUP;
constexpr std::uint32_t kWriteMask = EPOLLOUT;
constexpr std::uint32_t kPeerEnd = EPOLLRDHUP | EPOLLHUP | EPOLLERR;

Readiness ReadinessOf(std::uint32_t flags) {
  return {(flags & EPOLLIN) != 0, (flags & kPeerEnd) != 0, (flags & (EPOLLOUT | EPOLLERR)) != 0};
}

// What the read side reports, with the peek only where the peer's end may be behind it.
ReadCondition LookAtReadSide(int socket, bool mayListen, Readiness ready) {
  if (mayListen && IsListening(socket)) {
    return {ReadCondition::kAccept};
  }
  if (ready.peerEnd) {
    return ProbeReadSide(socket, false);
  }
  if (!ready.readable) {
    return {ReadCondition::kNothing};
  }
  // The mark also tells whether the number is still open: a handler earlier in the same wake-up
  // may have closed it.
  const std::optional<std::uint64_t> mark = ReceiveMark(socket);
  if (!mark) {
    return {ReadCondition::kNothing};
  }
  return {ReadCondition::kData, *mark};
}

}  // namespace

struct SocketNotifications::Watch {
  Watch(int epollFd, int socketFd, std::uint64_t watchSerial, const WatchState& initial);
  ~Watch();
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;

  std::uint64_t Key() const { return EventKey(socket, serial); }
  std::uint32_t Wanted() const;
  void Adopt(const WatchState& next);
  void Apply();

  const int epoll;
  const int socket;
  const std::uint64_t serial;
  WatchState state;
  bool addedBefore = false;
  std::uint32_t registered = 0;  // the mask the set holds for this socket; 0: not in the set
  // Runs while the read side is paused. Made at the first pause: most sockets never pause, and
  // a timer for each would cost every connection a QObject.
  std::unique_ptr<QTimer> recheck;
};

SocketNotifications::Watch::Watch(int epollFd, int socketFd, std::uint64_t watchSerial,
                                  const WatchState& initial)
    : epoll(epollFd), socket(socketFd), serial(watchSerial), state(initial) {}

SocketNotifications::Watch::~Watch() {
  // Fails harmlessly when the socket was closed first: closing took it out of the set.
  if (registered != 0) {
    epoll_ctl(epoll, EPOLL_CTL_DEL, socket, nullptr);
  }
}

std::uint32_t SocketNotifications::Watch::Wanted() const {
  return (WantsRead(state) ? kReadMask : 0) | (WantsWrite(state) ? kWriteMask : 0);
}

void SocketNotifications::Watch::Adopt(const WatchState& next) {
  state = next;
  if (!state.readPaused) {
    if (recheck) {
      recheck->stop();
    }
  } else {
    if (!recheck) {
      recheck = std::make_unique<QTimer>();
      recheck->setSingleShot(true);
      recheck->setInterval(kRecheckMs);
      QObject::connect(recheck.get(), &QTimer::timeout, [this] { Adopt(Recheck(state)); });
    }
    if (!recheck->isActive()) {
      recheck->start();
    }
  }
  Apply();
}

// Hangup and error are reported whatever the mask holds, so a socket that wants nothing leaves
// the set rather than staying in it with an empty mask.
void SocketNotifications::Watch::Apply() {
  const std::uint32_t wanted = Wanted();
  if (wanted == registered) {
    return;
  }
  if (wanted == 0) {
    epoll_ctl(epoll, EPOLL_CTL_DEL, socket, nullptr);
    registered = 0;
    return;
  }
  // Coming back after leaving the set: the number may have been closed and given to another
  // socket without a word to us, which must not be watched in this one's name.
  if (registered == 0 && addedBefore && SocketIdentity(socket) != state.identity) {
    return;
  }
  epoll_event change{};
  change.events = wanted;
  change.data.u64 = Key();
  if (epoll_ctl(epoll, registered == 0 ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, socket, &change) == 0) {
    registered = wanted;
    addedBefore = true;
  }
}

SocketNotifications::SocketNotifications(SocketEventSink& sink)
    : sink_(sink), epoll_(epoll_create1(EPOLL_CLOEXEC)) {
  if (epoll_ >= 0) {
    ready_ = std::make_unique<QSocketNotifier>(epoll_, QSocketNotifier::Read);
    QObject::connect(ready_.get(), &QSocketNotifier::activated, this, [this] { OnReady(); });
  }
}

SocketNotifications::~SocketNotifications() {
  watched_.clear();
  ready_.reset();
  if (epoll_ >= 0) {
    close(epoll_);
  }
}

bool SocketNotifications::SelectSocketEvents(int socket, int events) {
  if (events == 0) {
    watched_.erase(socket);
    return socket >= 0;
  }
  const std::uint64_t identity = SocketIdentity(socket);
  if (identity == 0 || epoll_ < 0) {
    watched_.erase(socket);
    return false;
  }
  std::unique_ptr<Watch>& watch = watched_[socket];
  const Selection selection = SelectEvents(watch ? &watch->state : nullptr, identity, events);
  if (selection.fresh) {
    watch.reset();  // out of the set before its successor goes in
    watch = std::make_unique<Watch>(epoll_, socket, nextSerial_++, selection.state);
  }
  watch->Adopt(selection.state);
  if (watch->registered != watch->Wanted()) {
    watched_.erase(socket);
    return false;
  }
  return true;
}

SocketNotifications::Watch* SocketNotifications::Find(std::uint64_t key) const {
  const auto it = watched_.find(SocketOfKey(key));
  return it != watched_.end() && it->second->Key() == key ? it->second.get() : nullptr;
}

// Handlers may deselect, close or replace any socket, and open nested loops that take batches
// of their own; so each step looks its watch up again, and a batch stops once a nested loop has
// taken a newer one: what is still ready comes again, the set being level-triggered.
void SocketNotifications::OnReady() {
  epoll_event ready[kBatch];
  const int count = epoll_wait(epoll_, ready, kBatch, 0);
  const std::uint64_t batch = ++batches_;
  for (int i = 0; i < count && batches_ == batch; ++i) {
    const std::uint64_t key = ready[i].data.u64;
    const Readiness readiness = ReadinessOf(ready[i].events);
    Watch* watch = Find(key);
    if (watch && LooksAtReadSide(watch->state, readiness)) {
      OnReadable(*watch, readiness);
      watch = batches_ == batch ? Find(key) : nullptr;
    }
    if (watch && LooksAtWriteSide(watch->state, readiness)) {
      OnWritable(*watch);
    }
  }
}

void SocketNotifications::OnReadable(Watch& watch, Readiness ready) {
  // Only a socket selected for FD_ACCEPT can be a listening one: others skip that question.
  const bool mayListen = (watch.state.events & FD_ACCEPT) != 0;
  const Decision decision = OnReadSide(watch.state, LookAtReadSide(watch.socket, mayListen, ready));
  watch.Adopt(decision.next);
  if (decision.verdict == Verdict::kDeliver) {
    Deliver(watch.Key(), watch.socket, decision.event, &ReadDelivered);
  }
}

void SocketNotifications::OnWritable(Watch& watch) {
  const Decision decision = OnWriteSide(watch.state);
  watch.Adopt(decision.next);
  if (decision.verdict == Verdict::kDeliver) {
    Deliver(watch.Key(), watch.socket, decision.event, &WriteDelivered);
  }
}

void SocketNotifications::Deliver(std::uint64_t key, int socket, int event,
                                  WatchState (*delivered)(const WatchState&)) {
  sink_.OnSocketEvent(socket, event);
  // The sink may have deselected the socket or replaced it by another of the same number.
  if (Watch* after = Find(key)) {
    after->Adopt(delivered(after->state));
  }
}

}  // namespace platform
