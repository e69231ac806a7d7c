#include "agent/ui/options_dialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>

#include "platform/dialog_units.h"
#include "platform/text_fit.h"

namespace {

using platform::DialogUnits;

QLineEdit* MakeDigitsBox(QWidget* parent, const char* id, QRect geometry) {
  auto* box = new QLineEdit(parent);
  box->setObjectName(QString::fromLatin1(id));
  box->setGeometry(geometry);
  // Digits only, typed or pasted.
  box->setValidator(
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), box));
  return box;
}

QLabel* MakeLabel(QWidget* parent, const QString& text, QRect geometry) {
  auto* label = new QLabel(text, parent);
  label->setGeometry(geometry);
  return label;
}

}  // namespace

COptionsDialog::COptionsDialog() {
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setWindowTitle(QStringLiteral("自訂選項"));
  setObjectName(QStringLiteral("319"));
  setFont(platform::DialogFont(8));
  CreateControls();
  const DialogUnits units(font());
  platform::FitToText(*this, QSize(units.X(171), units.Y(83)));
}

// In the template's order, which is also the tab order.
void COptionsDialog::CreateControls() {
  const DialogUnits units(font());
  auto* ok = new QPushButton(QStringLiteral("確定"), this);
  ok->setObjectName(QStringLiteral("1"));
  ok->setGeometry(units.Rect(55, 62, 50, 14));
  ok->setDefault(true);
  auto* cancel = new QPushButton(QStringLiteral("取消"), this);
  cancel->setObjectName(QStringLiteral("2"));
  cancel->setGeometry(units.Rect(114, 62, 50, 14));
  logLinesBox_ = MakeDigitsBox(this, "1003", units.Rect(95, 14, 47, 14));
  MakeLabel(this, QStringLiteral("作業記錄行數 :"), units.Rect(17, 16, 54, 8));
  MakeLabel(this, QStringLiteral("服務等候時間(分鐘) :"), units.Rect(16, 39, 75, 8));
  waitMinutesBox_ = MakeDigitsBox(this, "1004", units.Rect(95, 35, 46, 14));
  setTabOrder(ok, cancel);
  setTabOrder(cancel, logLinesBox_);
  setTabOrder(logLinesBox_, waitMinutesBox_);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

int COptionsDialog::DoModal() {
  logLinesBox_->setText(QString::fromStdU16String(logLinesText));
  waitMinutesBox_->setText(QString::fromStdU16String(waitMinutesText));
  logLinesBox_->setFocus();
  const int result = exec();
  if (result == QDialog::Accepted) {
    logLinesText = logLinesBox_->text().toStdU16String();
    waitMinutesText = waitMinutesBox_->text().toStdU16String();
  }
  return result;
}
