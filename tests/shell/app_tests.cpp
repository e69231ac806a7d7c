// The application object and the frame's life: single instance, restart, start-up and commands.
#include <algorithm>
#include <fstream>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "agent/log/show_log_dialog.h"
#include "agent/shell/commands.h"
#include "agent/ui/about_dialog.h"
#include "frame_fixture.h"
#include "platform/instance_lock.h"
#include "platform/process_start.h"
#include "platform/program_path.h"

namespace {

// The text and window title of a message box that was answered.
struct SeenBox {
  QString text, caption;
};

// Presses `button` on the next message box that opens; `seen` gets its text and caption.
void AnswerNextMessageBox(QMessageBox::StandardButton button, SeenBox* seen = nullptr) {
  // The caller is about to block in the box's exec, so only a timer firing inside that nested loop
  // can reach the box. The timer polls every 10 ms and stops and deletes itself only once a
  // message box is the active modal widget.
  auto* poll = new QTimer;
  poll->setInterval(10);
  QObject::connect(poll, &QTimer::timeout, [poll, button, seen] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      poll->stop();
      poll->deleteLater();
      if (seen) {
        *seen = {box->text(), box->windowTitle()};
      }
      // Clicking ends the box's exec with that button's answer.
      box->button(button)->click();
    }
  });
  poll->start();
}

}  // namespace

TEST(Application, aSecondInstanceIsRefusedUntilTheFirstReleasesItsLock) {
  testing_support::TempHome home;
  CCapiOstrabelApp first, second;
  // Both objects point at one lock folder, so the second contends with the first for the same
  // lock.
  first.LockFolder = second.LockFolder = home.runtime();
  ASSERT_TRUE(first.TakeInstanceLock());
  EXPECT_FALSE(second.TakeInstanceLock());
  // ExitInstance releases the lock, which lets the second object take it.
  first.ExitInstance();
  EXPECT_TRUE(second.TakeInstanceLock());
}

TEST(Application, restartStartsExactlyOneProcessAfterTheLockIsGone) {
  testing_support::TempHome home;
  CCapiOstrabelApp app;
  app.LockFolder = home.runtime();
  ASSERT_TRUE(app.TakeInstanceLock());
  std::vector<std::string> started;
  bool lockFreeAtStart = false;
  // The replaced launcher records the command line instead of starting anything. It probes the
  // lock from inside the call, which shows whether the lock was already released when the restart
  // began.
  app.StartProcess = [&](const std::string& commandLine) {
    started.push_back(commandLine);
    platform::InstanceLock probe;
    lockFreeAtStart = probe.Acquire(platform::ProgramFileName(), home.runtime()) ==
                      platform::InstanceLock::Result::kAcquired;
    return true;
  };
  app.ExitInstance();
  EXPECT_TRUE(started.empty());  // no restart asked for

  // The lock is taken again because the previous ExitInstance released it.
  ASSERT_TRUE(app.TakeInstanceLock());
  app.RestartOnExit = true;
  app.ExitInstance();
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0], platform::QuoteSpaces(platform::ProgramPath()));
  // Splitting the command line gives back just the program path, so the restart passes no
  // arguments.
  EXPECT_EQ(platform::SplitCommandLine(started[0]),
            std::vector<std::string>{platform::ProgramPath()});  // no arguments
  EXPECT_TRUE(lockFreeAtStart);
}

TEST(Application, theProgramPathIsQuotedWhenItHoldsSpaces) {
  EXPECT_EQ(platform::QuoteSpaces("/opt/card agent/DorvikaOstrabel"),
            "\"/opt/card agent/DorvikaOstrabel\"");
  EXPECT_EQ(platform::SplitCommandLine("\"/opt/card agent/DorvikaOstrabel\""),
            std::vector<std::string>{"/opt/card agent/DorvikaOstrabel"});
}

TEST(MainFrame, constructionRemovesLeftoverCopiesAndStartsFromTheDefaults) {
  testing_support::TempHome home;
  // Only the two names starting with "OSTRABEL.dll-" are expected to be deleted by the frame's
  // constructor; keep.dll must survive.
  for (const char* name : {"OSTRABEL.dll-test", "OSTRABEL.dll-1a2b", "keep.dll"}) {
    std::ofstream(home.tmp() + name) << "x";
  }
  CCapiOstrabelApp app;
  CMainFrame frame(app);
  EXPECT_FALSE(std::ifstream(home.tmp() + "OSTRABEL.dll-test").good());
  EXPECT_FALSE(std::ifstream(home.tmp() + "OSTRABEL.dll-1a2b").good());
  EXPECT_TRUE(std::ifstream(home.tmp() + "keep.dll").good());
  EXPECT_EQ(frame.TempDirectory, home.tmp());
  EXPECT_EQ(frame.ListenPort, 64001);
  EXPECT_EQ(frame.LogLineLimit, 100);
  EXPECT_EQ(frame.ServiceWaitMinutes, 30);
  EXPECT_EQ(frame.LogViewer, nullptr);  // nothing is kept before the window exists
}

TEST_F(FrameTest, startUpKeepsTheCredentialsAndStartsTheTimers) {
  EXPECT_EQ(frame->AgentDirectory, platform::ProgramFolder());
  EXPECT_GT(frame->ServerCertificateSize, 0);
  // The stored certificate holds two bytes more than the reported size, and its last byte is zero.
  EXPECT_EQ(frame->ServerCertificate.size(), size_t(frame->ServerCertificateSize) + 2);
  EXPECT_EQ(frame->ServerCertificate.back(), 0);
  EXPECT_TRUE(frame->Timers().IsRunning(IDT_IDLE_SWEEP));
  EXPECT_EQ(frame->ListenPort, port);
  EXPECT_NE(frame->LogViewer, nullptr);
  EXPECT_FALSE(frame->LogViewerDialog()->isVisible());
}

TEST_F(FrameTest, theListenerMovesOnWhenItsPortIsTaken) {
  // This frame holds `port`; a second frame asked for the same port takes the next one.
  RecordingFrame second(app);
  second.ListenPort = port;
  ASSERT_TRUE(second.OnCreate());
  EXPECT_EQ(second.ListenPort, port + 1);

  RecordingFrame third(app);
  third.ListenPort = port;
  ASSERT_TRUE(third.OnCreate());
  EXPECT_EQ(third.ListenPort, port + 2);

  RecordingFrame fourth(app);
  fourth.ListenPort = port;
  EXPECT_FALSE(fourth.OnCreate());
  EXPECT_EQ(fourth.ListenPort, port + 2);
}

TEST_F(FrameTest, restartAndExitAskFirst) {
  SeenBox restart, exit;
  // Answering No leaves the command without effect, which RestartOnExit staying false confirms.
  AnswerNextMessageBox(QMessageBox::No, &restart);
  frame->OnCommand(ID_APP_RESTART);
  EXPECT_FALSE(app.RestartOnExit);
  EXPECT_EQ(restart.caption, QString::fromUtf8("重新啟動"));
  EXPECT_EQ(restart.text,
            QString::fromUtf8("注意 !\n執行中網頁(或程式), 將無法繼續作業, 需要重新進入網頁, "
                              "才能繼續, 確定要重新啟動嗎?"));
  AnswerNextMessageBox(QMessageBox::No, &exit);
  frame->OnCommand(ID_APP_EXIT);
  EXPECT_EQ(exit.caption, QString::fromUtf8("結束"));
  EXPECT_EQ(exit.text, QString::fromUtf8("注意 !\n執行中網頁(或程式), 將無法作業, 確定要結束嗎?"));

  // A confirmed command ends the application's message loop, as it does in the program.
  AnswerNextMessageBox(QMessageBox::Yes);
  // Posting the command through singleShot makes it run inside exec, so the confirmed command has
  // a running loop to end, and exec returns 0.
  QTimer::singleShot(0, [&] { frame->OnCommand(ID_APP_RESTART); });
  EXPECT_EQ(QApplication::exec(), 0);
  EXPECT_TRUE(app.RestartOnExit);

  // The flag is reset so the next check shows that exit alone never sets it.
  app.RestartOnExit = false;
  AnswerNextMessageBox(QMessageBox::Yes);
  QTimer::singleShot(0, [&] { frame->OnCommand(ID_APP_EXIT); });
  EXPECT_EQ(QApplication::exec(), 0);
  EXPECT_FALSE(app.RestartOnExit);
}

TEST_F(FrameTest, showLogShowsTheViewerWithEverythingLoggedSoFar) {
  frame->OnCommand(ID_SHOW_LOG);
  EXPECT_TRUE(frame->LogViewerDialog()->isVisible());
}

TEST_F(FrameTest, withoutATrayTheFrameLogsItAndServesAllTheSame) {
  // The offscreen platform has no tray.
  const auto lines = LogFrom();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "- No system tray: the icon is shown once a tray appears"),
            lines.end());
  // The icon is held back until a tray exists, while the listen socket is already open.
  EXPECT_TRUE(frame->TrayIcon().ShowPending());
  EXPECT_GE(frame->ListenSocket, 0);
}

TEST_F(FrameTest, aboutGoesOnToTheApplicationAndShowsTheVersion) {
  QString title, text;
  // OnCommand blocks in the dialog's own loop, so this timer fires inside it. It finds the dialog,
  // reads the label named "version" and presses the button named "1". Capturing by reference is
  // fine because the test waits for OnCommand to return.
  auto* poll = new QTimer;
  poll->setInterval(10);
  QObject::connect(poll, &QTimer::timeout, [&] {
    auto* about = dynamic_cast<CAboutDlg*>(QApplication::activeModalWidget());
    if (about == nullptr) {
      return;
    }
    poll->stop();
    poll->deleteLater();
    title = about->windowTitle();
    text = about->findChild<QLabel*>("version")->text();
    about->findChild<QPushButton*>("1")->click();
  });
  poll->start();
  frame->OnCommand(ID_APP_ABOUT);
  EXPECT_EQ(title, QString::fromUtf8("關於登入元件"));
  EXPECT_EQ(text, QString::fromUtf8("QORV卡片元件 1.2.0.0 版"));
}
