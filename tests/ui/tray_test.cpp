// The tray icon's mouse messages, its menu and its flags, on a desktop without a tray.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMenu>
#include <QRawFont>
#include <functional>
#include <vector>

#include "agent/resources/resource_ids.h"
#include "agent/ui/resource_loading.h"
#include "agent/ui/system_tray.h"
#include "platform/dialog_units.h"
#include "support/event_loop.h"

namespace {

using platform::WM_LBUTTONDBLCLK;
using platform::WM_LBUTTONDOWN;
using platform::WM_LBUTTONUP;
using platform::WM_MOUSEMOVE;
using platform::WM_RBUTTONDOWN;
using platform::WM_RBUTTONUP;

struct RecordingTarget : platform::CommandTarget {
  void OnCommand(int id) override { commands.push_back(id); }
  std::vector<int> commands;
};

// A tray whose menu is handled by the test instead of a user.
class TestTray : public CSystemTray {
 public:
  void PrepareTrayMenu(QMenu& menu) override {
    ++menusShown;
    if (onMenu) {
      onMenu(menu);
    }
  }
  int menusShown = 0;
  std::function<void(QMenu&)> onMenu;
};

// Picks the item with command `id` of a menu about to be shown, as a user would with the keys.
void ChooseWhenShown(QMenu& menu, int id) {
  QMenu* shown = &menu;
  QMetaObject::invokeMethod(
      shown,
      [shown, id] {
        for (QAction* item : shown->actions()) {
          if (MenuCommandId(item) == id) {
            shown->setActiveAction(item);
          }
        }
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(shown, &enter);
      },
      Qt::QueuedConnection);
}

void CloseWhenShown(QMenu& menu) {
  QMetaObject::invokeMethod(&menu, &QMenu::close, Qt::QueuedConnection);
}

class TrayTest : public testing::Test {
 protected:
  void SetUp() override {
    tray.SetTargetWnd(&target);
    tray.CreateTrayIcon(u"QORV卡片元件", LoadIconResource(IDI_AGENT));
  }
  // The commands that reached the target once the posted ones were delivered.
  std::vector<int> Commands() {
    testing_support::RunEventsFor(20);
    return target.commands;
  }

  RecordingTarget target;
  TestTray tray;
};

TEST_F(TrayTest, mouseMessagesAreHandledByTheirCode) {
  tray.onMenu = CloseWhenShown;
  const struct {
    uintptr_t identifier;
    unsigned message;
    intptr_t result;
    int menus;
    std::vector<int> commands;
  } cases[] = {
      {311, WM_RBUTTONUP, 0, 0, {}},
      {311, WM_LBUTTONDBLCLK, 0, 0, {}},
      {312, WM_RBUTTONUP, 1, 1, {}},  // menu shown and closed without a choice
      {312, WM_LBUTTONDBLCLK, 1, 0, {ID_OPTIONS}},
      {312, WM_LBUTTONUP, 1, 0, {}},
      {312, WM_LBUTTONDOWN, 1, 0, {}},
      {312, WM_RBUTTONDOWN, 1, 0, {}},
      {312, WM_MOUSEMOVE, 1, 0, {}},
      {312, 0x12340000 | WM_LBUTTONDBLCLK, 1, 0, {ID_OPTIONS}},  // only the low word counts
  };
  for (const auto& c : cases) {
    target.commands.clear();
    tray.menusShown = 0;
    EXPECT_EQ(tray.HandleTrayNotification(c.identifier, c.message), c.result) << c.message;
    EXPECT_EQ(tray.menusShown, c.menus) << c.message;
    EXPECT_EQ(Commands(), c.commands) << c.message;
  }
}

TEST_F(TrayTest, theMenuHoldsTheCommandsWithOptionsAsItsBoldDefault) {
  std::vector<std::pair<int, QString>> items;
  bool defaultIsFirst = false, bold = false;
  tray.onMenu = [&](QMenu& menu) {
    for (QAction* item : menu.actions()) {
      items.emplace_back(item->isSeparator() ? 0 : MenuCommandId(item), item->text());
    }
    defaultIsFirst = menu.defaultAction() == menu.actions().value(0);
    bold = menu.actions().value(0)->font().bold();
    CloseWhenShown(menu);
  };
  tray.HandleTrayNotification(312, WM_RBUTTONUP);
  const std::vector<std::pair<int, QString>> expected = {
      {ID_OPTIONS, "自訂選項 ..."}, {ID_SHOW_LOG, "顯示執行記錄"},
      {ID_APP_ABOUT, "版本說明"},   {0, ""},
      {ID_APP_RESTART, "重新啟動"}, {0, ""},
      {ID_APP_EXIT, "結束"},
  };
  EXPECT_EQ(items, expected);
  EXPECT_TRUE(defaultIsFirst);
  EXPECT_TRUE(bold);
}

TEST_F(TrayTest, aChosenItemReachesTheTargetAfterTheMenuHasClosed) {
  for (const int id : {ID_SHOW_LOG, ID_APP_ABOUT, ID_APP_RESTART, ID_APP_EXIT, ID_OPTIONS}) {
    target.commands.clear();
    tray.onMenu = [&](QMenu& menu) { ChooseWhenShown(menu, id); };
    EXPECT_EQ(tray.HandleTrayNotification(312, WM_RBUTTONUP), 1);
    EXPECT_TRUE(target.commands.empty()) << "posted, not sent";
    EXPECT_EQ(Commands(), std::vector<int>{id});
  }
}

TEST_F(TrayTest, withoutATargetTheMainWindowTakesTheCommands) {
  tray.SetTargetWnd(nullptr);
  EXPECT_EQ(tray.HandleTrayNotification(312, WM_LBUTTONDBLCLK), 0);  // no main window yet
  RecordingTarget main;
  platform::SetMainCommandTarget(&main);
  EXPECT_EQ(tray.HandleTrayNotification(312, WM_LBUTTONDBLCLK), 1);
  testing_support::RunEventsFor(20);
  platform::SetMainCommandTarget(nullptr);
  EXPECT_EQ(main.commands, std::vector<int>{ID_OPTIONS});
}

TEST_F(TrayTest, theTooltipIsCutAt127UnitsAndNeverInsideACharacter) {
  TestTray longTip;
  longTip.CreateTrayIcon(std::u16string(130, u'卡'), QIcon());
  EXPECT_EQ(longTip.Tip(), std::u16string(127, u'卡'));

  TestTray surrogate;  // the 127th unit would be the first half of U+1F4B3
  surrogate.CreateTrayIcon(std::u16string(126, u'x') + u"\U0001F4B3yz", QIcon());
  EXPECT_EQ(surrogate.Tip(), std::u16string(126, u'x'));
  EXPECT_EQ(tray.Tip(), u"QORV卡片元件");
}

TEST_F(TrayTest, withNoTrayTheIconWaitsForOne) {
  // The offscreen platform has no tray: the add fails but the icon stays wanted.
  EXPECT_TRUE(tray.Enabled());
  EXPECT_EQ(tray.Flags(), CSystemTray::kCreationFlags);
  EXPECT_FALSE(tray.Hidden());
  EXPECT_TRUE(tray.Removed());
  EXPECT_TRUE(tray.ShowPending());
  tray.OnTaskbarCreated();  // a tray that vanished again before the icon was added
  EXPECT_FALSE(tray.Hidden());
  EXPECT_TRUE(tray.ShowPending());
}

TEST(TrayMouseMessages, qtActivationsMapToTheNotificationCodes) {
  EXPECT_EQ(platform::MouseMessageFor(QSystemTrayIcon::Context), WM_RBUTTONUP);
  EXPECT_EQ(platform::MouseMessageFor(QSystemTrayIcon::DoubleClick), WM_LBUTTONDBLCLK);
  EXPECT_EQ(platform::MouseMessageFor(QSystemTrayIcon::Trigger), WM_LBUTTONUP);
  EXPECT_EQ(platform::MouseMessageFor(QSystemTrayIcon::Unknown), 0u);
}

}  // namespace

// Without a font that has them, the menu and dialogs would show boxes instead of their texts.
TEST(InterfaceTexts, anInstalledFontHasEveryCharacterOfTheTexts) {
  const QString texts = QStringLiteral(
      "自訂選項 ...顯示執行記錄版本說明重新啟動結束作業記錄行數服務等候時間(分鐘) :確定取消"
      "關於登入元件QORV卡片元件 1.2.0.0 版注意 !執行中網頁(或程式), 將無法繼續作業, "
      "需要重新進入網頁, 才能繼續, 確定要重新啟動嗎?清除記錄複製關閉作業記錄檢視");
  const QRawFont chinese =
      QRawFont::fromFont(platform::DialogFont(8), QFontDatabase::TraditionalChinese);
  ASSERT_TRUE(chinese.isValid()) << "no font for Traditional Chinese is installed";
  for (const QChar c : texts) {
    EXPECT_TRUE(chinese.supportsCharacter(c)) << QString(c).toStdString();
  }
}
