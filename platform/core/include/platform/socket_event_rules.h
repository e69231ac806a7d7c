// When a selected socket's readiness becomes an event, is held back, or is dropped. Plain
// decisions on a watch's state; the caller watches the sockets, probes them and runs the timer.
//
// The sockets are watched level-triggered; these rules keep that from spinning the loop:
//  - Events carry a key of the socket's number and its watch's serial, so a late event of a
//    replaced or deselected watch finds nothing, even when a new socket has the same number.
//  - A socket is known by its identity (its inode), not its number. Selecting again for the same
//    socket changes the mask only: FD_CLOSE comes once per socket, however often its mask
//    changes afterwards. Another socket that got the same number starts afresh.
//  - Fresh data is told from old by a mark that changes whenever bytes arrive.
//  - Nested event loops (modal dialogs opened by a handler) keep delivering, also for the socket
//    whose handler opened the loop. But while a read-side event of a socket is being delivered,
//    its read side reports again only when the condition changed: new bytes arrived, or the end
//    (FD_CLOSE). FD_WRITE is not repeated while its own handler runs: the write side is held
//    until that handler returns.
//  - An unchanged condition, or one nobody selected (data without FD_READ), pauses the read
//    side; it looks again after kRecheckMs and when the last read-side handler returns, or when
//    the mask is selected again.
//  - After FD_CLOSE was found the read side is done; the write side carries on.
#pragma once

#include <cstdint>

namespace platform {

// How often a paused read side looks again; slow enough to cost nothing, quick enough that data
// consumed behind the watch's back (and an end waiting behind it) is noticed.
inline constexpr int kRecheckMs = 50;

// What a readable socket has to report.
struct ReadCondition {
  enum Kind { kNothing, kAccept, kData, kEnd };
  Kind kind = kNothing;
  // For kData: changes whenever new bytes arrive (bytes received so far on TCP, bytes waiting on
  // other sockets), so unread data can be told apart from fresh data.
  std::uint64_t mark = 0;

  bool operator==(const ReadCondition&) const = default;
};

// What the watch reported for a socket. `peerEnd`: hangup or error, which may hide behind data.
struct Readiness {
  bool readable = false;
  bool peerEnd = false;
  bool writable = false;  // an error counts too: the write handler finds it out
};

struct WatchState {
  std::uint64_t identity = 0;  // the socket's inode
  int events = 0;              // FD_* selected
  bool ended = false;          // FD_CLOSE was found; the read side is done for this socket
  bool readPaused = false;     // while true, a re-check is due in kRecheckMs
  int readDeliveries = 0;      // read-side deliveries running (more than one in nested loops)
  bool writeDelivering = false;
  bool writeHeld = false;   // a nested loop met the socket writable while its handler runs
  ReadCondition delivered;  // condition of the latest read-side delivery

  bool operator==(const WatchState&) const = default;
};

enum class Verdict { kDeliver, kHold, kDrop };

struct Decision {
  Verdict verdict = Verdict::kDrop;
  int event = 0;    // FD_* to deliver, with kDeliver
  WatchState next;  // the state from now on (while delivering, too)

  bool operator==(const Decision&) const = default;
};

// Selecting events for a socket; `current` is the watch on its number, if any. A fresh watch
// needs a new serial.
struct Selection {
  WatchState state;
  bool fresh = false;
};
Selection SelectEvents(const WatchState* current, std::uint64_t identity, int events);

// What the watch must report for the socket now.
bool WantsRead(const WatchState& state);
// Held only once a nested loop met it: most handlers return before that, and then the watched
// mask never changes.
bool WantsWrite(const WatchState& state);

// Whether a wake-up concerns each side at all.
bool LooksAtReadSide(const WatchState& state, Readiness ready);
bool LooksAtWriteSide(const WatchState& state, Readiness ready);

// The read side found `now`; with kDeliver the handler runs and ReadDelivered follows.
Decision OnReadSide(const WatchState& state, const ReadCondition& now);
WatchState ReadDelivered(const WatchState& state);

// The write side is ready; with kDeliver the handler runs and WriteDelivered follows.
Decision OnWriteSide(const WatchState& state);
WatchState WriteDelivered(const WatchState& state);

// The re-check of a paused read side is due.
WatchState Recheck(const WatchState& state);

// Event keys: the socket's number in the low half, the low half of the watch's serial above it.
std::uint64_t EventKey(int socket, std::uint64_t serial);
int SocketOfKey(std::uint64_t key);

}  // namespace platform
