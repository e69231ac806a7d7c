/*
 * Checks CShowLogDialog as the LogStore's viewer, under one QApplication that a gtest global
 * environment creates for the whole run. Lines logged while the dialog is hidden only mark its
 * text stale, and ShowLog rebuilds the box from store.LogLines. While the dialog is visible, new
 * lines queue a rebuild that the event loop runs at most once per kRebuildIntervalMs; RebuildCount
 * and FlushPendingText let the tests watch and force that rebuild. Clear empties the box until the
 * next line, Copy turns the box's LF line ends back into CR LF, and every way of closing only
 * hides the dialog.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTextCursor>
#include <functional>
#include <string>

#include "agent/log/log_writer.h"
#include "agent/log/show_log_dialog.h"
#include "platform/text_conversion.h"

namespace {

// QApplication keeps references to argc and argv, so both live in members that outlast it. name_
// holds the 16-character name and its terminating zero.
class QtApplicationEnvironment : public testing::Environment {
 public:
  void SetUp() override { app_ = new QApplication(argc_, argv_); }
  void TearDown() override { delete app_; }

 private:
  int argc_ = 1;
  char name_[17] = "log_viewer_tests";
  char* argv_[2] = {name_, nullptr};
  QApplication* app_ = nullptr;
};

// Registered at static initialization, before any test runs; gtest owns the environment and
// deletes it.
[[maybe_unused]] testing::Environment* const qt_environment =
    testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

class ShowLogDialogTest : public testing::Test {
 protected:
  void SetUp() override { store.LogViewer = &dialog; }

  // Controls are found by their object names: "1000" is the box, and "1", "1001" and "1002" are
  // the buttons.
  QPlainTextEdit* Box() { return dialog.findChild<QPlainTextEdit*>("1000"); }
  QPushButton* Button(const char* id) { return dialog.findChild<QPushButton*>(id); }

  // The log as kept: the entries joined, CR LF line ends and the hex dumps' own LFs included.
  QString KeptText() const {
    // Entries are joined with nothing between them, because each entry already ends with its own
    // line end.
    QString text;
    for (const std::string& entry : store.LogLines) {
      text += QString::fromStdU16String(platform::AnsiToWide(entry));
    }
    return text;
  }
  // What the box must show: the kept text with the document's own line ends.
  QString ExpectedText() const {
    return KeptText().replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  }

  void LogLines(int count, const char* prefix = "line") {
    for (int i = 0; i < count; ++i) {
      LogMessage(store, (prefix + std::to_string(i)).c_str());
    }
  }

  // Members are destroyed in reverse order, so the dialog goes first and never sees a store that
  // has already been destroyed.
  LogStore store;  // outlives the dialog, as the frame's store does
  CShowLogDialog dialog;
};

TEST_F(ShowLogDialogTest, IsCreatedHiddenOnTopAndCentredWithTheTemplateControls) {
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_FALSE(dialog.isModal());
  EXPECT_TRUE(dialog.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("作業記錄檢視"));
  const QPoint screen_centre = dialog.screen()->availableGeometry().center();
  // Allows 2 pixels of rounding between the dialog's centre and the centre of the available screen
  // area.
  EXPECT_LE((dialog.geometry().center() - screen_centre).manhattanLength(), 2);

  ASSERT_NE(Box(), nullptr);
  for (const char* id : {"1", "1001", "1002"}) {
    ASSERT_NE(Button(id), nullptr) << id;
    EXPECT_TRUE(dialog.rect().contains(Button(id)->geometry())) << id;
  }
  EXPECT_TRUE(dialog.rect().contains(Box()->geometry()));
  EXPECT_LT(Box()->geometry().bottom(), Button("1")->geometry().top());
  EXPECT_LT(Button("1002")->geometry().right(), Button("1001")->geometry().left());
  EXPECT_LT(Button("1001")->geometry().right(), Button("1")->geometry().left());
  EXPECT_TRUE(Button("1")->isDefault());
  EXPECT_EQ(Button("1")->text(), QStringLiteral("關閉"));
  EXPECT_EQ(Button("1001")->text(), QStringLiteral("清除記錄"));
  EXPECT_EQ(Button("1002")->text(), QStringLiteral("複製"));
  EXPECT_FALSE(Box()->focusPolicy() & Qt::TabFocus);
  EXPECT_FALSE(Box()->isReadOnly());
  EXPECT_EQ(Box()->lineWrapMode(), QPlainTextEdit::NoWrap);
}

TEST_F(ShowLogDialogTest, ShowingDisplaysTheNewestEntriesLoggedWhileHidden) {
  LogLines(150);
  // 150 messages plus the dump's two entries make 152. Trimming to 101 keeps line51 to line149 and
  // both dump entries, so line51 is the oldest line shown and line50 is gone.
  LogHexDump(store, "body", reinterpret_cast<const uint8_t*>("AB\n"), 3);
  EXPECT_EQ(dialog.RebuildCount(), 0) << "a hidden viewer only marks its text stale";

  dialog.ShowLog();
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(Box()->toPlainText(), ExpectedText());
  EXPECT_EQ(store.LogLines.size(), 101u);
  EXPECT_TRUE(Box()->toPlainText().startsWith(QStringLiteral("[")));
  EXPECT_TRUE(Box()->toPlainText().contains(QStringLiteral(" - line51\n")));
  EXPECT_FALSE(Box()->toPlainText().contains(QStringLiteral(" - line50\n")));
}

TEST_F(ShowLogDialogTest, ManyLinesWhileVisibleRebuildOnce) {
  dialog.ShowLog();
  const int rebuilds_at_show = dialog.RebuildCount();
  // Thirty lines while the dialog is visible only queue a rebuild; the count moves only when the
  // event loop runs.
  LogLines(30);
  EXPECT_EQ(dialog.RebuildCount(), rebuilds_at_show);

  QCoreApplication::processEvents();
  EXPECT_EQ(dialog.RebuildCount(), rebuilds_at_show + 1);
  EXPECT_EQ(Box()->toPlainText(), ExpectedText());

  QCoreApplication::processEvents();
  EXPECT_EQ(dialog.RebuildCount(), rebuilds_at_show + 1) << "nothing new, nothing rebuilt";
}

TEST_F(ShowLogDialogTest, LinesArrivingSteadilyRebuildAtMostEveryInterval) {
  dialog.ShowLog();
  LogLines(1);
  QCoreApplication::processEvents();
  const int first = dialog.RebuildCount();
  QElapsedTimer clock;
  clock.start();
  // Lines arrive on every pass of the loop for three intervals. The count may grow by at most 4,
  // one per interval plus one at a boundary, and by at least 2.
  while (clock.elapsed() < qint64{3} * CShowLogDialog::kRebuildIntervalMs) {
    LogLines(1);
    QCoreApplication::processEvents();
  }
  EXPECT_LE(dialog.RebuildCount() - first, 4) << "one rebuild per interval at the most";
  EXPECT_GE(dialog.RebuildCount() - first, 2) << "and yet it keeps up";
  QElapsedTimer wait;
  wait.start();
  // Waiting two more intervals lets the last queued rebuild run, so the box ends up with the lines
  // that arrived after the previous rebuild.
  while (wait.elapsed() < qint64{2} * CShowLogDialog::kRebuildIntervalMs) {
    QCoreApplication::processEvents();
  }
  EXPECT_EQ(Box()->toPlainText(), ExpectedText()) << "the last lines come in too";
}

TEST_F(ShowLogDialogTest, ClearEmptiesTheBoxUntilTheNextLine) {
  LogLines(3);
  dialog.ShowLog();
  Button("1001")->click();
  EXPECT_TRUE(Box()->toPlainText().isEmpty());
  EXPECT_FALSE(Button("1001")->isEnabled());
  EXPECT_FALSE(dialog.IsClearEnabled());

  // The first line after a clear replaces the store's three entries, so one is left, and Clear is
  // enabled again through EnableClear.
  LogMessage(store, "after clear");
  EXPECT_EQ(store.LogLines.size(), 1u);
  EXPECT_TRUE(Button("1001")->isEnabled());
  EXPECT_EQ(dialog.FlushPendingText(), ExpectedText());
  EXPECT_TRUE(Box()->toPlainText().endsWith(QStringLiteral(" - after clear\n")));
}

TEST_F(ShowLogDialogTest, ClearWinsOverARebuildStillPending) {
  dialog.ShowLog();
  // The two lines stay in the store, since a clear acts only on the next line, so the dialog
  // itself must remember that the box was cleared.
  LogLines(2);  // rebuild queued, not yet run
  Button("1001")->click();
  QCoreApplication::processEvents();
  EXPECT_TRUE(Box()->toPlainText().isEmpty());

  dialog.hide();
  dialog.ShowLog();
  EXPECT_TRUE(Box()->toPlainText().isEmpty()) << "showing again must not bring cleared lines back";
}

TEST_F(ShowLogDialogTest, CopyPutsTheLogOnTheClipboardExactlyAsKept) {
  dialog.ShowLog();
  LogLines(5);
  LogHexDump(store, "body", reinterpret_cast<const uint8_t*>("xyz"), 3);
  QGuiApplication::clipboard()->clear();
  // Copy reads the store and not the box, so lines waiting for a rebuild are on the clipboard too;
  // it also selects the whole box.
  Button("1002")->click();  // before the queued rebuild: the copy still has every line
  const QString copied = QGuiApplication::clipboard()->text();
  EXPECT_EQ(copied, KeptText());
  EXPECT_TRUE(copied.contains(QStringLiteral(" - line4\r\n"))) << "CR LF as the log keeps it";
  EXPECT_TRUE(copied.contains(QStringLiteral(" : (len=3)\n"))) << "and the dump's own LF";
  EXPECT_EQ(Box()->textCursor().selectedText().size(), ExpectedText().size()) << "all selected";
}

TEST_F(ShowLogDialogTest, CopyAfterClearOrTypingCopiesTheBoxWithTheLogsLineEnds) {
  LogLines(2);
  dialog.ShowLog();
  Button("1001")->click();
  Button("1002")->click();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QString()) << "a cleared box copies nothing";

  LogLines(2, "kept");
  dialog.FlushPendingText();
  Box()->moveCursor(QTextCursor::End);
  Box()->insertPlainText(QStringLiteral("typed\nmore"));
  Button("1002")->click();
  // Text typed into the box is copied, and its "\n" becomes "\r\n", so the copy has the same line
  // ends as the log keeps.
  EXPECT_EQ(QGuiApplication::clipboard()->text(), KeptText() + QStringLiteral("typed\r\nmore"));
}

struct CloseWay {
  const char* name;
  std::function<void(CShowLogDialog&)> close;
};

// The Close button, the Escape key sent to the dialog, and close() as the title-bar box would call
// it.
const CloseWay kCloseWays[] = {
    {"CloseButton", [](CShowLogDialog& d) { d.findChild<QPushButton*>("1")->click(); }},
    {"EscapeKey",
     [](CShowLogDialog& d) {
       QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
       QApplication::sendEvent(&d, &escape);
     }},
    {"CloseBox", [](CShowLogDialog& d) { d.close(); }},
};

void PrintTo(const CloseWay& c, std::ostream* os) {
  *os << c.name;
}

class ShowLogDialogCloseTest : public ShowLogDialogTest,
                               public testing::WithParamInterface<CloseWay> {};

// Lines logged while the dialog is hidden appear on the next ShowLog, after the lines that were
// there before closing.
TEST_P(ShowLogDialogCloseTest, OnlyHidesAndShowsLinesLoggedMeanwhile) {
  LogLines(2, "before");
  dialog.ShowLog();
  GetParam().close(dialog);
  ASSERT_FALSE(dialog.isVisible());

  LogLines(3, "hidden");
  dialog.ShowLog();
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(Box()->toPlainText(), ExpectedText());
  EXPECT_TRUE(Box()->toPlainText().contains(QStringLiteral(" - before0\n")));
  EXPECT_TRUE(Box()->toPlainText().endsWith(QStringLiteral(" - hidden2\n")));
}

INSTANTIATE_TEST_SUITE_P(Ways, ShowLogDialogCloseTest, testing::ValuesIn(kCloseWays),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(ShowLogDialogParentTest, DisabledParentDoesNotReadAsPendingClear) {
  QWidget parent;
  // Qt deletes the dialog with its parent, so no separate delete is needed.
  auto* dialog = new CShowLogDialog(&parent);
  // IsClearEnabled must stay true when only the parent is disabled; otherwise the writer would
  // read a disabled window above the dialog as a clear and drop the log on the next line.
  parent.setEnabled(false);
  EXPECT_TRUE(dialog->IsClearEnabled());
}

}  // namespace
