// The menus of the resource script. Menu 312 is the tray icon's popup; resource 128, the hidden
// frame's menu bar, is never shown and has no counterpart here.
#pragma once

#include <span>

#include "agent/resources/resource_ids.h"

// One item of a popup; id 0 with no text is a separator.
struct MenuItemResource {
  int id;
  const char16_t* text;
};

// The items of the first popup of menu `id`, in order; empty when there is no such menu.
std::span<const MenuItemResource> FindMenuResource(int id);
