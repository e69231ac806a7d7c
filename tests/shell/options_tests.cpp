// The options command: the dialog's round trip and what the two settings do to the running agent.
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "agent/resources/resource_ids.h"
#include "agent/ui/options_dialog.h"
#include "frame_fixture.h"
#include "platform/tick_counter.h"

namespace {

// One minute in ticks; tick counts are given to SetTickCountForTesting and the module records in
// these units.
constexpr uint32_t kMinute = 60000;

struct OptionsAnswer {
  QString lines, minutes;  // what to type; a null string leaves a box as it is
  // True clicks the button named "1"; false clicks "2", which the tests use as cancel.
  bool ok = true;
};

// Answers the next options dialog; `shown` gets the texts the boxes started with.
void AnswerNextOptions(const OptionsAnswer& answer, std::pair<QString, QString>* shown = nullptr) {
  // OnCommand shows the dialog modally and does not return until it closes. The timer is started
  // first and fires inside the dialog's event loop, polling every 10 ms for the active modal
  // COptionsDialog.
  auto* poll = new QTimer;
  poll->setInterval(10);
  QObject::connect(poll, &QTimer::timeout, [poll, answer, shown] {
    auto* dialog = dynamic_cast<COptionsDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) {
      return;
    }
    // Stopped and deleted after the first dialog it finds, so each call answers one dialog only.
    poll->stop();
    poll->deleteLater();
    // The boxes are found by object name, with "1003" for log lines and "1004" for minutes. Their
    // texts are recorded before any typing.
    auto* lines = dialog->findChild<QLineEdit*>("1003");
    auto* minutes = dialog->findChild<QLineEdit*>("1004");
    if (shown) {
      *shown = {lines->text(), minutes->text()};
    }
    if (!answer.lines.isNull()) {
      lines->setText(answer.lines);
    }
    if (!answer.minutes.isNull()) {
      minutes->setText(answer.minutes);
    }
    dialog->findChild<QPushButton*>(answer.ok ? "1" : "2")->click();
  });
  poll->start();
}

class OptionsTest : public FrameTest {
 protected:
  // A loaded module record, last used at `lastUse`, expiring after `minutes`.
  PluginModule& AddModule(uint32_t lastUse, int32_t minutes) {
    // Load and last use are the same tick, so the module's idle time counts from lastUse.
    auto record = std::make_unique<PluginModule>();
    record->loadTick = lastUse;
    record->lastUseTick = lastUse;
    record->idleMinutes = minutes;
    frame->PluginTable.push_back(std::move(record));
    return *frame->PluginTable.back();
  }
  std::vector<std::string> Options(const OptionsAnswer& answer) {
    // Only entries logged from here on are returned, and these are the ones the command itself
    // wrote.
    const size_t from = LogSize();
    AnswerNextOptions(answer, &shown);
    frame->OnCommand(ID_OPTIONS);
    return LogFrom(from);
  }
  std::pair<QString, QString> shown;
};

TEST_F(OptionsTest, okWithTheDefaultsLogsBothAndRefreshesModulesNotYetExpired) {
  // Lowered so the dialog starts with "100" in the lines box.
  frame->LogLineLimit = 100;  // the fixture raised it
  platform::SetTickCountForTesting(100 * kMinute);
  PluginModule& fresh = AddModule(90 * kMinute, 30);
  PluginModule& expired = AddModule(60 * kMinute, 30);
  // At tick 100 minutes, fresh has been idle 10 of its 30 minutes and is refreshed. The other has
  // been idle over 40 minutes and is left untouched.
  expired.lastUseTick -= 1;

  // Empty strings are null, so both boxes keep their shown values and OK is clicked.
  const auto lines = Options({});
  EXPECT_EQ(shown, std::make_pair(QString("100"), QString("30")));
  EXPECT_EQ(lines, (std::vector<std::string>{"- 設定作業記錄行數 = 100(0x00000064)",
                                             "- 設定服務等候時間(分鐘) = 30(0x0000001E)"}));
  EXPECT_EQ(fresh.lastUseTick, 100 * kMinute);
  EXPECT_EQ(expired.lastUseTick, 60 * kMinute - 1);  // left to the next sweep
}

TEST_F(OptionsTest, newValuesChangeTheRunningAgentAndShowNextTime) {
  platform::SetTickCountForTesting(5 * kMinute);
  // Idle 4 minutes when 5 is set, so the module takes the new limit and its last use moves to now.
  PluginModule& module = AddModule(kMinute, 30);
  Options({"250", "5"});
  EXPECT_EQ(frame->LogLineLimit, 250);
  EXPECT_EQ(frame->ServiceWaitMinutes, 5);
  EXPECT_EQ(module.idleMinutes, 5);
  EXPECT_EQ(module.lastUseTick, 5 * kMinute);
  // Cancelled only to read what the boxes show when the dialog is opened again.
  Options({QString(), QString(), false});
  EXPECT_EQ(shown, std::make_pair(QString("250"), QString("5")));
}

TEST_F(OptionsTest, anEmptyLinesBoxKeepsOnlyTheNewestEntry) {
  // With a limit of 0, the log ends up holding just the minutes entry written after the limit
  // changed.
  Options({"", QString()});
  EXPECT_EQ(frame->LogLineLimit, 0);
  EXPECT_EQ(LogSize(), 1u);
  EXPECT_EQ(LogFrom(), std::vector<std::string>{"- 設定服務等候時間(分鐘) = 30(0x0000001E)"});
}

TEST_F(OptionsTest, zeroMinutesIsStoredWithoutALineAndLeavesModulesAlone) {
  platform::SetTickCountForTesting(5 * kMinute);
  PluginModule& module = AddModule(kMinute, 30);
  const auto lines = Options({QString(), "0"});
  // The lines entry still shows the fixture's 100000, while the zero minutes produce no entry.
  EXPECT_EQ(lines, std::vector<std::string>{"- 設定作業記錄行數 = 100000(0x000186A0)"});
  EXPECT_EQ(frame->ServiceWaitMinutes, 0);
  EXPECT_EQ(module.idleMinutes, 30);
  EXPECT_EQ(module.lastUseTick, kMinute);
}

TEST_F(OptionsTest, cancelChangesNothingAndLogsNothing) {
  PluginModule& module = AddModule(kMinute, 30);
  EXPECT_TRUE(Options({"7", "9", false}).empty());
  EXPECT_EQ(frame->LogLineLimit, 100000);
  EXPECT_EQ(frame->ServiceWaitMinutes, 30);
  EXPECT_EQ(module.lastUseTick, kMinute);
}

TEST_F(OptionsTest, theBoxesTakeDigitsOnly) {
  // Built on its own without a frame, since this test checks only the lines box's input filter.
  COptionsDialog dialog;
  auto* box = dialog.findChild<QLineEdit*>("1003");
  const std::pair<const char*, const char*> cases[] = {
      {"12", "12"}, {"-5", ""}, {"1e3", ""}, {" 7", ""}, {"\uFF17", ""}};
  for (const auto& [typed, kept] : cases) {
    box->clear();
    box->insert(QString::fromUtf8(typed));  // as typing or pasting does
    EXPECT_EQ(box->text(), QString::fromUtf8(kept)) << typed;
  }
}

}  // namespace
