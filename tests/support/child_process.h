// A program started by a test in its own process group, with its output in a file; the group is
// killed when the test ends, so helpers a browser starts go with it.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace testing_support {

class ChildProcess {
 public:
  // Runs argv[0] (searched on PATH) with standard output and error into `outputFile`.
  ChildProcess(const std::vector<std::string>& argv, const std::string& outputFile);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0; }
  bool Exited();

 private:
  pid_t pid_ = -1;
  bool exited_ = false;
};

// Headless Chromium with a new profile in `userDataDir`, then `extra` arguments. Without network,
// Chromium keeps trying to reach it unless told not to.
std::vector<std::string> HeadlessChromium(const std::string& userDataDir,
                                          const std::vector<std::string>& extra);

// The whole content of a text file; empty when it cannot be read.
std::string ReadText(const std::string& path);

}  // namespace testing_support
