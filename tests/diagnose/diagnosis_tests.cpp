// Each state the self-diagnosis reports, made for real: the line it gives, OK or what to do.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "agent/bridge/verification_list.h"
#include "agent/diagnose/browser_trust_check.h"
#include "agent/diagnose/card_library_check.h"
#include "agent/diagnose/endpoint_check.h"
#include "agent/diagnose/module_list_check.h"
#include "nss_database.h"
#include "platform/process_start.h"
#include "platform/scratch_folder.h"
#include "shell/frame_fixture.h"
#include "support/loopback.h"
#include "support/softhsm_token.h"
#include "tools/ostrabel_list/list_writer.h"

namespace fs = std::filesystem;

namespace {

using platform_test::ScopedEnvironment;

// Builds a path inside the source tree named by OSTRABEL_SOURCE_DIR, where the tests find the
// development certificates and keys.
std::string SourceFile(const std::string& path) {
  return std::string(std::getenv("OSTRABEL_SOURCE_DIR")) + "/" + path;
}

// Creates any missing parent folders first, so a case can write into a profile or program folder
// that does not exist yet. Binary mode keeps line ends such as "\r\n" exactly as given.
void WriteFile(const std::string& path, const std::string& content) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// The one line of `report` that mentions `part`; empty when none or several do.
std::string LineAbout(const DiagnosisReport& report, const std::string& part) {
  // found stays empty until the first match. A second match returns a message that starts with
  // neither "OK   " nor "FIX  ", so starts_with checks fail and equality checks print the clash.
  // For example, lines "OK a:1" and "FIX a:1" with part ":1" give "several lines mention :1".
  std::string found;
  for (const std::string& line : report.Lines()) {
    if (line.find(part) != std::string::npos) {
      if (!found.empty()) {
        return "several lines mention " + part;
      }
      found = line;
    }
  }
  return found;
}

// Joins every line with a trailing newline. It serves only as a failure message, so that a failed
// expectation prints the whole report.
std::string AllLines(const DiagnosisReport& report) {
  std::string all;
  for (const std::string& line : report.Lines()) {
    all += line + "\n";
  }
  return all;
}

// The endpoint: the real frame on a free port, a plain TCP listener, and nothing.
class EndpointDiagnosis : public FrameTest {
 protected:
  // The probe runs inside WithClient, the same wrapper the tests use for every client that talks
  // to the frame. 3000 is passed on as the probe's last argument.
  EndpointProbe Probe(int probedPort, const std::string& authority) {
    return WithClient([&] { return ProbeEndpoint(probedPort, authority, 3000); });
  }
};

TEST_F(EndpointDiagnosis, tellsTheAgentWithItsAuthorityFromEverythingElse) {
  FrameTest::SetUp();
  // A bare listening socket on a second free port. Connections complete into its backlog, but
  // nothing ever reads or writes, so no TLS handshake can finish there.
  const int plain = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int plainPort = testing_support::FindFreePortRun();
  const sockaddr_in address = testing_support::LoopbackAddress(plainPort);
  ASSERT_EQ(bind(plain, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(plain, 4), 0);  // accepts (the kernel does) and never speaks TLS
  // Taken after plainPort is bound and left unbound, for the case where nothing listens at all.
  const int freePort = testing_support::FindFreePortRun();

  const std::string authority = trust_test::DevelopmentAuthorityPath();
  // The development server's own certificate rather than the authority, so the agent's certificate
  // does not chain to it.
  const std::string leafOnly = SourceFile("agent/resources/dev/localhost.crt.pem");
  const struct {
    const char* name;
    int port;
    std::string authority;
    PortHolder state;
    bool chains;
  } cases[] = {
      {"agent, its authority", port, authority, PortHolder::kAgent, true},
      {"agent, another authority", port, leafOnly, PortHolder::kAgent, false},
      {"agent, no authority file", port, "/no/such/QORV.crt", PortHolder::kAgent, false},
      {"no TLS", plainPort, authority, PortHolder::kNoTls, false},
      {"nothing", freePort, authority, PortHolder::kNothingListens, false},
  };
  // Each case is a separate probe. On a chain mismatch, the probe's verifyError is printed with
  // the case name.
  for (const auto& c : cases) {
    const EndpointProbe probe = Probe(c.port, c.authority);
    EXPECT_EQ(probe.state, c.state) << c.name;
    EXPECT_EQ(probe.chainsToAuthority, c.chains) << c.name << ": " << probe.verifyError;
    // Only for the agent is verifyError tied to the outcome: it must be empty exactly when the
    // chain verifies.
    if (c.state == PortHolder::kAgent) {
      EXPECT_EQ(probe.verifyError.empty(), c.chains) << c.name;  // says why it does not chain
    }
  }
  close(plain);
}

TEST_F(EndpointDiagnosis, reportsEachPortAndWhatToDoWhenNoneHasTheAgent) {
  FrameTest::SetUp();
  const int freePort = testing_support::FindFreePortRun();
  const std::string authority = trust_test::DevelopmentAuthorityPath();

  DiagnosisReport found;
  // The comma operator gives the lambda an int result of 0 to hand back through WithClient. The
  // free port is listed first and the agent's port second.
  WithClient([&] { return CheckEndpoints(found, {freePort, port}, authority), 0; });
  // The report is still all OK even though one listed port has nothing on it: one port holding the
  // agent is enough, and the empty one adds no FIX line.
  EXPECT_TRUE(found.AllOk()) << AllLines(found);
  EXPECT_EQ(LineAbout(found, ":" + std::to_string(port)),
            "OK   the agent answers on https://127.0.0.1:" + std::to_string(port) +
                "/; its certificate chains to the installed authority " + authority);

  // With only the unused port listed, no agent answers, so the report must hold a FIX line that
  // says so.
  DiagnosisReport none;
  WithClient([&] { return CheckEndpoints(none, {freePort}, authority), 0; });
  EXPECT_FALSE(none.AllOk());
  EXPECT_TRUE(LineAbout(none, "no agent answers").starts_with("FIX  ")) << AllLines(none);
}

// Browser databases in a private HOME, read with the real certutil.
class BrowserTrustDiagnosis : public ::testing::Test {
 protected:
  // Every database here is made and read with certutil, so the test is skipped without it. The
  // authority is copied to data/QORV.crt, the folder that CheckBrowserTrust is given.
  void SetUp() override {
    if (!trust_test::HaveCertutil()) {
      GTEST_SKIP() << "certutil (libnss3-tools) is not installed";
    }
    fs::create_directories(dataFolder);
    fs::copy_file(trust_test::DevelopmentAuthorityPath(), dataFolder + "/QORV.crt");
  }

  // Profiles are created under the private HOME's .config/mozilla/firefox, one folder per case
  // name.
  std::string Profile(const std::string& name) const {
    return home.path() + "/.config/mozilla/firefox/" + name;
  }

  // Adds certificate under the nickname QORV_SSLCA, with the given trust flags, to the sql:
  // database in folder. A nonzero certutil status fails the test.
  void Import(const std::string& folder, const std::string& certificate, const std::string& flags) {
    int status = -1;
    trust_test::RunTool({"certutil", "-A", "-n", "QORV_SSLCA", "-t", flags, "-i", certificate, "-d",
                         "sql:" + folder},
                        &status);
    ASSERT_EQ(status, 0) << folder;
  }

  DiagnosisReport Diagnose() {
    DiagnosisReport report;
    CheckBrowserTrust(report, home.path(), dataFolder);
    return report;
  }

  testing_support::TempHome home;
  ScopedEnvironment noAllUsers{"ALLUSERSPROFILE", nullptr};
  ScopedEnvironment noXdgConfig{"XDG_CONFIG_HOME", nullptr};
  // Must stay declared after home, because members are initialized in declaration order and this
  // initializer reads home.path().
  std::string dataFolder = home.path() + "/data";
};

TEST_F(BrowserTrustDiagnosis, eachDatabaseStateGetsItsLine) {
  const std::string authority = trust_test::DevelopmentAuthorityPath();
  const std::string other = SourceFile("agent/resources/dev/localhost.crt.pem");
  const struct {
    const char* profile;
    std::function<void(const std::string&)> make;
    const char* line;  // what follows "Firefox profile <folder>"
  } cases[] = {
      {"trusted", [&](const std::string& p) { Import(p, authority, "CT,c,c"); },
       " trusts the authority (QORV_SSLCA, CT,c,c)"},
      {"missing", [](const std::string&) {},
       " lacks the authority QORV_SSLCA: restart DorvikaOstrabel"},
      {"weak", [&](const std::string& p) { Import(p, authority, "c,c,c"); },
       " has the authority with trust c,c,c, not CT,c,c: run certutil -M -n QORV_SSLCA -t "
       "CT,c,c -d sql:"},
      {"impostor", [&](const std::string& p) { Import(p, other, "CT,c,c"); },
       " holds another certificate as QORV_SSLCA: run certutil -D"},
      {"override", [](const std::string& p) { WriteFile(p + "/cert_override.txt", ""); },
       ": its cert_override.txt is empty, unreadable or no regular file"},
  };
  for (const auto& c : cases) {
    // Each profile gets a fresh NSS database and then its own state: trusted, untouched, weak
    // flags, a different certificate under the same nickname, or an empty cert_override.txt.
    ASSERT_TRUE(trust_test::MakeNssDatabase(Profile(c.profile)));
    c.make(Profile(c.profile));
  }
  // A shared database in ~/.pki/nssdb that trusts the authority, so its line is expected to be OK.
  ASSERT_TRUE(trust_test::MakeNssDatabase(home.path() + "/.pki/nssdb"));
  Import(home.path() + "/.pki/nssdb", authority, "CT,c,c");

  const DiagnosisReport report = Diagnose();

  EXPECT_EQ(LineAbout(report, "certutil: "),
            "OK   certutil: " + platform::FindProgramOnPath("certutil"));
  EXPECT_EQ(LineAbout(report, "authority certificate"),
            "OK   authority certificate: " + dataFolder + "/QORV.crt");
  for (const auto& c : cases) {
    const std::string line = LineAbout(report, Profile(c.profile));
    // Only the trusted profile expects an OK line. Every other case expects FIX, followed by the
    // same profile path and its own text.
    const bool ok = std::string(c.profile) == "trusted";
    EXPECT_TRUE(line.starts_with(std::string(ok ? "OK   " : "FIX  ") + "Firefox profile " +
                                 Profile(c.profile) + c.line))
        << c.profile << ": " << line;
  }
  EXPECT_TRUE(LineAbout(report, ".pki/nssdb").starts_with("OK   the shared NSS database"))
      << AllLines(report);
  // Only read: nothing was imported meanwhile.
  EXPECT_EQ(trust_test::TrustOf(Profile("missing")), "");
}

TEST_F(BrowserTrustDiagnosis, whatIsMissingAltogether) {
  const struct {
    const char* name;
    std::function<void()> make;
    const char* part;
    const char* line;
  } cases[] = {
      {"no profile", [] {}, "Firefox profile", "OK   no Firefox profile found"},
      {"no shared database", [] {}, ".pki/nssdb", "FIX  the shared NSS database "},
      {"no authority file", [this] { fs::remove(dataFolder + "/QORV.crt"); },
       "authority certificate", "FIX  the authority certificate "},
  };
  // The cases run in turn on one HOME, so each make's effects carry over. A fresh HOME has neither
  // profiles nor a shared database, so the first two need no setup; the third removes the
  // authority file.
  for (const auto& c : cases) {
    c.make();
    EXPECT_TRUE(LineAbout(Diagnose(), c.part).starts_with(c.line)) << c.name;
  }
  EXPECT_FALSE(fs::exists(home.path() + "/.pki"));  // the diagnosis made nothing

  fs::create_directories(home.path() + "/empty-bin");
  // PATH is narrowed to one empty folder, so no certutil can be found on it, although SetUp found
  // one on the normal PATH.
  ScopedEnvironment path("PATH", (home.path() + "/empty-bin").c_str());
  EXPECT_TRUE(LineAbout(Diagnose(), "certutil").starts_with("FIX  no certutil found"));
}

// The card library as the login module loads it: the SoftHSM token beside this program.
class CardLibraryDiagnosis : public ::testing::Test {
 protected:
  // The token is made once for the whole suite and removed after it. SetUp then skips each test if
  // making it gave a skip reason, and fails it if making it reported a problem.
  static void SetUpTestSuite() { token_.Make(MAKE_TOKEN_SCRIPT); }
  static void TearDownTestSuite() { token_.Remove(); }
  void SetUp() override {
    if (!token_.skipReason().empty()) {
      GTEST_SKIP() << token_.skipReason();
    }
    ASSERT_TRUE(token_.problem().empty()) << token_.problem();
  }
  static inline testing_support::SuiteSoftHsmToken token_;
};

TEST_F(CardLibraryDiagnosis, namesTheLibraryItsReadersAndCards) {
  DiagnosisReport report;
  CheckCardLibrary(report, "QORVPKCS11.dll");
  EXPECT_TRUE(report.AllOk()) << AllLines(report);
  EXPECT_TRUE(LineAbout(report, "card library: ").starts_with("OK   card library: /"))
      << AllLines(report);
  // The labels "first" and "second" and the blank card must each appear on exactly one line, and
  // that line must be an OK slot line.
  for (const char* label : {"\"first\"", "\"second\"", "a blank card"}) {
    EXPECT_TRUE(LineAbout(report, label).starts_with("OK   slot ")) << AllLines(report);
  }
}

TEST_F(CardLibraryDiagnosis, aMissingOrWrongLibraryIsReportedWithWhatToDo) {
  const std::pair<std::string, std::string> cases[] = {
      {"no-such-library.so", "FIX  the card library no-such-library.so is not beside the program"},
      {NOT_A_CARD_LIBRARY,
       "FIX  the card library " + std::string(NOT_A_CARD_LIBRARY) + " lacks PKCS#11 functions"},
  };
  for (const auto& [library, line] : cases) {
    DiagnosisReport report;
    CheckCardLibrary(report, library);
    // A library that cannot be used yields exactly one line, the FIX line, and no slot lines
    // follow it.
    ASSERT_EQ(report.Lines().size(), 1u) << AllLines(report);
    EXPECT_TRUE(report.Lines()[0].starts_with(line)) << report.Lines()[0];
  }
}

// The module list beside a program folder, signed with the development key.
class ModuleListDiagnosis : public ::testing::Test {
 protected:
  // Reads the development certificate and derives two values from it. salt_ comes from
  // CertificateSalt and is used to write module lines. salt is the SHA-256 digest of the
  // certificate and is handed to CheckModuleList.
  void SetUp() override {
    std::string error;
    ostrabel_list::Bytes certificate;
    ASSERT_TRUE(ostrabel_list::ReadFileBytes(SourceFile("agent/resources/dev/localhost.crt.der"),
                                             certificate, error))
        << error;
    ASSERT_TRUE(ostrabel_list::CertificateSalt(certificate, salt_, error)) << error;
    Sha256Digest(salt, certificate.data(), certificate.size());
  }

  // Writes plain as Ostrabel.ini in folder, signed with the development list-signing key. This is
  // what makes the "signed" case's list open with the built-in key.
  void Sign(const std::string& plain) {
    std::string error;
    ASSERT_TRUE(ostrabel_list::WriteSignedList(
        folder + "Ostrabel.ini", plain, SourceFile("agent/resources/dev/list-signing.key.pem"),
        error))
        << error;
  }

  // Builds the list line that ModuleLine makes for name and content under salt_, without any file
  // having to exist.
  std::string Listed(const std::string& name, const std::string& content) const {
    return ostrabel_list::ModuleLine(name, salt_,
                                     ostrabel_list::Bytes(content.begin(), content.end()));
  }

  platform_test::ScratchFolder scratch;
  std::string folder = scratch.path() + "/";
  ValueBuffer salt;
  ostrabel_list::Bytes salt_;
};

TEST_F(ModuleListDiagnosis, theListItsSignatureAndEachModuleFile) {
  const struct {
    const char* name;
    std::function<void()> make;
    std::vector<std::string> lines;  // each line's start, in order
  } cases[] = {
      {"no list", [] {}, {"FIX  the module list " + folder + "Ostrabel.ini is missing"}},
      {"not signed",
       [this] { WriteFile(folder + "Ostrabel.ini", "Quillomat.dll = 00.1\r\n"); },
       {"FIX  the module list " + folder + "Ostrabel.ini does not open with the key"}},
      {"signed",
       [this] {
         // Quillomat.dll gets exactly its listed content. DorVIKA.dll gets "card module, changed",
         // 20 bytes where "card module" (11 bytes) is listed. Absent.dll is listed but never
         // written.
         WriteFile(folder + "Quillomat.dll", "login module");
         WriteFile(folder + "DorVIKA.dll", "card module, changed");
         Sign(ostrabel_list::JoinLines({Listed("Quillomat.dll", "login module"),
                                        Listed("DorVIKA.dll", "card module"),
                                        Listed("Absent.dll", "x")}));
       },
       {"OK   the module list " + folder +
            "Ostrabel.ini opens with the built-in key and vouches for 3 module(s): "
            "Quillomat.dll, DorVIKA.dll, Absent.dll",
        "OK   " + folder + "Quillomat.dll matches the list",
        "FIX  " + folder + "DorVIKA.dll does not match the list (20 bytes, listed 11 bytes",
        "FIX  " + folder + "Absent.dll is listed but not installed"}},
  };
  // The cases run in order in one folder: first there is no list, then an unsigned list is
  // written, then the signed list overwrites it.
  for (const auto& c : cases) {
    c.make();
    DiagnosisReport report;
    // Each report line is matched by its start, in order. The count check comes first, so extra or
    // missing lines fail before any comparison.
    CheckModuleList(report, folder, salt);
    ASSERT_EQ(report.Lines().size(), c.lines.size()) << c.name << "\n" << AllLines(report);
    for (size_t i = 0; i < c.lines.size(); ++i) {
      EXPECT_TRUE(report.Lines()[i].starts_with(c.lines[i])) << c.name << ": " << report.Lines()[i];
    }
  }
}

}  // namespace
