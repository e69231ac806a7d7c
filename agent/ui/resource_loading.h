// Menus and icons of the resource script as Qt objects.
#pragma once

#include <memory>

#include <QIcon>
#include <QMenu>

// The first popup of menu `menuId`, each item's command identifier in its action's data; null
// when there is no such menu.
std::unique_ptr<QMenu> LoadPopupMenu(int menuId);
// The command identifier of an item of such a menu (0 for none).
int MenuCommandId(const QAction* item);
// The icon `iconId` with all its image sizes; null when there is none.
QIcon LoadIconResource(int iconId);
