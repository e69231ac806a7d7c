/*
 * Holds the tray popup's items in display order and returns them for IDR_TRAY_MENU only; every
 * other menu id gets an empty span.
 */
#include "agent/resources/menu_resources.h"

#include "agent/resources/resource_ids.h"

namespace {

constexpr MenuItemResource kTrayMenu[] = {
    {ID_OPTIONS, u"自訂選項 ..."}, {ID_SHOW_LOG, u"顯示執行記錄"},
    {ID_APP_ABOUT, u"版本說明"},   {0, nullptr},
    {ID_APP_RESTART, u"重新啟動"}, {0, nullptr},
    {ID_APP_EXIT, u"結束"},
};

}  // namespace

std::span<const MenuItemResource> FindMenuResource(int id) {
  if (id == IDR_TRAY_MENU) {
    return kTrayMenu;
  }
  return {};
}
