/*
 * Runs a shell command through popen and collects everything it writes to standard output, either
 * whole or split into lines with their \n or \r\n ends removed; a command that cannot be started
 * yields empty output.
 */
#include "command_output.h"

#include <cstdio>

namespace testing_support {

std::string CommandOutput(const std::string& command) {
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) {
      output.append(chunk, n);
    }
    pclose(pipe);
  }
  return output;
}

std::vector<std::string> CommandOutputLines(const std::string& command) {
  std::vector<std::string> lines;
  const std::string output = CommandOutput(command);
  size_t start = 0;
  // A final newline ends the loop without adding an empty last line: "a\nb\n" gives {"a", "b"},
  // while "a\n\nb" keeps its empty middle line.
  while (start < output.size()) {
    size_t end = output.find('\n', start);
    if (end == std::string::npos) {
      end = output.size();
    }
    std::string line = output.substr(start, end - start);
    if (line.ends_with('\r')) {
      line.pop_back();
    }
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

}  // namespace testing_support
