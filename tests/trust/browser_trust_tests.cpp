// Real browsers, headless, against the in-process frame: with the authority imported at start the
// TLS handshake completes and the request reaches the agent; without it the browser refuses.

#include <filesystem>
#include <optional>

#include "nss_database.h"
#include "platform/process_start.h"
#include "platform/scratch_folder.h"
#include "shell/frame_fixture.h"
#include "support/child_process.h"

namespace fs = std::filesystem;

namespace {

constexpr int kBrowserTimeoutMs = 120000;

using Browser = testing_support::ChildProcess;
using testing_support::ReadText;

// The frame is made after the test has laid out the browser's databases, so that its start-up
// import (or the lack of it) is what the browser meets.
class BrowserTrustTest : public FrameTest {
 protected:
  void SetUp() override {
    if (!trust_test::HaveCertutil()) {
      GTEST_SKIP() << "certutil (libnss3-tools) is not installed";
    }
    // The authority comes from the all-users NSS folder; certutil from PATH.
    const std::string allUsers = home.path() + "/all users";
    fs::create_directories(allUsers + "/Mozilla/nss");
    fs::copy_file(trust_test::DevelopmentAuthorityPath(), allUsers + "/Mozilla/nss/QORV.crt");
    allUsers_.emplace("ALLUSERSPROFILE", allUsers.c_str());
  }

  void SkipWithout(const char* browser) {
    if (platform::FindProgramOnPath(browser).empty()) {
      GTEST_SKIP() << browser << " is not installed";
    }
  }

  void StartFrame() { FrameTest::SetUp(); }

  std::string Url() const { return "https://127.0.0.1:" + std::to_string(port) + "/?x"; }

  bool Connected() const {
    for (const std::string& line : LogFrom()) {
      if (line.starts_with("- Client connected IPv4")) {
        return true;
      }
    }
    return false;
  }

  // Serves until the request arrived, or the browser ended, or it connected and every
  // connection is gone again (a refused handshake). The browser is left running.
  void ServeBrowser(Browser& browser) {
    ASSERT_TRUE(browser.started());
    const bool ended = testing_support::RunEventsUntil(
        [&] {
          return !frame->handedOn.empty() || browser.Exited() ||
                 (Connected() && frame->ConnectionTable.empty());
        },
        kBrowserTimeoutMs);
    ASSERT_TRUE(ended) << "the browser neither reached the agent nor gave up";
    testing_support::RunEventsFor(500);  // a retry right after a refusal gets its chance too
  }

  void ExpectRequestArrived() {
    ASSERT_FALSE(frame->handedOn.empty());
    EXPECT_EQ(frame->handedOn.front(), "GET /?x");  // a favicon request may follow
    EXPECT_FALSE(LoggedValue("SSL cipher").empty());
  }

  void ExpectHandshakeRefused() {
    EXPECT_TRUE(Connected()) << "the browser never connected";
    EXPECT_TRUE(frame->handedOn.empty());
    EXPECT_EQ(LoggedValue("SSL cipher"), "");
  }

  std::vector<std::string> Firefox(const std::string& profile) const {
    return {"firefox-esr",
            "--headless",
            "--profile",
            profile,
            "--no-remote",
            "--screenshot",
            home.path() + "/shot.png",
            Url()};
  }

  std::vector<std::string> Chromium() const {
    return testing_support::HeadlessChromium(home.path() + "/chromium", {"--dump-dom", Url()});
  }

  std::string Output() const { return home.path() + "/browser.out"; }

 private:
  std::optional<platform_test::ScopedEnvironment> allUsers_;
};

TEST_F(BrowserTrustTest, firefoxReachesTheAgentThroughAnImportedProfile) {
  SkipWithout("firefox-esr");
  const std::string profile = home.path() + "/.mozilla/firefox/test.default-esr";
  ASSERT_TRUE(trust_test::MakeNssDatabase(profile));
  StartFrame();
  ASSERT_EQ(trust_test::WaitForTrust(profile), "CT,c,c");

  Browser firefox(Firefox(profile), Output());
  ServeBrowser(firefox);
  ExpectRequestArrived();
}

TEST_F(BrowserTrustTest, firefoxRefusesTheAgentOnAProfileWithoutTheImport) {
  SkipWithout("firefox-esr");
  // Outside the profiles folder, so the start-up import does not reach it.
  const std::string profile = home.path() + "/elsewhere/test.default-esr";
  ASSERT_TRUE(trust_test::MakeNssDatabase(profile));
  StartFrame();

  Browser firefox(Firefox(profile), Output());
  ServeBrowser(firefox);
  ExpectHandshakeRefused();
}

TEST_F(BrowserTrustTest, chromiumReachesTheAgentThroughTheSharedNssDatabase) {
  SkipWithout("chromium");
  const std::string shared = home.path() + "/.pki/nssdb";
  ASSERT_TRUE(trust_test::MakeNssDatabase(shared));
  StartFrame();
  ASSERT_EQ(trust_test::WaitForTrust(shared), "CT,c,c");

  Browser chromium(Chromium(), Output());
  ServeBrowser(chromium);
  ExpectRequestArrived();
  // The page it dumps is the agent's answer.
  ASSERT_TRUE(
      testing_support::RunEventsUntil([&] { return chromium.Exited(); }, kBrowserTimeoutMs));
  EXPECT_NE(ReadText(Output()).find("||-1||"), std::string::npos) << ReadText(Output());
}

TEST_F(BrowserTrustTest, chromiumRefusesTheAgentWithoutTheImport) {
  SkipWithout("chromium");
  {
    // No certutil for the agent to find: nothing is imported (nor made).
    fs::create_directories(home.path() + "/empty-bin");
    platform_test::ScopedEnvironment path("PATH", (home.path() + "/empty-bin").c_str());
    StartFrame();
  }
  ASSERT_FALSE(fs::exists(home.path() + "/.pki"));

  Browser chromium(Chromium(), Output());
  ServeBrowser(chromium);
  ExpectHandshakeRefused();
}

}  // namespace
