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

#include "agent/shell/commands.h"
#include "bridge_fixture.h"
#include "descriptors.h"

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
       [](int port) {
         TlsClient client;
         client.ConnectTcp(port);
         const std::string helloStart("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11);
         (void)::send(client.socket(), helloStart.data(), helloStart.size(), MSG_NOSIGNAL);
         std::this_thread::sleep_for(std::chrono::milliseconds(50));
         client.Reset();
         return true;
       }},
      {"reset mid-request",
       [](int port) {
         TlsClient client;
         client.Connect(port);
         client.Send("GET /?ExecMethod=GetVer");
         std::this_thread::sleep_for(std::chrono::milliseconds(50));
         client.Reset();
         return true;
       }},
      {"reset mid-response",
       [](int port) {
         TlsClient client;
         client.Connect(port);
         std::string many;
         for (int i = 0; i < 200; ++i) {
           many += "GET /?x=" + std::string(2000, 'a') + " HTTP/1.1\r\n\r\n";
         }
         client.Send(many);
         client.Reset();
         return true;
       }},
      {"plain HTTP",
       [](int port) {
         return SendRawUntilClosed(port, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
       }},
      {"random bytes", [&random](int port) { return SendRawUntilClosed(port, random); }},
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

// Past the descriptor limit accepts fail and are logged; once the peers go, service resumes.
TEST_F(Faults, TwoThousandHeldConnectionsPastTheDescriptorLimit) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "needs a build without sanitizers (they need descriptors of their own)";
#endif
  rlimit saved{};
  getrlimit(RLIMIT_NOFILE, &saved);
  constexpr int kHeld = 2000;
  if (saved.rlim_max < static_cast<rlim_t>(kHeld + 64)) {
    GTEST_SKIP() << "the hard descriptor limit is below " << kHeld + 64;
  }
  const int idleDescriptors = OpenDescriptors();
  int release[2];
  ASSERT_EQ(pipe(release), 0);
  const pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    // Only system calls here: the parent's threads do not exist in this copy.
    rlimit wide = saved;
    wide.rlim_cur = static_cast<rlim_t>(kHeld + 64);
    setrlimit(RLIMIT_NOFILE, &wide);
    close(release[1]);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Paced while the agent accepts; once it stops (its descriptors are used up) the rest are
    // opened without waiting: past the listener's backlog a connect would wait for minutes.
    int opened = 0;
    int stalled = 0;
    for (int i = 0; i < kHeld; ++i) {
      const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      const bool started =
          s >= 0 && (::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 ||
                     errno == EINPROGRESS);
      opened += started;
      pollfd entry{s, POLLOUT, 0};
      if (started && stalled < 20) {
        stalled = poll(&entry, 1, 100) > 0 ? 0 : stalled + 1;
      }
    }
    char done;
    (void)!read(release[0], &done, 1);  // held until the parent says so
    _exit(opened == kHeld ? 0 : 1);
  }
  close(release[0]);

  // The agent may hold 200 more descriptors than it has now, not two thousand. Past the
  // listener's backlog the peers' connects are retried by their kernel, so filling up takes time.
  rlimit tight = saved;
  tight.rlim_cur = static_cast<rlim_t>(OpenDescriptors() + 200);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
  testing_support::RunEventsUntil([&] { return LoggedValue("Invalid socket") != ""; }, 60000);
  const size_t heldByAgent = frame->ConnectionTable.size();
  close(release[1]);  // the holder exits and its connections close
  int status = 0;
  waitpid(holder, &status, 0);
  setrlimit(RLIMIT_NOFILE, &saved);

  EXPECT_EQ(LoggedValue("Invalid socket"), "24(0x00000018)");  // EMFILE
  EXPECT_GT(heldByAgent, 100u);
  EXPECT_LT(heldByAgent, static_cast<size_t>(kHeld));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The sweep lets the listener accept again; what waited is accepted and closed.
  for (int round = 0; round < 20 && !frame->ConnectionTable.empty(); ++round) {
    frame->OnTimer(IDT_CONNECTION_SWEEP);
    testing_support::RunEventsFor(200);
  }
  frame->OnTimer(IDT_CONNECTION_SWEEP);
  EXPECT_EQ(WithClient([this] { return PreflightBody(port); }), kPreflightBody);
  EXPECT_TRUE(testing_support::RunEventsUntil([&] { return frame->ConnectionTable.empty(); }));
  EXPECT_EQ(OpenDescriptors(), idleDescriptors);
}

// A file changed after the list vouched for it is refused; the module loaded before still works.
TEST_F(Faults, AModuleFileChangedAfterSigningIsRefused) {
  const std::string kVerifyFailed = "||-1||驗證 DLL 檔失敗||";
  Bytes truncated(cardModule.begin(), cardModule.begin() + cardModule.size() / 2);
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
