// The one line a start that failed leaves on standard error.
#pragma once

#include <deque>
#include <string>

// Why the start-up failed, read from the log lines it wrote: the ports that could not be bound
// and why, or the last error logged.
std::string DescribeStartFailure(const std::deque<std::string>& logLines);
