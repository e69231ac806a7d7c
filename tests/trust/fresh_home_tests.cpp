// Browsers on a fresh HOME that make their own profiles: Firefox ESR makes its default profile in
// a first run of its own, Chromium starts without ~/.pki. Then the agent starts, and the demo page
// signs in with each browser's own trust, no exception clicked.
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "bridge/bridge_fixture.h"
#include "marionette_client.h"
#include "nss_database.h"
#include "pin_dialog_watch.h"
#include "platform/file_helpers.h"
#include "platform/process_start.h"
#include "platform/scratch_folder.h"
#include "support/child_process.h"
#include "support/loopback.h"
#include "support/softhsm_token.h"

namespace fs = std::filesystem;

namespace {

using testing_support::ChildProcess;
using testing_support::ReadText;

constexpr int kBrowserTimeoutMs = 120000;
// Letters, so that no hexadecimal signature or time stamp in the log can contain it by chance.
constexpr const char* kPin = "pin-Fr3sh";

// The page's verdict: its data-result, "|", its text; empty while the page has none.
constexpr const char* kVerdictScript =
    "const v = document.getElementById('verdict');"
    "return v ? (v.dataset.result || '') + '|' + v.textContent : '';";

bool VerdictDone(const std::string& verdict) {
  return !verdict.empty() && !verdict.starts_with("|") && !verdict.starts_with("running|");
}

class FreshHomeSignIn : public bridge_test::BridgeTest {
 protected:
  static void SetUpTestSuite() { token_.Make(MAKE_TOKEN_SCRIPT, kPin); }
  static void TearDownTestSuite() { token_.Remove(); }

  void SetUp() override {
    if (!token_.skipReason().empty()) {
      GTEST_SKIP() << token_.skipReason();
    }
    ASSERT_TRUE(token_.problem().empty()) << token_.problem();
    if (!trust_test::HaveCertutil()) {
      GTEST_SKIP() << "certutil (libnss3-tools) is not installed";
    }
    for (const int agentPort : {64001, 64002, 64003}) {
      if (!testing_support::PortIsFree(agentPort)) {
        GTEST_SKIP() << "port " << agentPort << " is in use on this machine";
      }
    }
  }

  void SkipWithout(const char* browser) {
    if (platform::FindProgramOnPath(browser).empty()) {
      GTEST_SKIP() << browser << " is not installed";
    }
  }

  // The agent's frame on its first port with both modules listed; the authority comes from the
  // all-users NSS folder, as no installed data folder is near the test program.
  void StartAgent() {
    const std::string allUsers = home.path() + "/all users";
    fs::create_directories(allUsers + "/Mozilla/nss");
    fs::copy_file(trust_test::DevelopmentAuthorityPath(), allUsers + "/Mozilla/nss/QORV.crt");
    allUsers_.emplace("ALLUSERSPROFILE", allUsers.c_str());
    listenPort = 64001;
    BridgeTest::SetUp();
    InstallModules(true);
  }

  // The demo page served over plain HTTP; its address with the sign-in fragment.
  std::string ServePage() {
    const int pagePort = testing_support::FindFreePortRun();
    pageServer_.emplace(
        std::vector<std::string>{PAGE_SERVER_PATH, WEB_PAGE_FOLDER, std::to_string(pagePort)},
        home.path() + "/server.out");
    EXPECT_TRUE(testing_support::RunEventsUntil(
        [&] { return ReadText(home.path() + "/server.out").starts_with("http://"); }, 10000));
    return "http://127.0.0.1:" + std::to_string(pagePort) + "/index.html#auto&pin=" + kPin;
  }

  bool Logged(const std::string& part) const {
    for (const std::string& line : LogFrom()) {
      if (line.find(part) != std::string::npos) {
        return true;
      }
    }
    return false;
  }

  // Every call of the sign-in reached the agent over TLS, and the PIN is in no log line.
  void ExpectTheSignInReachedTheAgent() {
    EXPECT_FALSE(LoggedValue("SSL cipher").empty());
    for (const char* call : {"GET /?InitDLL=Quillomat", "GET /?ExecMethod=sign&DLLToken=",
                             "GET /?ExecMethod=getKey&DLLToken="}) {
      EXPECT_TRUE(Logged("SSL_read() Data = " + std::string(call))) << call;
    }
    for (const std::string& line : LogFrom()) {
      EXPECT_EQ(line.find(kPin), std::string::npos) << line;
    }
  }

  login_test::PinDialogWatch dialog;
  std::optional<platform_test::ScopedEnvironment> allUsers_;
  std::optional<ChildProcess> pageServer_;
  static inline testing_support::SuiteSoftHsmToken token_;
};

// Where current Firefox makes its profiles when XDG_CONFIG_HOME is unset.
std::string FirefoxConfigFolder(const std::string& home) {
  return home + "/.config/mozilla/firefox";
}

TEST_F(FreshHomeSignIn, firefoxMakesItsOwnProfileAndThePageSignsInThroughIt) {
  SkipWithout("firefox-esr");
  platform_test::ScopedEnvironment noXdgConfig("XDG_CONFIG_HOME", nullptr);
  {
    ChildProcess firstRun({"firefox-esr", "--headless", "--screenshot",
                           home.path() + "/first-run.png", "about:blank"},
                          home.path() + "/first-run.out");
    ASSERT_TRUE(
        testing_support::RunEventsUntil([&] { return firstRun.Exited(); }, kBrowserTimeoutMs));
  }
  const std::string folder = FirefoxConfigFolder(home.path());
  ASSERT_TRUE(platform::PathExists(folder + "/profiles.ini")) << "no profile under " << folder;
  EXPECT_FALSE(platform::PathExists(home.path() + "/.mozilla/firefox"));
  // Firefox's remote control, on a port of its choosing, is the only thing added to its profiles.
  for (const std::string& name : platform::FindFiles(folder, "*")) {
    if (platform::PathExists(folder + "/" + name + "/times.json")) {
      std::ofstream(folder + "/" + name + "/user.js") << "user_pref(\"marionette.port\", 0);\n";
    }
  }

  StartAgent();
  const std::string page = ServePage();
  ChildProcess firefox({"firefox-esr", "--headless", "--marionette"}, home.path() + "/firefox.out");
  dialog.Answer(QString::fromLatin1(kPin));  // getKey's PIN prompt

  struct Outcome {
    std::string profile;
    std::string verdict;
    std::string agent;
  };
  const Outcome outcome = WithClient(
      [&] {
        Outcome result;
        trust_test::MarionetteClient client;
        for (int waited = 0; waited < 60000; waited += 200) {
          for (const std::string& name : platform::FindFiles(folder, "*")) {
            const int marionettePort = trust_test::MarionettePortOf(folder + "/" + name);
            if (marionettePort > 0 && client.Connect(marionettePort)) {
              result.profile = folder + "/" + name;
              waited = 60000;
              break;
            }
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        if (result.profile.empty() || client.Command("WebDriver:NewSession", "{}").empty()) {
          return result;
        }
        client.Command("WebDriver:Navigate", "{\"url\":" + trust_test::JsonString(page) + "}");
        for (int waited = 0; waited < 90000 && !VerdictDone(result.verdict); waited += 500) {
          std::this_thread::sleep_for(std::chrono::milliseconds(500));
          result.verdict = client.RunScript(kVerdictScript);
        }
        result.agent = client.RunScript("return document.getElementById('agent').textContent;");
        client.Command("Marionette:Quit", "{}");
        return result;
      },
      180000);

  ASSERT_FALSE(outcome.profile.empty()) << "Firefox's remote control did not answer";
  // The profile Firefox runs with is the one it made, and the agent's import reached it.
  EXPECT_EQ(trust_test::TrustOf(outcome.profile), "CT,c,c") << outcome.profile;
  EXPECT_TRUE(outcome.verdict.starts_with("verified|")) << outcome.verdict;
  EXPECT_EQ(outcome.agent, "https://127.0.0.1:64001/");
  ExpectTheSignInReachedTheAgent();
}

TEST_F(FreshHomeSignIn, chromiumWithoutASharedDatabaseTrustsTheAgentItStarted) {
  SkipWithout("chromium");
  ASSERT_FALSE(platform::PathExists(home.path() + "/.pki"));
  StartAgent();
  ASSERT_EQ(trust_test::WaitForTrust(home.path() + "/.pki/nssdb"), "CT,c,c");

  const std::string page = ServePage();
  dialog.Answer(QString::fromLatin1(kPin));
  // The virtual time budget makes Chromium dump the page only once the page's calls have ended.
  ChildProcess chromium(
      testing_support::HeadlessChromium(home.path() + "/chromium",
                                        {"--virtual-time-budget=60000", "--dump-dom", page}),
      home.path() + "/page.html");
  ASSERT_TRUE(
      testing_support::RunEventsUntil([&] { return chromium.Exited(); }, kBrowserTimeoutMs));
  const std::string dom = ReadText(home.path() + "/page.html");
  EXPECT_NE(dom.find("<p id=\"verdict\" data-result=\"verified\">"), std::string::npos) << dom;
  ExpectTheSignInReachedTheAgent();
}

}  // namespace
