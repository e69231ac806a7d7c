// A real X desktop for tests: Xvfb, a window manager when one is installed, a tray host, and the
// agent program itself, driven with xdotool as a user would.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace desktop_test {

// A child process with its own environment additions; ended (SIGTERM) when destroyed.
class Child {
 public:
  Child() = default;
  Child(const std::vector<std::string>& argv, const std::vector<std::string>& environment);
  ~Child();
  Child(Child&& other) noexcept;
  Child& operator=(Child&& other) noexcept;

  pid_t pid() const { return pid_; }
  bool Running();
  // Waits up to `ms` for the end; the exit status, or -1 while it still runs.
  int WaitExit(int ms);
  void Stop();

 private:
  pid_t pid_ = -1;
};

class DesktopSession {
 public:
  // Starts Xvfb and, when installed, a window manager. Check Ready() afterwards.
  DesktopSession();
  ~DesktopSession();
  bool Ready() const { return !display_.empty(); }
  const std::string& Display() const { return display_; }

  // The variables every program on this desktop gets (DISPLAY, HOME, runtime folder, xcb).
  std::vector<std::string> Environment() const;
  // Runs a shell command on this desktop; its standard output.
  std::string Run(const std::string& command) const;

  void StartTray();
  void StopTray();
  Child StartAgent() const;

  // The agent's tray icon window once it is docked in the tray host (waits up to `ms`); empty
  // when it is not.
  std::string DockedIcon(int ms = 8000) const;
  // True when the agent has no icon window in the tray host (waits up to `ms` for that).
  bool IconGone(int ms = 8000) const;
  // A visible window titled exactly `title` (waits up to `ms`); empty when none appears.
  std::string VisibleWindow(const std::string& title, int ms = 8000) const;
  // True once no visible window is titled `title` (waits up to `ms` for that).
  bool WindowGone(const std::string& title, int ms = 3000) const;
  // The agent's popup menu once it is shown; empty when none.
  std::string VisibleMenu(int ms = 8000) const;

  void RightClick(const std::string& window) const;
  void DoubleClick(const std::string& window) const;
  void Keys(const std::string& keys) const;
  // Saves the window (with its frame) as a PNG in the build folder's screenshots/ (`name` may
  // name one subfolder).
  void Screenshot(const std::string& window, const std::string& name) const;
  // The screen from the window to the bottom right corner, where the tray is.
  void ScreenshotToCorner(const std::string& window, const std::string& name) const;

  // Agent processes of this build running now.
  static std::vector<pid_t> AgentProcesses();
  static void EndAllAgents();
  static std::string ScreenshotPath(const std::string& name);

 private:
  std::string home_;
  std::string display_;
  Child xvfb_;
  Child windowManager_;
  Child tray_;
};

bool HaveTool(const char* name);
std::string AgentPath();
// The agent's answer to a preflight on `port`, retried for up to `ms`; empty when none came.
std::string Preflight(int port, int ms = 5000);

}  // namespace desktop_test
