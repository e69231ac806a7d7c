/*
 * Table-driven checks of the pure socket event rules. Each rule takes a WatchState, and for the
 * read side also a ReadCondition, and returns a verdict, the event to report and the next state,
 * without touching any socket. The read and write tables cover delivering, dropping and holding
 * events, including nested event loops entered while a handler is still running. Further tables
 * cover handler returns and the re-check, which sides are watched and inspected for a given
 * readiness, and how reselecting events keeps or resets a socket's history by identity. The last
 * test checks that event keys pack a socket number with a second value and give it back unchanged.
 */
#include "platform/socket_event_rules.h"

#include <ostream>

#include <gtest/gtest.h>

#include "platform/socket_events.h"

namespace platform {

// Lets gtest print a whole WatchState when EXPECT_EQ on states fails, instead of raw bytes. It has
// to sit in WatchState's namespace so that argument-dependent lookup finds it.
void PrintTo(const WatchState& s, std::ostream* out) {
  *out << "{identity " << s.identity << ", events " << s.events << ", ended " << s.ended
       << ", paused " << s.readPaused << ", reads " << s.readDeliveries << ", writing "
       << s.writeDelivering << ", held " << s.writeHeld << ", delivered " << s.delivered.kind << "/"
       << s.delivered.mark << "}";
}

namespace {

// The usual selection for a connected socket: data and end, without FD_WRITE.
constexpr int kConnected = FD_READ | FD_CLOSE;
constexpr ReadCondition kNothing{ReadCondition::kNothing};
constexpr ReadCondition kAccept{ReadCondition::kAccept};
constexpr ReadCondition kEnd{ReadCondition::kEnd};
// These two data conditions differ only in their second value. That lets the nested-loop cases
// tell the same unread bytes (100) apart from newly arrived ones (160).
constexpr ReadCondition kData100{ReadCondition::kData, 100};
constexpr ReadCondition kData160{ReadCondition::kData, 160};

// One read-side rule: the state before, the condition seen now, and the verdict, the reported
// event (0 when none) and the state that OnReadSide must return.
struct ReadCase {
  const char* rule;
  WatchState before;
  ReadCondition now;
  Verdict verdict;
  int event;
  WatchState after;
};

// Trace of one nested case: readDeliveries 1 with kData100 delivered, then kData160 seen, gives
// kDeliver, FD_READ, readDeliveries 2 and delivered kData160. So each delivery nests one level
// deeper while the earlier handler is still running.
TEST(SocketEventRulesTest, ReadSide) {
  const ReadCase cases[] = {
      {"data on an idle socket is delivered",
       {.events = kConnected},
       kData100,
       Verdict::kDeliver,
       FD_READ,
       {.events = kConnected, .readDeliveries = 1, .delivered = kData100}},
      {"a spurious wake-up changes nothing",
       {.events = kConnected},
       kNothing,
       Verdict::kDrop,
       0,
       {.events = kConnected}},
      {"a listener reports FD_ACCEPT",
       {.events = FD_ACCEPT},
       kAccept,
       Verdict::kDeliver,
       FD_ACCEPT,
       {.events = FD_ACCEPT, .readDeliveries = 1, .delivered = kAccept}},
      {"a listener is not told again inside its own accept handler",
       {.events = FD_ACCEPT, .readDeliveries = 1, .delivered = kAccept},
       kAccept,
       Verdict::kHold,
       0,
       {.events = FD_ACCEPT, .readPaused = true, .readDeliveries = 1, .delivered = kAccept}},
      {"the end is FD_CLOSE and ends the read side",
       {.events = kConnected},
       kEnd,
       Verdict::kDeliver,
       FD_CLOSE,
       {.events = kConnected, .ended = true, .readDeliveries = 1, .delivered = kEnd}},
      {"an end nobody selected still ends the read side, without a pause",
       {.events = FD_READ},
       kEnd,
       Verdict::kDrop,
       0,
       {.events = FD_READ, .ended = true}},
      {"data nobody selected pauses the read side",
       {.events = FD_CLOSE},
       kData100,
       Verdict::kHold,
       0,
       {.events = FD_CLOSE, .readPaused = true}},
      {"nested loop: the same unread bytes are not told again",
       {.events = kConnected, .readDeliveries = 1, .delivered = kData100},
       kData100,
       Verdict::kHold,
       0,
       {.events = kConnected, .readPaused = true, .readDeliveries = 1, .delivered = kData100}},
      {"nested loop: new bytes are told again",
       {.events = kConnected, .readDeliveries = 1, .delivered = kData100},
       kData160,
       Verdict::kDeliver,
       FD_READ,
       {.events = kConnected, .readDeliveries = 2, .delivered = kData160}},
      {"nested loop: the end behind unread bytes is told",
       {.events = kConnected, .readDeliveries = 1, .delivered = kData100},
       kEnd,
       Verdict::kDeliver,
       FD_CLOSE,
       {.events = kConnected, .ended = true, .readDeliveries = 2, .delivered = kEnd}},
      {"once the handler returned, bytes it left unread are told again",
       {.events = kConnected, .delivered = kData100},
       kData100,
       Verdict::kDeliver,
       FD_READ,
       {.events = kConnected, .readDeliveries = 1, .delivered = kData100}},
      {"the write side's handler does not hold the read side",
       {.events = kConnected | FD_WRITE, .writeDelivering = true},
       kData100,
       Verdict::kDeliver,
       FD_READ,
       {.events = kConnected | FD_WRITE,
        .readDeliveries = 1,
        .writeDelivering = true,
        .delivered = kData100}},
  };
  for (const ReadCase& c : cases) {
    // The rule text labels any failure, so a broken case is named instead of being found only by
    // its index.
    SCOPED_TRACE(c.rule);
    const Decision decision = OnReadSide(c.before, c.now);
    EXPECT_EQ(decision.verdict, c.verdict);
    EXPECT_EQ(decision.event, c.event);
    EXPECT_EQ(decision.next, c.after);
  }
}

// There is no read condition, because the write-side decision depends only on the state.
struct WriteCase {
  const char* rule;
  WatchState before;
  Verdict verdict;
  WatchState after;
};

TEST(SocketEventRulesTest, WriteSide) {
  constexpr int kAll = kConnected | FD_WRITE;
  const WriteCase cases[] = {
      {"a writable socket gets FD_WRITE",
       {.events = kAll},
       Verdict::kDeliver,
       {.events = kAll, .writeDelivering = true}},
      {"FD_WRITE is held inside its own handler's nested loop",
       {.events = kAll, .writeDelivering = true},
       Verdict::kHold,
       {.events = kAll, .writeDelivering = true, .writeHeld = true}},
      {"a held write side stays held",
       {.events = kAll, .writeDelivering = true, .writeHeld = true},
       Verdict::kHold,
       {.events = kAll, .writeDelivering = true, .writeHeld = true}},
      {"a read handler running does not hold FD_WRITE",
       {.events = kAll, .readDeliveries = 1, .delivered = kData100},
       Verdict::kDeliver,
       {.events = kAll, .readDeliveries = 1, .writeDelivering = true, .delivered = kData100}},
      {"FD_WRITE carries on after the end",
       {.events = kAll, .ended = true},
       Verdict::kDeliver,
       {.events = kAll, .ended = true, .writeDelivering = true}},
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.rule);
    const Decision decision = OnWriteSide(c.before);
    EXPECT_EQ(decision.verdict, c.verdict);
    // The expected event is derived from the verdict: FD_WRITE when delivered, 0 otherwise.
    EXPECT_EQ(decision.event, c.verdict == Verdict::kDeliver ? FD_WRITE : 0);
    EXPECT_EQ(decision.next, c.after);
  }
}

// step points at one of the transitions run when a handler returns or a re-check is due. Each one
// maps a state to the next and gives no verdict.
struct StepCase {
  const char* rule;
  WatchState (*step)(const WatchState&);
  WatchState before;
  WatchState after;
};

// What happens when a handler returns or the re-check is due.
TEST(SocketEventRulesTest, HandlerReturnsAndRecheck) {
  // In the second case readDeliveries drops from 2 to 1 but readPaused stays set while an outer
  // read handler still runs. The first case shows the pause clearing only when the count reaches
  // 0.
  const StepCase cases[] = {
      {"the last read handler returning resumes the read side",
       &ReadDelivered,
       {.events = kConnected, .readPaused = true, .readDeliveries = 1, .delivered = kData100},
       {.events = kConnected, .delivered = kData100}},
      {"an inner read handler returning leaves the outer one's pause",
       &ReadDelivered,
       {.events = kConnected, .readPaused = true, .readDeliveries = 2, .delivered = kData160},
       {.events = kConnected, .readPaused = true, .readDeliveries = 1, .delivered = kData160}},
      {"the write handler returning releases the hold",
       &WriteDelivered,
       {.events = FD_WRITE, .writeDelivering = true, .writeHeld = true},
       {.events = FD_WRITE}},
      {"the re-check resumes a paused read side, deliveries running or not",
       &Recheck,
       {.events = kConnected, .readPaused = true, .readDeliveries = 1, .delivered = kData100},
       {.events = kConnected, .readDeliveries = 1, .delivered = kData100}},
  };
  for (const StepCase& c : cases) {
    SCOPED_TRACE(c.rule);
    EXPECT_EQ(c.step(c.before), c.after);
  }
}

// wantsRead and wantsWrite tell whether that side goes into the watched mask. looksAtRead and
// looksAtWrite tell whether the given readiness is inspected for that side.
struct WatchCase {
  const char* rule;
  WatchState state;
  Readiness ready;
  bool wantsRead;
  bool wantsWrite;
  bool looksAtRead;
  bool looksAtWrite;
};

TEST(SocketEventRulesTest, WhatIsWatchedAndLookedAt) {
  constexpr Readiness kReadable{.readable = true};
  constexpr Readiness kHungUp{.peerEnd = true};
  constexpr Readiness kWritable{.writable = true};
  // An error is modeled as hang-up plus writable, so it reaches the checks of both sides.
  constexpr Readiness kError{.peerEnd = true, .writable = true};
  const WatchCase cases[] = {
      {"readable and selected", {.events = kConnected}, kReadable, true, false, true, false},
      {"a hang-up is looked at like data", {.events = FD_CLOSE}, kHungUp, true, false, true, false},
      {"a paused read side is not watched, nor looked at",
       {.events = kConnected, .readPaused = true},
       kReadable,
       false,
       false,
       false,
       false},
      {"after the end only the write side counts",
       {.events = kConnected | FD_WRITE, .ended = true},
       kError,
       false,
       true,
       false,
       true},
      {"writable but FD_WRITE not selected",
       {.events = kConnected},
       kWritable,
       true,
       false,
       false,
       false},
      {"a running write handler keeps the mask until a nested loop meets it",
       {.events = FD_WRITE, .writeDelivering = true},
       kWritable,
       false,
       true,
       false,
       true},
      {"a held write side leaves the mask; an error still reaches the hold",
       {.events = FD_WRITE, .writeDelivering = true, .writeHeld = true},
       kError,
       false,
       false,
       false,
       true},
      {"nothing selected", {}, kError, false, false, false, false},
  };
  for (const WatchCase& c : cases) {
    SCOPED_TRACE(c.rule);
    EXPECT_EQ(WantsRead(c.state), c.wantsRead);
    EXPECT_EQ(WantsWrite(c.state), c.wantsWrite);
    EXPECT_EQ(LooksAtReadSide(c.state, c.ready), c.looksAtRead);
    EXPECT_EQ(LooksAtWriteSide(c.state, c.ready), c.looksAtWrite);
  }
}

TEST(SocketEventRulesTest, SelectingKeepsTheSocketsHistoryAndAReusedNumberStartsAfresh) {
  // A null previous state means there is no history, so the watch is fresh and carries only
  // identity and events.
  const Selection first = SelectEvents(nullptr, 7, kConnected);
  EXPECT_TRUE(first.fresh);
  EXPECT_EQ(first.state, (WatchState{.identity = 7, .events = kConnected}));

  // The end was told and a re-check is due; the owner then selects FD_WRITE too.
  const WatchState told{.identity = 7,
                        .events = kConnected,
                        .ended = true,
                        .readPaused = true,
                        .readDeliveries = 1,
                        .delivered = kEnd};
  // With the same identity, ended, readDeliveries and delivered survive the reselect while
  // readPaused is cleared. Because ended stays set, FD_CLOSE is not wanted again.
  const Selection again = SelectEvents(&told, 7, kConnected | FD_WRITE);
  EXPECT_FALSE(again.fresh);
  EXPECT_EQ(again.state, (WatchState{.identity = 7,
                                     .events = kConnected | FD_WRITE,
                                     .ended = true,
                                     .readDeliveries = 1,
                                     .delivered = kEnd}));
  EXPECT_FALSE(WantsRead(again.state)) << "FD_CLOSE comes once per socket";

  // A different identity over the same history counts as a reused socket number. Everything but
  // identity and events is dropped, so the end can be told once more.
  const Selection reused = SelectEvents(&told, 8, kConnected);
  EXPECT_TRUE(reused.fresh);
  EXPECT_EQ(reused.state, (WatchState{.identity = 8, .events = kConnected}));
  EXPECT_EQ(OnReadSide(reused.state, kEnd).event, FD_CLOSE);
}

TEST(SocketEventRulesTest, KeysTellWatchesOfOneNumberApart) {
  // Values from zero up to the largest int, each paired with both a small and an all-ones second
  // value, check that the socket comes back unchanged whatever bits sit beside it.
  for (const int socket : {0, 5, 65535, 0x7fffffff}) {
    SCOPED_TRACE(socket);
    EXPECT_EQ(SocketOfKey(EventKey(socket, 1)), socket);
    EXPECT_EQ(SocketOfKey(EventKey(socket, 0xffffffffu)), socket);
    EXPECT_NE(EventKey(socket, 1), EventKey(socket, 2));
  }
  // Different sockets with the same second value must give different keys too.
  EXPECT_NE(EventKey(5, 1), EventKey(6, 1));
}

}  // namespace
}  // namespace platform
