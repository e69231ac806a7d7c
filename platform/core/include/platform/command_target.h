// Menu commands (WM_COMMAND) and the application's main window, which receives the commands
// that nobody else was given.
#pragma once

namespace platform {

class CommandTarget {
 public:
  virtual ~CommandTarget() = default;
  virtual void OnCommand(int id) = 0;
};

// The application's main window; null before the frame exists and after it is gone.
CommandTarget* MainCommandTarget();
void SetMainCommandTarget(CommandTarget* target);

}  // namespace platform
