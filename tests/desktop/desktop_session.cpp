/*
 * Provides the test desktop: helpers that poll, shell-quote and locate the agent binary; Child,
 * which spawns a program with extra environment variables and later reaps or kills it; and
 * DesktopSession, which claims a free X display, starts Xvfb and optionally openbox and a tray
 * host, and drives them through shell commands run with its own variables. Most queries poll
 * through WaitFor until the X server shows the wanted window. The destructor ends every agent
 * found in /proc first, then the tray, window manager and Xvfb, the reverse of their start order.
 */
#include "desktop_session.h"

#include "support/command_output.h"
#include "support/tls_client.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

extern char** environ;

namespace desktop_test {
namespace {

void Pause(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Polls `done` every 100 ms for up to `ms`.
bool WaitFor(const std::function<bool()>& done, int ms) {
  // `done` is checked before each sleep, so ms=0 makes exactly one attempt; ms=250 checks at 0,
  // 100, 200 and 300 ms, then returns false.
  for (int waited = 0;; waited += 100) {
    if (done()) {
      return true;
    }
    if (waited >= ms) {
      return false;
    }
    Pause(100);
  }
}

std::string Trim(std::string text) {
  // Only trailing newlines and spaces are removed; tabs and carriage returns stay.
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
    text.pop_back();
  }
  return text;
}

std::string FirstLine(const std::string& text) {
  // With no newline, find gives npos and substr keeps the whole text.
  return Trim(text.substr(0, text.find('\n')));
}

std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    // Wraps the text in single quotes for the shell; an embedded quote closes, escapes and
    // reopens, so it's becomes 'it'\''s'.
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return quoted + "'";
}

size_t Indent(const std::string& line) {
  // npos for an empty or all-space line.
  return line.find_first_not_of(' ');
}

std::string MakeTempFolder() {
  char pattern[] = "/tmp/ostrabel-desktop-XXXXXX";
  const char* made = mkdtemp(pattern);
  // mkdtemp fills the X's in place; an empty result means no folder was made, and the destructor
  // then skips removal.
  return made ? made : "";
}

}  // namespace

bool HaveTool(const char* name) {
  // command -v exits 0 only when the shell finds the name.
  return std::system(("command -v " + std::string(name) + " >/dev/null 2>&1").c_str()) == 0;
}

std::string AgentPath() {
  const char* binary = std::getenv("OSTRABEL_BINARY_DIR");
  std::string path = std::string(binary ? binary : ".") + "/agent/shell/DorvikaOstrabel";
  char resolved[PATH_MAX];
  // The resolved absolute path is what /proc/<pid>/exe links show, which AgentProcesses compares
  // against; if resolution fails, the unresolved path is returned.
  return realpath(path.c_str(), resolved) ? resolved : path;
}

std::string Preflight(int port, int ms) {
  const std::string command = "curl -s --max-time 3 --cacert " +
                              Quote(testing_support::DevelopmentCaPath()) +
                              " -X OPTIONS https://127.0.0.1:" + std::to_string(port) + "/";
  std::string answer;
  // The answer from the last attempt is kept, so on timeout the result is empty.
  WaitFor(
      [&] {
        answer = testing_support::CommandOutput(command);
        return !answer.empty();
      },
      ms);
  return answer;
}

Child::Child(const std::vector<std::string>& argv, const std::vector<std::string>& environment) {
  std::vector<std::string> variables;
  // Builds the child's environment from this process's environment, dropping each inherited
  // variable whose name an added entry sets.
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string variable = *entry;
    // The '=' is kept in the name so that HOME does not also match an added HOMEPATH=.
    const std::string name = variable.substr(0, variable.find('=') + 1);
    bool replaced = false;
    for (const std::string& added : environment) {
      replaced = replaced || added.starts_with(name);
    }
    if (!replaced) {
      variables.push_back(variable);
    }
  }
  // Added entries go last, so an entry such as DBUS_SESSION_BUS_ADDRESS= sets an empty value
  // rather than removing the variable.
  variables.insert(variables.end(), environment.begin(), environment.end());
  std::vector<char*> args, env;
  for (const std::string& arg : argv) {
    // These pointers borrow from argv and variables, which outlive the posix_spawnp call; both
    // arrays need the trailing nullptr added below.
    args.push_back(const_cast<char*>(arg.c_str()));
  }
  for (const std::string& variable : variables) {
    env.push_back(const_cast<char*>(variable.c_str()));
  }
  args.push_back(nullptr);
  env.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard output and error go to /dev/null; standard input is inherited.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // posix_spawnp searches PATH for args[0]; on failure pid_ stays -1, so Running is false and Stop
  // does nothing.
  if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), env.data()) != 0) {
    pid_ = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
}

Child::~Child() {
  Stop();
}

Child::Child(Child&& other) noexcept : pid_(other.pid_) {
  // The moved-from object gives up the pid so that only one destructor stops the process.
  other.pid_ = -1;
}

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    // The process this object already owns is stopped before it takes over the other's.
    Stop();
    pid_ = other.pid_;
    other.pid_ = -1;
  }
  return *this;
}

bool Child::Running() {
  // WaitExit(0) polls once and reaps the process if it has ended, which also sets pid_ to -1.
  return WaitExit(0) == -1 && pid_ > 0;
}

int Child::WaitExit(int ms) {
  int result = -1;
  WaitFor(
      [&] {
        int status = 0;
        // WNOHANG makes waitpid return 0 while the child runs; pid_ is cleared after reaping so it
        // is never waited for twice.
        if (pid_ <= 0 || waitpid(pid_, &status, WNOHANG) != pid_) {
          return false;
        }
        pid_ = -1;
        // Shell convention: a normal exit gives its code, death by a signal gives 128 plus the
        // signal, so SIGTERM gives 143.
        result = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return true;
      },
      ms);
  return result;
}

void Child::Stop() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    // SIGTERM gets 3 seconds; a process still running then is killed and reaped with a blocking
    // wait.
    if (WaitExit(3000) == -1 && pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }
}

// The process id an X server wrote into its display's lock file, or -1.
static pid_t LockHolder(const std::string& lockFile) {
  std::ifstream in(lockFile);
  long pid = -1;
  // Reads the first integer in the file; a missing or unreadable file gives -1.
  return in >> pid ? static_cast<pid_t>(pid) : -1;
}

DesktopSession::DesktopSession() : home_(MakeTempFolder()) {
  mkdir((home_ + "/run").c_str(), 0700);
  // The start spreads parallel test processes over numbers: pid 1234 starts at 90+34 = :124 and
  // tries up to :199, stopping at the first display gained.
  for (int number = 90 + getpid() % 50; number < 200 && display_.empty(); ++number) {
    const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
    // A socket or lock file means another server holds or held the number.
    if (access(socket.c_str(), F_OK) == 0 ||
        access(("/tmp/.X" + std::to_string(number) + "-lock").c_str(), F_OK) == 0) {
      continue;
    }
    xvfb_ = Child(
        {"Xvfb", ":" + std::to_string(number), "-screen", "0", "1024x768x24", "-nolisten", "tcp"},
        {});
    // Another Xvfb may have taken the number between the check and the start; then the socket
    // is that server's, and ours ends. Only a lock file naming our server makes the display ours.
    const std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
    if (WaitFor(
            [&] { return access(socket.c_str(), F_OK) == 0 && LockHolder(lock) == xvfb_.pid(); },
            5000)) {
      display_ = ":" + std::to_string(number);
    } else {
      // Our Xvfb lost the race or did not start in 5 s; it is stopped and the next number tried.
      xvfb_.Stop();
    }
  }
  if (!display_.empty() && HaveTool("openbox")) {
    windowManager_ = Child({"openbox", "--sm-disable"}, Environment());
    // openbox announces itself by setting this root property to a window id; the wait's result is
    // not checked.
    WaitFor([&] { return !Run("xprop -root _NET_SUPPORTING_WM_CHECK | grep -o 0x").empty(); },
            5000);
  }
}

DesktopSession::~DesktopSession() {
  EndAllAgents();
  tray_.Stop();
  windowManager_.Stop();
  xvfb_.Stop();
  // With no temporary folder there is nothing to remove.
  if (!home_.empty()) {
    [[maybe_unused]] const int removed = std::system(("rm -rf " + Quote(home_)).c_str());
  }
}

std::vector<std::string> DesktopSession::Environment() const {
  return {"DISPLAY=" + display_,
          "HOME=" + home_,
          "XDG_RUNTIME_DIR=" + home_ + "/run",
          "TMPDIR=" + home_ + "/run",
          "QT_QPA_PLATFORM=xcb",
          "DBUS_SESSION_BUS_ADDRESS=",
          "LANG=C.UTF-8"};
}

std::string DesktopSession::Run(const std::string& command) const {
  std::string full;
  for (const std::string& variable : Environment()) {
    // Each variable becomes NAME='value' before the command, so the shell sets it for that command
    // only.
    full += variable.substr(0, variable.find('=') + 1) +
            Quote(variable.substr(variable.find('=') + 1)) + " ";
  }
  return testing_support::CommandOutput(full + command + " 2>/dev/null");
}

void DesktopSession::StartTray() {
  tray_ = Child({"trayer", "--edge", "bottom", "--align", "right", "--widthtype", "request",
                 "--height", "24", "--SetDockType", "true", "--transparent", "false"},
                Environment());
  // Waits up to 5 s for trayer's panel window to appear in the tree.
  WaitFor([&] { return !Run("xwininfo -root -tree | grep '(\"panel\" \"trayer\")'").empty(); },
          5000);
}

void DesktopSession::StopTray() {
  tray_.Stop();
}

Child DesktopSession::StartAgent() const {
  return Child({AgentPath()}, Environment());
}

// The tray host's panel and, below it, the agent's icon window, read off the window tree.
std::string DesktopSession::DockedIcon(int ms) const {
  std::string icon;
  WaitFor(
      [&] {
        std::istringstream tree(Run("xwininfo -root -tree"));
        std::string line;
        size_t panelIndent = std::string::npos;
        while (std::getline(tree, line)) {
          const size_t indent = Indent(line);
          // Nesting in the tree output is shown by indentation: a line at the panel's indent or
          // less leaves the panel's subtree.
          if (panelIndent != std::string::npos && indent <= panelIndent) {
            panelIndent = std::string::npos;
          }
          if (line.find("(\"panel\" \"trayer\")") != std::string::npos) {
            panelIndent = indent;
          } else if (panelIndent != std::string::npos &&
                     line.find("(\"DorvikaOstrabel\" \"DorvikaOstrabel\")") != std::string::npos) {
            // The window id is the first word after the indentation.
            icon = line.substr(indent, line.find(' ', indent) - indent);
            return true;
          }
        }
        return false;
      },
      ms);
  return icon;
}

bool DesktopSession::WindowGone(const std::string& title, int ms) const {
  // Each poll makes one single-attempt query.
  return WaitFor([&] { return VisibleWindow(title, 0).empty(); }, ms);
}

bool DesktopSession::IconGone(int ms) const {
  return WaitFor([&] { return DockedIcon(0).empty(); }, ms);
}

std::string DesktopSession::VisibleWindow(const std::string& title, int ms) const {
  std::string window;
  WaitFor(
      [&] {
        // The ^ and $ anchors make xdotool match the whole title; only the first id is used.
        window = FirstLine(Run("xdotool search --onlyvisible --name " + Quote("^" + title + "$")));
        return !window.empty();
      },
      ms);
  return window;
}

std::string DesktopSession::VisibleMenu(int ms) const {
  std::string menu;
  WaitFor(
      [&] {
        std::istringstream windows(
            Run("xdotool search --onlyvisible --classname '^DorvikaOstrabel$'"));
        std::string window;
        while (std::getline(windows, window)) {
          // The only override-redirect window of the agent taller than a line is its menu.
          const std::string info = Run("xwininfo -id " + window);
          int height = 0;
          const size_t at = info.find("Height: ");
          if (at != std::string::npos) {
            // 8 is the length of "Height: ".
            height = std::atoi(info.c_str() + at + 8);
          }
          if (info.find("Override Redirect State: yes") != std::string::npos && height > 60) {
            menu = window;
            return true;
          }
        }
        return false;
      },
      ms);
  return menu;
}

void DesktopSession::RightClick(const std::string& window) const {
  // Moves the pointer 10 pixels into the window, waits 0.1 s, then presses button 3.
  Run("xdotool mousemove --window " + window + " 10 10 sleep 0.1 click 3");
}

void DesktopSession::DoubleClick(const std::string& window) const {
  // Two button-1 clicks 80 ms apart.
  Run("xdotool mousemove --window " + window + " 10 10 sleep 0.1 click --repeat 2 --delay 80 1");
}

void DesktopSession::Keys(const std::string& keys) const {
  Run("xdotool key --delay 120 " + keys);
}

std::string DesktopSession::ScreenshotPath(const std::string& name) {
  const char* binary = std::getenv("OSTRABEL_BINARY_DIR");
  const std::string folder = std::string(binary ? binary : ".") + "/screenshots";
  mkdir(folder.c_str(), 0755);
  if (const size_t slash = name.rfind('/'); slash != std::string::npos) {
    // Creates only one subfolder level; mkdir on an existing folder fails without effect.
    mkdir((folder + "/" + name.substr(0, slash)).c_str(), 0755);
  }
  Pause(300);  // let the window finish painting
  // Returned quoted, ready to paste into a shell command.
  return Quote(folder + "/" + name);
}

void DesktopSession::Screenshot(const std::string& window, const std::string& name) const {
  // -frame takes the window manager's frame with the title bar as well.
  Run("import -frame -window " + window + " " + ScreenshotPath(name));
}

void DesktopSession::ScreenshotToCorner(const std::string& window, const std::string& name) const {
  int x = 0, y = 0;
  std::istringstream shell(Run("xdotool getwindowgeometry --shell " + window));
  for (std::string line; std::getline(shell, line);) {
    // Each line is tried against both patterns; only the matching one stores a value.
    std::sscanf(line.c_str(), "X=%d", &x);
    std::sscanf(line.c_str(), "Y=%d", &y);
  }
  // Crops from 16 px above and left of the window to the 1024x768 screen's corner: a window at
  // 900,700 gives 140x84+884+684.
  const int left = std::max(0, x - 16), top = std::max(0, y - 16);
  Run("import -window root -crop " + std::to_string(1024 - left) + "x" + std::to_string(768 - top) +
      "+" + std::to_string(left) + "+" + std::to_string(top) + " +repage " + ScreenshotPath(name));
}

std::vector<pid_t> DesktopSession::AgentProcesses() {
  std::vector<pid_t> found;
  const std::string agent = AgentPath();
  if (DIR* proc = opendir("/proc")) {
    while (const dirent* entry = readdir(proc)) {
      char target[PATH_MAX] = {};
      const std::string link = std::string("/proc/") + entry->d_name + "/exe";
      // readlink does not append a NUL, so the returned length bounds the comparison; non-process
      // entries have no exe link and fail here.
      const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
      if (length > 0 && agent == std::string(target, static_cast<size_t>(length))) {
        found.push_back(static_cast<pid_t>(std::atoi(entry->d_name)));
      }
    }
    closedir(proc);
  }
  return found;
}

void DesktopSession::EndAllAgents() {
  for (pid_t pid : AgentProcesses()) {
    // Asks every agent to end, waits up to 3 s, then kills any that remain.
    kill(pid, SIGTERM);
  }
  WaitFor([] { return AgentProcesses().empty(); }, 3000);
  for (pid_t pid : AgentProcesses()) {
    kill(pid, SIGKILL);
  }
}

}  // namespace desktop_test
