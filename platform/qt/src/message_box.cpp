/*
 * Shows a modal QMessageBox: the low four bits of the type pick the buttons, the next four the
 * icon, and the chosen button comes back as IDOK, IDYES or IDNO.
 */
#include "platform/message_box.h"

#include <QMessageBox>
#include <QPushButton>
#include <QStringView>

namespace platform {
namespace {

constexpr unsigned kButtonsMask = 0x0F;
constexpr unsigned kIconMask = 0xF0;

QMessageBox::Icon IconFor(unsigned type) {
  // Any icon bits other than question or error show no icon.
  switch (type & kIconMask) {
    case MB_ICONQUESTION:
      return QMessageBox::Question;
    case MB_ICONERROR:
      return QMessageBox::Critical;
    default:
      return QMessageBox::NoIcon;
  }
}

int AskYesNo(QMessageBox& box) {
  const QPushButton* yes = box.addButton(QMessageBox::Yes);
  box.addButton(QMessageBox::No);
  box.setDefaultButton(QMessageBox::Yes);
  box.setEscapeButton(QMessageBox::No);
  box.exec();
  // Escape and closing the window leave a button other than Yes clicked, so both answer IDNO.
  return box.clickedButton() == yes ? IDYES : IDNO;
}

int Tell(QMessageBox& box) {
  box.addButton(QMessageBox::Ok);
  box.setEscapeButton(QMessageBox::Ok);
  box.exec();
  // Any close answers IDOK, the only button there is.
  return IDOK;
}

}  // namespace

int MessageBox(const std::u16string& text, const std::u16string& caption, unsigned type) {
  QMessageBox box(IconFor(type), QStringView(caption).toString(), QStringView(text).toString());
  box.setObjectName(QStringLiteral("MessageBox"));
  // The agent has no other visible window: closing the box must not end the application.
  box.setAttribute(Qt::WA_QuitOnClose, false);
  // Every button value other than MB_YESNO gets the single OK button.
  return (type & kButtonsMask) == MB_YESNO ? AskYesNo(box) : Tell(box);
}

}  // namespace platform
