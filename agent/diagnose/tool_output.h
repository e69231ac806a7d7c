// Running a tool to its end and taking its standard output, with a time limit.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct ToolOutput {
  int status = -1;  // the exit status; -1 when it was ended by a signal or the time limit
  std::string output;
};

// Runs argv[0] (a path, or a name searched on PATH) with standard input and error on /dev/null.
// Nothing when it could not be started. A tool still running after `timeoutMs` is killed.
std::optional<ToolOutput> RunToolForOutput(const std::vector<std::string>& argv,
                                           int timeoutMs = 10000);
