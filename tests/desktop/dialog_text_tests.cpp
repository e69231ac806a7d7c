// Every dialog and message box of the agent and the login module, shown on a real X desktop
// (Xvfb and openbox) at the fonts in use, and measured from outside the dialogs' own layout code:
// each text is drawn on its own and its ink compared with the room its control really has on the
// screen, and each control with the window's size as the X server reports it.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QTextLayout>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <sstream>

#include "agent/log/log_writer.h"
#include "agent/log/show_log_dialog.h"
#include "agent/ui/about_dialog.h"
#include "agent/ui/options_dialog.h"
#include "desktop_session.h"
#include "loginmodule/pin_dialog.h"
#include "platform/message_box.h"
#include "platform/qt_translations.h"

namespace desktop_test {
namespace {

// The desktop and, on it, this process's own application with Qt's translations, as the agent
// has them.
class DesktopApplication : public testing::Environment {
 public:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "openbox", "xwininfo", "xprop", "import"}) {
      if (!HaveTool(tool)) {
        missing_ = tool;
        return;
      }
    }
    desktop_ = std::make_unique<DesktopSession>();
    if (!desktop_->Ready()) {
      missing_ = "a display (Xvfb did not start)";
      return;
    }
    for (const std::string& variable : desktop_->Environment()) {
      const size_t equals = variable.find('=');
      setenv(variable.substr(0, equals).c_str(), variable.substr(equals + 1).c_str(), 1);
    }
    application_ = std::make_unique<QApplication>(argc_, argv_);
    translations_ = std::make_unique<platform::QtTranslations>();
  }
  void TearDown() override {
    translations_.reset();
    application_.reset();
    desktop_.reset();
  }
  static const DesktopSession* Desktop() { return instance->desktop_.get(); }
  static const char* Missing() { return instance->missing_; }

  static DesktopApplication* instance;

 private:
  int argc_ = 1;
  char name_[18] = "dialog_text_tests";
  char* argv_[2] = {name_, nullptr};
  const char* missing_ = nullptr;
  std::unique_ptr<DesktopSession> desktop_;
  std::unique_ptr<QApplication> application_;
  std::unique_ptr<platform::QtTranslations> translations_;
};

DesktopApplication* DesktopApplication::instance = nullptr;
[[maybe_unused]] testing::Environment* const environment =
    testing::AddGlobalTestEnvironment(DesktopApplication::instance = new DesktopApplication);

// The text as drawn: a single "&" marks a mnemonic and is not drawn.
QString DrawnText(const QWidget& control) {
  if (const auto* button = qobject_cast<const QAbstractButton*>(&control)) {
    QString text = button->text();
    return text.replace(QStringLiteral("&&"), QStringLiteral("\x01"))
        .remove(QLatin1Char('&'))
        .replace(QStringLiteral("\x01"), QStringLiteral("&"));
  }
  if (const auto* label = qobject_cast<const QLabel*>(&control)) {
    return label->text();
  }
  return {};
}

// The ink of `line` drawn alone at `font`, unclipped: its width and height in pixels.
QSize InkSize(const QString& line, const QFont& font) {
  QImage image(QFontMetrics(font).horizontalAdvance(line) * 2 + 64, QFontMetrics(font).height() * 3,
               QImage::Format_Grayscale8);
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(QPoint(32, QFontMetrics(font).height() * 2), line);
  }
  int left = image.width(), right = -1, top = image.height(), bottom = -1;
  for (int y = 0; y < image.height(); ++y) {
    const uchar* row = image.constScanLine(y);
    for (int x = 0; x < image.width(); ++x) {
      if (row[x] < 160) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
    }
  }
  return right < 0 ? QSize() : QSize(right - left + 1, bottom - top + 1);
}

// The room a control's text has inside it on the screen.
QRect TextRoom(const QWidget& control) {
  if (qobject_cast<const QAbstractButton*>(&control) != nullptr) {
    return control.rect().adjusted(3, 2, -3, -2);  // the button's bevel
  }
  return control.contentsRect();
}

// Lines of a word-wrapped label laid out at the room's width: each line's ink must fit its width,
// and the lines together its height.
void ExpectWrappedTextFits(const QLabel& label, const std::string& where) {
  const QRect room = TextRoom(label);
  int height = 0;
  for (const QString& paragraph : label.text().split(QLatin1Char('\n'))) {
    QTextLayout layout(paragraph, label.font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(room.width());
      const QString text = paragraph.mid(line.textStart(), line.textLength()).trimmed();
      EXPECT_LE(InkSize(text, label.font()).width(), room.width())
          << where << ": " << text.toStdString();
      height += qRound(line.height());
    }
    layout.endLayout();
  }
  EXPECT_LE(height, room.height()) << where << ": the lines are cut at the bottom";
}

// The window's size as the X server has it.
QSize XWindowSize(const DesktopSession& desktop, const QWidget& window) {
  const std::string info = desktop.Run("xwininfo -id " + std::to_string(window.winId()));
  int width = 0, height = 0;
  std::istringstream lines(info);
  for (std::string line; std::getline(lines, line);) {
    std::sscanf(line.c_str(), " Width: %d", &width);
    std::sscanf(line.c_str(), " Height: %d", &height);
  }
  return {width, height};
}

// Every text of `dialog` has room for its ink, every control lies inside the window the X server
// shows and overlaps no other control.
void ExpectWholeTexts(const DesktopSession& desktop, QWidget& dialog, const std::string& name) {
  const QSize shown = XWindowSize(desktop, dialog);
  ASSERT_FALSE(shown.isEmpty()) << name << ": no X window";
  const QRect window(QPoint(0, 0), shown);
  std::vector<QWidget*> controls;
  for (QWidget* control : dialog.findChildren<QWidget*>()) {
    if (control->isVisible() && !control->isWindow() &&
        (qobject_cast<QLabel*>(control) != nullptr ||
         qobject_cast<QAbstractButton*>(control) != nullptr ||
         control->parentWidget() == &dialog)) {
      controls.push_back(control);
    }
  }
  int texts = 0;
  for (QWidget* control : controls) {
    const std::string where = name + " " + control->metaObject()->className() + " \"" +
                              DrawnText(*control).toStdString() + "\"";
    const QRect onWindow(control->mapTo(&dialog, QPoint(0, 0)), control->size());
    EXPECT_TRUE(window.contains(onWindow)) << where << " reaches out of the window";
    for (QWidget* other : controls) {
      const QRect otherOnWindow(other->mapTo(&dialog, QPoint(0, 0)), other->size());
      if (other != control && !control->isAncestorOf(other) && !other->isAncestorOf(control)) {
        EXPECT_FALSE(onWindow.intersects(otherOnWindow)) << where << " overlaps another control";
      }
    }
    const QString text = DrawnText(*control);
    if (text.isEmpty()) {
      continue;
    }
    ++texts;
    const auto* label = qobject_cast<QLabel*>(control);
    if (label != nullptr && label->wordWrap()) {
      ExpectWrappedTextFits(*label, where);
      continue;
    }
    const QRect room = TextRoom(*control);
    for (const QString& line : text.split(QLatin1Char('\n'))) {
      const QSize ink = InkSize(line, control->font());
      EXPECT_LE(ink.width(), room.width()) << where << ": the text is cut";
      EXPECT_LE(ink.height(), room.height()) << where << ": the text is cut at the bottom";
    }
  }
  EXPECT_GT(texts, 0) << name << ": no text found";
}

// A fixed-size dialog asks for its one size and no minimise or maximise button.
void ExpectFixedWithoutMinimiseOrMaximise(const DesktopSession& desktop, const QWidget& dialog,
                                          const std::string& name) {
  const std::string id = std::to_string(dialog.winId());
  const std::string hints = desktop.Run("xprop -id " + id + " WM_NORMAL_HINTS");
  const std::string size =
      std::to_string(dialog.width()) + " by " + std::to_string(dialog.height());
  EXPECT_NE(hints.find("minimum size: " + size), std::string::npos) << name << hints;
  EXPECT_NE(hints.find("maximum size: " + size), std::string::npos) << name << hints;
  // _MOTIF_WM_HINTS: flags, functions, decorations; function bits 8 (minimise) and 16
  // (maximise), decoration bits 32 and 64.
  unsigned flags = 0, functions = 0, decorations = 0;
  const std::string motif = desktop.Run("xprop -id " + id + " _MOTIF_WM_HINTS");
  ASSERT_EQ(std::sscanf(motif.c_str(), "_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = %x, %x, %x", &flags,
                        &functions, &decorations),
            3)
      << name << ": " << motif;
  EXPECT_EQ(functions & 0x19, 0u) << name << ": minimise or maximise offered";
  EXPECT_EQ(decorations & 0x61, 0u) << name << ": minimise or maximise button asked for";
}

// Opens a dialog (modal ones run their own loop), hands it over once the window manager shows
// it, and closes it.
using Open = std::function<void(const std::function<void(QWidget&)>&)>;

// Mapped by the window manager, and painted.
bool ShownAndPainted(QWidget& window) {
  if (!QTest::qWaitForWindowExposed(&window)) {
    return false;
  }
  QTest::qWait(300);
  return true;
}

// Runs `open`'s modal loop and acts on the modal window once it is shown.
void WhenModalShown(const std::function<void(QWidget&)>& act, const std::function<void()>& run) {
  QTimer poll;
  bool acted = false, waiting = false;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (acted || waiting || modal == nullptr) {
      return;
    }
    waiting = true;  // the waits below run this loop again
    const bool shown = ShownAndPainted(*modal);
    waiting = false;
    if (shown) {
      acted = true;
      act(*modal);
      modal->close();
    }
  });
  poll.start(20);
  // Generous: under sanitizers on a busy machine the window manager can take long to map it.
  QTimer::singleShot(60000, [] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      modal->close();
    }
  });
  run();
  EXPECT_TRUE(acted) << "the dialog never showed";
}

struct DialogCase {
  const char* name;
  const char* screenshot;
  bool fixedSize;
  Open open;
};

void PrintTo(const DialogCase& c, std::ostream* os) {
  *os << c.name;
}

const char16_t kRestartText[] =
    u"注意 !\n執行中網頁(或程式), 將無法繼續作業, 需要重新進入網頁, 才能繼續, 確定要重新啟動嗎?";
const char16_t kExitText[] = u"注意 !\n執行中網頁(或程式), 將無法作業, 確定要結束嗎?";

Open ConfirmationBox(const char16_t* text, const char16_t* caption) {
  return [text, caption](const std::function<void(QWidget&)>& act) {
    WhenModalShown(act, [&] {
      platform::MessageBox(text, caption, platform::MB_YESNO | platform::MB_ICONQUESTION);
    });
  };
}

const DialogCase kDialogs[] = {
    {"PinDialog", "dialogs/pin-dialog.png", true,
     [](const auto& act) {
       CPinDialog dialog;
       WhenModalShown(act, [&] { dialog.AskPin(); });
     }},
    {"About", "dialogs/about-box.png", true,
     [](const auto& act) {
       CAboutDlg dialog;
       WhenModalShown(act, [&] { dialog.exec(); });
     }},
    {"Options", "dialogs/options-dialog.png", true,
     [](const auto& act) {
       COptionsDialog dialog;
       dialog.logLinesText = u"100";
       dialog.waitMinutesText = u"30";
       WhenModalShown(act, [&] { dialog.DoModal(); });
     }},
    {"LogViewer", "dialogs/log-viewer.png", true,
     [](const auto& act) {
       LogStore store;
       CShowLogDialog dialog;
       store.LogViewer = &dialog;
       LogMessage(store, "DorvikaOstrabel");
       dialog.ShowLog();
       ASSERT_TRUE(ShownAndPainted(dialog));
       act(dialog);
       dialog.close();
     }},
    {"RestartConfirmation", "dialogs/restart-confirmation.png", false,
     ConfirmationBox(kRestartText, u"重新啟動")},
    {"ExitConfirmation", "dialogs/exit-confirmation.png", false,
     ConfirmationBox(kExitText, u"結束")},
};

class DialogTextTest : public testing::TestWithParam<DialogCase> {
 protected:
  void SetUp() override {
    if (DesktopApplication::Missing() != nullptr) {
      GTEST_SKIP() << DesktopApplication::Missing() << " is not available";
    }
  }
};

TEST_P(DialogTextTest, showsEveryTextWhole) {
  const DialogCase& c = GetParam();
  const DesktopSession& desktop = *DesktopApplication::Desktop();
  bool measured = false;
  c.open([&](QWidget& dialog) {
    measured = true;
    desktop.Screenshot(std::to_string(dialog.winId()), c.screenshot);
    ExpectWholeTexts(desktop, dialog, c.name);
    if (c.fixedSize) {
      ExpectFixedWithoutMinimiseOrMaximise(desktop, dialog, c.name);
    }
  });
  EXPECT_TRUE(measured);
}

INSTANTIATE_TEST_SUITE_P(Dialogs, DialogTextTest, testing::ValuesIn(kDialogs),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// The confirmations' standard buttons speak the interface's language.
TEST(ConfirmationButtons, readYesAndNoInChinese) {
  if (DesktopApplication::Missing() != nullptr) {
    GTEST_SKIP() << DesktopApplication::Missing() << " is not available";
  }
  QStringList texts;
  ConfirmationBox(kExitText, u"結束")([&](QWidget& box) {
    for (const QAbstractButton* button : box.findChildren<QAbstractButton*>()) {
      texts << DrawnText(*button);
    }
  });
  texts.sort();
  EXPECT_EQ(texts, (QStringList{QStringLiteral("否(N)"), QStringLiteral("是(Y)")}))
      << texts.join(QLatin1Char(' ')).toStdString();
}

}  // namespace
}  // namespace desktop_test
