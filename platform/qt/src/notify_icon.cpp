#include "platform/notify_icon.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

namespace platform {
namespace {

// Where the platform has no tray-change signal, a new tray is looked for this often.
constexpr int kTrayPollMs = 3000;

}  // namespace

unsigned MouseMessageFor(QSystemTrayIcon::ActivationReason reason) {
  switch (reason) {
    case QSystemTrayIcon::Context:
      return WM_RBUTTONUP;
    case QSystemTrayIcon::DoubleClick:
      return WM_LBUTTONDBLCLK;
    case QSystemTrayIcon::Trigger:
      return WM_LBUTTONUP;
    case QSystemTrayIcon::MiddleClick:
      return WM_MBUTTONUP;
    default:
      return 0;
  }
}

NotifyIcon::NotifyIcon() : icon_(std::make_unique<QSystemTrayIcon>()) {
  QObject::connect(icon_.get(), &QSystemTrayIcon::activated,
                   [this](QSystemTrayIcon::ActivationReason reason) {
                     const unsigned message = MouseMessageFor(reason);
                     if (message != 0 && onMouseMessage) {
                       onMouseMessage(message);
                     }
                   });
  WatchForTrays();
}

NotifyIcon::~NotifyIcon() = default;

bool NotifyIcon::Add(const QIcon& icon, const std::u16string& tip) {
  icon_->setIcon(icon);
  icon_->setToolTip(QString::fromStdU16String(tip));
  icon_->show();
  return TrayExists();
}

bool NotifyIcon::Delete() {
  const bool shown = IsShown();
  icon_->hide();
  return shown;
}

bool NotifyIcon::IsShown() const {
  return icon_->isVisible() && TrayExists();
}

bool NotifyIcon::TrayExists() {
  return QSystemTrayIcon::isSystemTrayAvailable();
}

// The X11 platform announces every change of the tray's owner with a signal that has no typed
// counterpart in Qt's public API; it is connected by name. A zero-length single-shot timer stands
// in for a slot and folds a burst of changes into one look. Elsewhere the tray is polled.
void NotifyIcon::WatchForTrays() {
  trayExisted_ = TrayExists();
  trayChanged_ = std::make_unique<QTimer>();
  trayChanged_->setSingleShot(true);
  trayChanged_->setInterval(0);
  auto* native = reinterpret_cast<QObject*>(QGuiApplication::platformNativeInterface());
  const char* signal = "systemTrayWindowChanged(QScreen*)";
  if (native != nullptr && native->metaObject()->indexOfSignal(signal) >= 0) {
    QObject::connect(native, SIGNAL(systemTrayWindowChanged(QScreen*)), trayChanged_.get(),
                     SLOT(start()));
    QObject::connect(trayChanged_.get(), &QTimer::timeout, [this] { OnTrayWindowChanged(true); });
  } else {
    auto* poll = new QTimer(trayChanged_.get());
    QObject::connect(poll, &QTimer::timeout, [this] { OnTrayWindowChanged(false); });
    poll->start(kTrayPollMs);
  }
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QObject::connect(screen, &QScreen::availableGeometryChanged, trayChanged_.get(), [this] {
      if (onWorkAreaChanged) {
        onWorkAreaChanged();
      }
    });
  }
}

// A signalled change with a tray present is a new tray, even when it replaced another at once;
// polling only sees the moments when there was none before.
void NotifyIcon::OnTrayWindowChanged(bool signalled) {
  const bool exists = TrayExists();
  const bool created = exists && (signalled || !trayExisted_);
  trayExisted_ = exists;
  if (created && onTrayCreated) {
    onTrayCreated();
  }
}

}  // namespace platform
