/*
 * Runs certutil as a child process to make and list NSS SQL databases for the trust tests. RunTool
 * is the only spawning path. It captures standard output through a pipe, discards standard error
 * and waits for the exit status. MakeNssDatabase and TrustOf build certutil command lines on it,
 * and WaitForTrust polls TrustOf until the nickname appears.
 */
#include "nss_database.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

#include "platform/process_start.h"

extern char** environ;

namespace trust_test {

std::string RunTool(const std::vector<std::string>& argv, int* status) {
  int pipeEnds[2];
  if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
    return {};
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's stdout becomes the pipe's write end; dup2 clears the O_CLOEXEC flag on the copy at
  // descriptor 1, so only that copy survives the exec.
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& arg : argv) {
    args.push_back(const_cast<char*>(arg.c_str()));
  }
  args.push_back(nullptr);
  pid_t pid = 0;
  const bool started = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  // The parent must close its own write end before reading, or read would never see end of file.
  close(pipeEnds[1]);
  std::string output;
  char chunk[4096];
  ssize_t n;
  while ((n = read(pipeEnds[0], chunk, sizeof chunk)) > 0) {
    output.append(chunk, static_cast<size_t>(n));
  }
  close(pipeEnds[0]);
  int result = -1;
  if (started) {
    waitpid(pid, &result, 0);
    // A child killed by a signal, or one that never started, reports -1.
    result = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
  }
  if (status != nullptr) {
    *status = result;
  }
  return output;
}

bool HaveCertutil() {
  return !platform::FindProgramOnPath("certutil").empty();
}

bool MakeNssDatabase(const std::string& folder) {
  std::filesystem::create_directories(folder);
  int status = -1;
  RunTool({"certutil", "-N", "--empty-password", "-d", "sql:" + folder}, &status);
  return status == 0;
}

std::string TrustOf(const std::string& folder, const std::string& nickname) {
  std::istringstream lines(RunTool({"certutil", "-L", "-d", "sql:" + folder}));
  for (std::string line; std::getline(lines, line);) {
    // "QORV_SSLCA      CT,c,c": the nickname, blanks, the flags.
    const size_t flags = line.find_last_of(' ');
    // The first non-blank after the nickname must begin the last field, so looking up "QORV" in
    // "QORV SSLCA   CT,c,c" fails because that character is the S, not the flags.
    if (line.starts_with(nickname + " ") && flags != std::string::npos &&
        line.find_first_not_of(' ', nickname.size()) == flags + 1) {
      return line.substr(flags + 1);
    }
  }
  return {};
}

std::string WaitForTrust(const std::string& folder, int timeoutMs, const std::string& nickname) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    std::string trust = TrustOf(folder, nickname);
    // The database is read at least once, even with a zero timeout.
    if (!trust.empty() || std::chrono::steady_clock::now() > deadline) {
      return trust;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

std::string DevelopmentAuthorityPath() {
  // Without OSTRABEL_SOURCE_DIR the path is relative to the working folder.
  const char* source = std::getenv("OSTRABEL_SOURCE_DIR");
  return std::string(source ? source : ".") + "/agent/resources/dev/QORV.crt";
}

}  // namespace trust_test
