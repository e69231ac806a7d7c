// Many connections with mixed requests: every request gets exactly its own answer, the log keeps
// its limit, and descriptors, connections and module copies return to where they were.
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bridge_fixture.h"
#include "descriptors.h"

namespace bridge_test {
namespace {

using testing_support::BodyOf;
using testing_support::TlsClient;

// The whole preflight reply is compared byte for byte, so any change to a header, its spacing or
// the Content-Length counts as a wrong answer; 11 is the body's length.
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

// atoi gives 0 for text it cannot read, so an unset, non-numeric, zero or negative value falls
// back. For example, "-3" and "abc" both give the fallback.
int EnvNumber(const char* name, int fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && std::atoi(text) > 0 ? std::atoi(text) : fallback;
}

// Shared by all client threads: the counters are atomic, and the mutex guards only firstWrong.
struct Tally {
  std::atomic<int> sent{0};
  std::atomic<int> answered{0};
  std::atomic<int> wrong{0};
  std::string firstWrong;
  std::mutex lock;

  // wrong++ == 0 is true only for the thread that moves the count from 0 to 1, so firstWrong is
  // written once even when several threads fail at the same time.
  void Check(bool good, const std::string& what) {
    ++answered;
    if (!good && wrong++ == 0) {
      std::lock_guard<std::mutex> hold(lock);
      firstWrong = what;
    }
  }
};

// One connection's share: preflights, GetVersion and GetCardStatus on the shared module, malformed
// lines and, every eighth request, a module loaded and finalized on this connection.
void RunConnection(int port, int requests, const std::string& token, Tally& tally) {
  TlsClient client;
  // A failed connect is tallied as one wrong answer with nothing sent, so answered then exceeds
  // sent and both checks fail.
  if (!client.Connect(port)) {
    tally.Check(false, "connect failed");
    return;
  }
  // The request is counted before Send, so a request counts as sent even if Send fails.
  const auto send = [&](const std::string& request) {
    ++tally.sent;
    client.Send(request);
  };
  for (int i = 0; i < requests; ++i) {
    // A cycle of eight per connection. Slots 0 and 4 are preflights, 1 and 5 GetVersion, 3
    // GetCardStatus, 2 and 6 malformed requests, and 7 an InitDLL followed by its finalize.
    switch (i % 8) {
      case 0:
      case 4: {
        send("OPTIONS / HTTP/1.1\r\nOrigin: https://a.test\r\n\r\n");
        const std::string answer = client.ReadResponse(20000);
        tally.Check(answer == kPreflightAnswer, "preflight: " + answer);
        break;
      }
      case 1:
      case 5: {
        send("GET /?ExecMethod=GetVersion&DLLToken=" + token + " HTTP/1.1\r\n\r\n");
        const std::string body = BodyOf(client.ReadResponse(20000));
        tally.Check(body == "||0||1.2.0.0||", "GetVersion: " + body);
        break;
      }
      case 3: {
        send("GET /?ExecMethod=GetCardStatus&DLLToken=" + token + " HTTP/1.1\r\n\r\n");
        const std::string body = BodyOf(client.ReadResponse(20000));
        tally.Check(body == "||0||-5||", "GetCardStatus: " + body);
        break;
      }
      case 2:
      case 6: {
        // Only slots with i % 16 == 2 (i = 2, 18, 34) send the bad escape; the other malformed
        // slots (6, 10, 14) send an empty request. Both must get the same error body.
        send(i % 16 == 2 ? "GET /?&&Param1=%zz HTTP/1.1\r\n\r\n" : "\r\n\r\n");
        const std::string body = BodyOf(client.ReadResponse(20000));
        tally.Check(body == "||-1||CGI內容錯誤||", "malformed: " + body);
        break;
      }
      default: {
        send("GET /?InitDLL=DorVIKA HTTP/1.1\r\n\r\n");
        const std::string loaded = BodyOf(client.ReadResponse(20000));
        // The body is "||0||" + token + "||", so more than 7 characters means a non-empty token.
        // substr(5, size - 7) cuts off both ends: "||0||42||" (9 characters) gives "42".
        const bool good = loaded.starts_with("||0||") && loaded.size() > 7;
        tally.Check(good, "InitDLL: " + loaded);
        // If the load fails, token "0" is finalized anyway, so the request cycle stays the same
        // and the finalize answer is still checked.
        const std::string own = good ? loaded.substr(5, loaded.size() - 7) : "0";
        send("GET /?ExecMethod=finalize&DLLToken=" + own + " HTTP/1.1\r\n\r\n");
        const std::string finalized = BodyOf(client.ReadResponse(20000));
        tally.Check(finalized == "||0||Finalized||", "finalize: " + finalized);
        break;
      }
    }
  }
  client.Close();
}

class Load : public BridgeTest {};

TEST_F(Load, EveryRequestGetsItsOwnAnswerAndNothingIsLeftBehind) {
  const int connections = EnvNumber("OSTRABEL_LOAD_CONNECTIONS", 10);
  const int total = EnvNumber("OSTRABEL_LOAD_REQUESTS", 4000);
  // Rounds up: 4000 over 10 gives 400 each, and 4001 gives 401, so at least the total is
  // requested.
  const int perConnection = (total + connections - 1) / connections;
  InstallModules();
  const std::string loaded = Ask("InitDLL=DorVIKA");  // on the real clock, so it stays in use
  ASSERT_TRUE(loaded.starts_with("||0||")) << loaded;
  const std::string token = loaded.substr(5, loaded.size() - 7);
  frame->LogLineLimit = 100;
  // Both baselines are taken after the shared module is loaded, so its copy and descriptors count
  // as idle and the checks below see only what the load leaves.
  const int idleDescriptors = OpenDescriptors();
  const size_t idleCopies = Copies().size();

  Tally tally;
  WithClient(
      [&] {
        std::vector<std::thread> clients;
        clients.reserve(static_cast<size_t>(connections));
        for (int c = 0; c < connections; ++c) {
          clients.emplace_back(RunConnection, port, perConnection, token, std::ref(tally));
        }
        for (std::thread& client : clients) {
          // Every client is joined inside the callable, so the tally is complete before the checks
          // read it.
          client.join();
        }
        return 0;
      },
      3600 * 1000);

  // At least, because slot 7 sends two requests. With 400 requests per connection, 50 slots are
  // slot 7, so each connection sends 450 and ten send 4500.
  EXPECT_GE(tally.sent, connections * perConnection);
  EXPECT_EQ(tally.answered, tally.sent);
  EXPECT_EQ(tally.wrong, 0) << tally.firstWrong;
  // 101 is the limit plus the newest line, as the trim cases in the log writer tests show.
  EXPECT_LE(frame->LogLines.size(), 101u);
  EXPECT_TRUE(testing_support::RunEventsUntil([&] { return frame->ConnectionTable.empty(); }));
  // Fewer is no leak: the start's browser-trust commands may still have held one when counted.
  EXPECT_LE(OpenDescriptors(), idleDescriptors);
  // Back to the idle count only if each finalize removed the copy its own InitDLL made.
  EXPECT_EQ(Copies().size(), idleCopies);
  // The module loaded before the load, and never finalized, must still answer after all the other
  // loads and finalizes.
  EXPECT_EQ(Ask("ExecMethod=GetCardStatus&DLLToken=" + token), "||0||-5||");
}

}  // namespace
}  // namespace bridge_test
