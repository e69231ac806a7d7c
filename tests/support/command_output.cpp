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

}  // namespace testing_support
