// Running a shell command in tests.
#pragma once

#include <string>

namespace testing_support {

// What `command` (run by /bin/sh) writes to its standard output; empty when it could not run.
std::string CommandOutput(const std::string& command);

}  // namespace testing_support
