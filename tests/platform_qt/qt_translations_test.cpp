#include "platform/qt_translations.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTranslator>
#include <memory>

#include <gtest/gtest.h>

namespace platform {
namespace {

QString YesText() {
  QMessageBox box;
  return box.addButton(QMessageBox::Yes)->text();
}

// Qt's own buttons in the interface's language; one translator, however many installers, gone
// with the last that installed it.
TEST(QtTranslations, TranslateStandardButtonsOnceAndLeaveNothingBehind) {
  ASSERT_FALSE(QtTranslationsInstalled());
  const QString english = YesText();
  {
    const QtTranslations agent;
    ASSERT_TRUE(agent.Installed()) << "Qt's zh_TW translations are missing (qt6-translations-l10n)";
    EXPECT_TRUE(YesText().startsWith(QStringLiteral("是"))) << YesText().toStdString();
    {
      const QtTranslations module;  // a module inside the agent
      EXPECT_FALSE(module.Installed());
    }
    EXPECT_TRUE(QtTranslationsInstalled()) << "the module must not take the agent's away";
    EXPECT_TRUE(YesText().startsWith(QStringLiteral("是")));
  }
  EXPECT_FALSE(QtTranslationsInstalled());
  EXPECT_EQ(YesText(), english);
  EXPECT_TRUE(QCoreApplication::instance()->findChildren<QTranslator*>().isEmpty()) << "leaked";
}

// A translator deleted with the application before its installer ends is not deleted again.
TEST(QtTranslations, ForgetATranslatorDeletedUnderThem) {
  auto translations = std::make_unique<QtTranslations>();
  ASSERT_TRUE(translations->Installed());
  delete QCoreApplication::instance()->findChild<QTranslator*>();
  EXPECT_FALSE(translations->Installed());
  translations.reset();
  EXPECT_FALSE(QtTranslationsInstalled());
}

}  // namespace
}  // namespace platform
