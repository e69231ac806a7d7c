// The activity log's store: the entries, their limit and the viewer that shows them.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

// What the log writer needs of the viewer. The viewer may bring its text up to date lazily (when
// it is shown, or once per event while visible); what the user sees is the same.
class LogView {
 public:
  virtual ~LogView() = default;
  // The Clear button's state; disabled means the user asked to clear the log.
  virtual bool IsClearEnabled() const = 0;
  virtual void EnableClear() = 0;
  // The entries changed: the viewer's text becomes all entries joined, in order, each widened
  // from the ANSI code page.
  virtual void EntriesChanged(const std::deque<std::string>& entries) = 0;
};

// Owned by the main frame; the log operations take it as their first argument.
struct LogStore {
  LogView* LogViewer = nullptr;  // none until the frame's window is created
  // Each entry as it was logged, in the ANSI code page. It is widened only when it is shown:
  // most entries are dropped unseen, and every request logs several.
  std::deque<std::string> LogLines;
  int32_t LogLineLimit = 100;
};
