// Socket events from one epoll set, delivered to a SocketEventSink on the main thread. The set is
// watched by a single QSocketNotifier, so the event loop polls one descriptor however many
// sockets are selected.
//
// The set is level-triggered, like Qt's notifiers; these rules keep that from spinning the loop:
//  - FD_CLOSE comes once per socket, however often its mask changes afterwards. Another socket
//    that got the same number starts afresh.
//  - Nested event loops (modal dialogs opened by a handler) keep delivering, also for the socket
//    whose handler opened the loop. But while a read-side event of a socket is being delivered,
//    its read side reports again only when the condition changed: new bytes arrived, or the end
//    (FD_CLOSE). FD_WRITE is not repeated while its own handler runs.
//  - An unchanged condition, or one nobody selected (data without FD_READ), pauses the read
//    side; it looks again every few dozen milliseconds and when the handler returns.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include <QObject>

#include "platform/socket_events.h"

class QSocketNotifier;

namespace platform {

struct ReadCondition;

class SocketNotifications : public QObject, public SocketEventSource {
 public:
  explicit SocketNotifications(SocketEventSink& sink);
  ~SocketNotifications() override;

  // The sink may call this from inside OnSocketEvent, for any socket.
  bool SelectSocketEvents(int socket, int events) override;
  int WatchedSockets() const { return static_cast<int>(watched_.size()); }

 private:
  struct Watch;
  Watch* Find(std::uint64_t key) const;
  void OnReady();
  void OnReadable(Watch& watch, std::uint32_t ready);
  void OnWritable(Watch& watch);
  void DeliverRead(Watch& watch, const ReadCondition& now);

  SocketEventSink& sink_;
  int epoll_ = -1;
  std::unique_ptr<QSocketNotifier> ready_;  // on epoll_
  std::map<int, std::unique_ptr<Watch>> watched_;
  std::uint64_t nextSerial_ = 1;
  std::uint64_t batches_ = 0;  // epoll_wait calls so far
};

}  // namespace platform
