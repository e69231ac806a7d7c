/*
 * Tests the platform MessageBox against Qt. A BoxDriver polls the top-level widgets until a
 * visible QMessageBox appears while MessageBox blocks. It then records what the box shows and
 * clicks a button, sends Escape or closes the box. The parameterized cases pair MB_ flag
 * combinations with the icon, buttons and answer expected. The loop tests check that socket and
 * timer events still arrive while the box is open, and that closing the box does not end the
 * application's event loop.
 */
#include "platform/message_box.h"

#include <functional>
#include <ostream>
#include <string>

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

#include "platform/frame_timers.h"
#include "platform/socket_notifications.h"
#include "platform_qt/test_sockets.h"

namespace platform {
namespace {

// The limit before BoxDriver closes a box itself; a passing test answers long before, so TimedOut
// stays false.
constexpr int kSafetyMs = 3000;
const std::u16string kText = u"Install the certificate for \u201cOstrabel\u201d?";
const std::u16string kCaption = u"DorvikaOstrabel";

// Returns null when no box is showing, and also when a visible widget named "MessageBox" is not a
// QMessageBox, since qobject_cast then yields null.
QMessageBox* OpenBox() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->objectName() == QLatin1String("MessageBox") && widget->isVisible()) {
      return qobject_cast<QMessageBox*>(widget);
    }
  }
  return nullptr;
}

// Plays the user: acts on the box once it shows; closes it if the test never does.
class BoxDriver {
 public:
  // The timers fire from whatever event loop MessageBox runs while it blocks, so the driver can
  // act on a box whose call has not returned yet.
  explicit BoxDriver(std::function<void(QMessageBox&)> act) : act_(std::move(act)) {
    poll_.setInterval(5);
    QObject::connect(&poll_, &QTimer::timeout, [this] {
      if (QMessageBox* box = OpenBox()) {
        // Stopped before act_ runs, so a box that stays visible during act_ (or during a nested
        // loop act_ starts) is not acted on a second time.
        poll_.stop();
        act_(*box);
      }
    });
    poll_.start();
    // poll_ is the context, so this timer is dropped with the driver; timedOut_ is set only if a
    // box is still visible after kSafetyMs.
    QTimer::singleShot(kSafetyMs, &poll_, [this] {
      if (QMessageBox* box = OpenBox()) {
        timedOut_ = true;
        box->close();
      }
    });
  }
  bool TimedOut() const { return timedOut_; }

 private:
  std::function<void(QMessageBox&)> act_;
  QTimer poll_;
  bool timedOut_ = false;
};

// Does nothing when the box lacks that standard button; the box then stays open until the safety
// timer closes it, and the test sees TimedOut.
void Click(QMessageBox& box, QMessageBox::StandardButton which) {
  if (QAbstractButton* button = box.button(which)) {
    button->click();
  }
}

enum class Action { kClickOk, kClickYes, kClickNo, kEscape, kClose };

void Perform(QMessageBox& box, Action action) {
  // Declared before the switch because a case label may not jump past an initialized local;
  // sendEvent delivers it synchronously.
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  switch (action) {
    case Action::kClickOk:
      return Click(box, QMessageBox::Ok);
    case Action::kClickYes:
      return Click(box, QMessageBox::Yes);
    case Action::kClickNo:
      return Click(box, QMessageBox::No);
    case Action::kEscape:
      QCoreApplication::sendEvent(&box, &escape);
      return;
    case Action::kClose:
      box.close();
      return;
  }
}

// Snapshot taken inside the driver callback, because the box is gone by the time MessageBox
// returns and the expectations run.
struct Shown {
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons;
  QString text;
  QString title;
};

// One row: the flags passed to MessageBox, how the driver answers, and the return value, icon and
// button set expected.
struct BoxCase {
  const char* name;
  unsigned type;
  Action action;
  int answer;
  QMessageBox::Icon icon;
  QMessageBox::StandardButtons buttons;
};

void PrintTo(const BoxCase& c, std::ostream* os) {
  *os << c.name;
}

class MessageBoxTest : public ::testing::TestWithParam<BoxCase> {};

TEST_P(MessageBoxTest, ShowsTheBoxAndAnswersTheChoice) {
  const BoxCase& c = GetParam();
  Shown shown;
  BoxDriver driver([&](QMessageBox& box) {
    // Captured before Perform, since the action ends the box.
    shown = {box.icon(), box.standardButtons(), box.text(), box.windowTitle()};
    Perform(box, c.action);
  });

  EXPECT_EQ(MessageBox(kText, kCaption, c.type), c.answer);
  EXPECT_FALSE(driver.TimedOut());
  EXPECT_EQ(shown.icon, c.icon);
  EXPECT_EQ(shown.buttons, c.buttons);
  EXPECT_EQ(shown.text.toStdU16String(), kText);
  EXPECT_EQ(shown.title.toStdU16String(), kCaption);
}

constexpr QMessageBox::StandardButtons kOk = QMessageBox::Ok;
constexpr QMessageBox::StandardButtons kYesNo = QMessageBox::Yes | QMessageBox::No;

// Escape on an OK-only box expects IDOK; Escape or closing a Yes/No box expects IDNO. The last
// argument names each instance after its case.
INSTANTIATE_TEST_SUITE_P(
    Choices, MessageBoxTest,
    ::testing::Values(
        BoxCase{"ErrorOk", MB_OK | MB_ICONERROR, Action::kClickOk, IDOK, QMessageBox::Critical,
                kOk},
        BoxCase{"OkEscape", MB_OK, Action::kEscape, IDOK, QMessageBox::NoIcon, kOk},
        BoxCase{"Yes", MB_YESNO | MB_ICONQUESTION, Action::kClickYes, IDYES, QMessageBox::Question,
                kYesNo},
        BoxCase{"No", MB_YESNO | MB_ICONQUESTION, Action::kClickNo, IDNO, QMessageBox::Question,
                kYesNo},
        BoxCase{"YesNoEscape", MB_YESNO, Action::kEscape, IDNO, QMessageBox::NoIcon, kYesNo},
        BoxCase{"YesNoClosed", MB_YESNO, Action::kClose, IDNO, QMessageBox::NoIcon, kYesNo}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// Clicks Yes only once both a read and a timer tick have arrived, so the box closing with IDYES
// shows that both were delivered while it was open.
class FrameSink : public SocketEventSink, public TimerSink {
 public:
  void OnSocketEvent(int socket, int event) override {
    reads += event == FD_READ ? 1 : 0;
    platform_test::Drain(socket);
    AnswerOnceBothCame();
  }
  void OnTimer(int) override {
    ++ticks;
    AnswerOnceBothCame();
  }
  int reads = 0;
  int ticks = 0;

 private:
  void AnswerOnceBothCame() {
    if (reads > 0 && ticks > 0) {
      if (QMessageBox* box = OpenBox()) {
        Click(*box, QMessageBox::Yes);
      }
    }
  }
};

TEST(MessageBoxLoopTest, SocketAndTimerEventsArriveWhileTheBoxIsOpen) {
  platform_test::Connection connection = platform_test::Connect(platform_test::Transport::kUnix);
  FrameSink sink;
  SocketNotifications notifications(sink);
  FrameTimers timers(sink);
  ASSERT_TRUE(notifications.SelectSocketEvents(connection.local.get(), FD_READ | FD_CLOSE));
  // The data is sent and timer 1 is started only after the box is visible, so neither event can
  // arrive before MessageBox starts waiting.
  BoxDriver driver([&](QMessageBox&) {
    platform_test::Send(connection.peer.get(), "request");
    timers.SetTimer(1, 20);
  });

  // If either event never comes, no click happens and the safety timer closes the box, failing
  // TimedOut and the answer.
  EXPECT_EQ(MessageBox(kText, kCaption, MB_YESNO | MB_ICONQUESTION), IDYES);
  EXPECT_FALSE(driver.TimedOut());
  EXPECT_GT(sink.reads, 0);
  EXPECT_GT(sink.ticks, 0);
}

TEST(MessageBoxLoopTest, ClosingTheBoxDoesNotEndTheApplication) {
  // The agent's hidden frame is no window, so the box is the last one to close.
  const bool quitBefore = QGuiApplication::quitOnLastWindowClosed();
  // Forced on so that an early quit would show; the earlier value is restored at the end.
  QGuiApplication::setQuitOnLastWindowClosed(true);
  BoxDriver driver([](QMessageBox& box) { Click(box, QMessageBox::Ok); });
  QObject scope;
  int answer = 0;
  // MessageBox runs inside exec, so the box closes while the application loop is running; exit
  // code 42 comes 100 ms later only if that loop survived the close.
  QTimer::singleShot(0, &scope, [&] {
    answer = MessageBox(u"Done.", kCaption, MB_OK);
    QTimer::singleShot(100, &scope, [] { QCoreApplication::exit(42); });
  });

  EXPECT_EQ(QCoreApplication::exec(), 42);
  EXPECT_EQ(answer, IDOK);
  QGuiApplication::setQuitOnLastWindowClosed(quitBefore);
}

}  // namespace
}  // namespace platform
