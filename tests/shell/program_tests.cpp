// The built program as a user runs it (Qt offscreen), checked with curl.
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/scratch_folder.h"
#include "support/child_process.h"
#include "support/command_output.h"
#include "support/loopback.h"
#include "support/temp_home.h"
#include "support/tls_client.h"
#include "trust/nss_database.h"

extern char** environ;

namespace {

std::string AgentPath() {
  const char* binary = std::getenv("OSTRABEL_BINARY_DIR");
  return std::string(binary ? binary : ".") + "/agent/shell/DorvikaOstrabel";
}

// A listening socket on 127.0.0.1:port, or -1 when the port is in use.
int Occupy(int port) {
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in address = testing_support::LoopbackAddress(port);
  if (bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      listen(s, 1) != 0) {
    close(s);
    return -1;
  }
  return s;
}

class Agent {
 public:
  // `errorFile`, when given, gets the program's standard error.
  explicit Agent(const std::string& path = AgentPath(), const std::string& errorFile = {}) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!errorFile.empty()) {
      posix_spawn_file_actions_addopen(&actions, 2, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                       0600);
    }
    if (posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv, environ) != 0) {
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Agent() {
    if (pid_ > 0 && !exited_) {
      Signal(SIGTERM);
      if (!WaitExit(5000)) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
      }
    }
  }
  void Signal(int signal) const { kill(pid_, signal); }
  // The exit status once the process ended within `ms`, nothing while it still runs.
  std::optional<int> WaitExit(int ms) {
    for (int waited = 0; waited <= ms; waited += 20) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
  }

 private:
  pid_t pid_ = -1;
  bool exited_ = false;
};

std::string Curl(int port, const std::string& method = "OPTIONS", const std::string& query = "") {
  const std::string command =
      "curl -s --max-time 5 --cacert '" + testing_support::DevelopmentCaPath() + "' -X " + method +
      " 'https://127.0.0.1:" + std::to_string(port) + "/" + query + "' 2>/dev/null";
  return testing_support::CommandOutput(command);
}

// `cmake --install` of the build tree into `prefix`; true when it succeeded.
bool InstallInto(const std::string& prefix) {
  const std::string install = std::string("'") + CMAKE_COMMAND + "' --install '" +
                              std::getenv("OSTRABEL_BINARY_DIR") + "' --prefix '" + prefix +
                              "' >/dev/null";
  return std::system(install.c_str()) == 0;
}

// Curl until the agent answers (it needs a moment to start).
std::string CurlWhenUp(int port) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string answer = Curl(port);
    if (!answer.empty()) {
      return answer;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return {};
}

// The program run to its end with `arguments` (shell words): its exit status, standard output
// and standard error.
struct Finished {
  int status = -1;
  std::string out;
  std::string err;
};

Finished RunToEnd(const std::string& arguments, const std::string& scratch) {
  const std::string err = scratch + "/stderr";
  std::string out =
      testing_support::CommandOutput("QT_QPA_PLATFORM=offscreen '" + AgentPath() + "' " +
                                     arguments + " 2>'" + err + "'; echo \"status=$?\"");
  Finished finished;
  const size_t mark = out.rfind("status=");
  if (mark != std::string::npos) {
    finished.status = std::atoi(out.c_str() + mark + 7);
    out.erase(mark);
  }
  finished.out = out;
  finished.err = testing_support::CommandOutput("cat '" + err + "'");
  return finished;
}

// The lines of `err` that the program wrote itself.
int OurLines(const std::string& err) {
  int count = 0;
  for (size_t at = 0; (at = err.find("DorvikaOstrabel: ", at)) != std::string::npos; ++at) {
    count += at == 0 || err[at - 1] == '\n' ? 1 : 0;
  }
  return count;
}

// Whether the process has ended (reaped, or a zombie waiting for its new parent) within `ms`.
bool EndsWithin(pid_t pid, int ms) {
  for (int waited = 0; waited <= ms; waited += 20) {
    const std::string stat = testing_support::ReadText("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(") ");
    if (close == std::string::npos || stat.compare(close + 2, 1, "Z") == 0) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// The process id a program wrote into `file`, once it did (within `ms`); 0 otherwise.
pid_t WaitForPidFile(const std::string& file, int ms) {
  for (int waited = 0; waited <= ms; waited += 20) {
    const int pid = std::atoi(testing_support::ReadText(file).c_str());
    if (pid > 0) {
      return pid;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return 0;
}

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (system("command -v curl >/dev/null") != 0) {
      GTEST_SKIP() << "curl is not installed";
    }
    for (int port : {64001, 64002, 64003}) {
      const int probe = Occupy(port);
      if (probe < 0) {
        GTEST_SKIP() << "port " << port << " is in use on this machine";
      }
      close(probe);
    }
  }
  testing_support::TempHome home;
};

}  // namespace

TEST_F(ProgramTest, answersThePreflightOnTheFirstPort) {
  Agent agent;
  EXPECT_EQ(CurlWhenUp(64001), "||-1||OKK||");
}

// Everything a desktop needs is where it looks, and the installed list vouches for the installed
// login module under the installed program's certificate.
// Ended from outside (a session's end, `kill`, a terminal closing), the agent shuts down as by its
// Exit: it returns on its own rather than dying of the signal, and a browser tool it started that
// hangs ends with it instead of running on for the rest of the session. The tool stands in for a
// certutil stuck on a database, which a real one cannot be made to do on purpose.
TEST_F(ProgramTest, aRequestToEndShutsItDownInOrderAndTakesAHangingToolAlong) {
  const std::string tools = home.path() + "/tools";
  const std::string pidFile = home.path() + "/tool.pid";
  ASSERT_EQ(mkdir(tools.c_str(), 0700), 0);
  const std::string tool = tools + "/certutil";
  FILE* script = std::fopen(tool.c_str(), "w");
  ASSERT_NE(script, nullptr);
  std::fprintf(script, "#!/bin/sh\necho $$ > '%s.part' && mv '%s.part' '%s'\nexec sleep 600\n",
               pidFile.c_str(), pidFile.c_str(), pidFile.c_str());
  std::fclose(script);
  ASSERT_EQ(chmod(tool.c_str(), 0755), 0);
  const std::string path = tools + ":" + std::getenv("PATH");
  platform_test::ScopedEnvironment onPath("PATH", path.c_str());
  platform_test::ScopedEnvironment noAllUsers("ALLUSERSPROFILE", nullptr);

  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    unlink(pidFile.c_str());
    Agent agent;
    ASSERT_FALSE(CurlWhenUp(64001).empty()) << strsignal(signal);
    const pid_t stuck = WaitForPidFile(pidFile, 10000);
    ASSERT_GT(stuck, 0) << "the agent never started the tool";
    agent.Signal(signal);
    EXPECT_EQ(agent.WaitExit(10000), 0) << strsignal(signal);
    EXPECT_TRUE(EndsWithin(stuck, 5000)) << strsignal(signal) << ": the tool outlived the agent";
  }
}

TEST_F(ProgramTest, theInstalledTreeFromAFreshPrefixStartsAndServes) {
  const std::string prefix = home.path() + "/fresh prefix";
  ASSERT_TRUE(InstallInto(prefix));
  for (const char* file :
       {"bin/DorvikaOstrabel", "libexec/dorvikaostrabel/Quillomat.dll",
        "libexec/dorvikaostrabel/Ostrabel.ini", "share/dorvikaostrabel/QORV.crt",
        "share/applications/dorvikaostrabel.desktop", "etc/xdg/autostart/dorvikaostrabel.desktop",
        "share/icons/hicolor/32x32/apps/dorvikaostrabel.png"}) {
    EXPECT_EQ(access((prefix + "/" + file).c_str(), R_OK), 0) << file;
  }
  const std::string entry = testing_support::CommandOutput(
      "cat '" + prefix + "/etc/xdg/autostart/dorvikaostrabel.desktop'");
  EXPECT_NE(entry.find("\nExec=" + prefix + "/bin/DorvikaOstrabel\n"), std::string::npos) << entry;

  Agent agent(prefix + "/bin/DorvikaOstrabel");
  ASSERT_EQ(CurlWhenUp(64001), "||-1||OKK||");
  const std::string loaded = Curl(64001, "GET", "?InitDLL=Quillomat");
  EXPECT_TRUE(loaded.starts_with("||0||")) << loaded;
  EXPECT_EQ(Curl(64001, "GET", "?InitDLL=DorVIKA"), "||-1||驗證 DLL 檔失敗||");  // not installed
}

TEST_F(ProgramTest, servesOnTheNextPortWhenTheFirstIsTaken) {
  const int taken = Occupy(64001);
  Agent agent;
  EXPECT_EQ(CurlWhenUp(64002), "||-1||OKK||");
  close(taken);
}

TEST_F(ProgramTest, endsWhenAllThreePortsAreTakenAndSaysWhichInOneLine) {
  const int taken[] = {Occupy(64001), Occupy(64002), Occupy(64003)};
  Agent agent(AgentPath(), home.path() + "/agent.err");
  const auto status = agent.WaitExit(10000);
  ASSERT_TRUE(status.has_value()) << "the agent kept running";
  EXPECT_EQ(*status, 1);
  // Qt's own warnings (offscreen has no tray) may come before it; ours is one line, the last.
  const std::string err = testing_support::CommandOutput("cat '" + home.path() + "/agent.err'");
  const size_t ours = err.rfind("DorvikaOstrabel: ");
  ASSERT_NE(ours, std::string::npos) << err;
  EXPECT_EQ(err.substr(ours),
            "DorvikaOstrabel: not started: ports 64001, 64002, 64003 are all taken by other "
            "programs\n");
  EXPECT_EQ(OurLines(err), 1) << err;
  for (int s : taken) {
    close(s);
  }
}

TEST_F(ProgramTest, aStartWithoutALockFolderSaysWhy) {
  const std::string file = home.path() + "/a-file";
  testing_support::CommandOutput("touch '" + file + "'");
  platform_test::ScopedEnvironment runtime("XDG_RUNTIME_DIR", (file + "/run").c_str());
  const Finished run = RunToEnd("", home.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(run.err.starts_with("DorvikaOstrabel: not started: its single-instance lock "))
      << run.err;
  EXPECT_EQ(OurLines(run.err), 1) << run.err;
}

TEST_F(ProgramTest, aSecondStartEndsAtOnceSilentlyAndTheFirstKeepsServing) {
  Agent first;
  ASSERT_EQ(CurlWhenUp(64001), "||-1||OKK||");
  Agent second(AgentPath(), home.path() + "/second.err");
  const auto status = second.WaitExit(5000);
  ASSERT_TRUE(status.has_value()) << "the second instance kept running";
  EXPECT_EQ(*status, 0);
  EXPECT_EQ(testing_support::CommandOutput("cat '" + home.path() + "/second.err'"), "");
  EXPECT_EQ(Curl(64001), "||-1||OKK||");
}

// Before the single-instance test: the same answer with and without a running agent.
TEST_F(ProgramTest, helpAndVersionAnswerWhetherOrNotAnAgentRuns) {
  std::optional<Agent> agent;
  for (const bool running : {false, true}) {
    SCOPED_TRACE(running ? "an agent runs" : "no agent");
    if (running) {
      agent.emplace();
      ASSERT_EQ(CurlWhenUp(64001), "||-1||OKK||");
    }
    const Finished help = RunToEnd("--help", home.path());
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.starts_with("Usage: DorvikaOstrabel [--diagnose | --help | --version]\n"))
        << help.out;
    EXPECT_NE(help.out.find("\n  --diagnose  "), std::string::npos) << help.out;
    EXPECT_EQ(help.err, "");
    const Finished version = RunToEnd("--version", home.path());
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "DorvikaOstrabel 1.2.0.0\n");
    EXPECT_EQ(version.err, "");
  }
  EXPECT_EQ(Curl(64001), "||-1||OKK||");
}

// The diagnosis reads only: no lock, no import, no copy; a running agent goes on serving.
TEST_F(ProgramTest, diagnoseReportsTheRunningAgentAndDisturbsNothing) {
  const Finished alone = RunToEnd("--diagnose", home.path());
  EXPECT_EQ(alone.status, 1);  // no agent runs
  EXPECT_NE(alone.out.find("FIX  no agent answers on any of its ports"), std::string::npos)
      << alone.out;
  EXPECT_EQ(access((home.runtime() + "DorvikaOstrabel.lock").c_str(), F_OK), -1);
  EXPECT_EQ(access((home.path() + "/.pki").c_str(), F_OK), -1);
  EXPECT_EQ(testing_support::CommandOutput("ls -A '" + home.tmp() + "'"), "");

  Agent agent;
  ASSERT_EQ(CurlWhenUp(64001), "||-1||OKK||");
  const Finished report = RunToEnd("--diagnose", home.path());
  for (const std::string& line :
       {std::string("OK   the agent answers on https://127.0.0.1:64001/; its "
                    "certificate chains to the installed authority "),
        std::string("OK   port 64002: nothing listens\n")}) {
    EXPECT_NE(report.out.find(line), std::string::npos) << report.out;
  }
  EXPECT_EQ(report.err, "");
  EXPECT_EQ(Curl(64001), "||-1||OKK||");
}

// The import comes before the listener, so a taken port does not matter here.
class ProgramTrustTest : public ::testing::Test {
 protected:
  testing_support::TempHome home;
};

// The authority certificate is where the agent looks for it, in the build tree and installed.
TEST_F(ProgramTrustTest, importsTheAuthorityIntoFirefoxProfilesAtStart) {
  if (!trust_test::HaveCertutil()) {
    GTEST_SKIP() << "certutil (libnss3-tools) is not installed";
  }
  const std::string prefix = home.path() + "/prefix";
  ASSERT_TRUE(InstallInto(prefix));
  platform_test::ScopedEnvironment noAllUsers("ALLUSERSPROFILE", nullptr);

  const std::pair<std::string, std::string> runs[] = {
      {"built", AgentPath()},
      {"installed", prefix + "/bin/DorvikaOstrabel"},
  };
  for (const auto& [name, program] : runs) {
    const std::string profile = home.path() + "/.mozilla/firefox/" + name + ".default";
    ASSERT_TRUE(trust_test::MakeNssDatabase(profile));
    Agent agent(program);
    EXPECT_EQ(trust_test::WaitForTrust(profile), "CT,c,c") << program;
  }
}
