#include "agent/ui/about_dialog.h"

#include <QLabel>
#include <QPushButton>

#include "agent/resources/resource_ids.h"
#include "agent/ui/resource_loading.h"
#include "platform/dialog_units.h"
#include "platform/text_fit.h"

CAboutDlg::CAboutDlg() {
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setWindowTitle(QStringLiteral("關於登入元件"));
  setObjectName(QString::number(IDD_ABOUTBOX));
  setFont(platform::DialogFont(8));
  const platform::DialogUnits units(font());

  auto* icon = new QLabel(this);
  icon->setGeometry(units.Rect(14, 14, 21, 20));
  icon->setPixmap(LoadIconResource(IDI_AGENT).pixmap(32, 32));
  auto* version = new QLabel(QStringLiteral("QORV卡片元件 1.2.0.0 版"), this);
  version->setObjectName(QStringLiteral("version"));
  version->setTextFormat(Qt::PlainText);
  version->setGeometry(units.Rect(42, 14, 114, 8));
  auto* ok = new QPushButton(QStringLiteral("確定"), this);
  ok->setObjectName(QStringLiteral("1"));
  ok->setGeometry(units.Rect(113, 41, 50, 14));
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  platform::FitToText(*this, QSize(units.X(170), units.Y(62)));
}
