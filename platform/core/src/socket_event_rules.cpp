/*
 * Decision rules for socket event delivery: each call takes a WatchState and returns a new one,
 * which the caller stores before acting on the verdict. A read condition is delivered once per
 * distinct condition until the caller confirms it, and otherwise held with reads paused. A write
 * is held while an earlier one is still being delivered.
 */
#include "platform/socket_event_rules.h"

#include "platform/socket_events.h"

namespace platform {
namespace {

constexpr int kReadEvents = FD_ACCEPT | FD_READ | FD_CLOSE;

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

}  // namespace

Selection SelectEvents(const WatchState* current, std::uint64_t identity, int events) {
  Selection selection;
  // Counters and flags carry over only for the same identity; a new identity starts from a default
  // state marked fresh.
  if (current != nullptr && current->identity == identity) {
    selection.state = *current;
  } else {
    selection.state.identity = identity;
    selection.fresh = true;
  }
  selection.state.events = events;
  selection.state.readPaused = false;
  return selection;
}

bool WantsRead(const WatchState& state) {
  return (state.events & kReadEvents) != 0 && !state.ended && !state.readPaused;
}

bool WantsWrite(const WatchState& state) {
  return (state.events & FD_WRITE) != 0 && !state.writeHeld;
}

bool LooksAtReadSide(const WatchState& state, Readiness ready) {
  return WantsRead(state) && (ready.readable || ready.peerEnd);
}

bool LooksAtWriteSide(const WatchState& state, Readiness ready) {
  return (state.events & FD_WRITE) != 0 && ready.writable;
}

Decision OnReadSide(const WatchState& state, const ReadCondition& now) {
  Decision decision{Verdict::kDrop, 0, state};
  if (now.kind == ReadCondition::kNothing) {
    return decision;
  }
  if (now.kind == ReadCondition::kEnd) {
    decision.next.ended = true;
  }
  const int event = EventFor(now.kind);
  const bool selected = (state.events & event) != 0;
  // A condition equal to the last one delivered, while that delivery is unconfirmed, is not sent
  // again.
  const bool alreadyTold = state.readDeliveries > 0 && now == state.delivered;
  if (selected && !alreadyTold) {
    decision.verdict = Verdict::kDeliver;
    decision.event = event;
    decision.next.delivered = now;
    ++decision.next.readDeliveries;
  } else if (now.kind != ReadCondition::kEnd) {
    decision.verdict = Verdict::kHold;
    decision.next.readPaused = true;
  }
  return decision;
}

WatchState ReadDelivered(const WatchState& state) {
  WatchState next = state;
  // Reads resume only after every outstanding delivery is confirmed, so two deliveries need two
  // calls here.
  if (--next.readDeliveries == 0) {
    next.readPaused = false;
  }
  return next;
}

Decision OnWriteSide(const WatchState& state) {
  Decision decision{Verdict::kDeliver, FD_WRITE, state};
  if (state.writeDelivering) {
    decision = {Verdict::kHold, 0, state};
    decision.next.writeHeld = true;
    return decision;
  }
  decision.next.writeDelivering = true;
  return decision;
}

WatchState WriteDelivered(const WatchState& state) {
  WatchState next = state;
  next.writeDelivering = false;
  next.writeHeld = false;
  return next;
}

WatchState Recheck(const WatchState& state) {
  WatchState next = state;
  next.readPaused = false;
  return next;
}

std::uint64_t EventKey(int socket, std::uint64_t serial) {
  // Socket 7 with serial 3 gives 0x0000000300000007, and SocketOfKey reads the low 32 bits back as
  // 7.
  return (serial << 32) | static_cast<std::uint32_t>(socket);
}

int SocketOfKey(std::uint64_t key) {
  return static_cast<int>(static_cast<std::uint32_t>(key));
}

}  // namespace platform
