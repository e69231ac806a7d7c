/*
 * Makes a test token by running the token script on a folder and reading the library folder from
 * the script's last output line. It links that library beside the test program under a fixed name
 * and points SOFTHSM2_CONF at the folder's configuration. SuiteSoftHsmToken keeps the scratch
 * folder alive from Make until Remove, and sorts the outcome into either a skip reason or a
 * problem.
 */
#include "softhsm_token.h"

#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/program_path.h"
#include "platform/scratch_folder.h"

namespace testing_support {

namespace {

// Points "QORVPKCS11.dll" beside this program at `target`; by rename, so test processes of this
// program running at once never see the link missing.
bool PlaceBesideProgram(const std::filesystem::path& target) {
  const std::string link = platform::ProgramFolder() + "QORVPKCS11.dll";
  // The process id keeps each process's temporary link name apart from the others. A leftover link
  // with the same name is unlinked first so that symlink does not fail on it.
  const std::string fresh = link + "." + std::to_string(getpid());
  unlink(fresh.c_str());
  return symlink(target.c_str(), fresh.c_str()) == 0 && rename(fresh.c_str(), link.c_str()) == 0;
}

}  // namespace

SoftHsmToken MakeSoftHsmToken(const std::string& script, const std::string& folder) {
  SoftHsmToken token;
  const std::string command = script + " '" + folder + "'";
  FILE* pipe = popen(command.c_str(), "r");
  std::string output;
  char buffer[512];
  while (pipe != nullptr && fgets(buffer, sizeof buffer, pipe) != nullptr) {
    output += buffer;
  }
  const int status = pipe != nullptr ? pclose(pipe) : -1;
  // If popen failed, the status is -1, which WIFEXITED rejects, so that case falls through to the
  // failure branch below.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 77) {
    token.skipped = true;
    token.problem = "SoftHSM or pkcs11-tool is not installed and could not be";
    return token;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || output.empty()) {
    token.problem = command + " failed";
    return token;
  }
  output.pop_back();  // the newline after the folder
  // When the output has a single line, rfind returns npos and npos + 1 wraps to 0, so the whole
  // output is taken as the folder.
  const std::string libraryFolder = output.substr(output.rfind('\n') + 1);
  std::error_code error;
  const auto library = std::filesystem::canonical(libraryFolder + "/QORVPKCS11.dll", error);
  if (error || !PlaceBesideProgram(library)) {
    token.problem = "cannot place " + libraryFolder + "/QORVPKCS11.dll beside the test program";
    return token;
  }
  setenv("SOFTHSM2_CONF", (folder + "/softhsm2.conf").c_str(), 1);
  return token;
}

SuiteSoftHsmToken::SuiteSoftHsmToken() = default;
SuiteSoftHsmToken::~SuiteSoftHsmToken() = default;

void SuiteSoftHsmToken::Make(const std::string& script, const char* pin) {
  folder_ = std::make_unique<platform_test::ScratchFolder>();
  if (pin != nullptr) {
    setenv("QUILLOMAT_TOKEN_PIN", pin, 1);
  }
  const SoftHsmToken token = MakeSoftHsmToken(script, folder_->path());
  // The PIN stays in the environment only while the script runs, so later tests and their child
  // processes do not inherit it.
  unsetenv("QUILLOMAT_TOKEN_PIN");
  skipReason_ = token.skipped ? token.problem : "";
  problem_ = token.skipped ? "" : token.problem;
}

void SuiteSoftHsmToken::Remove() {
  unsetenv("SOFTHSM2_CONF");
  folder_.reset();
}

}  // namespace testing_support
