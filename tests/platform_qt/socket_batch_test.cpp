// Several sockets ready at once: each is reported once per readiness, and what a handler does to
// the others while the rest of the ready ones still wait (closing them, reusing their numbers,
// opening a nested loop) reaches nobody it should not.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include "platform/socket_notifications.h"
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

class SocketBatchTest : public ::testing::Test {
 protected:
  RecordingSink sink;
  SocketNotifications notifications{sink};
};

TEST_F(SocketBatchTest, ManySocketsFewReadyEachReportedOncePerReadiness) {
  // More ready at once than one wake-up takes.
  constexpr int kSockets = 120;
  constexpr int kReady = 90;
  std::vector<Connection> connections;
  for (int i = 0; i < kSockets; ++i) {
    connections.push_back(Connect(Transport::kUnix));
    ASSERT_TRUE(
        notifications.SelectSocketEvents(connections.back().local.get(), FD_READ | FD_CLOSE));
  }
  sink.react = [](int socket, int) { Drain(socket); };

  Events expected;
  for (size_t i = 0; i < kReady; ++i) {
    Send(connections[i].peer.get(), "x");
    expected.push_back({connections[i].local.get(), FD_READ});
  }
  std::sort(expected.begin(), expected.end());
  ASSERT_TRUE(RunUntil([&] { return sink.events.size() >= expected.size(); }));
  RunFor(100);
  EXPECT_EQ(sink.Sorted(), expected);

  // Ready again later: reported again, and only those.
  sink.events.clear();
  Send(connections[3].peer.get(), "y");
  Send(connections[kSockets - 1].peer.get(), "z");
  ASSERT_TRUE(RunUntil([&] { return sink.events.size() >= 2; }));
  RunFor(100);
  const int a = connections[3].local.get();
  const int b = connections[kSockets - 1].local.get();
  EXPECT_EQ(sink.Sorted(), (Events{{std::min(a, b), FD_READ}, {std::max(a, b), FD_READ}}));
}

// Puts `fd` on the descriptor number `number`.
Fd OnNumber(Fd fd, int number) {
  if (fd.get() == number || dup2(fd.get(), number) != number) {
    return fd;
  }
  return Fd(number);
}

class ClosedWhileQueuedTest : public SocketBatchTest, public ::testing::WithParamInterface<bool> {};

// Both sockets are ready in one wake-up; the first handler closes the other without deselecting
// it, and with the parameter set puts a fresh, silent socket on its number.
TEST_P(ClosedWhileQueuedTest, QueuedEventOfAClosedSocketReachesNobody) {
  const bool reuseNumber = GetParam();
  Connection a = Connect(Transport::kUnix);
  Connection b = Connect(Transport::kUnix);
  Connection fresh;
  int otherNumber = -1;
  sink.react = [&](int socket, int event) {
    if (event == FD_READ) {
      Drain(socket);
    }
    if (otherNumber >= 0) {
      return;
    }
    Connection& other = socket == a.local.get() ? b : a;
    otherNumber = other.local.get();
    other.local.Reset();
    if (reuseNumber) {
      fresh = Connect(Transport::kUnix);
      fresh.local = OnNumber(std::move(fresh.local), otherNumber);
      notifications.SelectSocketEvents(otherNumber, FD_READ | FD_CLOSE);
    }
  };
  ASSERT_TRUE(notifications.SelectSocketEvents(a.local.get(), FD_READ | FD_CLOSE));
  ASSERT_TRUE(notifications.SelectSocketEvents(b.local.get(), FD_READ | FD_CLOSE));
  Send(a.peer.get(), "a");
  Send(b.peer.get(), "b");
  ASSERT_TRUE(RunUntil([&] { return !sink.events.empty(); }));
  RunFor(100);
  ASSERT_EQ(sink.events.size(), 1u);

  if (reuseNumber) {
    ASSERT_EQ(fresh.local.get(), otherNumber);
    Send(fresh.peer.get(), "new");
    ASSERT_TRUE(RunUntil([&] { return sink.events.size() == 2; }));
    RunFor(100);
    EXPECT_EQ(sink.events.back(), (Event{otherNumber, FD_READ}));
    EXPECT_EQ(sink.events.size(), 2u);
  } else {
    EXPECT_TRUE(notifications.SelectSocketEvents(otherNumber, 0));
    EXPECT_EQ(notifications.WatchedSockets(), 1);
  }
}

INSTANTIATE_TEST_SUITE_P(ReuseNumberOrNot, ClosedWhileQueuedTest, ::testing::Bool());

// The nested loop reports the other ready socket; once it returns, that socket's data is gone
// and the wake-up that found both must not report it a second time.
TEST_F(SocketBatchTest, NestedLoopTakesOverTheRestOfTheWakeUp) {
  Connection a = Connect(Transport::kUnix);
  Connection b = Connect(Transport::kUnix);
  QEventLoop nested;
  int opened = 0;
  sink.react = [&](int socket, int event) {
    ASSERT_EQ(event, FD_READ);
    Drain(socket);
    if (opened++ == 0) {
      QTimer::singleShot(3000, &nested, &QEventLoop::quit);
      nested.exec();
    } else {
      nested.quit();
    }
  };
  ASSERT_TRUE(notifications.SelectSocketEvents(a.local.get(), FD_READ | FD_CLOSE));
  ASSERT_TRUE(notifications.SelectSocketEvents(b.local.get(), FD_READ | FD_CLOSE));
  Send(a.peer.get(), "a");
  Send(b.peer.get(), "b");
  ASSERT_TRUE(RunUntil([&] { return sink.events.size() >= 2; }));
  RunFor(100);

  const int sa = a.local.get();
  const int sb = b.local.get();
  EXPECT_EQ(sink.Sorted(), (Events{{std::min(sa, sb), FD_READ}, {std::max(sa, sb), FD_READ}}));
}

}  // namespace
}  // namespace platform
