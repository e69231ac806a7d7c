// Running a shell command in tests.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

// What `command` (run by /bin/sh) writes to its standard output; empty when it could not run.
std::string CommandOutput(const std::string& command);

// The same, split into lines without their line ends.
std::vector<std::string> CommandOutputLines(const std::string& command);

}  // namespace testing_support
