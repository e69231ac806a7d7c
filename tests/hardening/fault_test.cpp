// Peers that misbehave, and module files and lists that change under the running agent: the agent
// keeps serving and gives no module it has not verified.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

#include "agent/endpoint/connection.h"
#include "agent/shell/commands.h"
#include "bridge_fixture.h"
#include "descriptors.h"
#include "platform/tick_counter.h"

namespace bridge_test {
namespace {

using testing_support::BodyOf;
using testing_support::TlsClient;

const std::string kPreflight = "OPTIONS / HTTP/1.1\r\n\r\n";
const std::string kPreflightBody = "||-1||OKK||";

std::string PreflightBody(int port) {
  TlsClient client;
  if (!client.Connect(port) || !client.Send(kPreflight)) {
    return "connect or send failed";
  }
  return BodyOf(client.ReadResponse());
}

// Sends bytes that are no TLS; true when the agent then closes the connection (within 3 s).
bool SendRawUntilClosed(int port, const std::string& bytes) {
  TlsClient client;
  client.ConnectTcp(port);
  (void)::send(client.socket(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
  pollfd entry{client.socket(), POLLIN, 0};
  char chunk[4096];
  while (poll(&entry, 1, 3000) > 0) {
    if (::recv(client.socket(), chunk, sizeof chunk, 0) <= 0) {
      return true;
    }
  }
  return false;
}

class Faults : public BridgeTest {};

TEST_F(Faults, BrokenPeersAreDroppedAndTheOthersServed) {
  std::string random(4096, '\0');
  std::mt19937 bytes(9);
  for (char& c : random) {
    c = static_cast<char>(bytes());
  }
  struct Case {
    const char* what;
    std::function<bool(int)> peer;  // false: the peer saw something it should not
  } cases[] = {
      {"reset mid-handshake",
       [](int serverPort) {
         TlsClient client;
         client.ConnectTcp(serverPort);
         const std::string helloStart("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11);
         (void)::send(client.socket(), helloStart.data(), helloStart.size(), MSG_NOSIGNAL);
         std::this_thread::sleep_for(std::chrono::milliseconds(50));
         client.Reset();
         return true;
       }},
      {"reset mid-request",
       [](int serverPort) {
         TlsClient client;
         client.Connect(serverPort);
         client.Send("GET /?ExecMethod=GetVer");
         std::this_thread::sleep_for(std::chrono::milliseconds(50));
         client.Reset();
         return true;
       }},
      {"reset mid-response",
       [](int serverPort) {
         TlsClient client;
         client.Connect(serverPort);
         std::string many;
         for (int i = 0; i < 200; ++i) {
           many += "GET /?x=" + std::string(2000, 'a') + " HTTP/1.1\r\n\r\n";
         }
         client.Send(many);
         client.Reset();
         return true;
       }},
      {"plain HTTP",
       [](int serverPort) {
         return SendRawUntilClosed(serverPort, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
       }},
      {"random bytes",
       [&random](int serverPort) { return SendRawUntilClosed(serverPort, random); }},
  };
  for (const Case& c : cases) {
    const auto [peerOk, body] = WithClient([&] {
      const bool ok = c.peer(port);
      return std::make_pair(ok, PreflightBody(port));
    });
    EXPECT_TRUE(peerOk) << c.what;
    EXPECT_EQ(body, kPreflightBody) << c.what;
    EXPECT_TRUE(testing_support::RunEventsUntil([&] { return frame->ConnectionTable.empty(); }))
        << c.what;
  }
}

// One byte every 200 ms: the whole request takes seconds, and others are answered meanwhile.
TEST_F(Faults, ATricklingClientDelaysNobody) {
  const std::string request = "OPTIONS / HTTP/1.1\r\nX: 1\r\n\r\n";
  const auto result = WithClient([&] {
    TlsClient slow;
    slow.Connect(port);
    std::atomic<bool> trickling{true};
    std::atomic<int> servedMeanwhile{0};
    std::thread others([&] {
      TlsClient quick;
      quick.Connect(port);
      while (trickling) {
        quick.Send(kPreflight);
        servedMeanwhile += BodyOf(quick.ReadResponse(2000)) == kPreflightBody;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
    for (char c : request) {
      slow.Send(std::string(1, c));
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    const std::string answer = BodyOf(slow.ReadResponse());
    trickling = false;
    others.join();
    return std::make_pair(answer, servedMeanwhile.load());
  });
  EXPECT_EQ(result.first, kPreflightBody);
  EXPECT_GT(result.second, 50);
}

// A local user holds more silent connections (no TLS hello, ever) than a 1024 descriptor limit
// allows. The agent closes the ones silent longest before its descriptors run out, so a
// browser's request is still accepted and answered at once. OSTRABEL_FLOOD_CONNECTIONS sets the
// flood's size (tests/hardening/run-long.sh runs it at full size).
TEST_F(Faults, ASilentFloodUnderA1024LimitLeavesRoomForABrowser) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "needs a build without sanitizers (they need descriptors of their own)";
#endif
  const char* size = std::getenv("OSTRABEL_FLOOD_CONNECTIONS");
  const int flood = size != nullptr ? std::atoi(size) : 1100;
  constexpr rlim_t kAgentLimit = 1024;
  rlimit saved{};
  getrlimit(RLIMIT_NOFILE, &saved);
  if (saved.rlim_max < static_cast<rlim_t>(flood) + 64 || saved.rlim_max < kAgentLimit) {
    GTEST_SKIP() << "the hard descriptor limit is below " << flood + 64;
  }
  const int idleDescriptors = OpenDescriptors();
  // The clock stands still: the silent connections stay until the budget, not their time
  // limit, makes the agent close them.
  platform::SetTickCountForTesting(1000);
  int ready[2], release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  const pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    // Only system calls here: the parent's threads do not exist in this copy.
    rlimit wide = saved;
    wide.rlim_cur = static_cast<rlim_t>(flood) + 64;
    setrlimit(RLIMIT_NOFILE, &wide);
    close(ready[0]);
    close(release[1]);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // In batches, each once the agent has taken the one before off its listener: connects the
    // listener's queue cannot hold are answered by the kernel alone and never reach the agent.
    int connected = 0;
    char go = 0;
    while (connected < flood && read(release[0], &go, 1) == 1 && go == 'g') {
      std::vector<pollfd> batch;
      for (int i = 0; i < 50 && connected + static_cast<int>(batch.size()) < flood; ++i) {
        const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        (void)::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
        batch.push_back({s, POLLOUT, 0});
      }
      poll(batch.data(), batch.size(), 2000);
      for (const pollfd& entry : batch) {
        connected += (entry.revents & POLLOUT) != 0 && (entry.revents & (POLLERR | POLLHUP)) == 0;
      }
      (void)!write(ready[1], "b", 1);
    }
    (void)!write(ready[1], "r", 1);
    char done;
    (void)!read(release[0], &done, 1);  // held until the parent says so
    _exit(connected == flood ? 0 : 1);
  }
  close(ready[1]);
  close(release[0]);
  rlimit tight = saved;
  tight.rlim_cur = kAgentLimit;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);

  // Batch by batch, each taken off the listener before the next comes.
  pollfd fromHolder{ready[0], POLLIN, 0};
  char reply = 0;
  for (int batch = 0; batch * 50 < flood; ++batch) {
    ASSERT_EQ(write(release[1], "g", 1), 1);
    ASSERT_TRUE(testing_support::RunEventsUntil([&] { return poll(&fromHolder, 1, 0) > 0; }, 5000));
    ASSERT_EQ(read(ready[0], &reply, 1), 1);
    testing_support::RunEventsFor(20);
  }
  ASSERT_TRUE(testing_support::RunEventsUntil([&] { return poll(&fromHolder, 1, 0) > 0; }, 5000));
  ASSERT_EQ(read(ready[0], &reply, 1), 1);
  ASSERT_EQ(reply, 'r');  // the holder holds them all
  // A browser's preflight and request, each on a new connection, while the flood is held.
  const auto answers = WithClient([this] {
    std::vector<std::pair<std::string, long>> timed;
    for (const std::string& request :
         {std::string("OPTIONS /?InitDLL=DorVIKA HTTP/1.1\r\nHost: 127.0.0.1:64001\r\n"
                      "Origin: https://example.org\r\nAccess-Control-Request-Method: GET\r\n\r\n"),
          std::string("GET /?ExecMethod=GetVer HTTP/1.1\r\nHost: 127.0.0.1:64001\r\n\r\n")}) {
      const auto start = std::chrono::steady_clock::now();
      TlsClient browser;
      std::string answer;
      if (browser.Connect(port) && browser.Send(request)) {
        answer = BodyOf(browser.ReadResponse(2000));
      }
      timed.emplace_back(answer, std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now() - start)
                                     .count());
    }
    return timed;
  });
  const size_t heldByAgent = frame->ConnectionTable.size();
  const int agentDescriptors = OpenDescriptors();
  close(release[1]);  // the holder exits and its connections close
  int status = 0;
  waitpid(holder, &status, 0);
  close(ready[0]);
  setrlimit(RLIMIT_NOFILE, &saved);

  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the flood was not all held";
  EXPECT_EQ(answers[0].first, kPreflightBody);
  EXPECT_TRUE(answers[1].first.starts_with("||")) << answers[1].first;
  // On a quiet machine both come within 100 ms (tests/hardening/run-long.sh holds them to that).
  // The suite shares its machine with builds and browsers, so it allows a second: still far
  // below what waiting for a freed descriptor or a sweep would take.
  const char* bound = std::getenv("OSTRABEL_FLOOD_ANSWER_MS");
  const long allowedMs = bound != nullptr ? std::atol(bound) : 1000;
  for (const auto& [answer, milliseconds] : answers) {
    EXPECT_LE(milliseconds, allowedMs) << answer;
  }
  EXPECT_EQ(LoggedValue("Invalid socket"), "");  // the descriptors never ran out
  EXPECT_LT(agentDescriptors, static_cast<int>(kAgentLimit));
  EXPECT_GT(heldByAgent, 500u);  // shed only as the budget needs
  EXPECT_NE(LoggedValue("Connection closed to free a descriptor, Socket"), "");
  EXPECT_TRUE(testing_support::RunEventsUntil([&] { return frame->ConnectionTable.empty(); }));
  // Fewer is no leak: the start's browser-trust commands may still have held one when counted.
  EXPECT_LE(OpenDescriptors(), idleDescriptors);
  platform::SetTickCountForTesting(std::nullopt);
}

// A file changed after the list vouched for it is refused; the module loaded before still works.
TEST_F(Faults, AModuleFileChangedAfterSigningIsRefused) {
  const std::string kVerifyFailed = "||-1||驗證 DLL 檔失敗||";
  Bytes truncated(cardModule.begin(),
                  cardModule.begin() + static_cast<std::ptrdiff_t>(cardModule.size() / 2));
  Bytes replaced = cardModule;
  replaced[replaced.size() / 2] ^= 0x01;  // same size, one bit
  InstallModules();
  const std::string loaded = Ask("InitDLL=DorVIKA");
  ASSERT_TRUE(loaded.starts_with("||0||")) << loaded;
  const std::string token = loaded.substr(5, loaded.size() - 7);
  struct Case {
    const char* what;
    std::function<void()> change;
  } cases[] = {
      {"deleted", [&] { std::remove((agentDirectory + "DorVIKA.dll").c_str()); }},
      {"truncated", [&] { PutModule("DorVIKA.dll", truncated); }},
      {"replaced, same size", [&] { PutModule("DorVIKA.dll", replaced); }},
  };
  for (const Case& c : cases) {
    c.change();
    const size_t copies = Copies().size();
    EXPECT_EQ(Ask("InitDLL=DorVIKA"), kVerifyFailed) << c.what;
    EXPECT_EQ(Copies().size(), copies) << c.what;
    EXPECT_EQ(Ask("ExecMethod=GetCardStatus&DLLToken=" + token), "||0||-5||") << c.what;
  }
}

// The list is read again by every InitDLL: a new one counts from the next load on.
TEST_F(Faults, AListReplacedWhileRunningTakesEffectAtTheNextInitDll) {
  InstallModules(true);
  EXPECT_TRUE(Ask("InitDLL=DorVIKA").starts_with("||0||"));
  WriteList({{"Quillomat.dll", loginModule}});
  const auto answers = AskAll({"InitDLL=DorVIKA", "InitDLL=Quillomat"});
  EXPECT_EQ(answers[0], "||-1||驗證 DLL 檔失敗||");
  EXPECT_TRUE(answers[1].starts_with("||0||")) << answers[1];
  WriteList({{"DorVIKA.dll", cardModule}});
  const auto again = AskAll({"InitDLL=DorVIKA", "InitDLL=Quillomat"});
  EXPECT_TRUE(again[0].starts_with("||0||")) << again[0];
  EXPECT_EQ(again[1], "||-1||驗證 DLL 檔失敗||");
}

}  // namespace
}  // namespace bridge_test
