// The notification-area icon (Shell_NotifyIcon) on QSystemTrayIcon.
//
// Clicks arrive as the mouse-message codes of the notification protocol. "Add" succeeds when a
// system tray exists; when none does, the icon stays registered with Qt, which docks it as soon
// as a tray appears, and the owner hears of each new tray through onTrayCreated (the
// "TaskbarCreated" broadcast). A tray host that restarts gets the icon back the same way.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <QIcon>
#include <QSystemTrayIcon>

class QTimer;

namespace platform {

inline constexpr unsigned WM_MOUSEMOVE = 0x0200;
inline constexpr unsigned WM_LBUTTONDOWN = 0x0201;
inline constexpr unsigned WM_LBUTTONUP = 0x0202;
inline constexpr unsigned WM_LBUTTONDBLCLK = 0x0203;
inline constexpr unsigned WM_RBUTTONDOWN = 0x0204;
inline constexpr unsigned WM_RBUTTONUP = 0x0205;
inline constexpr unsigned WM_MBUTTONUP = 0x0208;
// The setting-change code for a changed work area (SPI_SETWORKAREA).
inline constexpr unsigned SPI_SETWORKAREA = 47;

// The mouse message a tray activation stands for; 0 for none.
unsigned MouseMessageFor(QSystemTrayIcon::ActivationReason reason);

class NotifyIcon {
 public:
  NotifyIcon();
  ~NotifyIcon();
  NotifyIcon(const NotifyIcon&) = delete;
  NotifyIcon& operator=(const NotifyIcon&) = delete;

  // NIM_ADD: shows the icon with its tooltip; true when a tray exists to show it in.
  bool Add(const QIcon& icon, const std::u16string& tip);
  // NIM_DELETE: true when the icon was shown.
  bool Delete();
  bool IsShown() const;
  static bool TrayExists();

  // A click on the icon, as its mouse-message code.
  std::function<void(unsigned mouseMessage)> onMouseMessage;
  // A tray appeared (also after a tray host restarted).
  std::function<void()> onTrayCreated;
  // The desktop's work area changed (a setting change with SPI_SETWORKAREA).
  std::function<void()> onWorkAreaChanged;

 private:
  void WatchForTrays();
  void OnTrayWindowChanged(bool signalled);

  std::unique_ptr<QSystemTrayIcon> icon_;
  std::unique_ptr<QTimer> trayChanged_;
  bool trayExisted_ = false;
};

}  // namespace platform
