// CSystemTray: the agent's icon in the notification area, its tooltip and its popup menu. The
// chosen commands go to the target (the main frame) as menu commands, posted so that the click
// has been handled before a command opens its dialog.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <QIcon>
#include <QObject>

#include "platform/command_target.h"
#include "platform/notify_icon.h"

class QMenu;

class CSystemTray {
 public:
  static constexpr unsigned kIconId = 312;              // the same number as the menu resource
  static constexpr unsigned kCallbackMessage = 0x800A;  // the first application message + 10
  static constexpr unsigned kCreationFlags = 7;         // message, icon and tip are valid
  static constexpr size_t kTipLength = 127;             // UTF-16 units, as the record holds them

  CSystemTray();
  virtual ~CSystemTray();
  CSystemTray(const CSystemTray&) = delete;
  CSystemTray& operator=(const CSystemTray&) = delete;

  // Shows the icon; false when there is no tray to show it in. The icon then waits for a tray
  // and appears when one does.
  bool CreateTrayIcon(const std::u16string& tooltip, const QIcon& icon);

  // The callback message's handler: 0 when the message is not for this icon or nobody takes
  // its commands, 1 otherwise.
  virtual intptr_t HandleTrayNotification(uintptr_t identifier, intptr_t mouseMessage);
  // Called with the popup menu before it is shown.
  virtual void PrepareTrayMenu(QMenu& menu);

  // The messages of the icon's own window: the callback message goes to HandleTrayNotification.
  intptr_t WindowProc(unsigned message, uintptr_t wParam, intptr_t lParam);
  // A tray was created ("TaskbarCreated"): the icon is put back when it is meant to be shown.
  void OnTaskbarCreated();
  // A setting changed; a new work area puts the icon back as well.
  void OnSettingChange(unsigned flag);

  void SetTargetWnd(platform::CommandTarget* target) { target_ = target; }

  // The record and flags, for the tests.
  const std::u16string& Tip() const { return tip_; }
  unsigned Flags() const { return flags_; }
  bool Enabled() const { return enabled_; }
  bool Hidden() const { return hidden_; }
  bool Removed() const { return removed_; }
  bool ShowPending() const { return pending_; }
  const platform::NotifyIcon* Icon() const { return icon_.get(); }

 private:
  platform::CommandTarget* Target() const;
  void ShowTrayMenu(platform::CommandTarget& target, QMenu& menu);
  void PostCommand(platform::CommandTarget& target, int id);
  bool AddIcon();
  void ReAddIcon();

  std::unique_ptr<platform::NotifyIcon> icon_;  // the icon's own "window"
  QObject posted_;                              // posted commands die with the icon
  std::u16string tip_;
  QIcon image_;
  unsigned flags_ = 0;
  bool enabled_ = false;
  bool hidden_ = true;
  bool removed_ = true;
  bool pending_ = false;
  unsigned creationFlags_ = 0;
  platform::CommandTarget* target_ = nullptr;
  int defaultItem_ = 0;
  bool defaultByPosition_ = true;
};
