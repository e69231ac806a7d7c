// comhost as a deployer runs it: a copy of the program with the fake card library beside it (the
// module looks for the library beside the program), in a private HOME.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "login_session/fake_library.h"
#include "platform/file_helpers.h"
#include "platform/registry_store.h"
#include "support/temp_home.h"

namespace {

// One run of comhost: its exit code, or -1 when it could not be started or did not exit normally,
// and its standard output and error as text.
struct Outcome {
  int status;
  std::string out;
  std::string error;
};

class ComhostProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    // The program copy and the fake library as QORVPKCS11.dll share one folder, since the module
    // looks for the library beside the program.
    fs::copy_file(COMHOST_PATH, folder_.Path("comhost"));
    fs::create_symlink(FAKE_PKCS11_PATH, folder_.Path("QORVPKCS11.dll"));
  }

  Outcome Comhost(const std::string& arguments) {
    const std::string errors = folder_.Path("stderr");
    // Runs through the shell: the paths are quoted, the arguments are not so they split into
    // words, and standard error goes to a file read back after the run.
    const std::string command =
        "'" + folder_.Path("comhost") + "' " + arguments + " 2>'" + errors + "'";
    FILE* pipe = popen(command.c_str(), "r");
    Outcome run{-1, {}, {}};
    char buffer[1024];
    // fgets reads at most 1023 characters at a time; a longer line arrives in pieces appended in
    // order.
    while (pipe != nullptr && fgets(buffer, sizeof buffer, pipe) != nullptr) {
      run.out += buffer;
    }
    const int status = pipe != nullptr ? pclose(pipe) : -1;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const auto text = platform::ReadFileBytes(errors);
    run.error = text ? std::string(text->begin(), text->end()) : "";
    return run;
  }

  testing_support::TempHome home_;
  platform_test::ScopedEnvironment data_{"XDG_DATA_HOME", nullptr};
  platform_test::ScratchFolder folder_;
};

TEST_F(ComhostProgram, RegistersCallsByNameAndUnregisters) {
  const FakeLibrary library;
  const std::string module = std::string("'") + QUILLOMAT_PATH + "'";
  ASSERT_EQ(Comhost("register " + module).status, 0);

  const Outcome sign = Comhost("call Quillomat.Challenge sign 1234 challenge");
  EXPECT_EQ(sign.status, 0) << sign.error;
  EXPECT_TRUE(sign.out.starts_with("0,Fake card key,")) << sign.out;
  // 512 hex characters, a 256-byte signature, follow the label before the newline.
  EXPECT_EQ(sign.out.size(), std::string("0,Fake card key,\n").size() + 512);
  // The versioned name reaches the same class, and the wrong PIN gives the card's failure text.
  EXPECT_EQ(Comhost("call Quillomat.Challenge.1 sign 9999 challenge").out, "160,C_Login\n");

  const Outcome unknown = Comhost("call Quillomat.Challenge verify");
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.error, "comhost: GetIDsOfNames verify failed: 0x80020006\n");

  ASSERT_EQ(Comhost("unregister " + module).status, 0);
  const Outcome gone = Comhost("call Quillomat.Challenge sign 1234 challenge");
  EXPECT_EQ(gone.status, 1);
  EXPECT_EQ(gone.error, "comhost: creating Quillomat.Challenge failed: 0x800401F3\n");
  // Unregistering leaves only the CLSID key in the classes registry.
  EXPECT_EQ(platform::ReadClassesRegistry().SubKeyNames(""), std::vector<std::string>{"CLSID"});
}

TEST_F(ComhostProgram, WrongCommandLinesAndModulesFail) {
  // Each of these is a usage error: exit code 2 and the usage text first on standard error.
  for (const char* arguments : {"", "register", "call Quillomat.Challenge", "list x"}) {
    const Outcome run = Comhost(arguments);
    EXPECT_EQ(run.status, 2) << arguments;
    EXPECT_TRUE(run.error.starts_with("usage: comhost register <module>\n")) << arguments;
  }
  const Outcome missing = Comhost("register '" + folder_.Path("missing.dll") + "'");
  EXPECT_EQ(missing.status, 1);
  EXPECT_TRUE(missing.error.starts_with("comhost: cannot load ")) << missing.error;
  // A library that is no server: the fake card library has no DllRegisterServer.
  const Outcome notServer = Comhost(std::string("register '") + FAKE_PKCS11_PATH + "'");
  EXPECT_EQ(notServer.status, 1);
  EXPECT_EQ(notServer.error, "comhost: DllRegisterServer failed: 0x800401F9\n");
}

}  // namespace
