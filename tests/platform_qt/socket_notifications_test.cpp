/*
 * Checks how SocketNotifications reports readiness of selected sockets to a RecordingSink: accepts
 * on a listener, data followed by one close for each way a peer ends, writes only while FD_WRITE
 * is selected, and neither reports nor spinning for unselected data. Further tests cover handlers
 * that change the mask, deselect or close sockets, or reuse descriptor numbers. Each test selects
 * sockets, makes the peer act, runs the loop until the expected events are in, then runs 100 ms
 * more so that any extra or repeated event would show. Several handlers open a nested QEventLoop,
 * as a modal dialog would, to check what is delivered inside it.
 */
#include "platform/socket_notifications.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include "platform_qt/bounded_loop.h"
#include "platform_qt/recording_sink.h"
#include "platform_qt/test_sockets.h"

namespace platform {
namespace {

using platform_test::Connect;
using platform_test::Connection;
using platform_test::Drain;
using platform_test::Event;
using platform_test::Events;
using platform_test::Fd;
using platform_test::RecordingSink;
using platform_test::RunFor;
using platform_test::RunUntil;
using platform_test::Send;
using platform_test::Transport;
using platform_test::WakeupCounter;

// Bounds each nested loop, so an event that never comes fails the test instead of hanging it.
constexpr int kSafetyMs = 3000;
// A spinning loop wakes up thousands of times in the periods measured here.
constexpr int kQuietWakeups = 150;

// Opens the nested loop a modal dialog would, bounded in time.
void RunNested(QEventLoop& nested) {
  // A handler's quit usually ends the loop sooner; nested is the timer's context, so the timer
  // cannot outlive it.
  QTimer::singleShot(kSafetyMs, &nested, &QEventLoop::quit);
  nested.exec();
}

// Puts `fd` on the descriptor number `number`.
Fd OnNumber(Fd fd, int number) {
  // When dup2 fails, or fd is already on number, fd comes back unchanged; callers assert the
  // resulting number. On success fd is dropped when it leaves scope and the returned Fd owns
  // number.
  if (fd.get() == number || dup2(fd.get(), number) != number) {
    return fd;
  }
  return Fd(number);
}

class SocketNotificationsTest : public ::testing::Test {
 protected:
  RecordingSink sink;
  // Declared after sink, so it is destroyed before the sink it reports to.
  SocketNotifications notifications{sink};
};

TEST_F(SocketNotificationsTest, ListenerReportsOneAcceptPerWaitingConnection) {
  const Fd listener = platform_test::Listen();
  const int port = platform_test::PortOf(listener.get());
  std::vector<Fd> accepted;
  // One accept per event; two connections must give exactly two events, not one covering both.
  sink.react = [&](int socket, int) { accepted.push_back(platform_test::AcceptOne(socket)); };
  ASSERT_TRUE(notifications.SelectSocketEvents(listener.get(), FD_ACCEPT));

  const Fd first = platform_test::ConnectTo(port);
  const Fd second = platform_test::ConnectTo(port);
  ASSERT_TRUE(RunUntil([&] { return accepted.size() == 2; }));
  // The extra 100 ms would catch a third, repeated accept.
  RunFor(100);

  const int l = listener.get();
  EXPECT_EQ(sink.events, (Events{{l, FD_ACCEPT}, {l, FD_ACCEPT}}));
  EXPECT_GE(accepted[0].get(), 0);
  EXPECT_GE(accepted[1].get(), 0);
}

enum class Ending { kShutdown, kClose, kReset };

// One peer ending: the transport, whether "hello" is sent first, and how the peer's side ends.
struct EndCase {
  const char* name;
  Transport transport;
  bool withData;
  Ending ending;
};

void PrintTo(const EndCase& c, std::ostream* os) {
  *os << c.name;
}

class PeerEndTest : public SocketNotificationsTest,
                    public ::testing::WithParamInterface<EndCase> {};

TEST_P(PeerEndTest, DataComesFirstThenExactlyOneClose) {
  const EndCase& c = GetParam();
  Connection connection = Connect(c.transport);
  const int s = connection.local.get();
  std::string received;
  // Appends what each read report drains, so the expectation can tell whether all the data came
  // before the close.
  sink.react = [&](int socket, int event) {
    if (event == FD_READ) {
      received += Drain(socket);
    }
  };
  ASSERT_TRUE(notifications.SelectSocketEvents(s, FD_READ | FD_CLOSE));

  if (c.withData) {
    Send(connection.peer.get(), "hello");
  }
  if (c.ending == Ending::kShutdown) {
    shutdown(connection.peer.get(), SHUT_WR);
  } else if (c.ending == Ending::kClose) {
    connection.peer.Reset();
  } else {
    platform_test::ResetAndClose(connection.peer);
  }
  ASSERT_TRUE(RunUntil([&] { return sink.Count(s, FD_CLOSE) > 0; }));
  RunFor(100);

  EXPECT_EQ(received, c.withData ? "hello" : "");
  EXPECT_EQ(sink.Count(s, FD_CLOSE), 1);
  // Close must be the last event, with no read reported after it.
  EXPECT_EQ(sink.events.back(), (Event{s, FD_CLOSE}));
  EXPECT_EQ(notifications.WatchedSockets(), 1);  // selected until its owner deselects it
}

// TcpReset is the only case that sends no data first.
INSTANTIATE_TEST_SUITE_P(
    Endings, PeerEndTest,
    ::testing::Values(EndCase{"TcpShutdown", Transport::kTcp, true, Ending::kShutdown},
                      EndCase{"TcpClose", Transport::kTcp, true, Ending::kClose},
                      EndCase{"TcpReset", Transport::kTcp, false, Ending::kReset},
                      EndCase{"UnixShutdown", Transport::kUnix, true, Ending::kShutdown},
                      EndCase{"UnixClose", Transport::kUnix, true, Ending::kClose}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// A freshly connected TCP socket is writable, yet with FD_WRITE unselected nothing is reported in
// the first 100 ms.
TEST_F(SocketNotificationsTest, WriteIsReportedOnlyWhileSelected) {
  Connection connection = Connect(Transport::kTcp);
  const int s = connection.local.get();
  ASSERT_TRUE(notifications.SelectSocketEvents(s, FD_READ | FD_CLOSE));
  RunFor(100);
  EXPECT_TRUE(sink.events.empty());

  // Dropping FD_WRITE inside its own handler keeps a socket that stays writable from being
  // reported again, which the two-event expectation checks.
  sink.react = [&](int socket, int event) {
    if (event == FD_WRITE) {  // output sent: stop asking
      notifications.SelectSocketEvents(socket, FD_READ | FD_CLOSE);
    } else if (event == FD_READ) {
      Drain(socket);
    }
  };
  ASSERT_TRUE(notifications.SelectSocketEvents(s, FD_READ | FD_WRITE | FD_CLOSE));
  ASSERT_TRUE(RunUntil([&] { return sink.Count(s, FD_WRITE) > 0; }));
  Send(connection.peer.get(), "x");
  ASSERT_TRUE(RunUntil([&] { return sink.Count(s, FD_READ) > 0; }));
  RunFor(100);

  EXPECT_EQ(sink.events, (Events{{s, FD_WRITE}, {s, FD_READ}}));
}

// FD_READ is not selected, so the data stays unread; the WakeupCounter checks that the loop is not
// woken over and over by it.
TEST_F(SocketNotificationsTest, UnselectedDataIsNotReportedAndDoesNotSpin) {
  Connection connection = Connect(Transport::kUnix);
  const int s = connection.local.get();
  ASSERT_TRUE(notifications.SelectSocketEvents(s, FD_CLOSE));
  Send(connection.peer.get(), "unread");
  {
    const WakeupCounter wakeups;
    RunFor(300);
    EXPECT_LT(wakeups.Count(), kQuietWakeups);
  }
  EXPECT_TRUE(sink.events.empty());

  // The end waits behind the data; it is found once the data is gone.
  connection.peer.Reset();
  // Drained here rather than in a handler, since no handler is told of reads.
  EXPECT_EQ(Drain(s), "unread");
  ASSERT_TRUE(RunUntil([&] { return !sink.events.empty(); }));
  RunFor(100);
  EXPECT_EQ(sink.events, (Events{{s, FD_CLOSE}}));
}

// The close handler selects FD_WRITE with FD_CLOSE still in the mask; the write handler then
// changes the mask again. Neither change may bring a second close, so the expected sequence is
// exactly close then write.
TEST_F(SocketNotificationsTest, ChangingTheMaskAfterCloseDoesNotRepeatClose) {
  Connection connection = Connect(Transport::kTcp);
  const int s = connection.local.get();
  sink.react = [&](int socket, int event) {
    if (event == FD_CLOSE) {  // the peer is gone; flush what is left first
      notifications.SelectSocketEvents(socket, FD_READ | FD_WRITE | FD_CLOSE);
    } else if (event == FD_WRITE) {
      notifications.SelectSocketEvents(socket, FD_READ | FD_CLOSE);
    }
  };
  ASSERT_TRUE(notifications.SelectSocketEvents(s, FD_READ | FD_CLOSE));
  shutdown(connection.peer.get(), SHUT_WR);
  ASSERT_TRUE(RunUntil([&] { return sink.Count(s, FD_WRITE) > 0; }));
  RunFor(100);

  EXPECT_EQ(sink.events, (Events{{s, FD_CLOSE}, {s, FD_WRITE}}));
}

// On the first event the handler deselects and closes both sockets; exactly one event and zero
// watched sockets show that the other, already readable socket was dropped.
TEST_F(SocketNotificationsTest, DeselectingInsideTheHandlerStopsDeliveryAtOnce) {
  Connection a = Connect(Transport::kUnix);
  Connection b = Connect(Transport::kUnix);
  sink.react = [&](int, int) {
    for (Connection* c : {&a, &b}) {
      notifications.SelectSocketEvents(c->local.get(), 0);
      c->local.Reset();
    }
  };
  ASSERT_TRUE(notifications.SelectSocketEvents(a.local.get(), FD_READ | FD_CLOSE));
  ASSERT_TRUE(notifications.SelectSocketEvents(b.local.get(), FD_READ | FD_CLOSE));
  // Both readable in the same pass of the loop: the one handled second must not be reported.
  Send(a.peer.get(), "a");
  Send(b.peer.get(), "b");
  ASSERT_TRUE(RunUntil([&] { return !sink.events.empty(); }));
  RunFor(100);

  EXPECT_EQ(sink.events.size(), 1u);
  EXPECT_EQ(notifications.WatchedSockets(), 0);
}

class ReusedNumberTest : public SocketNotificationsTest,
                         public ::testing::WithParamInterface<bool> {};

TEST_P(ReusedNumberTest, NewSocketOnTheSameNumberGetsOnlyItsOwnEvents) {
  const bool deselectFirst = GetParam();
  Connection old = Connect(Transport::kUnix);
  const int number = old.local.get();
  Connection fresh;
  std::string received;
  // fresh.peer is negative until the handler fills it, so the replacement runs on the first close
  // only. With or without a prior deselect, the old socket is closed and a new one is put on its
  // number and selected.
  sink.react = [&](int socket, int event) {
    if (event == FD_READ) {
      received += Drain(socket);
    } else if (event == FD_CLOSE && fresh.peer.get() < 0) {
      if (deselectFirst) {
        notifications.SelectSocketEvents(socket, 0);
      }
      old.local.Reset();
      fresh = Connect(Transport::kUnix);
      fresh.local = OnNumber(std::move(fresh.local), number);
      notifications.SelectSocketEvents(number, FD_READ | FD_CLOSE);
    }
  };
  ASSERT_TRUE(notifications.SelectSocketEvents(number, FD_READ | FD_CLOSE));
  old.peer.Reset();
  ASSERT_TRUE(RunUntil([&] { return fresh.peer.get() >= 0; }));
  // OnNumber can leave the socket on another number; this assertion stops the test there.
  ASSERT_EQ(fresh.local.get(), number);

  Send(fresh.peer.get(), "new");
  ASSERT_TRUE(RunUntil([&] { return received == "new"; }));
  RunFor(100);
  // One close from the old socket, then only the new socket's read.
  EXPECT_EQ(sink.events, (Events{{number, FD_CLOSE}, {number, FD_READ}}));
  EXPECT_EQ(notifications.WatchedSockets(), 1);
}

INSTANTIATE_TEST_SUITE_P(DeselectFirstOrNot, ReusedNumberTest, ::testing::Bool());

TEST_F(SocketNotificationsTest, NestedLoopServesOtherSocketsWithoutSpinningOnUnreadData) {
  Connection a = Connect(Transport::kUnix);
  Connection b = Connect(Transport::kUnix);
  const int sa = a.local.get();
  const int sb = b.local.get();
  QEventLoop nested;
  Events during;
  int nestedWakeups = 0;
  // On A's first read report the handler leaves the data unread and opens a nested loop; 150 ms
  // later B gets data, and B's handler drains it and ends the loop. Back outside, A is reported
  // again and drained then.
  sink.react = [&](int socket, int) {
    if (socket == sb) {
      Drain(sb);
      nested.quit();
    } else if (sink.Count(sa, FD_READ) == 1) {  // a dialog opens before A's data is read
      QTimer::singleShot(150, &nested, [&] { Send(b.peer.get(), "b"); });
      const size_t first = sink.events.size();
      const WakeupCounter wakeups;
      RunNested(nested);
      nestedWakeups = wakeups.Count();
      // Only the events reported while the nested loop ran; A's unread data must not appear here,
      // and the wakeup count shows that it did not spin either.
      during = sink.Since(first);
    } else {
      Drain(sa);
    }
  };
  ASSERT_TRUE(notifications.SelectSocketEvents(sa, FD_READ | FD_CLOSE));
  ASSERT_TRUE(notifications.SelectSocketEvents(sb, FD_READ | FD_CLOSE));
  Send(a.peer.get(), "a");
  // A's second report comes after the nested loop returns, because its data is still waiting.
  ASSERT_TRUE(RunUntil([&] { return sink.Count(sa, FD_READ) == 2; }));

  EXPECT_EQ(during, (Events{{sb, FD_READ}}));
  EXPECT_LT(nestedWakeups, kQuietWakeups);
  EXPECT_EQ(sink.events, (Events{{sa, FD_READ}, {sb, FD_READ}, {sa, FD_READ}}));
}

TEST_F(SocketNotificationsTest, NestedLoopDeliversFreshDataAndTheEndOfTheSameSocket) {
  Connection a = Connect(Transport::kTcp);
  const int s = a.local.get();
  QEventLoop nested;
  Events during;
  bool nestedDone = false;
  std::string received;
  // The first read opens a nested loop. 20 ms later a second "ping" arrives, and its read inside
  // the loop shuts the peer's sending side. The close that follows ends the loop. This checks that
  // the same socket is reported again inside the loop once it has new data, and that its end also
  // gets through.
  sink.react = [&](int socket, int event) {
    if (event == FD_READ) {
      received += Drain(socket);
    }
    // Only the first event sees size 1; every event inside the nested loop comes later.
    if (sink.events.size() == 1) {  // the request was read; a dialog opens
      // Same size as before: the data is fresh all the same.
      QTimer::singleShot(20, &nested, [&] { Send(a.peer.get(), "ping"); });
      RunNested(nested);
      during = sink.Since(1);
      nestedDone = true;
    } else if (event == FD_READ) {
      shutdown(a.peer.get(), SHUT_WR);
    } else if (event == FD_CLOSE) {
      nested.quit();
    }
  };
  ASSERT_TRUE(notifications.SelectSocketEvents(s, FD_READ | FD_CLOSE));
  Send(a.peer.get(), "ping");
  ASSERT_TRUE(RunUntil([&] { return nestedDone; }));

  EXPECT_EQ(during, (Events{{s, FD_READ}, {s, FD_CLOSE}}));
  EXPECT_EQ(received, "pingping");
}

TEST_F(SocketNotificationsTest, WriteHandlerInANestedLoopIsNotReenteredButReadsArrive) {
  Connection a = Connect(Transport::kTcp);
  const int s = a.local.get();
  QEventLoop nested;
  Events during;
  // The first event is the write. Its handler has the peer send "x" and runs a nested loop while
  // FD_WRITE is still selected. Inside, the read is reported and drained, and the loop is told to
  // quit 100 ms later. Only the read may appear there: the still-writable socket must not re-enter
  // the running write handler.
  sink.react = [&](int socket, int event) {
    if (event == FD_READ) {
      Drain(socket);
      // The 100 ms delay gives a re-entered write report time to show up in during.
      QTimer::singleShot(100, &nested, &QEventLoop::quit);
    } else if (sink.events.size() == 1) {
      Send(a.peer.get(), "x");
      RunNested(nested);
      during = sink.Since(1);
      // FD_WRITE is dropped once the nested loop returns, so no further writes follow.
      notifications.SelectSocketEvents(socket, FD_READ | FD_CLOSE);
    }
  };
  ASSERT_TRUE(notifications.SelectSocketEvents(s, FD_READ | FD_WRITE | FD_CLOSE));
  ASSERT_TRUE(RunUntil([&] { return !during.empty(); }));
  RunFor(50);

  EXPECT_EQ(during, (Events{{s, FD_READ}}));
  EXPECT_EQ(sink.events, (Events{{s, FD_WRITE}, {s, FD_READ}}));
}

TEST_F(SocketNotificationsTest, OnlyOpenSocketsCanBeWatched) {
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  const Fd pipeRead(pipeEnds[0]);
  const Fd pipeWrite(pipeEnds[1]);
  // The Connection is a temporary destroyed at the end of this statement, leaving only its number.
  const int closedNumber = Connect(Transport::kUnix).local.get();

  EXPECT_FALSE(notifications.SelectSocketEvents(-1, FD_READ));
  EXPECT_FALSE(notifications.SelectSocketEvents(pipeRead.get(), FD_READ));
  EXPECT_FALSE(notifications.SelectSocketEvents(closedNumber, FD_READ));
  EXPECT_EQ(notifications.WatchedSockets(), 0);

  const Connection c = Connect(Transport::kUnix);
  EXPECT_TRUE(notifications.SelectSocketEvents(c.local.get(), FD_READ));
  // Selecting an already watched socket with a new mask keeps one entry; mask 0 then removes it.
  EXPECT_TRUE(notifications.SelectSocketEvents(c.local.get(), FD_READ | FD_CLOSE));
  EXPECT_EQ(notifications.WatchedSockets(), 1);
  EXPECT_TRUE(notifications.SelectSocketEvents(c.local.get(), 0));
  EXPECT_EQ(notifications.WatchedSockets(), 0);
}

}  // namespace
}  // namespace platform
