/*
 * Runs a program found on PATH, with stdin and stderr on /dev/null and stdout on a pipe. It
 * collects what the program prints until it closes stdout or the deadline passes. A program still
 * running at the deadline is killed, and once started the child is reaped before returning.
 */
#include "agent/diagnose/tool_output.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

extern char** environ;

namespace {

// Far more than certutil lists for any database; the rest is not kept.
constexpr size_t kOutputLimit = size_t{4} * 1024 * 1024;

}  // namespace

std::optional<ToolOutput> RunToolForOutput(const std::vector<std::string>& argv, int timeoutMs) {
  if (argv.empty() || argv.front().empty()) {
    return std::nullopt;
  }
  int ends[2];
  // Both ends close on exec; the dup2 onto stdout makes a copy without that flag, so the child
  // keeps only its stdout.
  if (pipe2(ends, O_CLOEXEC) != 0) {
    return std::nullopt;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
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
  // The parent's write end must be closed, or read would never see end of file after the child
  // closes its stdout.
  close(ends[1]);
  if (!started) {
    close(ends[0]);
    return std::nullopt;
  }

  ToolOutput result;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  bool timedOut = false;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timedOut = true;
      break;
    }
    pollfd readable{ends[0], POLLIN, 0};
    const int ready = poll(&readable, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) {
      continue;
    }
    if (ready <= 0) {
      timedOut = ready == 0;
      break;
    }
    char chunk[4096];
    const ssize_t got = read(ends[0], chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      break;
    }
    // Output past 4 MiB is still read but dropped, so the child is not blocked on a full pipe; the
    // size is checked before the append, so up to 4095 bytes more may be kept.
    if (result.output.size() < kOutputLimit) {
      result.output.append(chunk, static_cast<size_t>(got));
    }
  }
  close(ends[0]);
  if (timedOut) {
    kill(pid, SIGKILL);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // -1 for a timeout or a child ended by a signal; otherwise the child's exit code.
  result.status = !timedOut && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}
