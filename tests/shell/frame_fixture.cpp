/*
 * Builds a RecordingFrame on the fixture's app, listening on a chosen port, and tears it down
 * after each test. It also reads back the frame's log for tests. LogFrom normalises entries by
 * stripping a leading "[...] " stamp and trailing line ends. LoggedValue scans those entries for a
 * named value.
 */
#include "frame_fixture.h"

#include "platform/tick_counter.h"

void FrameTest::SetUp() {
  // A fixture subclass can set listenPort; otherwise a free port is searched for, and 0 means none
  // was found.
  port = listenPort != 0 ? listenPort : testing_support::FindFreePortRun();
  ASSERT_NE(port, 0);
  frame = std::make_unique<RecordingFrame>(app);
  // Must be set before OnCreate so the frame listens on this port.
  frame->ListenPort = port;
  ASSERT_TRUE(frame->OnCreate());
  // Set after OnCreate so that a test's log is not trimmed; the options tests expect 100000 as the
  // starting limit.
  frame->LogLineLimit = 100000;
}

void FrameTest::TearDown() {
  frame.reset();
  // Clears any tick count a test fixed with SetTickCountForTesting, so the next test sees the real
  // counter.
  platform::SetTickCountForTesting(std::nullopt);
}

std::vector<std::string> FrameTest::LogFrom(size_t from) const {
  std::vector<std::string> lines;
  for (size_t i = from; i < frame->LogLines.size(); ++i) {
    std::string line = frame->LogLines[i];
    // For example, "[12:00:01] - x = 5\r\n" becomes "- x = 5"; a line that does not start with "["
    // keeps its text.
    const size_t stamp = line.find("] ");
    if (line.starts_with("[") && stamp != std::string::npos) {
      line.erase(0, stamp + 2);
    }
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
      line.pop_back();
    }
    lines.push_back(line);
  }
  return lines;
}

std::string FrameTest::LoggedValue(const std::string& name) const {
  std::string found;
  for (const std::string& line : LogFrom()) {
    // Both plain and "ERROR - " entries match, and a later match overwrites an earlier one, so the
    // last logged value wins.
    for (const std::string& prefix : {"- " + name + " = ", "ERROR - " + name + " = "}) {
      if (line.starts_with(prefix)) {
        found = line.substr(prefix.size());
      }
    }
  }
  return found;
}
