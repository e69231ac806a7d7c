// Identifiers of the resource script: menu commands, menus, dialogs and icons.
#pragma once

inline constexpr int ID_APP_ABOUT = 57664;
inline constexpr int ID_APP_EXIT = 57665;
inline constexpr int ID_APP_RESTART = 32773;
inline constexpr int ID_OPTIONS = 32775;
inline constexpr int ID_SHOW_LOG = 32777;

inline constexpr int IDD_ABOUTBOX = 100;
inline constexpr int IDR_TRAY_MENU = 312;
inline constexpr int IDD_OPTIONS = 319;
inline constexpr int IDI_AGENT = 328;
