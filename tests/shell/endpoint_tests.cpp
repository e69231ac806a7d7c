// The endpoint of the real frame, driven by real TLS clients.
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "agent/endpoint/connection.h"
#include "agent/endpoint/response_writer.h"
#include "agent/shell/commands.h"
#include "frame_fixture.h"
#include "platform/message_box.h"
#include "platform/tick_counter.h"
#include "support/loopback.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

using testing_support::BodyOf;
using testing_support::TlsClient;

namespace {

// The exact preflight reply. The body "||-1||OKK||" is 2+2+2+3+2 = 11 bytes, matching
// Content-Length: 11, and the space after "*" is part of the expected bytes.
const std::string kPreflightAnswer =
    "HTTP/1.0 200 OK\r\n"
    "Server: Apache/2.0.61 (Unix)\r\n"
    "Access-Control-Allow-Origin: * \r\n"
    "Access-Control-Allow-Methods: POST, GET, OPTIONS\r\n"
    "Access-Control-Allow-Headers: X-PINGOTHER\r\n"
    "Access-Control-Allow-Private-Network: true\r\n"
    "Content-Type: text/plain\r\n"
    "Content-Length: 11\r\n"
    "\r\n"
    "||-1||OKK||";

// The body given to a request that cannot be used, compared through BodyOf.
const std::string kMalformedBody = "||-1||CGI內容錯誤||";

std::string Exchange(int port, const std::string& request) {
  TlsClient client;
  if (!client.Connect(port) || !client.Send(request)) {
    // A marker string that equals no expected answer, so a failed connect shows up in the
    // comparison.
    return "connect or send failed";
  }
  return client.ReadResponse();
}

// A request of exactly `size` bytes: a GET line, one padding header and the empty line.
std::string RequestOfSize(size_t size) {
  const std::string head = "GET /?a HTTP/1.1\r\nX-Pad: ";
  const std::string tail = "\r\n\r\n";
  // The head is 25 bytes and the tail 4, so `size` must be at least 29; RequestOfSize(40000)
  // carries 39971 padding bytes.
  return head + std::string(size - head.size() - tail.size(), 'p') + tail;
}

}  // namespace

TEST_F(FrameTest, preflightIsAnsweredWithTheExactBytes) {
  const std::string answer = WithClient([this] {
    return Exchange(port,
                    "OPTIONS /?InitDLL=x HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                    "Access-Control-Request-Method: GET\r\n\r\n");
  });
  EXPECT_EQ(answer, kPreflightAnswer);
  // A preflight is answered by the endpoint itself and never handed on.
  EXPECT_TRUE(frame->handedOn.empty());
}

TEST_F(FrameTest, requestLinesAreHandedOnWithoutTheProtocol) {
  struct Case {
    const char* request;
    const char* handedOn;
  } cases[] = {
      {"GET /?InitDLL=DorVIKA HTTP/1.1\r\nHost: x\r\n\r\n", "GET /?InitDLL=DorVIKA"},
      {"POST /x?ExecMethod=a HTTP/1.0\r\nContent-Length: 3\r\n\r\nabc", "POST /x?ExecMethod=a"},
      {"Host: x\r\nGET /late HTTP/1.1\r\n\r\n", "GET /late"},  // the first matching line counts
      {"get /?InitDLL=DorVIKA HTTP/1.1\r\n\r\n", ""},          // methods are upper case
      {"BREW /pot HTTP/1.1\r\n\r\n", ""},
  };
  // Each line comes back as the answer's text, so every request gets exactly its own answer.
  frame->handler = [this](SSL* connection, ValueBuffer& line) {
    SendResponse(connection, line.Chars(), *frame, 0);
  };
  for (const Case& c : cases) {
    frame->handedOn.clear();
    const std::string answer = WithClient([&] { return Exchange(port, c.request); });
    EXPECT_EQ(BodyOf(answer), "||0||" + std::string(*c.handedOn ? c.handedOn : "null") + "||")
        << c.request;
    ASSERT_EQ(frame->handedOn.size(), 1u) << c.request;
    EXPECT_EQ(frame->handedOn[0], c.handedOn);
    // The log records the same line that was handed on.
    EXPECT_EQ(LoggedValue("SSL_read() Data"), c.handedOn);
  }
}

TEST_F(FrameTest, largeRequestsAreLoggedShortened) {
  const std::string large = RequestOfSize(40000);
  WithClient([&] { return Exchange(port, large); });
  // 40000 is 0x9C40, which the length entry shows in decimal and hex.
  EXPECT_EQ(LoggedValue("SSL_read() length"), "40000(0x00009C40)");
  bool shortened = false;
  for (const std::string& line : LogFrom()) {
    if (line.starts_with("- SSL_read() Data = GET /?a HTTP/1.1")) {
      EXPECT_EQ(line, "- SSL_read() Data = " + large.substr(0, 16000) +
                          " ... more ..., 影響效能, 不予顯示");
      shortened = true;
    }
  }
  EXPECT_TRUE(shortened);

  // A 32768-byte request is logged whole, apart from its final empty-line terminator, so the
  // cut-off lies between 32768 and 40000 bytes.
  const std::string limit = RequestOfSize(32768);
  const size_t mark = LogSize();
  WithClient([&] { return Exchange(port, limit); });
  std::string logged;
  for (const std::string& line : LogFrom(mark)) {
    if (line.starts_with("- SSL_read() Data = GET /?a HTTP/1.1")) {
      logged = line;
    }
  }
  EXPECT_EQ(logged, "- SSL_read() Data = " + limit.substr(0, limit.size() - 4));
}

TEST_F(FrameTest, connectAndCloseLeavesExactlyThreeLines) {
  const size_t mark = LogSize();
  // TCP only, with no TLS handshake; the 100 ms pause gives the agent time to accept before the
  // close.
  WithClient([this] {
    TlsClient client;
    client.ConnectTcp(port);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    client.Close();
    return 0;
  });
  ASSERT_TRUE(testing_support::RunEventsUntil([&] { return frame->ConnectionTable.empty(); }));
  const auto lines = LogFrom(mark);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "- Client connected IPv4, IP = 127.0.0.1:" + std::to_string(port));
  EXPECT_TRUE(lines[1].starts_with("- SSL accept socket = "));
  EXPECT_TRUE(lines[2].starts_with("- Socket closed, Socket = "));
}

TEST_F(FrameTest, connectionsStayInAcceptOrderAndCloseInPlace) {
  TlsClient first, second;
  ASSERT_TRUE(first.ConnectTcp(port));
  ASSERT_TRUE(testing_support::RunEventsUntil([&] { return frame->ConnectionTable.size() == 1; }));
  ASSERT_TRUE(second.ConnectTcp(port));
  ASSERT_TRUE(testing_support::RunEventsUntil([&] { return frame->ConnectionTable.size() == 2; }));
  // The second connection's socket is remembered so the test can show it moved to index 0 once the
  // first closed.
  const int secondSocket = frame->ConnectionTable[1]->socket;
  first.Close();
  ASSERT_TRUE(testing_support::RunEventsUntil([&] { return frame->ConnectionTable.size() == 1; }));
  EXPECT_EQ(frame->ConnectionTable[0]->socket, secondSocket);
  // A close event for a socket that is not in the table changes nothing and logs nothing.
  const size_t mark = LogSize();
  // A number 1000 above a live socket stands for one the table does not hold.
  frame->OnSocketEvent(secondSocket + 1000, platform::FD_CLOSE);
  EXPECT_EQ(LogSize(), mark);
  EXPECT_EQ(frame->ConnectionTable.size(), 1u);
}

TEST_F(FrameTest, pipelinedRequestsGetOneAnswerEach) {
  const auto answers = WithClient([this] {
    TlsClient client;
    client.Connect(port);
    // All three requests arrive in one write and must be answered in order. The middle GET goes to
    // the frame's own handler, which gives the malformed body.
    client.Send("OPTIONS / HTTP/1.1\r\n\r\nGET /?x HTTP/1.1\r\n\r\nOPTIONS / HTTP/1.1\r\n\r\n");
    return std::vector<std::string>{client.ReadResponse(), client.ReadResponse(),
                                    client.ReadResponse()};
  });
  EXPECT_EQ(answers[0], kPreflightAnswer);
  EXPECT_EQ(BodyOf(answers[1]), kMalformedBody);
  EXPECT_EQ(answers[2], kPreflightAnswer);
}

TEST_F(FrameTest, aTricklingClientHoldsUpNobodyElse) {
  const auto result = WithClient([this] {
    TlsClient slow, quick;
    slow.Connect(port);
    slow.Send("GET /?x HTTP/1.1\r\n");
    quick.Connect(port);
    quick.Send("OPTIONS / HTTP/1.1\r\n\r\n");
    // The quick client must be answered within 2000 ms while the slow one's request is still
    // incomplete.
    const std::string quickAnswer = quick.ReadResponse(2000);
    slow.Send("Host: 127.0.0.1\r\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    slow.Send("\r\n");
    return std::make_pair(quickAnswer, slow.ReadResponse());
  });
  EXPECT_EQ(result.first, kPreflightAnswer);
  EXPECT_EQ(BodyOf(result.second), kMalformedBody);
  // Only the slow GET reaches the handler, since a preflight is never handed on.
  EXPECT_EQ(frame->handedOn, std::vector<std::string>{"GET /?x"});
}

TEST_F(FrameTest, anIncompleteRequestIsClosedAfterTenSeconds) {
  // A fixed tick counter makes the timeout depend only on the advances below: a start of 5000
  // survives at 5000 + kRequestTimeoutMs - 1 and closes at 5000 + kRequestTimeoutMs.
  platform::SetTickCountForTesting(5000);
  TlsClient client;
  WithClient([&] { return client.Connect(port) && client.Send("GET /?x HTTP/1.1\r\n"); });
  ASSERT_TRUE(testing_support::RunEventsUntil([&] {
    // Waits until request bytes sit in the connection's input, so an incomplete request is pending
    // when time moves.
    return !frame->ConnectionTable.empty() && !frame->ConnectionTable[0]->input.empty();
  }));
  platform::AdvanceTickCountForTesting(kRequestTimeoutMs - 1);
  frame->OnTimer(IDT_CONNECTION_SWEEP);
  EXPECT_EQ(frame->ConnectionTable.size(), 1u);
  platform::AdvanceTickCountForTesting(1);
  frame->OnTimer(IDT_CONNECTION_SWEEP);
  EXPECT_TRUE(frame->ConnectionTable.empty());
  EXPECT_NE(LoggedValue("Request not complete within 10 seconds, Socket"), "");
  EXPECT_TRUE(frame->handedOn.empty());
}

TEST_F(FrameTest, oversizedRequestsAreRefusedAndTheirConnectionClosed) {
  const std::string declaredTooLarge = "GET /?x HTTP/1.1\r\nContent-Length: 2000000\r\n\r\n";
  const std::string neverEnding = "GET /?x HTTP/1.1\r\nX-Pad: " + std::string(1100000, 'p');
  // One request declares a 2,000,000-byte body; the other sends a 1,100,000-byte header with no
  // end. Both must get the malformed body before their connection is closed.
  for (const std::string& request : {declaredTooLarge, neverEnding}) {
    const std::string received = WithClient([&] {
      TlsClient client;
      client.Connect(port);
      client.Send(request);
      return client.ReadUntilClosed(5000);
    });
    EXPECT_EQ(BodyOf(received), kMalformedBody);
    ASSERT_TRUE(testing_support::RunEventsUntil([&] { return frame->ConnectionTable.empty(); }));
  }
  EXPECT_TRUE(frame->handedOn.empty());
  // The endpoint keeps serving.
  EXPECT_EQ(WithClient([this] { return Exchange(port, "OPTIONS / HTTP/1.1\r\n\r\n"); }),
            kPreflightAnswer);
}

TEST_F(FrameTest, aLargeAnswerReachesASlowReaderWhole) {
  // 3 MiB is 3,145,728 bytes; the client waits 300 ms before reading, so the agent must keep the
  // unsent rest and finish it later.
  const std::string text(size_t{3} * 1024 * 1024, 'z');
  frame->handler = [&](SSL* connection, ValueBuffer&) {
    SendResponse(connection, text.c_str(), *frame, 0);
  };
  const std::string answer = WithClient([this] {
    TlsClient client;
    client.Connect(port);
    client.Send("GET /?x HTTP/1.1\r\n\r\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return client.ReadResponse(10000);
  });
  EXPECT_EQ(BodyOf(answer), "||0||" + text + "||");
  EXPECT_EQ(LoggedValue("執行結果"), "資料量大於 32768, 影響效能, 不予顯示");
  // The total actually written must equal the length that was to be written, which shows the
  // answer went out whole.
  EXPECT_EQ(LoggedValue("SSL_write() 共寫入(Bytes)"), LoggedValue("SSL_write length"));
}

TEST_F(FrameTest, aClientThatReadsNothingIsClosedAfterTenSeconds) {
  platform::SetTickCountForTesting(1000);
  // 8 MiB cannot all be written to a peer that never reads, so output stays pending and the write
  // timeout applies.
  const std::string text(size_t{8} * 1024 * 1024, 'z');
  frame->handler = [&](SSL* connection, ValueBuffer&) {
    SendResponse(connection, text.c_str(), *frame, 0);
  };
  TlsClient client;
  WithClient([&] { return client.Connect(port) && client.Send("GET /?x HTTP/1.1\r\n\r\n"); });
  ASSERT_TRUE(testing_support::RunEventsUntil(
      [&] { return !frame->ConnectionTable.empty() && HasOutput(*frame->ConnectionTable[0]); }));
  platform::AdvanceTickCountForTesting(kWriteTimeoutMs);
  frame->OnTimer(IDT_CONNECTION_SWEEP);
  EXPECT_TRUE(frame->ConnectionTable.empty());
  EXPECT_NE(LoggedValue("Client read nothing for 10 seconds, Socket"), "");
}

// While a request waits in a modal loop its peer goes away: the answer must not touch the freed
// connection, and the connection is closed once the request is done.
TEST_F(FrameTest, aPeerThatClosesDuringANestedModalLoopIsClosedAfterwards) {
  bool boxAnswered = false;
  frame->handler = [&](SSL* connection, ValueBuffer& line) {
    QTimer poll;
    poll.setInterval(10);
    // The box is answered only after the connection has left the table or is marked closing, so
    // the peer's close is handled inside the nested modal loop.
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (!frame->ConnectionTable.empty() &&
          frame->ConnectionTable[0]->state != ConnectionState::kClosing) {
        return;
      }
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        box->button(QMessageBox::Yes)->click();
      }
    });
    poll.start();
    boxAnswered = platform::MessageBox(u"wait", u"test", platform::MB_YESNO) == platform::IDYES;
    CMainFrame* base = frame.get();
    // The qualified call runs the base handling without virtual dispatch, after the peer is gone.
    // The write count of 0 logged below shows that nothing was written to the freed connection.
    base->CMainFrame::HandRequestOn(connection, line);
  };
  WithClient([this] {
    TlsClient client;
    client.Connect(port);
    client.Send("GET /?x HTTP/1.1\r\n\r\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    client.Close();
    return 0;
  });
  ASSERT_TRUE(testing_support::RunEventsUntil([&] { return frame->ConnectionTable.empty(); }));
  EXPECT_TRUE(boxAnswered);
  EXPECT_EQ(LoggedValue("SSL_write() 共寫入(Bytes)"), "0(0x00000000)");
  EXPECT_NE(LoggedValue("Socket closed, Socket"), "");
}

// With the descriptor table full an accept fails. That is logged, and the listener must not stay
// readable with nothing done: a silent connection gives up its descriptor for the new one, and
// when there is none the waiting peer is taken off the listener and closed.
TEST_F(FrameTest, anAcceptWithoutAFreeDescriptorMakesRoomOrDropsThePeer) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizers' own checks need descriptors, and this test leaves none.
  GTEST_SKIP() << "needs a build without sanitizers";
#endif
  for (const bool withSilentConnection : {false, true}) {
    SCOPED_TRACE(withSilentConnection ? "a silent connection held" : "no connection held");
    TlsClient silent;
    if (withSilentConnection) {
      ASSERT_TRUE(silent.ConnectTcp(port));
      ASSERT_TRUE(
          testing_support::RunEventsUntil([&] { return frame->ConnectionTable.size() == 1; }));
    }
    const size_t mark = LogSize();
    const int peer = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(peer, 0);
    rlimit saved{};
    getrlimit(RLIMIT_NOFILE, &saved);
    // dup returns the lowest free descriptor. Setting the soft limit to that number leaves no
    // descriptor for the accept, so it fails with EMFILE: if dup returned 37, only descriptors 0
    // to 36 remain usable.
    const int lowestFree = dup(peer);
    close(lowestFree);
    rlimit tight = saved;
    tight.rlim_cur = static_cast<rlim_t>(lowestFree);  // the next descriptor would be one too many
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);

    const sockaddr_in address = testing_support::LoopbackAddress(port);
    // The peer socket already exists, so connecting needs no new descriptor.
    const int connected =
        ::connect(peer, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    // Delivered by hand: with no descriptor free, nothing else (the sanitizers included) can be
    // asked to work.
    frame->OnSocketEvent(frame->ListenSocket, platform::FD_ACCEPT);
    // The limit is restored before any assertion or event processing that may need descriptors.
    setrlimit(RLIMIT_NOFILE, &saved);
    ASSERT_EQ(connected, 0);
    testing_support::RunEventsFor(100);
    const auto lines = LogFrom(mark);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "ERROR - Invalid socket = 24(0x00000018)"),
              1);  // EMFILE, once: the listener does not wake the agent in a loop
    char byte = 0;
    if (withSilentConnection) {
      // The silent connection went; the new peer holds its place.
      ASSERT_EQ(frame->ConnectionTable.size(), 1u);
      EXPECT_EQ(LoggedValue("Connection closed to free a descriptor, Socket"),
                LoggedValue("Socket closed, Socket"));
      // A zero-byte recv means the agent closed the silent connection.
      EXPECT_EQ(::recv(silent.socket(), &byte, 1, 0), 0);
      // The send succeeds because the agent now holds the new peer in place of the silent one.
      EXPECT_EQ(::send(peer, "x", 1, MSG_NOSIGNAL), 1);
    } else {
      EXPECT_TRUE(frame->ConnectionTable.empty());
      EXPECT_LE(::recv(peer, &byte, 1, 0), 0);  // dropped
    }
    close(peer);
    ASSERT_TRUE(testing_support::RunEventsUntil([&] { return frame->ConnectionTable.empty(); }));
    // After each round the endpoint must still answer a preflight normally.
    EXPECT_EQ(WithClient([this] { return Exchange(port, "OPTIONS / HTTP/1.1\r\n\r\n"); }),
              kPreflightAnswer);
  }
}
