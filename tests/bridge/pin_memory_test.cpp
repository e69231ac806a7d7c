// After a "sign" call over TLS, the PIN is nowhere in the agent's memory: the installed program
// runs as a user runs it, with a SoftHSM token as the card library, and its memory is read through
// /proc once the call has been answered and its connection closed.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/program_path.h"
#include "platform/scratch_folder.h"
#include "support/loopback.h"
#include "support/softhsm_token.h"
#include "support/temp_home.h"
#include "support/tls_client.h"

extern char** environ;

namespace {

// Letters and digits that no signature, time stamp or library text holds by chance; sent as it
// stands, so the agent sees the same bytes on the wire and after decoding.
constexpr char kPin[] = "Pq7Wz3Kx9Vm2";

class AgentProcess {
 public:
  explicit AgentProcess(const std::string& program) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    if (posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv, environ) != 0) {
      pid_ = -1;
    }
  }
  ~AgentProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

bool InstallInto(const std::string& prefix) {
  const std::string install = std::string("'") + CMAKE_COMMAND + "' --install '" +
                              std::getenv("OSTRABEL_BINARY_DIR") + "' --prefix '" + prefix +
                              "' >/dev/null";
  return std::system(install.c_str()) == 0;
}

// The answers' bodies to the queries, one connection for all; empty ones where the agent did not
// answer.
std::vector<std::string> AskAgent(const std::vector<std::string>& queries) {
  std::vector<std::string> bodies;
  testing_support::TlsClient client;
  const bool connected = client.Connect(64001);
  for (const std::string& query : queries) {
    const bool sent = connected && client.Send("GET /?" + query + " HTTP/1.1\r\n\r\n");
    bodies.push_back(sent ? testing_support::BodyOf(client.ReadResponse(20000)) : "");
  }
  return bodies;
}

bool WaitUntilServing() {
  for (int attempt = 0; attempt < 200; ++attempt) {
    testing_support::TlsClient client;
    if (client.Connect(64001)) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

struct Region {
  uint64_t start = 0;
  uint64_t end = 0;
  std::string name;
};

std::vector<Region> ReadableRegions(pid_t pid) {
  std::vector<Region> regions;
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::string line;
  while (std::getline(maps, line)) {
    std::istringstream fields(line);
    std::string range, permissions, offset, device, inode, name;
    fields >> range >> permissions >> offset >> device >> inode;
    std::getline(fields >> std::ws, name);
    if (permissions[0] != 'r' || name == "[vvar]" || name == "[vsyscall]") {
      continue;
    }
    const size_t dash = range.find('-');
    const Region region{std::stoull(range.substr(0, dash), nullptr, 16),
                        std::stoull(range.substr(dash + 1), nullptr, 16), name};
    // Larger ones are reservations that reading would fill (a sanitizer build's shadow).
    if (region.end - region.start <= (uint64_t{1} << 30)) {
      regions.push_back(region);
    }
  }
  return regions;
}

// Where `pattern` lies in the process's readable memory, as "region+offset" each.
std::vector<std::string> FindInMemory(pid_t pid, const std::string& pattern) {
  std::vector<std::string> found;
  const int memory = open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY);
  if (memory < 0) {
    return {"cannot open the memory of process " + std::to_string(pid)};
  }
  for (const Region& region : ReadableRegions(pid)) {
    std::string bytes(region.end - region.start, '\0');
    const ssize_t got = pread(memory, bytes.data(), bytes.size(), static_cast<off_t>(region.start));
    if (got <= 0) {
      continue;
    }
    bytes.resize(static_cast<size_t>(got));
    for (size_t at = bytes.find(pattern); at != std::string::npos;
         at = bytes.find(pattern, at + 1)) {
      // With the text before it, which tells whose buffer it is.
      std::ostringstream where;
      where << (region.name.empty() ? "anonymous" : region.name) << "+0x" << std::hex << at
            << " after \"";
      for (size_t k = at > 40 ? at - 40 : 0; k < at; ++k) {
        const auto c = static_cast<unsigned char>(bytes[k]);
        where << (c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '.');
      }
      where << "\"";
      found.push_back(where.str());
    }
  }
  close(memory);
  return found;
}

std::string Utf16(const std::string& ascii) {
  std::string wide;
  for (const char c : ascii) {
    wide += c;
    wide += '\0';
  }
  return wide;
}

class PinMemory : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const int port : {64001, 64002, 64003}) {
      if (!testing_support::PortIsFree(port)) {
        GTEST_SKIP() << "port " << port << " is in use on this machine";
      }
    }
    setenv("QUILLOMAT_TOKEN_PIN", kPin, 1);
    const testing_support::SoftHsmToken token =
        testing_support::MakeSoftHsmToken(std::string(std::getenv("OSTRABEL_SOURCE_DIR")) +
                                              "/tests/login_token/make-softhsm-token.sh",
                                          tokenFolder.path());
    unsetenv("QUILLOMAT_TOKEN_PIN");
    if (token.skipped) {
      GTEST_SKIP() << token.problem;
    }
    ASSERT_TRUE(token.problem.empty()) << token.problem;
  }

  testing_support::TempHome home;
  platform_test::ScratchFolder tokenFolder;
};

TEST_F(PinMemory, AfterASignCallThePinIsNowhereInTheAgentsMemory) {
  const std::string prefix = home.path() + "/prefix";
  ASSERT_TRUE(InstallInto(prefix));
  // The card library beside the installed program, as an installation with a card has it.
  const std::filesystem::path library =
      std::filesystem::canonical(platform::ProgramFolder() + "QORVPKCS11.dll");
  std::filesystem::create_symlink(library, prefix + "/libexec/dorvikaostrabel/QORVPKCS11.dll");

  AgentProcess agent(prefix + "/bin/DorvikaOstrabel");
  ASSERT_GT(agent.pid(), 0);
  ASSERT_TRUE(WaitUntilServing());
  const std::string loaded = AskAgent({"InitDLL=Quillomat"}).front();
  ASSERT_TRUE(loaded.starts_with("||0||")) << loaded;
  const std::string token = loaded.substr(5, loaded.size() - 7);
  const std::string signature =
      AskAgent({"ExecMethod=sign&DLLToken=" + token + "&Param1=" + kPin + "&Param2=challenge"})
          .front();
  ASSERT_TRUE(signature.starts_with("||0||0,")) << signature;
  // The connection has closed; a further request shows that the agent has moved on from it.
  ASSERT_EQ(AskAgent({"ExecMethod=GetVersion&DLLToken=" + token}).front(), "||-1||null||");

  for (const std::string& form : {std::string(kPin), Utf16(kPin)}) {
    const std::vector<std::string> places = FindInMemory(agent.pid(), form);
    std::string list;
    for (const std::string& place : places) {
      list += "\n  " + place;
    }
    EXPECT_TRUE(places.empty()) << (form.size() == sizeof kPin - 1 ? "UTF-8" : "UTF-16")
                                << " PIN found at:" << list;
  }
}

}  // namespace
