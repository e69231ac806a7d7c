/*
 * Spawns a command for a test, searched on PATH, in a process group of its own. Its stdin is read
 * from /dev/null, and stdout and stderr both go to one file. The destructor kills the whole group
 * and then reaps the child, and Exited polls for the end without blocking. ReadText returns a
 * file's whole text, and HeadlessChromium builds a chromium argv from fixed flags plus the
 * caller's own.
 */
#include "child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

extern char** environ;

namespace testing_support {

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::string& outputFile) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  // Runs after fd 1 has been opened on the output file, so stderr is written to the same file.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // A group id of 0 makes the child lead a new group, so kill(-pid_) also reaches anything it
  // starts.
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& arg : argv) {
    args.push_back(const_cast<char*>(arg.c_str()));
  }
  args.push_back(nullptr);
  // When the spawn fails, pid_ becomes -1 and both the destructor and Exited do nothing.
  if (posix_spawnp(&pid_, args[0], &actions, &attributes, args.data(), environ) != 0) {
    pid_ = -1;
  }
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0) {
    // Sent even after the child has been reaped, so descendants left in its group are still
    // killed.
    kill(-pid_, SIGKILL);
    if (!exited_) {
      waitpid(pid_, nullptr, 0);
    }
  }
}

bool ChildProcess::Exited() {
  // With WNOHANG this returns at once; exited_ is kept so the child is reaped only once.
  if (!exited_ && pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == pid_) {
    exited_ = true;
  }
  return exited_;
}

std::string ReadText(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  // A file that cannot be opened gives an empty string.
  text << file.rdbuf();
  return text.str();
}

std::vector<std::string> HeadlessChromium(const std::string& userDataDir,
                                          const std::vector<std::string>& extra) {
  std::vector<std::string> argv = {"chromium",
                                   "--headless",
                                   "--no-sandbox",
                                   "--disable-gpu",
                                   "--disable-quic",
                                   "--no-first-run",
                                   "--disable-background-networking",
                                   "--disable-component-update",
                                   "--disable-sync",
                                   "--user-data-dir=" + userDataDir};
  // Extra arguments follow the fixed flags.
  argv.insert(argv.end(), extra.begin(), extra.end());
  return argv;
}

}  // namespace testing_support
