#include "agent/ui/system_tray.h"

#include <QCursor>
#include <QFont>
#include <QMenu>
#include <QMetaObject>

#include "agent/resources/resource_ids.h"
#include "agent/ui/resource_loading.h"

CSystemTray::CSystemTray() = default;

CSystemTray::~CSystemTray() {
  pending_ = false;
  if (enabled_ && !removed_) {
    flags_ = 0;
    if (icon_->Delete()) {
      hidden_ = true;
      removed_ = true;
    }
  }
  icon_.reset();
}

bool CSystemTray::CreateTrayIcon(const std::u16string& tooltip, const QIcon& icon) {
  // Every desktop this runs on speaks the notification protocol; whether a tray exists right
  // now is the add's business.
  enabled_ = true;
  icon_ = std::make_unique<platform::NotifyIcon>();
  icon_->onMouseMessage = [this](unsigned message) {
    WindowProc(kCallbackMessage, kIconId, static_cast<intptr_t>(message));
  };
  icon_->onTrayCreated = [this] { OnTaskbarCreated(); };
  icon_->onWorkAreaChanged = [this] { OnSettingChange(platform::SPI_SETWORKAREA); };

  tip_ = tooltip.substr(0, kTipLength);
  if (tip_.size() == kTipLength && tip_.back() >= 0xD800 && tip_.back() <= 0xDBFF) {
    tip_.pop_back();  // never half a character
  }
  image_ = icon;
  flags_ = kCreationFlags;
  hidden_ = false;
  creationFlags_ = flags_;
  return AddIcon();
}

// A failed add leaves the icon meant to be shown (hidden stays 0): unlike a Windows taskbar, a
// Linux tray may come later, or go and come back, and each new one must get the icon.
bool CSystemTray::AddIcon() {
  const bool added = icon_->Add(image_, tip_);
  removed_ = !added;
  pending_ = !added;
  return added;
}

void CSystemTray::ReAddIcon() {
  flags_ = creationFlags_;
  AddIcon();
}

intptr_t CSystemTray::WindowProc(unsigned message, uintptr_t wParam, intptr_t lParam) {
  if (message == kCallbackMessage) {
    return HandleTrayNotification(wParam, lParam);
  }
  return 0;
}

platform::CommandTarget* CSystemTray::Target() const {
  return target_ != nullptr ? target_ : platform::MainCommandTarget();
}

intptr_t CSystemTray::HandleTrayNotification(uintptr_t identifier, intptr_t mouseMessage) {
  if (identifier != kIconId) {
    return 0;
  }
  platform::CommandTarget* target = Target();
  if (target == nullptr) {
    return 0;
  }
  // The hidden frame has nothing to bring to the foreground; the dialogs that commands open
  // activate themselves.
  switch (static_cast<unsigned>(mouseMessage) & 0xFFFF) {
    case platform::WM_RBUTTONUP: {
      const auto menu = LoadPopupMenu(IDR_TRAY_MENU);
      if (!menu) {
        return 0;
      }
      ShowTrayMenu(*target, *menu);
      break;
    }
    case platform::WM_LBUTTONDBLCLK: {
      const auto menu = LoadPopupMenu(IDR_TRAY_MENU);
      if (!menu) {
        return 0;
      }
      const int id =
          defaultByPosition_ ? MenuCommandId(menu->actions().value(defaultItem_)) : defaultItem_;
      PostCommand(*target, id);
      break;
    }
    default:
      break;
  }
  return 1;
}

void CSystemTray::ShowTrayMenu(platform::CommandTarget& target, QMenu& menu) {
  QAction* defaultAction = defaultByPosition_ ? menu.actions().value(defaultItem_) : nullptr;
  for (QAction* item : menu.actions()) {
    if (!defaultByPosition_ && MenuCommandId(item) == defaultItem_) {
      defaultAction = item;
    }
  }
  if (defaultAction != nullptr) {
    menu.setDefaultAction(defaultAction);
    QFont bold = defaultAction->font();
    bold.setBold(true);
    defaultAction->setFont(bold);  // not every style draws the default item bold by itself
  }
  PrepareTrayMenu(menu);
  // The menu's own loop runs here; closing it without a choice returns null. Nothing needs the
  // empty message a Windows menu posts after itself.
  if (QAction* chosen = menu.exec(QCursor::pos())) {
    PostCommand(target, MenuCommandId(chosen));
  }
}

void CSystemTray::PrepareTrayMenu(QMenu&) {}

void CSystemTray::PostCommand(platform::CommandTarget& target, int id) {
  if (id == 0) {
    return;
  }
  QMetaObject::invokeMethod(
      &posted_, [&target, id] { target.OnCommand(id); }, Qt::QueuedConnection);
}

void CSystemTray::OnTaskbarCreated() {
  pending_ = true;
  if (!hidden_) {
    ReAddIcon();
  }
}

void CSystemTray::OnSettingChange(unsigned flag) {
  if (flag != platform::SPI_SETWORKAREA) {
    return;
  }
  pending_ = !hidden_;
  if (pending_) {
    ReAddIcon();
  }
}
