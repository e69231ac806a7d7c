/*
 * Tests FitToText and TextNeed on a fixed-size dialog laid out like a template: a label and edit
 * box on one row, two buttons on the row below. The tests expect a control whose text fits to keep
 * its geometry. A label or button too small for its text grows to TextNeed, controls to its right
 * on the same row shift by the growth, and lower rows move down when it grows taller. The dialog
 * widens to keep the template's narrowest right margin and stays fixed-size. TextNeed is expected
 * to be empty for controls without text and to ignore a mnemonic ampersand.
 */
#include "platform/text_fit.h"

#include <QDialog>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace platform {
namespace {

// A small template: a label with an edit box to its right on the same row, a button row below.
//   label (10,10) | gap 8 | edit (.., 10) 120 wide
//   ok    (10,50) 80x24     cancel (100,50) 80x24
struct TemplateDialog {
  // The template size handed to FitToText. Cancel ends at 100 + 80 = 180, a 120 px right margin,
  // and the buttons' bottom at 50 + 24 = 74 leaves the 16 px that the large-font test adds below.
  static constexpr QSize kSize{300, 90};
  QDialog dialog;
  // Parented to dialog, which is declared first and so already exists; Qt deletes the children
  // with it.
  QLabel* label = new QLabel(QStringLiteral("作業記錄行數 :"), &dialog);
  QLineEdit* edit = new QLineEdit(&dialog);
  QPushButton* ok = new QPushButton(QStringLiteral("確定"), &dialog);
  QPushButton* cancel = new QPushButton(QStringLiteral("取消"), &dialog);

  // The label `shortBy` pixels narrower than its text needs (negative: wider).
  explicit TemplateDialog(int shortBy) {
    const QSize need = TextNeed(*label);
    label->setGeometry(10, 10, need.width() - shortBy, need.height());
    // QRect::right() is x + width - 1, so + 1 is the first column after the label; a label at 10
    // that is 100 wide ends at 109 and puts the edit at 118.
    edit->setGeometry(label->geometry().right() + 1 + 8, 10, 120, need.height());
    ok->setGeometry(10, 50, 80, 24);
    cancel->setGeometry(100, 50, 80, 24);
  }
};

TEST(TextFit, ControlsWhoseTextFitsKeepTheTemplate) {
  // An exact fit (0) and a label 15 px wider than its text both leave every geometry and the
  // dialog size unchanged.
  for (const int room : {0, 15}) {
    TemplateDialog t(-room);
    const QRect label = t.label->geometry(), edit = t.edit->geometry();
    const QRect ok = t.ok->geometry(), cancel = t.cancel->geometry();
    FitToText(t.dialog, TemplateDialog::kSize);
    EXPECT_EQ(t.label->geometry(), label) << room;
    EXPECT_EQ(t.edit->geometry(), edit) << room;
    EXPECT_EQ(t.ok->geometry(), ok) << room;
    EXPECT_EQ(t.cancel->geometry(), cancel) << room;
    EXPECT_EQ(t.dialog.size(), TemplateDialog::kSize) << room;
    EXPECT_EQ(t.dialog.minimumSize(), t.dialog.maximumSize()) << "fixed size";
  }
}

TEST(TextFit, ANarrowLabelGrowsToItsTextAndPushesItsRowAndTheDialog) {
  // Measured on a standalone label with the same text, since t's label does not exist until the
  // constructor runs; the template label gets half the width its text needs.
  TemplateDialog t(TextNeed(QLabel(QStringLiteral("作業記錄行數 :"))).width() / 2);
  const QRect label = t.label->geometry(), edit = t.edit->geometry();
  const QRect ok = t.ok->geometry(), cancel = t.cancel->geometry();
  FitToText(t.dialog, TemplateDialog::kSize);

  const int growth = TextNeed(*t.label).width() - label.width();
  EXPECT_EQ(t.label->geometry(), QRect(label.topLeft(), TextNeed(*t.label)));
  EXPECT_EQ(t.edit->geometry(), edit.translated(growth, 0)) << "moved along, gap kept";
  EXPECT_EQ(t.ok->geometry(), ok) << "another row";
  EXPECT_EQ(t.cancel->geometry(), cancel);
  // The template's narrowest right margin (the edit box's or the cancel button's) is kept.
  const int width = TemplateDialog::kSize.width();
  // The smaller of the two right margins, taken from the geometry before fitting.
  const int margin =
      std::min(width - (cancel.x() + cancel.width()), width - (edit.x() + edit.width()));
  // Guards that this case really forces the dialog to widen.
  ASSERT_GT(edit.x() + edit.width() + growth + margin, width) << "the row must pass the edge";
  EXPECT_EQ(t.dialog.width(), edit.x() + edit.width() + growth + margin);
  // Only the width changes; no control grew taller.
  EXPECT_EQ(t.dialog.height(), 90);
  EXPECT_EQ(t.dialog.minimumSize(), t.dialog.maximumSize());
}

TEST(TextFit, ALargerFontGrowsButtonsAndTheRowsBelowMoveDown) {
  TemplateDialog t(0);
  const QRect ok = t.ok->geometry(), cancel = t.cancel->geometry();
  QFont large = t.dialog.font();
  // Only the OK button gets the font four times as large, so it must grow in both directions while
  // the label row stays as it was.
  large.setPointSize(large.pointSize() * 4);
  t.ok->setFont(large);
  const QSize need = TextNeed(*t.ok);
  ASSERT_GT(need.width(), ok.width());
  ASSERT_GT(need.height(), ok.height());
  FitToText(t.dialog, TemplateDialog::kSize);

  EXPECT_EQ(t.ok->geometry(), QRect(ok.topLeft(), need));
  // Cancel is on OK's row, so it shifts right by exactly OK's width growth.
  EXPECT_EQ(t.cancel->geometry().x(), cancel.x() + need.width() - ok.width());
  EXPECT_EQ(t.cancel->geometry().y(), cancel.y()) << "beside, not below";
  // The bottom margin 90 - 74 = 16 is added below OK's new bottom edge.
  EXPECT_GE(t.dialog.height(), ok.y() + need.height() + (90 - 74));
}

TEST(TextFit, OnlyTextControlsHaveANeed) {
  QDialog dialog;
  QLineEdit edit(&dialog);
  QLabel empty(&dialog);
  EXPECT_TRUE(TextNeed(edit).isEmpty());
  EXPECT_TRUE(TextNeed(empty).isEmpty());
  // The two texts differ only by the ampersand, so equal needs show it is not measured.
  QPushButton withMnemonic(QStringLiteral("是(&Y)"), &dialog);
  QPushButton plain(QStringLiteral("是(Y)"), &dialog);
  EXPECT_EQ(TextNeed(withMnemonic), TextNeed(plain)) << "the & is not drawn";
}

}  // namespace
}  // namespace platform
