// The demo page of examples/web in headless Chromium, served over plain HTTP by the page server:
// it finds the agent on its own ports, signs a challenge with the login module on a SoftHSM token
// and verifies the signature with WebCrypto; with no agent it says so.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>

#include "bridge/bridge_fixture.h"
#include "nss_database.h"
#include "pin_dialog_watch.h"
#include "platform/process_start.h"
#include "platform/scratch_folder.h"
#include "support/child_process.h"
#include "support/loopback.h"
#include "support/softhsm_token.h"

namespace {

using testing_support::ChildProcess;
using testing_support::PortIsFree;
using testing_support::ReadText;

constexpr int kBrowserTimeoutMs = 120000;
constexpr int kAgentPorts[] = {64001, 64002, 64003};
// Letters, so that no hexadecimal signature or time stamp in the log can contain it by chance.
constexpr const char* kPin = "pin-Kqx7";

// Why the page cannot be run here; empty when it can. The first `takenByTest` agent ports are
// the test's own business.
std::string MissingForPage(size_t takenByTest = 0) {
  if (platform::FindProgramOnPath("chromium").empty()) {
    return "chromium is not installed";
  }
  if (!trust_test::HaveCertutil()) {
    return "certutil (libnss3-tools) is not installed";
  }
  for (size_t i = takenByTest; i < std::size(kAgentPorts); ++i) {
    if (!PortIsFree(kAgentPorts[i])) {
      return "port " + std::to_string(kAgentPorts[i]) + " is in use on this machine";
    }
  }
  return {};
}

// The page server on a free port and Chromium loading the page from it. The event loop of the
// test runs meanwhile, so an in-process agent answers the page.
class PageRun {
 public:
  explicit PageRun(const std::string& home, const std::string& folder = WEB_PAGE_FOLDER)
      : home_(home), folder_(folder) {}

  // The DOM the demo page leaves once its automatic registration and sign-in have ended.
  std::string SignIn(const std::string& pin) { return Open("#auto&pin=" + pin); }

  // The DOM the page leaves once its calls have ended; empty when the browser did not end.
  // With `stopAfterMs`, the DOM as it is after that many real milliseconds, calls still running.
  std::string Open(const std::string& fragment, int stopAfterMs = 0) {
    const int pagePort = testing_support::FindFreePortRun();
    ChildProcess server({PAGE_SERVER_PATH, folder_, std::to_string(pagePort)},
                        home_ + "/server.out");
    const bool serving = testing_support::RunEventsUntil(
        [&] { return ReadText(home_ + "/server.out").starts_with("http://"); }, 10000);
    if (!server.started() || !serving) {
      return {};
    }
    // The fragment carries the PIN to the page only: it is never sent anywhere.
    const std::string url = "http://127.0.0.1:" + std::to_string(pagePort) + "/" + fragment;
    ChildProcess chromium(Chromium(url, ScreenshotPath(), stopAfterMs), home_ + "/page.html");
    if (!testing_support::RunEventsUntil([&] { return chromium.Exited(); }, kBrowserTimeoutMs)) {
      return {};
    }
    return ReadText(home_ + "/page.html");
  }

 private:
  // The virtual time budget makes Chromium dump the page only when the page's calls have ended;
  // a time-out dumps it as it is then. The page is also kept as a picture in the build folder,
  // under the test's name, for people to look at.
  std::vector<std::string> Chromium(const std::string& url, const std::string& screenshot,
                                    int stopAfterMs) const {
    const std::string when = stopAfterMs > 0 ? "--timeout=" + std::to_string(stopAfterMs)
                                             : "--virtual-time-budget=60000";
    return testing_support::HeadlessChromium(
        home_ + "/chromium",
        {when, "--window-size=900,1000", "--screenshot=" + screenshot, "--dump-dom", url});
  }

  static std::string ScreenshotPath() {
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    std::filesystem::create_directories(SCREENSHOT_FOLDER);
    return std::string(SCREENSHOT_FOLDER) + "/" + test->test_suite_name() + "." + test->name() +
           ".png";
  }

  std::string home_;
  std::string folder_;
};

// The page's verdict element, "<p id="verdict" data-result="...">text"; the whole page when the
// page has none.
std::string Verdict(const std::string& page) {
  const size_t start = page.find("<p id=\"verdict\"");
  return start == std::string::npos ? page : page.substr(start, page.find("</p>", start) - start);
}

bool VerdictIs(const std::string& page, const std::string& result) {
  return Verdict(page).starts_with("<p id=\"verdict\" data-result=\"" + result + "\">");
}

// The agent's frame on its first port, with both modules listed beside it, a SoftHSM token as
// the card library, and the shared NSS database that Chromium reads filled at its start.
class AgentForPage : public bridge_test::BridgeTest {
 protected:
  virtual const testing_support::SuiteSoftHsmToken& Token() const = 0;

  void SetUp() override { StartAgent(); }

  void StartAgent(size_t takenByTest = 0) {
    const std::string missing =
        Token().skipReason().empty() ? MissingForPage(takenByTest) : Token().skipReason();
    if (!missing.empty()) {
      GTEST_SKIP() << missing;
    }
    ASSERT_TRUE(Token().problem().empty()) << Token().problem();
    ASSERT_TRUE(trust_test::MakeNssDatabase(home.path() + "/.pki/nssdb"));
    // The authority comes from the all-users NSS folder, as no installed data folder is near.
    const std::string allUsers = home.path() + "/all users";
    std::filesystem::create_directories(allUsers + "/Mozilla/nss");
    std::filesystem::copy_file(trust_test::DevelopmentAuthorityPath(),
                               allUsers + "/Mozilla/nss/QORV.crt");
    allUsers_.emplace("ALLUSERSPROFILE", allUsers.c_str());
    listenPort = kAgentPorts[0];
    BridgeTest::SetUp();
    InstallModules(true);
    ASSERT_EQ(trust_test::WaitForTrust(home.path() + "/.pki/nssdb"), "CT,c,c");
  }

  bool Logged(const std::string& part) const {
    for (const std::string& line : LogFrom()) {
      if (line.find(part) != std::string::npos) {
        return true;
      }
    }
    return false;
  }

  login_test::PinDialogWatch dialog;
  std::optional<platform_test::ScopedEnvironment> allUsers_;
};

class WebPageSignIn : public AgentForPage {
 protected:
  static void SetUpTestSuite() { token_.Make(MAKE_TOKEN_SCRIPT, kPin); }
  static void TearDownTestSuite() { token_.Remove(); }
  const testing_support::SuiteSoftHsmToken& Token() const override { return token_; }

  static inline testing_support::SuiteSoftHsmToken token_;
};

TEST_F(WebPageSignIn, thePageRegistersTheCardThenSignsInAndVerifiesTheSignature) {
  dialog.Answer(QString::fromLatin1(kPin));  // getKey's PIN prompt, when registering
  const std::string page = PageRun(home.path()).SignIn(kPin);

  EXPECT_TRUE(VerdictIs(page, "verified")) << Verdict(page);
  EXPECT_NE(page.find("<dd id=\"version\">1.2.0.0</dd>"), std::string::npos) << page;
  EXPECT_NE(page.find("<div id=\"version-row\"><dt>"), std::string::npos) << page;
  EXPECT_NE(page.find("<dd id=\"agent\">https://127.0.0.1:64001/</dd>"), std::string::npos);

  // The preflight the custom header causes, and every call of registering and signing in.
  EXPECT_TRUE(Logged("SSL_read() Data = OPTIONS /"));
  for (const char* call : {"GET /?InitDLL=DorVIKA", "GET /?ExecMethod=GetVersion&DLLToken=",
                           "GET /?InitDLL=Quillomat", "GET /?ExecMethod=sign&DLLToken=",
                           "GET /?ExecMethod=getKey&DLLToken=", "GET /?ExecMethod=finalize&"}) {
    EXPECT_TRUE(Logged("SSL_read() Data = " + std::string(call))) << call;
  }
  EXPECT_TRUE(Logged("執行 Function = sign"));
  EXPECT_TRUE(Logged("執行 Function = getKey"));
  for (const std::string& line : LogFrom()) {
    EXPECT_EQ(line.find(kPin), std::string::npos) << line;
  }
  // Neither a password field that a browser offers to save nor a PIN left in the field.
  EXPECT_EQ(page.find("type=\"password\""), std::string::npos);
  EXPECT_NE(page.find("<input id=\"pin\" name=\"card-pin\" type=\"text\" class=\"secret\" "
                      "autocomplete=\"off\""),
            std::string::npos);
}

// A socket bound to the first port without listening: the agent cannot have it, and the page's
// connection there is refused.
class WebPageSignInOnTheNextPort : public WebPageSignIn {
 protected:
  void SetUp() override {
    taken_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = testing_support::LoopbackAddress(kAgentPorts[0]);
    if (bind(taken_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      GTEST_SKIP() << "port " << kAgentPorts[0] << " is in use on this machine";
    }
    StartAgent(1);
  }
  void TearDown() override {
    WebPageSignIn::TearDown();
    close(taken_);
  }

  int taken_ = -1;
};

TEST_F(WebPageSignInOnTheNextPort, thePageFindsTheAgentOnTheSecondPort) {
  dialog.Answer(QString::fromLatin1(kPin));
  const std::string page = PageRun(home.path()).SignIn(kPin);
  EXPECT_TRUE(VerdictIs(page, "verified")) << Verdict(page);
  EXPECT_NE(page.find("<dd id=\"agent\">https://127.0.0.1:64002/</dd>"), std::string::npos);
}

// The status box: its look, the failure's kind, the words for the person and the client's own
// message.
std::string StatusBox(const std::string& page) {
  const size_t start = page.find("<div id=\"status-box\"");
  return start == std::string::npos ? page : page.substr(start, page.find("</div>", start) - start);
}

TEST_F(WebPageSignIn, aWrongPinIsToldInWordsWithTheCardsAnswer) {
  dialog.Answer(QString::fromLatin1(kPin));  // registering reads the key with the right PIN
  const std::string page = PageRun(home.path()).SignIn("pin-wrong");
  const std::string box = StatusBox(page);
  EXPECT_TRUE(VerdictIs(page, "failed")) << box;
  EXPECT_NE(box.find("data-state=\"failed\" data-kind=\"wrong-pin\""), std::string::npos) << box;
  EXPECT_NE(box.find("The PIN is wrong."), std::string::npos) << box;
  EXPECT_NE(box.find("160,C_Login"), std::string::npos) << box;
}

TEST_F(WebPageSignIn, aCancelledPinWindowLeavesTheCardUnregistered) {
  dialog.Answer(std::nullopt);  // Esc in getKey's PIN prompt
  const std::string page = PageRun(home.path()).SignIn(kPin);
  const std::string box = StatusBox(page);
  EXPECT_NE(box.find("data-kind=\"no-pin\""), std::string::npos) << box;
  EXPECT_NE(page.find("<section id=\"register\" aria-labelledby=\"register-title\">"),
            std::string::npos)
      << "the register section stays shown";
  EXPECT_FALSE(Logged("執行 Function = sign"));
}

TEST_F(WebPageSignIn, withoutACardModuleTheVersionRowStaysHidden) {
  WriteList({{"Quillomat.dll", loginModule}});
  dialog.Answer(QString::fromLatin1(kPin));
  const std::string page = PageRun(home.path()).SignIn(kPin);
  EXPECT_TRUE(VerdictIs(page, "verified")) << Verdict(page);
  EXPECT_NE(page.find("<div id=\"version-row\" hidden=\"\">"), std::string::npos) << page;
}

// The status box's state attribute as the page shows it.
std::string StateOf(const std::string& page) {
  const std::string marker =
      "<div id=\"status-box\" role=\"status\" aria-live=\"polite\" data-state=\"";
  const size_t start = page.find(marker);
  return start == std::string::npos
             ? std::string()
             : page.substr(start + marker.size(),
                           page.find('"', start + marker.size()) - start - marker.size());
}

// The README's page snippet, as written, in a page of its own beside the client module; it signs
// with the demo token's PIN.
class ReadmeSnippet : public AgentForPage {
 protected:
  static void SetUpTestSuite() { token_.Make(MAKE_TOKEN_SCRIPT, "1234"); }
  static void TearDownTestSuite() { token_.Remove(); }
  const testing_support::SuiteSoftHsmToken& Token() const override { return token_; }

  static inline testing_support::SuiteSoftHsmToken token_;
};

// The html block of the README that imports the client.
std::string SnippetFromReadme() {
  const std::string readme = ReadText(README_PATH);
  const std::string fence = "```html\n";
  for (size_t start = readme.find(fence); start != std::string::npos;
       start = readme.find(fence, start + 1)) {
    const size_t body = start + fence.size();
    std::string block = readme.substr(body, readme.find("```", body) - body);
    if (block.find("ostrabel-client.js") != std::string::npos) {
      return block;
    }
  }
  return {};
}

TEST_F(ReadmeSnippet, runsAsWrittenAndSigns) {
  const std::string snippet = SnippetFromReadme();
  ASSERT_FALSE(snippet.empty()) << "no html block using ostrabel-client.js in the README";
  const std::string folder = home.path() + "/snippet";
  std::filesystem::create_directories(folder);
  std::ofstream(folder + "/index.html")
      << "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"></head><body>\n"
      << snippet << "</body></html>\n";
  std::filesystem::copy_file(CLIENT_MODULE_PATH, folder + "/ostrabel-client.js");

  const std::string page = PageRun(home.path(), folder).Open("");
  const size_t result = page.find("<p id=\"result\">");
  ASSERT_NE(result, std::string::npos) << page;
  const std::string text = page.substr(result, page.find("</p>", result) - result);
  EXPECT_TRUE(text.starts_with("<p id=\"result\">signed by ")) << text;
  EXPECT_TRUE(Logged("執行 Function = sign"));
}

// Firefox ESR in a profile it made itself, which the agent's start-up import reaches. Headless
// Firefox cannot hand its page back, so the demo reports each state to the page server.
class WebPageInFirefox : public WebPageSignIn {
 protected:
  void SetUp() override {
    if (platform::FindProgramOnPath("firefox-esr").empty()) {
      GTEST_SKIP() << "firefox-esr is not installed";
    }
    profile_ = home.path() + "/.mozilla/firefox/pagetest";
    {
      ChildProcess create({"firefox-esr", "--headless", "-CreateProfile", "pagetest " + profile_},
                          home.path() + "/create-profile.out");
      ASSERT_TRUE(testing_support::RunEventsUntil([&] { return create.Exited(); }, 60000));
    }
    ASSERT_TRUE(std::filesystem::exists(profile_ + "/times.json"));
    StartAgent();
    ASSERT_EQ(trust_test::WaitForTrust(profile_), "CT,c,c");
  }

  // The states the page reported, one "state=...&result=...&kind=...&masked=..." each, in the
  // page's order, once it reported an end.
  std::vector<std::string> SignIn(const std::string& pin) {
    const int pagePort = testing_support::FindFreePortRun();
    const std::string out = home.path() + "/server.out";
    ChildProcess server({PAGE_SERVER_PATH, WEB_PAGE_FOLDER, std::to_string(pagePort)}, out);
    const std::string url =
        "http://127.0.0.1:" + std::to_string(pagePort) + "/#auto&report&pin=" + pin;
    ChildProcess firefox({"firefox-esr", "--headless", "--profile", profile_, "--no-remote", url},
                         home.path() + "/firefox.out");
    testing_support::RunEventsUntil(
        [&] {
          const std::string text = ReadText(out);
          return text.find("&result=verified") != std::string::npos ||
                 text.find("state=failed") != std::string::npos || firefox.Exited();
        },
        kBrowserTimeoutMs);
    testing_support::RunEventsFor(500);  // reports sent just before the last may come after it
    // "report n=N&state=..." in the order of N.
    std::map<int, std::string> numbered;
    std::istringstream lines(ReadText(out));
    for (std::string line; std::getline(lines, line);) {
      const size_t fields = line.find('&');
      if (line.starts_with("report n=") && fields != std::string::npos) {
        numbered[std::atoi(line.c_str() + 9)] = line.substr(fields + 1);
      }
    }
    std::vector<std::string> states;
    states.reserve(numbered.size());
    for (const auto& [n, state] : numbered) {
      states.push_back(state);
    }
    return states;
  }

  std::string profile_;
};

TEST_F(WebPageInFirefox, registersAndSignsIn) {
  dialog.Answer(QString::fromLatin1(kPin));
  const std::vector<std::string> states = SignIn(kPin);
  const std::vector<std::string> expected = {"state=looking&result=running&kind=&masked=true",
                                             "state=waiting-card&result=running&kind=&masked=true",
                                             "state=registered&result=registered&kind=&masked=true",
                                             "state=looking&result=running&kind=&masked=true",
                                             "state=signing&result=running&kind=&masked=true",
                                             "state=verified&result=verified&kind=&masked=true"};
  EXPECT_EQ(states, expected);
  EXPECT_TRUE(Logged("執行 Function = sign"));
}

TEST_F(WebPageInFirefox, aWrongPinIsReportedAsSuch) {
  dialog.Answer(QString::fromLatin1(kPin));
  const std::vector<std::string> states = SignIn("pin-wrong");
  ASSERT_FALSE(states.empty());
  EXPECT_EQ(states.back(), "state=failed&result=failed&kind=wrong-pin&masked=true");
}

// Nothing listens on the agent's ports.
class WebPageWithoutAgent : public ::testing::Test {
 protected:
  testing_support::TempHome home;
};

TEST_F(WebPageWithoutAgent, thePageReportsThatNoAgentAnswersOnAnyPort) {
  const std::string missing = MissingForPage();
  if (!missing.empty()) {
    GTEST_SKIP() << missing;
  }
  const std::string page = PageRun(home.path()).SignIn(kPin);
  EXPECT_TRUE(VerdictIs(page, "no-agent")) << Verdict(page);
  EXPECT_NE(page.find("no agent answers on ports 64001, 64002, 64003"), std::string::npos)
      << Verdict(page);
}

// A listener on the first port that never answers: the page keeps looking for the agent there.
TEST_F(WebPageWithoutAgent, whileAPortDoesNotAnswerThePageIsLookingForTheAgent) {
  const std::string missing = MissingForPage();
  if (!missing.empty()) {
    GTEST_SKIP() << missing;
  }
  const int silent = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in address = testing_support::LoopbackAddress(kAgentPorts[0]);
  ASSERT_EQ(bind(silent, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(silent, 4), 0);
  const std::string page = PageRun(home.path()).Open("#auto&pin=" + std::string(kPin), 1500);
  close(silent);
  EXPECT_EQ(StateOf(page), "looking") << StatusBox(page);
}

}  // namespace
