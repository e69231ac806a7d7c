// The trust set-up with the real certutil on real profile databases in a private HOME.
#include "agent/trust/firefox_trust.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>

#include "nss_database.h"
#include "platform/process_start.h"
#include "platform/scratch_folder.h"
#include "support/temp_home.h"

namespace fs = std::filesystem;

namespace {

using ScopedVariable = platform_test::ScopedEnvironment;

std::optional<std::string> Variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

void WriteFile(const std::string& path, const std::string& content) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

struct Start {
  std::string program;
  std::string parameters;
};

class TrustTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!trust_test::HaveCertutil()) {
      GTEST_SKIP() << "certutil (libnss3-tools) is not installed";
    }
    fs::create_directories(dataFolder);
    fs::copy_file(trust_test::DevelopmentAuthorityPath(), dataFolder + "/QORV.crt");
  }

  // Runs the set-up, recording each start and starting the tool for real.
  void Import() {
    ImportFirefoxTrust({[this](const std::string& program, std::string_view parameters) {
                          starts.push_back({program, std::string(parameters)});
                          return platform::OpenHidden(program, parameters);
                        },
                        dataFolder});
  }

  // The profiles that a start names after -d.
  std::set<std::string> ImportedFolders() const {
    std::set<std::string> folders;
    for (const Start& start : starts) {
      folders.insert(platform::SplitCommandLine(start.parameters).back());
    }
    return folders;
  }

  std::string Profiles() const { return home.path() + "/.mozilla/firefox"; }

  testing_support::TempHome home;
  ScopedVariable noAllUsers{"ALLUSERSPROFILE", nullptr};
  ScopedVariable noDbType{"NSS_DEFAULT_DB_TYPE", nullptr};
  std::string dataFolder = home.path() + "/data";
  std::vector<Start> starts;
};

struct ProfileCase {
  const char* name;
  const char* overrideContent;  // nullptr: no cert_override.txt
  bool isProfile;               // holds a database
  bool imported;
};

TEST_F(TrustTest, importsIntoEveryProfileFolderExceptTheSkippedOnes) {
  const ProfileCase cases[] = {
      {"x1.default-esr", nullptr, true, true},
      {"with space", nullptr, true, true},
      {R"(odd "name" \)", nullptr, true, true},
      {".hidden", nullptr, true, false},
      {"Crash Reports", nullptr, false, false},
      {"empty-override", "", true, false},
      {"kept-override", "127.0.0.1:64001\tOID.2.16.840.1.101.3.4.2.1\tAB:CD\n", true, true},
  };
  for (const ProfileCase& c : cases) {
    const std::string folder = Profiles() + "/" + c.name;
    fs::create_directories(folder);
    if (c.isProfile) {
      ASSERT_TRUE(trust_test::MakeNssDatabase(folder)) << c.name;
    }
    if (c.overrideContent) {
      WriteFile(folder + "/cert_override.txt", c.overrideContent);
    }
  }
  WriteFile(Profiles() + "/profiles.ini", "[Profile0]\nPath=x1.default-esr\n");

  Import();

  std::set<std::string> expected;
  for (const ProfileCase& c : cases) {
    if (c.imported) {
      expected.insert(Profiles() + "/" + c.name);
    }
  }
  EXPECT_EQ(starts.size(), expected.size());
  EXPECT_EQ(ImportedFolders(), expected);
  EXPECT_EQ(Variable("NSS_DEFAULT_DB_TYPE"), "sql");
  for (const std::string& folder : expected) {
    EXPECT_EQ(trust_test::WaitForTrust(folder), "CT,c,c") << folder;
  }
  EXPECT_EQ(trust_test::TrustOf(Profiles() + "/.hidden"), "");
  EXPECT_EQ(trust_test::TrustOf(Profiles() + "/empty-override"), "");
}

TEST_F(TrustTest, startsCertutilWithTheImportCommand) {
  const std::string profile = Profiles() + "/x1.default";
  ASSERT_TRUE(trust_test::MakeNssDatabase(profile));

  Import();

  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].program, platform::FindProgramOnPath("certutil"));
  EXPECT_EQ(starts[0].parameters, "-A -n \"QORV_SSLCA\" -i \"" + dataFolder +
                                      "/QORV.crt\" -t \"CT,c,c\" -d \"" + profile + "\"");
}

TEST_F(TrustTest, profilesOfTheSnapAndFlatpakFirefoxToo) {
  const std::string snap = home.path() + "/snap/firefox/common/.mozilla/firefox/s.default";
  const std::string flatpak = home.path() + "/.var/app/org.mozilla.firefox/.mozilla/firefox/f.p";
  ASSERT_TRUE(trust_test::MakeNssDatabase(snap));
  ASSERT_TRUE(trust_test::MakeNssDatabase(flatpak));

  Import();

  EXPECT_EQ(ImportedFolders(), (std::set<std::string>{snap, flatpak}));
  EXPECT_EQ(trust_test::WaitForTrust(snap), "CT,c,c");
  EXPECT_EQ(trust_test::WaitForTrust(flatpak), "CT,c,c");
}

TEST_F(TrustTest, withoutHomeOrProfilesFolderNothingStartsAndTheVariableStaysUnset) {
  const std::string nowhere = home.path() + "/no-such-home";
  for (const char* homeValue : {static_cast<const char*>(nullptr), nowhere.c_str()}) {
    ScopedVariable homeVariable("HOME", homeValue);
    Import();
    EXPECT_TRUE(starts.empty()) << (homeValue ? homeValue : "HOME unset");
    EXPECT_EQ(Variable("NSS_DEFAULT_DB_TYPE"), std::nullopt);
  }
}

TEST_F(TrustTest, withoutTheToolTheVariableIsSetAndNothingStarts) {
  ASSERT_TRUE(trust_test::MakeNssDatabase(Profiles() + "/x1.default"));
  fs::create_directories(home.path() + "/empty-bin");
  ScopedVariable path("PATH", (home.path() + "/empty-bin").c_str());

  Import();

  EXPECT_TRUE(starts.empty());
  EXPECT_EQ(Variable("NSS_DEFAULT_DB_TYPE"), "sql");
}

// ALLUSERSPROFILE names the folder of the tool and the certificate; its tool comes first.
TEST_F(TrustTest, takesToolAndCertificateFromTheAllUsersNssFolder) {
  const std::string nss = home.path() + "/all users/Mozilla/nss";
  fs::create_directories(nss);
  fs::create_symlink(platform::FindProgramOnPath("certutil"), nss + "/certutil");
  fs::copy_file(trust_test::DevelopmentAuthorityPath(), nss + "/QORV.crt");
  fs::remove(dataFolder + "/QORV.crt");
  const std::string profile = Profiles() + "/x1.default";
  ASSERT_TRUE(trust_test::MakeNssDatabase(profile));
  ScopedVariable allUsers("ALLUSERSPROFILE", (home.path() + "/all users").c_str());

  Import();

  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].program, nss + "/certutil");
  EXPECT_EQ(platform::SplitCommandLine(starts[0].parameters)[4], nss + "/QORV.crt");
  EXPECT_EQ(trust_test::WaitForTrust(profile), "CT,c,c");
}

TEST_F(TrustTest, importsIntoTheSharedNssDatabaseWhenItExists) {
  const std::string shared = home.path() + "/.pki/nssdb";
  ASSERT_TRUE(trust_test::MakeNssDatabase(shared));

  Import();

  EXPECT_EQ(ImportedFolders(), std::set<std::string>{"sql:" + shared});
  EXPECT_EQ(trust_test::WaitForTrust(shared), "CT,c,c");
  // No Firefox here: the variable is left alone.
  EXPECT_EQ(Variable("NSS_DEFAULT_DB_TYPE"), std::nullopt);
}

}  // namespace
