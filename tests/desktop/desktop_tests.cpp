// The agent on a real X desktop with a real tray host, used with the mouse and keyboard.
#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>

#include "desktop_session.h"

namespace desktop_test {
namespace {

constexpr const char* kServing = "||-1||OKK||";

class DesktopTest : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "trayer", "xdotool", "xwininfo", "xprop", "import", "curl"}) {
      if (!HaveTool(tool)) {
        GTEST_SKIP() << tool << " is not installed";
      }
    }
    if (!Preflight(64001, 0).empty()) {
      GTEST_SKIP() << "something already serves on port 64001";
    }
    desktop = std::make_unique<DesktopSession>();
    ASSERT_TRUE(desktop->Ready()) << "Xvfb did not start";
  }

  // The agent started on a desktop whose tray is up, serving and docked.
  void StartWithTray() {
    desktop->StartTray();
    agent = desktop->StartAgent();
    ASSERT_EQ(Preflight(64001), kServing);
    icon = desktop->DockedIcon();
    ASSERT_FALSE(icon.empty()) << "the icon did not dock";
  }

  // Right click on the icon, then the menu item `downs` steps down from the top.
  void ChooseFromMenu(int downs) {
    desktop->RightClick(icon);
    ASSERT_FALSE(desktop->VisibleMenu().empty()) << "no menu";
    std::string keys;
    for (int i = 0; i < downs; ++i) {
      keys += "Down ";
    }
    desktop->Keys(keys + "Return");
  }

  // Answers the confirmation titled `caption`: Return takes its default (Yes), Escape says No.
  void Answer(const std::string& caption, const char* key) {
    const std::string box = desktop->VisibleWindow(caption);
    ASSERT_FALSE(box.empty()) << "no confirmation " << caption;
    desktop->Run("xdotool windowactivate --sync " + box);
    desktop->Keys(key);
  }

  std::unique_ptr<DesktopSession> desktop;
  Child agent;
  std::string icon;
};

TEST_F(DesktopTest, rightClickShowsTheMenuAndItsItemsOpenTheLogViewerAndAbout) {
  StartWithTray();
  desktop->RightClick(icon);
  const std::string menu = desktop->VisibleMenu();
  ASSERT_FALSE(menu.empty());
  desktop->ScreenshotToCorner(menu, "tray-menu.png");
  desktop->Keys("Down Down Return");  // 顯示執行記錄
  const std::string viewer = desktop->VisibleWindow("作業記錄檢視");
  ASSERT_FALSE(viewer.empty()) << "the log viewer did not show";
  desktop->Screenshot(viewer, "log-viewer.png");
  desktop->Run("xdotool windowactivate --sync " + viewer);
  desktop->Keys("Return");  // 關閉, the default button
  EXPECT_TRUE(desktop->WindowGone("作業記錄檢視"));

  ChooseFromMenu(3);  // 版本說明
  const std::string about = desktop->VisibleWindow("關於登入元件");
  ASSERT_FALSE(about.empty()) << "no About box";
  desktop->Screenshot(about, "about-box.png");
  desktop->Run("xdotool windowactivate --sync " + about);
  desktop->Keys("Return");
  EXPECT_TRUE(desktop->WindowGone("關於登入元件"));
  EXPECT_EQ(Preflight(64001), kServing);
}

TEST_F(DesktopTest, doubleClickOpensTheOptions) {
  StartWithTray();
  desktop->DoubleClick(icon);
  const std::string options = desktop->VisibleWindow("自訂選項");
  ASSERT_FALSE(options.empty()) << "no options dialog";
  desktop->Screenshot(options, "options-dialog.png");
  EXPECT_EQ(Preflight(64001), kServing);  // served while the dialog is open
  desktop->Run("xdotool windowactivate --sync " + options);
  desktop->Keys("Escape");
  EXPECT_TRUE(desktop->WindowGone("自訂選項"));
}

// Qt maps the translation catalogue it loads; the agent's confirmations need its standard buttons.
bool HasQtChineseTexts(pid_t pid) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  for (std::string line; std::getline(maps, line);) {
    if (line.ends_with("/qtbase_zh_TW.qm")) {
      return true;
    }
  }
  return false;
}

TEST_F(DesktopTest, restartDeclinedChangesNothing) {
  StartWithTray();
  EXPECT_TRUE(HasQtChineseTexts(agent.pid())) << "Qt's buttons would read Yes and No";
  ChooseFromMenu(4);  // 重新啟動
  const std::string box = desktop->VisibleWindow("重新啟動");
  ASSERT_FALSE(box.empty()) << "no confirmation";
  desktop->Screenshot(box, "restart-confirmation.png");
  Answer("重新啟動", "Escape");
  EXPECT_TRUE(desktop->WindowGone("重新啟動"));
  EXPECT_TRUE(agent.Running());
  EXPECT_EQ(DesktopSession::AgentProcesses(), std::vector<pid_t>{agent.pid()});
  EXPECT_EQ(Preflight(64001), kServing);
}

TEST_F(DesktopTest, restartConfirmedLeavesExactlyOneNewAgentServing) {
  StartWithTray();
  const pid_t old = agent.pid();
  ChooseFromMenu(4);
  Answer("重新啟動", "Return");
  EXPECT_EQ(agent.WaitExit(8000), 0);
  ASSERT_EQ(Preflight(64001, 8000), kServing);
  const auto agents = DesktopSession::AgentProcesses();
  ASSERT_EQ(agents.size(), 1u);
  EXPECT_NE(agents[0], old);
  EXPECT_FALSE(desktop->DockedIcon().empty()) << "the new agent's icon did not dock";
}

TEST_F(DesktopTest, exitConfirmedEndsTheAgentAndRemovesItsIcon) {
  StartWithTray();
  ChooseFromMenu(5);  // 結束
  Answer("結束", "Return");
  EXPECT_EQ(agent.WaitExit(8000), 0);
  EXPECT_TRUE(desktop->IconGone());
  EXPECT_TRUE(DesktopSession::AgentProcesses().empty());
  EXPECT_EQ(Preflight(64001, 0), "");
}

// The session ends (SIGTERM) while the user has a dialog open: the dialog's own loop ends with
// the main one, and the agent goes as by its Exit, its icon and port with it.
TEST_F(DesktopTest, theSessionsEndWithADialogOpenEndsTheAgentInOrder) {
  StartWithTray();
  desktop->DoubleClick(icon);
  ASSERT_FALSE(desktop->VisibleWindow("自訂選項").empty()) << "no options dialog";
  kill(agent.pid(), SIGTERM);
  EXPECT_EQ(agent.WaitExit(8000), 0);
  EXPECT_TRUE(desktop->IconGone());
  EXPECT_TRUE(DesktopSession::AgentProcesses().empty());
  EXPECT_EQ(Preflight(64001, 0), "");
}

TEST_F(DesktopTest, theIconDocksInATrayStartedLaterAndAgainAfterTheTrayRestarts) {
  agent = desktop->StartAgent();
  ASSERT_EQ(Preflight(64001), kServing);  // no tray yet, and serving all the same
  desktop->StartTray();
  ASSERT_FALSE(desktop->DockedIcon().empty()) << "not docked in the tray started later";

  desktop->StopTray();
  EXPECT_TRUE(desktop->IconGone());
  desktop->StartTray();
  icon = desktop->DockedIcon();
  ASSERT_FALSE(icon.empty()) << "not docked again after the tray restarted";
  desktop->DoubleClick(icon);  // and it still works
  EXPECT_FALSE(desktop->VisibleWindow("自訂選項").empty());
  EXPECT_EQ(Preflight(64001), kServing);
}

}  // namespace
}  // namespace desktop_test
