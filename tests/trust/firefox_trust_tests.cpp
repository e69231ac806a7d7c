// The trust set-up with the real certutil on real profile databases in a private HOME.
#include "agent/trust/firefox_trust.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>

#include "agent/trust/firefox_profiles.h"
#include "nss_database.h"
#include "platform/process_start.h"
#include "platform/scratch_folder.h"
#include "support/temp_home.h"

namespace fs = std::filesystem;

namespace {

using ScopedVariable = platform_test::ScopedEnvironment;

// Returns nullopt for an unset variable, so the tests can tell that case apart from a variable set
// to an empty string.
std::optional<std::string> Variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

// Missing parent folders are made first; the binary stream writes the content byte for byte,
// including \r\n ends and empty text.
void WriteFile(const std::string& path, const std::string& content) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// One recorded program start: the program path and the argument string handed to the starter.
struct Start {
  std::string program;
  std::string parameters;
};

// Each test gets a private HOME, the three variables below unset and a data folder holding the
// authority certificate passed to the set-up.
class TrustTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!trust_test::HaveCertutil()) {
      GTEST_SKIP() << "certutil (libnss3-tools) is not installed";
    }
    fs::create_directories(dataFolder);
    fs::copy_file(trust_test::DevelopmentAuthorityPath(), dataFolder + "/QORV.crt");
  }

  // Runs the set-up, recording each start (a chain as its last step, the import) and starting
  // the tool for real, with a time limit as the agent does: a tool still running on a removed
  // test home is ended when the tests exit.
  void Import() {
    static constexpr platform::RunTimeLimit kLimit = std::chrono::seconds(60);
    ImportFirefoxTrust({[this](const std::string& program, std::string_view parameters) {
                          starts.push_back({program, std::string(parameters)});
                          return platform::OpenHidden(program, parameters, kLimit);
                        },
                        [this](const std::vector<std::pair<std::string, std::string>>& programs) {
                          chains.push_back(programs);
                          // A chain is also recorded by its last step alone in starts, so
                          // ImportedFolders sees the import that follows the creation step.
                          starts.push_back({programs.back().first, programs.back().second});
                          return platform::OpenHiddenInOrder(programs, kLimit);
                        },
                        dataFolder});
  }

  // The profiles that a start names after -d.
  std::set<std::string> ImportedFolders() const {
    std::set<std::string> folders;
    for (const Start& start : starts) {
      // The folder is the last piece of the split string, the value after -d. For the shared
      // database it keeps its sql: prefix, which ProfileImports matches when removing it.
      folders.insert(platform::SplitCommandLine(start.parameters).back());
    }
    return folders;
  }

  std::string Profiles() const { return home.path() + "/.mozilla/firefox"; }
  std::string Shared() const { return home.path() + "/.pki/nssdb"; }

  // The imports into Firefox profiles: every start but the shared database's.
  std::set<std::string> ProfileImports() const {
    std::set<std::string> folders = ImportedFolders();
    folders.erase("sql:" + Shared());
    return folders;
  }

  testing_support::TempHome home;
  // A null value stands for an unset variable, as the HOME case in
  // withoutHomeNothingStartsAndNothingIsMade reports; this keeps the host's settings from steering
  // the set-up.
  ScopedVariable noAllUsers{"ALLUSERSPROFILE", nullptr};
  ScopedVariable noXdgConfig{"XDG_CONFIG_HOME", nullptr};
  ScopedVariable noDbType{"NSS_DEFAULT_DB_TYPE", nullptr};
  // Declared after home, so home.path() is already set when this initializer runs; members are
  // built in declaration order.
  std::string dataFolder = home.path() + "/data";
  std::vector<Start> starts;
  std::vector<std::vector<std::pair<std::string, std::string>>> chains;
};

struct ProfileCase {
  const char* name;
  const char* overrideContent;  // nullptr: no cert_override.txt
  bool isProfile;               // holds a database
  bool imported;
};

TEST_F(TrustTest, importsIntoEveryProfileFolderExceptTheSkippedOnes) {
  // Hidden folders, folders without a database and profiles with an empty override file are
  // skipped, while a non-empty override keeps its profile. profiles.ini lists only x1.default-esr,
  // yet the unlisted folders must be imported as well.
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
  // No shared database exists, so it is made by a chain that also lands in starts: the four
  // imported cases give five starts.
  EXPECT_EQ(starts.size(), expected.size() + 1);  // and the shared database
  EXPECT_EQ(ProfileImports(), expected);
  // The variable is set to sql because profiles were found; the test without profiles shows it
  // stays unset otherwise.
  EXPECT_EQ(Variable("NSS_DEFAULT_DB_TYPE"), "sql");
  for (const std::string& folder : expected) {
    EXPECT_EQ(trust_test::WaitForTrust(folder), "CT,c,c") << folder;
  }
  // The skipped profiles that do hold a database must carry no trust for the authority.
  EXPECT_EQ(trust_test::TrustOf(Profiles() + "/.hidden"), "");
  EXPECT_EQ(trust_test::TrustOf(Profiles() + "/empty-override"), "");
}

TEST_F(TrustTest, startsCertutilWithTheImportCommand) {
  const std::string profile = Profiles() + "/x1.default";
  ASSERT_TRUE(trust_test::MakeNssDatabase(profile));

  ASSERT_TRUE(trust_test::MakeNssDatabase(Shared()));

  Import();

  // Both databases already exist, so no chain runs: one start for the profile first, then one for
  // the shared database.
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_EQ(starts[0].program, platform::FindProgramOnPath("certutil"));
  EXPECT_EQ(starts[0].parameters, "-A -n \"QORV_SSLCA\" -i \"" + dataFolder +
                                      "/QORV.crt\" -t \"CT,c,c\" -d \"" + profile + "\"");
}

TEST_F(TrustTest, profilesOfTheSnapAndFlatpakFirefoxToo) {
  // Profiles under the snap and flatpak home folders must be found even though no profiles.ini
  // lists them.
  const std::string snap = home.path() + "/snap/firefox/common/.mozilla/firefox/s.default";
  const std::string flatpak = home.path() + "/.var/app/org.mozilla.firefox/.mozilla/firefox/f.p";
  ASSERT_TRUE(trust_test::MakeNssDatabase(snap));
  ASSERT_TRUE(trust_test::MakeNssDatabase(flatpak));

  Import();

  EXPECT_EQ(ProfileImports(), (std::set<std::string>{snap, flatpak}));
  EXPECT_EQ(trust_test::WaitForTrust(snap), "CT,c,c");
  EXPECT_EQ(trust_test::WaitForTrust(flatpak), "CT,c,c");
}

TEST_F(TrustTest, withoutHomeNothingStartsAndNothingIsMade) {
  const std::string nowhere = home.path() + "/no-such-home";
  // Both an unset HOME and a HOME naming a missing folder must start nothing, leave the variable
  // unset and create no folder.
  for (const char* homeValue : {static_cast<const char*>(nullptr), nowhere.c_str()}) {
    ScopedVariable homeVariable("HOME", homeValue);
    Import();
    EXPECT_TRUE(starts.empty()) << (homeValue ? homeValue : "HOME unset");
    EXPECT_EQ(Variable("NSS_DEFAULT_DB_TYPE"), std::nullopt);
  }
  EXPECT_FALSE(fs::exists(nowhere));
}

TEST_F(TrustTest, withoutFirefoxOnlyTheSharedDatabaseIsImportedAndTheVariableStaysUnset) {
  Import();
  // Without profiles the shared database is still made and imported into, but NSS_DEFAULT_DB_TYPE
  // is set only when a profile was found.
  EXPECT_EQ(ImportedFolders(), std::set<std::string>{"sql:" + Shared()});
  EXPECT_EQ(Variable("NSS_DEFAULT_DB_TYPE"), std::nullopt);
}

TEST_F(TrustTest, withoutTheToolTheVariableIsSetAndNothingStarts) {
  ASSERT_TRUE(trust_test::MakeNssDatabase(Profiles() + "/x1.default"));
  fs::create_directories(home.path() + "/empty-bin");
  // PATH names an empty folder so certutil cannot be found. The variable is still set, because a
  // profile exists.
  ScopedVariable path("PATH", (home.path() + "/empty-bin").c_str());

  Import();

  EXPECT_TRUE(starts.empty());
  EXPECT_EQ(Variable("NSS_DEFAULT_DB_TYPE"), "sql");
  EXPECT_FALSE(fs::exists(home.path() + "/.pki"));  // nothing half made without the tool
}

// ALLUSERSPROFILE names the folder of the tool and the certificate; its tool comes first.
TEST_F(TrustTest, takesToolAndCertificateFromTheAllUsersNssFolder) {
  const std::string nss = home.path() + "/all users/Mozilla/nss";
  fs::create_directories(nss);
  // The all-users certutil is a link to the real tool, so it runs, but its path differs from the
  // one on PATH, which shows which tool was picked. Removing the data-folder certificate leaves
  // only the all-users one to use.
  fs::create_symlink(platform::FindProgramOnPath("certutil"), nss + "/certutil");
  fs::copy_file(trust_test::DevelopmentAuthorityPath(), nss + "/QORV.crt");
  fs::remove(dataFolder + "/QORV.crt");
  const std::string profile = Profiles() + "/x1.default";
  ASSERT_TRUE(trust_test::MakeNssDatabase(profile));
  ScopedVariable allUsers("ALLUSERSPROFILE", (home.path() + "/all users").c_str());

  Import();

  ASSERT_EQ(starts.size(), 2u);  // the profile and the shared database
  EXPECT_EQ(starts[0].program, nss + "/certutil");
  // Piece 4 is the value after -i, counting -A, -n, the name and -i as pieces 0 to 3.
  EXPECT_EQ(platform::SplitCommandLine(starts[0].parameters)[4], nss + "/QORV.crt");
  EXPECT_EQ(trust_test::WaitForTrust(profile), "CT,c,c");
}

TEST_F(TrustTest, importsIntoTheSharedNssDatabaseWhenItExists) {
  ASSERT_TRUE(trust_test::MakeNssDatabase(Shared()));

  Import();

  // An existing shared database needs no creation step, so no chain runs.
  EXPECT_TRUE(chains.empty());
  EXPECT_EQ(ImportedFolders(), std::set<std::string>{"sql:" + Shared()});
  EXPECT_EQ(trust_test::WaitForTrust(Shared()), "CT,c,c");
}

// As Chromium would make it: private folders, an SQL database that opens without a password.
TEST_F(TrustTest, makesTheMissingSharedDatabaseThenImportsIntoIt) {
  // Runs once with no .pki at all and once with an empty nssdb folder; in both runs a two-step
  // chain must turn it into a database.
  for (const bool emptyFolderThere : {false, true}) {
    SCOPED_TRACE(emptyFolderThere ? "empty folder there" : "no .pki");
    fs::remove_all(home.path() + "/.pki");
    chains.clear();
    if (emptyFolderThere) {
      fs::create_directories(Shared());
    }

    Import();

    ASSERT_EQ(chains.size(), 1u);
    ASSERT_EQ(chains[0].size(), 2u);
    // The first chain step creates the SQL database with an empty password; the second is the
    // import.
    EXPECT_EQ(chains[0][0].second, "-N -d \"sql:" + Shared() + "\" --empty-password");
    EXPECT_EQ(trust_test::WaitForTrust(Shared()), "CT,c,c");
    EXPECT_TRUE(fs::exists(Shared() + "/cert9.db"));
    // Modes are checked only when the set-up made the folders itself, since folders made here by
    // create_directories follow the process umask.
    if (!emptyFolderThere) {
      for (const std::string& folder : {home.path() + "/.pki", Shared()}) {
        EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all)
            << folder;
      }
    }
  }
}

// Current Firefox makes its profiles under $XDG_CONFIG_HOME (default ~/.config) and lists them
// in profiles.ini; older ones under ~/.mozilla; a profile may live anywhere profiles.ini says.
TEST_F(TrustTest, findsEveryProfileOnceWhereverFirefoxKeepsIt) {
  const std::string config = home.path() + "/.config/mozilla/firefox";
  const std::string xdg = home.path() + "/xdg/mozilla/firefox";
  const std::string elsewhere = home.path() + "/elsewhere/abs.profile";
  for (const std::string& profile : {config + "/a.default-esr", Profiles() + "/old.default",
                                     xdg + "/x.default", elsewhere, config + "/listed-only/deep"}) {
    ASSERT_TRUE(trust_test::MakeNssDatabase(profile)) << profile;
  }
  // The link in the older profiles folder points at a profile under .config, so one profile is
  // reachable by two paths and must be imported once.
  fs::create_directory_symlink(config + "/a.default-esr", Profiles() + "/same-as-a");
  // The file mixes \r\n and \n line ends and has an absolute path, a nested relative path, a
  // listed path with no folder behind it, and an install section that is not a profile.
  WriteFile(config + "/profiles.ini",
            "[Profile1]\r\nName=default\r\nIsRelative=1\r\nPath=a.default-esr\r\n\r\n"
            "[Profile0]\nIsRelative=0\nPath=" +
                elsewhere +
                "\n\n"
                "[Profile2]\nPath=listed-only/deep\n\n"
                "[Profile3]\nPath=not-made-yet\n\n"
                "[Install4F96D1932A9F858E]\nDefault=ghost.install\n");

  // With XDG_CONFIG_HOME unset or relative, the .config profiles are read, same-as-a drops out as
  // a duplicate of a.default-esr, and not-made-yet is absent because no folder exists.
  const std::pair<const char*, std::set<std::string>> cases[] = {
      {nullptr,
       {config + "/a.default-esr", Profiles() + "/old.default", elsewhere,
        config + "/listed-only/deep"}},
      {"relative/ignored",
       {config + "/a.default-esr", Profiles() + "/old.default", elsewhere,
        config + "/listed-only/deep"}},
      // Not read from ~/.config now, the profile is still found through its link.
      {"xdg", {xdg + "/x.default", Profiles() + "/old.default", Profiles() + "/same-as-a"}},
  };
  for (const auto& [xdgValue, expected] : cases) {
    SCOPED_TRACE(xdgValue ? xdgValue : "XDG_CONFIG_HOME unset");
    // A value starting with x becomes the absolute xdg folder inside HOME; any other value is used
    // as given.
    const std::string value =
        xdgValue == nullptr ? "" : (xdgValue[0] == 'x' ? home.path() + "/xdg" : xdgValue);
    ScopedVariable xdgVariable("XDG_CONFIG_HOME", xdgValue ? value.c_str() : nullptr);
    starts.clear();
    Import();
    EXPECT_EQ(ProfileImports(), expected);
  }
  EXPECT_EQ(trust_test::WaitForTrust(config + "/a.default-esr"), "CT,c,c");
  EXPECT_EQ(trust_test::WaitForTrust(elsewhere), "CT,c,c");
}

// A relative Path is joined to the base with a slash even when it begins with one, giving
// /f//looks/absolute. Only Profile sections count, and a section without Path adds nothing.
TEST(ProfilesIni, listsTheProfileSectionsPaths) {
  const struct {
    const char* text;
    std::vector<std::string> listed;
  } cases[] = {
      {"[Profile0]\nPath=a.b\n", {"/f/a.b"}},
      {"[Profile0]\r\nIsRelative=0\r\nPath=/abs/p\r\n", {"/abs/p"}},
      {"[Profile0]\nPath=/looks/absolute\nIsRelative=1\n", {"/f//looks/absolute"}},
      {"[General]\nPath=x\n[Install1]\nDefault=y\nPath=z\n", {}},
      {"[Profile0]\nName=no path\n[Profile1]\nPath=b\n", {"/f/b"}},
      {"", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ProfilesListedIn(c.text, "/f"), c.listed) << c.text;
  }
}

// The override file is looked at only when it is a regular file; start-up never waits on it.
TEST_F(TrustTest, anOverrideFileThatIsNoRegularFileSkipsTheProfileWithoutWaiting) {
  // A 3 MiB regular file reached through a link must still keep its profile, however large it is.
  const std::string big = home.path() + "/big-override";
  WriteFile(big, std::string(size_t{3} * 1024 * 1024, 'x'));
  // This fifo is the target for the link-to-fifo case; opening a fifo for reading with no writer
  // would block.
  ASSERT_EQ(mkfifo((home.path() + "/fifo").c_str(), 0600), 0);
  const struct {
    const char* name;
    std::function<void(const std::string&)> make;
    bool imported;
  } cases[] = {
      {"fifo", [](const std::string& f) { ASSERT_EQ(mkfifo(f.c_str(), 0600), 0); }, false},
      {"link-to-fifo",
       [this](const std::string& f) { fs::create_symlink(home.path() + "/fifo", f); }, false},
      {"link-to-device", [](const std::string& f) { fs::create_symlink("/dev/zero", f); }, false},
      {"dangling-link", [](const std::string& f) { fs::create_symlink("/no/such/file", f); },
       false},
      {"folder", [](const std::string& f) { fs::create_directory(f); }, false},
      {"link-to-big-file", [&big](const std::string& f) { fs::create_symlink(big, f); }, true},
  };
  std::set<std::string> expected;
  for (const auto& c : cases) {
    const std::string profile = Profiles() + "/" + c.name;
    ASSERT_TRUE(trust_test::MakeNssDatabase(profile));
    c.make(profile + "/cert_override.txt");
    if (c.imported) {
      expected.insert(profile);
    }
  }

  const auto begin = std::chrono::steady_clock::now();
  Import();
  // Blocking on a fifo or reading /dev/zero to its end would keep the set-up far past this limit.
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(2));

  EXPECT_EQ(ProfileImports(), expected);
}

}  // namespace
