// Socket events from one epoll set, delivered to a SocketEventSink on the main thread. The set is
// watched by a single QSocketNotifier, so the event loop polls one descriptor however many
// sockets are selected.
//
// The set is level-triggered, like Qt's notifiers; socket_event_rules.h holds the rules that keep
// that from spinning the loop, which this class follows.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include <QObject>

#include "platform/socket_events.h"

class QSocketNotifier;

namespace platform {

struct Readiness;
struct WatchState;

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
  void OnReadable(Watch& watch, Readiness ready);
  void OnWritable(Watch& watch);
  // Runs the handler, then `delivered` on the watch's state if the watch is still there.
  void Deliver(std::uint64_t key, int socket, int event,
               WatchState (*delivered)(const WatchState&));

  SocketEventSink& sink_;
  int epoll_ = -1;
  std::unique_ptr<QSocketNotifier> ready_;  // on epoll_
  std::map<int, std::unique_ptr<Watch>> watched_;
  std::uint64_t nextSerial_ = 1;
  std::uint64_t batches_ = 0;  // epoll_wait calls so far
};

}  // namespace platform
