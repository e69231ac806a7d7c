// A SoftHSM token for tests, made by the project's token script and exposed to the login module
// as "QORVPKCS11.dll" beside the running test program.
#pragma once

#include <memory>
#include <string>

namespace platform_test {
class ScratchFolder;
}

namespace testing_support {

struct SoftHsmToken {
  bool skipped = false;  // the token tools are not installed and could not be
  std::string problem;   // why the token could not be made; empty when it was
};

// Runs `script` on `folder`, places its library link beside this program and points
// SOFTHSM2_CONF at the token's configuration.
SoftHsmToken MakeSoftHsmToken(const std::string& script, const std::string& folder);

// The token of one test suite: made in SetUpTestSuite, removed in TearDownTestSuite. A test's
// SetUp skips when skipReason() is set and fails when problem() is.
class SuiteSoftHsmToken {
 public:
  SuiteSoftHsmToken();
  ~SuiteSoftHsmToken();
  // `pin` is the user PIN the token gets; null for the script's default.
  void Make(const std::string& script, const char* pin = nullptr);
  void Remove();
  const std::string& skipReason() const { return skipReason_; }
  const std::string& problem() const { return problem_; }

 private:
  std::unique_ptr<platform_test::ScratchFolder> folder_;
  std::string skipReason_;
  std::string problem_;
};

}  // namespace testing_support
