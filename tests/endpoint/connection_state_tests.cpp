// The states of a connection and their time limits, on the real frame with real TLS clients and
// the tick counter set by the test (nothing waits for real).
#include <sys/socket.h>

#include <functional>
#include <string>

#include "agent/endpoint/connection.h"
#include "agent/endpoint/response_writer.h"
#include "agent/shell/commands.h"
#include "frame_fixture.h"
#include "platform/tick_counter.h"
#include "support/event_loop.h"

using testing_support::BodyOf;
using testing_support::TlsClient;

namespace {

const char kPreflight[] = "OPTIONS / HTTP/1.1\r\n\r\n";

class ConnectionStates : public FrameTest {
 protected:
  ConnectionRecord* Only() {
    return frame->ConnectionTable.size() == 1 ? frame->ConnectionTable[0].get() : nullptr;
  }
  bool ReachesState(ConnectionState state) {
    return testing_support::RunEventsUntil([&] { return Only() && Only()->state == state; });
  }
  void Sweep() { frame->OnTimer(IDT_CONNECTION_SWEEP); }
};

TEST_F(ConnectionStates, eachStateIsClosedAtItsTimeLimitAndNotBefore) {
  struct Case {
    const char* what;
    std::function<bool(TlsClient&, int)> client;  // run on the client's thread
    ConnectionState state;
    uint32_t limitMs;
    const char* logged;  // the line before "Socket closed, Socket"
  } cases[] = {
      {"no TLS hello", [](TlsClient& c, int serverPort) { return c.ConnectTcp(serverPort); },
       ConnectionState::kHandshaking, kHandshakeTimeoutMs,
       "ERROR - TLS handshake not finished within 10 seconds, Socket = "},
      {"half a TLS hello",
       [](TlsClient& c, int serverPort) {
         const std::string start("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11);
         return c.ConnectTcp(serverPort) && ::send(c.socket(), start.data(), start.size(), 0) > 0;
       },
       ConnectionState::kHandshaking, kHandshakeTimeoutMs,
       "ERROR - TLS handshake not finished within 10 seconds, Socket = "},
      {"handshake done, nothing asked",
       [](TlsClient& c, int serverPort) { return c.Connect(serverPort); }, ConnectionState::kIdle,
       kIdleTimeoutMs, "- Connection idle for 60 seconds, Socket = "},
      {"answered, kept open",
       [](TlsClient& c, int serverPort) {
         return c.Connect(serverPort) && c.Send(kPreflight) && !c.ReadResponse().empty();
       },
       ConnectionState::kIdle, kIdleTimeoutMs, "- Connection idle for 60 seconds, Socket = "},
      {"half a request",
       [](TlsClient& c, int serverPort) {
         return c.Connect(serverPort) && c.Send("GET /?x HTTP/1.1\r\n");
       },
       ConnectionState::kReading, kRequestTimeoutMs,
       "ERROR - Request not complete within 10 seconds, Socket = "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform::SetTickCountForTesting(50000);
    TlsClient client;
    ASSERT_TRUE(WithClient([&] { return c.client(client, port); }))
        << testing::PrintToString(LogFrom());
    ASSERT_TRUE(ReachesState(c.state));
    const size_t mark = LogSize();
    platform::AdvanceTickCountForTesting(c.limitMs - 1);
    Sweep();
    ASSERT_NE(Only(), nullptr);
    platform::AdvanceTickCountForTesting(1);
    Sweep();
    EXPECT_TRUE(frame->ConnectionTable.empty());
    const auto lines = LogFrom(mark);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].starts_with(c.logged)) << lines[0];
    EXPECT_TRUE(lines[1].starts_with("- Socket closed, Socket = ")) << lines[1];
    EXPECT_TRUE(frame->handedOn.empty());
  }
}

// A request that arrived bit by bit has its clock started by its first byte; a request that
// follows an answer starts afresh, so a connection that keeps asking is never cut off.
TEST_F(ConnectionStates, everyRequestGetsItsOwnTenSeconds) {
  platform::SetTickCountForTesting(1000);
  TlsClient client;
  ASSERT_TRUE(WithClient([&] { return client.Connect(port); }));
  ASSERT_TRUE(ReachesState(ConnectionState::kIdle));
  for (int round = 0; round < 3; ++round) {
    platform::AdvanceTickCountForTesting(kIdleTimeoutMs - 1000);  // idle, but not too long
    Sweep();
    ASSERT_TRUE(WithClient([&] { return client.Send("GET /?x HTTP/1.1\r\n"); }));
    ASSERT_TRUE(ReachesState(ConnectionState::kReading));
    platform::AdvanceTickCountForTesting(kRequestTimeoutMs - 1);
    Sweep();
    const std::string answer = WithClient([&] {
      client.Send("\r\n");
      return client.ReadResponse();
    });
    EXPECT_EQ(BodyOf(answer), "||-1||CGI內容錯誤||");
    ASSERT_TRUE(ReachesState(ConnectionState::kIdle));
  }
}

// A request being answered may wait without limit (a PIN dialog, say): the sweeps that run in
// the meantime leave it alone, and the answer still reaches its peer.
TEST_F(ConnectionStates, aRequestBeingAnsweredHasNoTimeLimit) {
  platform::SetTickCountForTesting(1000);
  ConnectionState seen = ConnectionState::kIdle;
  frame->handler = [&](SSL* connection, ValueBuffer&) {
    seen = Only()->state;
    platform::AdvanceTickCountForTesting(10 * 60 * 1000);
    Sweep();
    testing_support::RunEventsFor(50);  // a nested loop, as a modal dialog runs
    SendResponse(connection, "late", *frame, 0);
  };
  const std::string answer = WithClient([&] {
    TlsClient client;
    client.Connect(port);
    client.Send("GET /?x HTTP/1.1\r\n\r\n");
    return client.ReadResponse();
  });
  EXPECT_EQ(seen, ConnectionState::kAnswering);
  EXPECT_EQ(BodyOf(answer), "||0||late||");
}

}  // namespace
