#include "platform/socket_notifications.h"

#include <sys/epoll.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include <QSocketNotifier>
#include <QTimer>

#include "platform/socket_probe.h"

namespace platform {
namespace {

constexpr int kReadEvents = FD_ACCEPT | FD_READ | FD_CLOSE;
// How often a paused read side looks again; slow enough to cost nothing, quick enough that data
// consumed behind the set's back (and an end waiting behind it) is noticed.
constexpr int kRecheckMs = 50;
// Ready sockets taken per wake-up; more stay ready and come with the next one.
constexpr int kBatch = 64;

constexpr std::uint32_t kReadMask = EPOLLIN | EPOLLRDHUP;
constexpr std::uint32_t kPeerEnd = EPOLLRDHUP | EPOLLHUP | EPOLLERR;

int EventFor(ReadCondition::Kind kind) {
  switch (kind) {
    case ReadCondition::kAccept:
      return FD_ACCEPT;
    case ReadCondition::kData:
      return FD_READ;
    case ReadCondition::kEnd:
      return FD_CLOSE;
    case ReadCondition::kNothing:
      break;
  }
  return 0;
}

// An event carries the socket and the low half of its watch's serial, so that a late event of a
// replaced or deselected watch finds nothing, even when a new socket has the same number.
std::uint64_t KeyOf(int socket, std::uint64_t serial) {
  return (serial << 32) | static_cast<std::uint32_t>(socket);
}

int SocketOf(std::uint64_t key) {
  return static_cast<int>(static_cast<std::uint32_t>(key));
}

// What the read side reports, with the peek only where the peer's end may be behind it.
ReadCondition LookAtReadSide(int socket, bool mayListen, std::uint32_t ready) {
  if (mayListen && IsListening(socket)) {
    return {ReadCondition::kAccept};
  }
  if ((ready & kPeerEnd) != 0) {
    return ProbeReadSide(socket, false);
  }
  if ((ready & EPOLLIN) == 0) {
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
  Watch(int epollFd, int socketFd, std::uint64_t socketIdentity, std::uint64_t watchSerial);
  ~Watch();
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;

  bool ReadEnabled() const { return (events & kReadEvents) != 0 && !ended && !readPaused; }
  bool WriteEnabled() const { return (events & FD_WRITE) != 0 && !writeDelivering; }
  std::uint32_t Wanted() const;
  void Apply();
  void Pause();
  void Resume();

  const int epoll;
  const int socket;
  const std::uint64_t identity;
  const std::uint64_t serial;
  int events = 0;
  bool ended = false;  // FD_CLOSE was found; the read side is done for this socket
  bool readPaused = false;
  int readDeliveries = 0;  // read-side deliveries running (more than one in nested loops)
  bool writeDelivering = false;
  bool writeHeld = false;  // a nested loop met the socket writable while its handler runs
  bool addedBefore = false;
  std::uint32_t registered = 0;  // the mask the set holds for this socket; 0: not in the set
  ReadCondition delivered;       // condition of the latest read-side delivery
  QTimer recheck;
};

SocketNotifications::Watch::Watch(int epollFd, int socketFd, std::uint64_t socketIdentity,
                                  std::uint64_t watchSerial)
    : epoll(epollFd), socket(socketFd), identity(socketIdentity), serial(watchSerial) {
  recheck.setSingleShot(true);
  recheck.setInterval(kRecheckMs);
  QObject::connect(&recheck, &QTimer::timeout, [this] {
    readPaused = false;
    Apply();
  });
}

SocketNotifications::Watch::~Watch() {
  // Fails harmlessly when the socket was closed first: closing took it out of the set.
  if (registered != 0) {
    epoll_ctl(epoll, EPOLL_CTL_DEL, socket, nullptr);
  }
}

std::uint32_t SocketNotifications::Watch::Wanted() const {
  std::uint32_t mask = 0;
  if (ReadEnabled()) {
    mask |= kReadMask;
  }
  // Held only once a nested loop met it: most handlers return before that, and then the mask
  // never changes.
  if ((events & FD_WRITE) != 0 && !writeHeld) {
    mask |= EPOLLOUT;
  }
  return mask;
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
  if (registered == 0 && addedBefore && SocketIdentity(socket) != identity) {
    return;
  }
  epoll_event change{};
  change.events = wanted;
  change.data.u64 = KeyOf(socket, serial);
  if (epoll_ctl(epoll, registered == 0 ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, socket, &change) == 0) {
    registered = wanted;
    addedBefore = true;
  }
}

void SocketNotifications::Watch::Pause() {
  readPaused = true;
  Apply();
  recheck.start();
}

void SocketNotifications::Watch::Resume() {
  recheck.stop();
  readPaused = false;
  Apply();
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
  // Same socket: a new mask only. FD_CLOSE stays delivered once, however often the mask changes.
  if (!watch || watch->identity != identity) {
    watch.reset();  // out of the set before its successor goes in
    watch = std::make_unique<Watch>(epoll_, socket, identity, nextSerial_++);
  }
  watch->events = events;
  watch->Resume();
  if (watch->registered != watch->Wanted()) {
    watched_.erase(socket);
    return false;
  }
  return true;
}

SocketNotifications::Watch* SocketNotifications::Find(std::uint64_t key) const {
  const auto it = watched_.find(SocketOf(key));
  return it != watched_.end() && KeyOf(it->second->socket, it->second->serial) == key
             ? it->second.get()
             : nullptr;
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
    const std::uint32_t flags = ready[i].events;
    Watch* watch = Find(key);
    if (watch && watch->ReadEnabled() && (flags & (EPOLLIN | kPeerEnd)) != 0) {
      OnReadable(*watch, flags);
      watch = batches_ == batch ? Find(key) : nullptr;
    }
    if (watch && (watch->events & FD_WRITE) != 0 && (flags & (EPOLLOUT | EPOLLERR)) != 0) {
      OnWritable(*watch);
    }
  }
}

void SocketNotifications::OnReadable(Watch& watch, std::uint32_t ready) {
  // Only a socket selected for FD_ACCEPT can be a listening one: others skip that question.
  const ReadCondition now = LookAtReadSide(watch.socket, (watch.events & FD_ACCEPT) != 0, ready);
  if (now.kind == ReadCondition::kNothing) {
    return;
  }
  if (now.kind == ReadCondition::kEnd) {
    watch.ended = true;
    watch.Apply();
  }
  const bool selected = (watch.events & EventFor(now.kind)) != 0;
  const bool alreadyTold = watch.readDeliveries > 0 && now == watch.delivered;
  if (selected && !alreadyTold) {
    DeliverRead(watch, now);
  } else if (now.kind != ReadCondition::kEnd) {
    watch.Pause();
  }
}

void SocketNotifications::DeliverRead(Watch& watch, const ReadCondition& now) {
  const std::uint64_t key = KeyOf(watch.socket, watch.serial);
  watch.delivered = now;
  ++watch.readDeliveries;
  sink_.OnSocketEvent(watch.socket, EventFor(now.kind));
  // The sink may have deselected the socket or replaced it by another of the same number.
  Watch* after = Find(key);
  if (after && --after->readDeliveries == 0) {
    after->Resume();
  }
}

void SocketNotifications::OnWritable(Watch& watch) {
  if (watch.writeDelivering) {  // a nested loop of its own handler: quiet until it returns
    watch.writeHeld = true;
    watch.Apply();
    return;
  }
  const std::uint64_t key = KeyOf(watch.socket, watch.serial);
  watch.writeDelivering = true;
  sink_.OnSocketEvent(watch.socket, FD_WRITE);
  if (Watch* after = Find(key)) {
    after->writeDelivering = false;
    after->writeHeld = false;
    after->Apply();
  }
}

}  // namespace platform
