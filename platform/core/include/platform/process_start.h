// Starting processes the way the shell starts a command line: hidden, not waited for.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// Splits a command line as the platform's argument parser does for a program's command line:
// blanks (space, tab) separate arguments; double quotes group, and "" inside a group gives a
// quote while the group goes on; 2n backslashes before a quote give n backslashes and the quote
// toggles grouping, 2n+1 give n backslashes and a literal quote; other backslashes are literal.
// The first piece follows the same rules; a blank or empty line gives no pieces.
std::vector<std::string> SplitCommandLine(std::string_view commandLine);

// The path in double quotes when it contains a space, unchanged otherwise.
std::string QuoteSpaces(const std::string& path);

// How long a started process may run; zero: as long as it likes.
using RunTimeLimit = std::chrono::milliseconds;

// Starts `program` (a path, or a bare name searched on PATH) with `arguments` (argv[1...]),
// standard input, output and error on /dev/null, the current environment and directory.
// The child is reaped when it ends; nobody waits for it. With a time limit, a child still
// running when it has passed is killed (a tool stuck on a damaged or locked file would
// otherwise spin for as long as the user stays logged in). False when it could not be started.
bool StartProcess(const std::string& program, const std::vector<std::string>& arguments,
                  RunTimeLimit limit = {});

// Starts the commands (each the program and its arguments, as for StartProcess) one after
// another, each once the one before it has ended (or was killed at `limit`), whatever its
// outcome. The caller never waits: a thread of its own runs the chain with the environment as
// it is now. False when the chain could not be set going.
bool StartProcessesInOrder(std::vector<std::vector<std::string>> commands, RunTimeLimit limit = {});

// Splits `commandLine` and starts its first piece with the rest as arguments.
bool StartCommandLine(std::string_view commandLine);

// The shell's "open" verb with a hidden window: starts `program` with `parameters` split as a
// command line (SplitCommandLine), not waited for.
bool OpenHidden(const std::string& program, std::string_view parameters, RunTimeLimit limit = {});

// OpenHidden for each (program, parameters) pair, one after another (StartProcessesInOrder).
bool OpenHiddenInOrder(const std::vector<std::pair<std::string, std::string>>& programs,
                       RunTimeLimit limit = {});

// The full path of the first executable file named `name` in the folders of PATH; empty when
// there is none (or PATH is unset or empty).
std::string FindProgramOnPath(const std::string& name);

}  // namespace platform
