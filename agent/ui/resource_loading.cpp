#include "agent/ui/resource_loading.h"

#include <QDir>
#include <QFileInfo>
#include <QString>

#include "agent/resources/menu_resources.h"

std::unique_ptr<QMenu> LoadPopupMenu(int menuId) {
  const auto items = FindMenuResource(menuId);
  if (items.empty()) {
    return nullptr;
  }
  auto menu = std::make_unique<QMenu>();
  menu->setObjectName(QString::number(menuId));
  for (const MenuItemResource& item : items) {
    if (item.text == nullptr) {
      menu->addSeparator();
      continue;
    }
    QAction* action = menu->addAction(QString::fromUtf16(item.text));
    action->setData(item.id);
    action->setObjectName(QString::number(item.id));
  }
  return menu;
}

int MenuCommandId(const QAction* item) {
  return item != nullptr ? item->data().toInt() : 0;
}

QIcon LoadIconResource(int iconId) {
  QIcon icon;
  const QDir images(QStringLiteral(":/icons"));
  for (const QString& name :
       images.entryList({QString::number(iconId) + QStringLiteral("-*.png")})) {
    icon.addFile(images.filePath(name));
  }
  return icon;
}
