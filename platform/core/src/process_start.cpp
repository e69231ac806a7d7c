#include "platform/process_start.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>
#include <thread>

#include "bounded_children.h"

extern char** environ;

namespace platform {
namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// Reads one piece starting at `pos` (not a blank) and leaves `pos` after it.
std::string ReadPiece(std::string_view line, size_t& pos) {
  std::string piece;
  bool grouped = false;
  while (pos < line.size() && (grouped || !IsBlank(line[pos]))) {
    const char c = line[pos];
    if (c == '\\') {
      const size_t end = line.find_first_not_of('\\', pos);
      const size_t count = (end == std::string_view::npos ? line.size() : end) - pos;
      const bool beforeQuote = end != std::string_view::npos && line[end] == '"';
      piece.append(beforeQuote ? count / 2 : count, '\\');
      pos += count;
      if (beforeQuote && count % 2 == 1) {
        piece.push_back('"');
        ++pos;
      }
    } else if (c == '"' && grouped && pos + 1 < line.size() && line[pos + 1] == '"') {
      piece.push_back('"');  // "" inside a group is a quote and the group goes on
      pos += 2;
    } else if (c == '"') {
      grouped = !grouped;
      ++pos;
    } else {
      piece.push_back(c);
      ++pos;
    }
  }
  return piece;
}

// Owns the spawn set-up: stdio on /dev/null, no other descriptor, default signal handling.
class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions_, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions_, 2, "/dev/null", O_WRONLY, 0);
    // Loaded modules may open descriptors without close-on-exec; none of them goes along.
    posix_spawn_file_actions_addclosefrom_np(&actions_, 3);

    // Ignored signals (SIGPIPE for our sockets) and our blocked ones would survive the exec.
    posix_spawnattr_init(&attributes_);
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes_, &none);
    posix_spawnattr_setsigdefault(&attributes_, &all);
    posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  ~SpawnSetup() {
    posix_spawnattr_destroy(&attributes_);
    posix_spawn_file_actions_destroy(&actions_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  const posix_spawnattr_t* attributes() const { return &attributes_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

// Waits until the child has ended, killing it once `limit` (when not zero) has passed. The
// child is ours and not yet reaped, so its pid cannot have been taken by another process.
void WaitFor(pid_t pid, RunTimeLimit limit) {
  if (limit.count() > 0) {
    // Through syscall(): glibc 2.36 declares pidfd_open without C linkage for C++.
    const int ended = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (ended >= 0) {
      const auto deadline = std::chrono::steady_clock::now() + limit;
      for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd watch{ended, POLLIN, 0};
        const int ready = left.count() > 0 ? poll(&watch, 1, static_cast<int>(left.count())) : 0;
        if (ready == 0) {
          kill(pid, SIGKILL);
        }
        if (ready >= 0 || errno != EINTR) {
          break;
        }
      }
      close(ended);
    }
    bounded_children::Forget(pid);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// Waits for the child on a thread of its own, so no zombie stays and no SIGCHLD handler is
// needed (other code waits for its own children).
void ReapWhenDone(pid_t pid, RunTimeLimit limit) {
  try {
    std::thread([pid, limit] { WaitFor(pid, limit); }).detach();
  } catch (const std::system_error&) {
    // Without a thread the child stays a zombie until we exit; it was started all the same.
  }
}

// A child with a time limit is recorded, so that it is killed if the program exits first.
bool Spawn(pid_t& pid, const char* file, const SpawnSetup& setup, char* const* argv,
           char* const* envp, RunTimeLimit limit) {
  const auto spawn = [&](pid_t& started) {
    return posix_spawnp(&started, file, setup.actions(), setup.attributes(), argv, envp) == 0;
  };
  return limit.count() > 0 ? bounded_children::Start(spawn, pid) : spawn(pid);
}

// argv or envp for the exec family: pointers into `texts`, then a null pointer.
std::vector<char*> PointersTo(const std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (const std::string& text : texts) {
    pointers.push_back(const_cast<char*>(text.c_str()));
  }
  pointers.push_back(nullptr);
  return pointers;
}

void RunInOrder(const std::vector<std::vector<std::string>>& commands,
                const std::vector<std::string>& environment, RunTimeLimit limit) {
  std::vector<char*> envp = PointersTo(environment);
  const SpawnSetup setup;
  for (const std::vector<std::string>& command : commands) {
    if (command.empty() || command.front().empty()) {
      continue;
    }
    std::vector<char*> argv = PointersTo(command);
    pid_t pid = 0;
    if (!Spawn(pid, argv[0], setup, argv.data(), envp.data(), limit)) {
      continue;  // while the program exits, none of the rest is started either
    }
    WaitFor(pid, limit);
  }
}

}  // namespace

std::vector<std::string> SplitCommandLine(std::string_view commandLine) {
  std::vector<std::string> pieces;
  size_t pos = 0;
  for (;;) {
    while (pos < commandLine.size() && IsBlank(commandLine[pos])) {
      ++pos;
    }
    if (pos == commandLine.size()) {
      return pieces;
    }
    pieces.push_back(ReadPiece(commandLine, pos));
  }
}

std::string QuoteSpaces(const std::string& path) {
  const bool quoted = path.size() >= 2 && path.front() == '"' && path.back() == '"';
  if (quoted || path.find(' ') == std::string::npos) {
    return path;
  }
  return '"' + path + '"';
}

bool StartProcess(const std::string& program, const std::vector<std::string>& arguments,
                  RunTimeLimit limit) {
  if (program.empty()) {
    return false;
  }
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);

  const SpawnSetup setup;
  pid_t pid = 0;
  if (!Spawn(pid, program.c_str(), setup, argv.data(), environ, limit)) {
    return false;
  }
  ReapWhenDone(pid, limit);
  return true;
}

bool StartProcessesInOrder(std::vector<std::vector<std::string>> commands, RunTimeLimit limit) {
  // Taken here: the environment may change on the calling thread while the chain runs.
  std::vector<std::string> environment;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    environment.emplace_back(*variable);
  }
  try {
    std::thread([commands = std::move(commands), environment = std::move(environment), limit] {
      RunInOrder(commands, environment, limit);
    }).detach();
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

bool StartCommandLine(std::string_view commandLine) {
  std::vector<std::string> pieces = SplitCommandLine(commandLine);
  if (pieces.empty()) {
    return false;
  }
  const std::string program = pieces.front();
  pieces.erase(pieces.begin());
  return StartProcess(program, pieces);
}

bool OpenHidden(const std::string& program, std::string_view parameters, RunTimeLimit limit) {
  return StartProcess(program, SplitCommandLine(parameters), limit);
}

bool OpenHiddenInOrder(const std::vector<std::pair<std::string, std::string>>& programs,
                       RunTimeLimit limit) {
  std::vector<std::vector<std::string>> commands;
  for (const auto& [program, parameters] : programs) {
    std::vector<std::string> command = SplitCommandLine(parameters);
    command.insert(command.begin(), program);
    commands.push_back(std::move(command));
  }
  return StartProcessesInOrder(std::move(commands), limit);
}

std::string FindProgramOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr || name.empty() || name.find('/') != std::string::npos) {
    return {};
  }
  std::string_view folders = path;
  while (!folders.empty()) {
    const size_t colon = folders.find(':');
    const std::string_view folder = folders.substr(0, colon);
    folders = colon == std::string_view::npos ? std::string_view{} : folders.substr(colon + 1);
    // An empty entry would mean the current folder; a started tool never comes from there.
    if (folder.empty()) {
      continue;
    }
    std::string candidate = std::string(folder) + "/" + name;
    struct stat status {};
    if (stat(candidate.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
        access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return {};
}

}  // namespace platform
